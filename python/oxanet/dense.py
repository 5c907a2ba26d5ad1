"""Grouped linear layer and the squeezed GRU built from it."""

import math
from typing import Optional

import torch
from torch import nn

from oxamodel import Activation

from .conv_blocks import activate

MAX_GROUPS = 8
MAX_GRU_LAYERS = 4


class GroupedLinear(nn.Module):
    """Splits the last axis into `groups` equal parts, each with its own
    linear map: group g reads input columns [g*in_g, (g+1)*in_g) and writes
    output columns [g*out_g, (g+1)*out_g). `weight[g]` is [in_g, out_g]
    (y = x W + b)."""

    def __init__(self, input_size: int, hidden_size: int, groups: int, bias: bool = True):
        super().__init__()
        if not 1 <= groups <= MAX_GROUPS:
            raise ValueError(f"groups must be 1 to {MAX_GROUPS}, got {groups}")
        if input_size % groups or hidden_size % groups:
            raise ValueError(f"{input_size} -> {hidden_size} does not split into {groups} groups")
        self.groups = groups
        in_g, out_g = input_size // groups, hidden_size // groups
        self.weight = nn.Parameter(torch.empty(groups, in_g, out_g))
        self.bias = nn.Parameter(torch.empty(groups, out_g)) if bias else None
        self.reset_parameters()

    def reset_parameters(self) -> None:
        """Uniform in +-1/sqrt(inputs per group), as torch initialises a linear layer."""
        bound = 1 / math.sqrt(self.weight.shape[1])
        nn.init.uniform_(self.weight, -bound, bound)
        if self.bias is not None:
            nn.init.uniform_(self.bias, -bound, bound)

    def forward(self, x: torch.Tensor) -> torch.Tensor:
        y = torch.matmul(x.unflatten(-1, (self.groups, 1, -1)), self.weight).squeeze(-2)
        if self.bias is not None:
            y = y + self.bias
        return y.flatten(-2)


class SqueezedGru(nn.Module):
    """Grouped linear in (ReLU), a multi-layer GRU at the narrower width, and
    an optional grouped linear out (ReLU). Input and output are
    [batch, time, features]; the state is [num_layers, batch, hidden_size]."""

    def __init__(
        self,
        input_size: int,
        hidden_size: int,
        output_size: Optional[int],
        num_layers: int,
        linear_groups: int,
    ):
        super().__init__()
        if not 1 <= num_layers <= MAX_GRU_LAYERS:
            raise ValueError(f"a GRU has 1 to {MAX_GRU_LAYERS} layers, got {num_layers}")
        self.linear_in = GroupedLinear(input_size, hidden_size, linear_groups)
        self.gru = nn.GRU(hidden_size, hidden_size, num_layers, batch_first=True)
        self.linear_out = (
            GroupedLinear(hidden_size, output_size, linear_groups) if output_size else None
        )

    def initial_state(self, batch: int) -> torch.Tensor:
        return self.gru.weight_hh_l0.new_zeros(self.gru.num_layers, batch, self.gru.hidden_size)

    def forward(self, x: torch.Tensor, state: torch.Tensor) -> tuple:
        y, state = self.gru(activate(self.linear_in(x), Activation.ReLU), state)
        if self.linear_out is not None:
            y = activate(self.linear_out(y), Activation.ReLU)
        return y, state
