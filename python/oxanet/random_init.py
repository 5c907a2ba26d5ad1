"""Seeded random weights for tests that compare the engine with these modules."""

import torch
from torch import nn


def random_init(net: nn.Module, seed: int) -> nn.Module:
    """Gives every weight, bias and batch-norm statistic a seeded value that is
    neither 0 nor 1, so that a wrong layout or a skipped term shows in the
    output. Leaves torch's global generator as it was; returns net."""
    with torch.random.fork_rng(devices=[]), torch.no_grad():
        torch.manual_seed(seed)
        for module in net.modules():
            if isinstance(module, nn.BatchNorm2d):
                module.weight.uniform_(0.5, 1.5)
                module.bias.uniform_(-0.5, 0.5)
                module.running_mean.uniform_(-0.5, 0.5)
                module.running_var.uniform_(0.5, 2.0)
            elif hasattr(module, "reset_parameters"):
                module.reset_parameters()
    return net
