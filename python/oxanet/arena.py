"""Arena sizes for the engine, in bytes.

The engine takes every tensor of a hop from its stack arena and gives it back
within the hop; allocations start on 64-byte boundaries. The sum of every
allocation of one hop, each rounded up to 64 bytes, therefore covers the
stack's peak whatever the order of releases.

The sum is taken over the twin's own step, whose operations allocate at least
what the engine's do:
- every new tensor an operation makes counts, except activations, which the
  engine applies in place; in-place results, reshaping views and the weights
  do not count;
- every permutation and slice counts as the copy the engine makes of it;
- each convolution adds the scratch the engine builds and torch keeps out of
  sight: column matrices (a row per input channel of a group and kernel tap,
  a column per output position) and each group's product before it is
  copied into place;
- each GRU adds the engine's time-major copies of its input and output and
  its copy of every layer's output.
"""

import itertools
import math

import torch
from torch import nn
from torch.utils._python_dispatch import TorchDispatchMode
from torch.utils._pytree import tree_leaves

from .streaming import StreamingNetwork

ALIGNMENT = 64
FLOAT_BYTES = 4
# Slack for the few engine copies the twin makes as views (the speech head's
# copy of the embedding with a unit axis, say), each far smaller than this.
STACK_MARGIN = 16384
# Kernels that the engine's depthwise convolution runs without column matrices.
_DIRECT_DEPTHWISE = ((1, 1), (1, 3), (3, 3))
_ATEN = torch.ops.aten
_COPIED_VIEWS = (_ATEN.permute, _ATEN.transpose, _ATEN.slice)
# What the activations are made of (ReLU is a comparison and a where).
_ACTIVATIONS = (_ATEN.gt, _ATEN.where, _ATEN.sigmoid, _ATEN.silu, _ATEN.tanh)


def aligned(size: int) -> int:
    return -(-size // ALIGNMENT) * ALIGNMENT


def _floats(count: int) -> int:
    return aligned(count * FLOAT_BYTES)


def _convolution_scratch(args: tuple, output: torch.Tensor) -> int:
    x, weight, groups = args[0], args[1], args[8]
    positions = math.prod(output.shape[2:])
    column = _floats(math.prod(weight.shape[1:]) * positions)
    if groups == 1:
        scratch = column
    elif groups == x.shape[1] and output.shape[1] % groups == 0:
        scratch = 0 if tuple(weight.shape[2:]) in _DIRECT_DEPTHWISE else groups * column
    else:
        scratch = groups * (column + _floats(output.shape[1] // groups * positions))
    return output.shape[0] * scratch


def _storages(tensors) -> set:
    return {t.untyped_storage().data_ptr() for t in tensors if isinstance(t, torch.Tensor)}


class _AllocationCounter(TorchDispatchMode):
    def __init__(self, net: StreamingNetwork):
        super().__init__()
        self.total = 0
        self.weights = _storages(itertools.chain(net.parameters(), net.buffers()))

    def __torch_dispatch__(self, func, types, args=(), kwargs=None):
        out = func(*args, **(kwargs or {}))
        if func.overloadpacket in _ACTIVATIONS:
            return out
        inputs = _storages(tree_leaves((args, kwargs)))
        if func.overloadpacket in _COPIED_VIEWS and not inputs & self.weights:
            self.total += _floats(out.numel())
        known = self.weights | inputs
        for t in tree_leaves(out):
            if isinstance(t, torch.Tensor) and t.untyped_storage().data_ptr() not in known:
                # In the engine's floats, whatever precision the twin runs in.
                self.total += _floats(t.untyped_storage().nbytes() // t.element_size())
        if func is _ATEN.convolution.default:
            self.total += _convolution_scratch(args, out)
        return out

    def gru_copies(self, gru: nn.GRU, inputs: tuple, outputs: tuple) -> None:
        copies = gru.num_layers + 1
        self.total += _floats(inputs[0].numel()) + copies * _floats(outputs[0].numel())


def stack_arena_size(net: StreamingNetwork) -> int:
    counter = _AllocationCounter(net)
    grus = (m for m in net.modules() if isinstance(m, nn.GRU))
    hooks = [gru.register_forward_hook(counter.gru_copies) for gru in grus]
    dtype = next(net.parameters()).dtype
    window = torch.zeros(1, 2, net.bins, net.window_frames, dtype=dtype)
    training = net.training
    try:
        with torch.no_grad(), counter:
            net.eval().step(window, net.initial_state())
    finally:
        net.train(training)
        for hook in hooks:
            hook.remove()
    return counter.total + STACK_MARGIN


def persistent_arena_size(net: StreamingNetwork) -> int:
    """The recurrent states, one block each."""
    return sum(_floats(s.numel()) for s in net.initial_state())
