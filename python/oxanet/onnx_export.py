"""One streaming step as an ONNX graph: inputs `window` [1, 2, F, W] and
`state0`, `state1`, ...; outputs `spectrum` [1, 2, F, 1], `speech_probability`
[1, 1] (networks with a speech head only) and `new_state0`, ...."""

import warnings

import torch
from torch import nn

from .streaming import StreamingNetwork

OPSET = 18


class _Step(nn.Module):
    def __init__(self, net: StreamingNetwork):
        super().__init__()
        self.net = net

    def forward(self, window: torch.Tensor, *state: torch.Tensor) -> tuple:
        spectrum, probability, state = self.net.step(window, state)
        return (spectrum, *(() if probability is None else (probability,)), *state)


def export_onnx(net: StreamingNetwork, path) -> None:
    """Writes the step of `net` (in eval mode: batch norm from its running
    statistics) to path, weights included."""
    state = net.initial_state()
    window = torch.zeros(1, 2, net.bins, net.window_frames)
    states = [f"state{i}" for i in range(len(state))]
    outputs = ["spectrum", *(["speech_probability"] if net.has_speech_head else [])]
    with warnings.catch_warnings():
        # Notes from torch's own tracing, nothing the caller can act on: the GRU
        # keeps a list of its weights besides the parameters, and a tree type
        # that torch still uses internally is deprecated.
        warnings.filterwarnings("ignore", message="The tensor attributes .*_flat_weights")
        warnings.filterwarnings("ignore", message=".*LeafSpec", category=FutureWarning)
        torch.onnx.export(
            _Step(net).eval(),
            (window, *state),
            path,
            input_names=["window", *states],
            output_names=[*outputs, *(f"new_{name}" for name in states)],
            opset_version=OPSET,
            dynamo=True,
            external_data=False,
            verbose=False,
        )
