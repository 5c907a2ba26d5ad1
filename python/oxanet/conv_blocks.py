"""Convolution blocks: a padded, optionally separable convolution with batch
norm and activation, and its sub-pixel (pixel-shuffle) variant.

Tensors are [batch, channels, time, frequency]. Time padding is explicit zero
frames, never history: the streaming networks hand each block exactly the
frames the engine does, so a block never mixes two hops.
"""

import math
from typing import Optional

import torch
import torch.nn.functional as F
from torch import nn

from oxamodel import Activation

BATCH_NORM_EPS = 1e-5


def activate(x: torch.Tensor, activation: Optional[Activation]) -> torch.Tensor:
    """The engine's activations; None and Linear leave x unchanged."""
    if activation == Activation.ReLU:
        # Unlike torch.relu, NaN maps to 0 as in the engine.
        return torch.where(x > 0, x, 0.0)
    if activation == Activation.Sigmoid:
        return torch.sigmoid(x)
    if activation == Activation.SiLU:
        return F.silu(x)
    if activation == Activation.Tanh:
        return torch.tanh(x)
    return x


class ConvChain(nn.Module):
    """Zero pad, convolution, optional pointwise convolution, optional batch
    norm, activation. `padding` is (freq_left, freq_right, time_top, time_bottom)."""

    def __init__(
        self,
        conv: nn.Conv2d,
        pointwise: Optional[nn.Conv2d],
        norm: bool,
        activation: Optional[Activation],
        padding: tuple,
    ):
        super().__init__()
        self.conv = conv
        self.pointwise = pointwise
        channels = (pointwise or conv).out_channels
        self.norm = nn.BatchNorm2d(channels, eps=BATCH_NORM_EPS) if norm else None
        self.activation = activation
        self.padding = padding

    def forward(self, x: torch.Tensor) -> torch.Tensor:
        if any(self.padding):
            x = F.pad(x, self.padding)
        x = self.conv(x)
        if self.pointwise is not None:
            x = self.pointwise(x)
        if self.norm is not None:
            x = self.norm(x)
        return activate(x, self.activation)


class Conv2dNormAct(ConvChain):
    """Kernel (kernel_t, kernel_f). With `freq_pad` the frequency size is kept
    (for stride 1); with `time_pad` the time axis is padded causally, the last
    `lookahead` frames after the input. Without `time_pad` a kernel taller than
    one frame shortens the time axis by kernel_t - 1.

    Separable means grouped by gcd(in, out) and, for kernels other than 1x1, a
    1x1 pointwise convolution after it; with a gcd of 1 the block is plain.
    """

    def __init__(
        self,
        in_channels: int,
        out_channels: int,
        kernel: tuple,
        *,
        activation: Optional[Activation],
        freq_stride: int = 1,
        lookahead: int = 0,
        freq_pad: bool = True,
        time_pad: bool = False,
        separable: bool = False,
        norm: bool = True,
        bias: bool = False,
    ):
        kernel_t, kernel_f = kernel
        groups = math.gcd(in_channels, out_channels) if separable else 1
        left = (kernel_f - 1) // 2 if freq_pad else 0
        right = kernel_f - 1 - left if freq_pad else 0
        if time_pad and lookahead > kernel_t - 1:
            raise ValueError(f"look-ahead {lookahead} needs a time kernel above {kernel_t}")
        top = kernel_t - 1 - lookahead if time_pad else 0
        bottom = lookahead if time_pad else 0
        conv = nn.Conv2d(
            in_channels, out_channels, kernel, stride=(1, freq_stride), groups=groups, bias=bias
        )
        pointwise = None
        if groups > 1 and kernel != (1, 1):
            pointwise = nn.Conv2d(out_channels, out_channels, 1, bias=bias)
        super().__init__(conv, pointwise, norm, activation, (left, right, top, bottom))


class Conv2dNormActPixelShuffle(ConvChain):
    """A causal convolution chain to upscale * out_channels channels, then a
    rearrangement that multiplies the frequency axis by `upscale`:
    out[n, v, t, f * U + u] = y[n, u * V + v, t, f]."""

    def __init__(
        self,
        in_channels: int,
        out_channels: int,
        kernel: tuple,
        upscale: int,
        *,
        activation: Optional[Activation],
        separable: bool = False,
        norm: bool = True,
        bias: bool = False,
    ):
        if activation not in (None, Activation.ReLU, Activation.SiLU):
            raise ValueError(f"pixel shuffle takes ReLU, SiLU or no activation, not {activation}")
        kernel_t, kernel_f = kernel
        left = (kernel_f - 1) // 2
        padding = (left, kernel_f - 1 - left, kernel_t - 1, 0)
        channels = upscale * out_channels
        if separable:
            conv = nn.Conv2d(in_channels, in_channels, kernel, groups=in_channels, bias=bias)
            pointwise = nn.Conv2d(in_channels, channels, 1, bias=bias)
        else:
            conv = nn.Conv2d(in_channels, channels, kernel, bias=bias)
            pointwise = None
        super().__init__(conv, pointwise, norm, activation, padding)
        self.upscale = upscale

    def forward(self, x: torch.Tensor) -> torch.Tensor:
        y = super().forward(x)
        return y.unflatten(1, (self.upscale, -1)).permute(0, 2, 3, 4, 1).flatten(3)
