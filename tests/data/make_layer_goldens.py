#!/usr/bin/env python3
"""Writes the reference results that the layer tests compare against.

Run by hand after changing a case (the project's .venv has PyTorch):

    .venv/bin/python tests/data/make_layer_goldens.py

Every reference is computed in float64 and stored as float32, so the tests'
tolerances measure only the float32 error of the code under test.

File format: golden_format.py.
"""

import pathlib

import numpy as np
import torch
import torch.nn.functional as F

import golden_format

OUT = pathlib.Path(__file__).resolve().parent / "layers"
ACTIVATIONS = {"relu": 0, "sigmoid": 1, "silu": 2, "tanh": 3, "linear": 4, "none": 5}

torch.set_default_dtype(torch.float64)


def write(case, ints, tensors):
    golden_format.write(OUT / f"{case}.golden", ints, tensors)


def rand(rng, *shape, scale=1.0):
    return torch.from_numpy(rng.uniform(-scale, scale, size=shape))


def activate(x, name):
    return {
        "relu": torch.relu,
        "sigmoid": torch.sigmoid,
        "silu": F.silu,
        "tanh": torch.tanh,
    }.get(name, lambda v: v)(x)


def linear_cases(rng):
    weight = rand(rng, 5, 3)  # stored [in, out]
    bias = rand(rng, 3)
    x = rand(rng, 2, 2, 3, 5)
    write("linear", {}, {"weight": weight, "bias": bias, "input": x, "output": x @ weight + bias})

    # Three groups, 12 -> 9; group 1 has no bias.
    groups, size_in, size_out = 3, 4, 3
    x = rand(rng, 2, 3, groups * size_in)
    tensors, parts = {}, []
    for g in range(groups):
        w = rand(rng, size_in, size_out)
        tensors[f"weight{g}"] = w
        y = x[..., g * size_in : (g + 1) * size_in] @ w
        if g != 1:
            b = rand(rng, size_out)
            tensors[f"bias{g}"] = b
            y = y + b
        parts.append(y)
    tensors.update(input=x, output=torch.cat(parts, dim=-1))
    write("grouped_linear", {"groups": groups, "input_size": 12, "hidden_size": 9}, tensors)


def gru_case(rng, case, input_size, hidden, layers, bias, batch, steps, batch_first, with_state):
    gru = torch.nn.GRU(input_size, hidden, layers, bias=bias, batch_first=batch_first)
    with torch.no_grad():
        for p in gru.parameters():
            p.copy_(rand(rng, *p.shape, scale=0.6))
    shape = (steps, input_size) if batch is None else (
        (batch, steps, input_size) if batch_first else (steps, batch, input_size))
    x = rand(rng, *shape, scale=1.5)
    state_shape = (layers, hidden) if batch is None else (layers, batch, hidden)
    h0 = rand(rng, *state_shape) if with_state else torch.zeros(state_shape)
    with torch.no_grad():
        y, h = gru(x, h0)
    tensors = {}
    for l in range(layers):
        # The engine's weights are [in, 3H] with gate blocks r, z, n: the
        # transpose of the framework's [3H, in] layout, same gate order.
        tensors[f"input_weight{l}"] = getattr(gru, f"weight_ih_l{l}").detach().T
        tensors[f"hidden_weight{l}"] = getattr(gru, f"weight_hh_l{l}").detach().T
        if bias:
            tensors[f"input_bias{l}"] = getattr(gru, f"bias_ih_l{l}").detach()
            tensors[f"hidden_bias{l}"] = getattr(gru, f"bias_hh_l{l}").detach()
    tensors["input"] = x
    if with_state:
        tensors["state_in"] = h0
    tensors.update(output=y, state=h)
    ints = {"input_size": input_size, "hidden_size": hidden, "num_layers": layers,
            "bias": bias, "batch_leading": batch_first}
    write(case, ints, tensors)


def gru_cases(rng):
    gru_case(rng, "gru_two_layers", 5, 8, 2, True, None, 6, False, False)
    gru_case(rng, "gru_batch_leading", 6, 5, 1, True, 3, 4, True, True)
    gru_case(rng, "gru_no_bias", 3, 4, 1, False, None, 5, False, False)


def conv_case(rng, case, shape, out_channels, groups, kernel, stride=(1, 1), padding=(0, 0),
              dilation=(1, 1), bias=True):
    in_channels = shape[1]
    x = rand(rng, *shape)
    w = rand(rng, out_channels, in_channels // groups, *kernel)
    b = rand(rng, out_channels) if bias else None
    y = F.conv2d(x, w, b, stride, padding, dilation, groups)
    ints = {"in_channels": in_channels, "out_channels": out_channels, "groups": groups,
            "kernel_h": kernel[0], "kernel_w": kernel[1], "stride_h": stride[0],
            "stride_w": stride[1], "padding_h": padding[0], "padding_w": padding[1],
            "dilation_h": dilation[0], "dilation_w": dilation[1]}
    tensors = {"weight": w}
    if bias:
        tensors["bias"] = b
    tensors.update(input=x, output=y)
    write(case, ints, tensors)


def conv_cases(rng):
    conv_case(rng, "conv_general", (1, 3, 6, 9), 4, 1, (3, 2), (1, 2), (1, 1), (2, 1))
    conv_case(rng, "conv_general_1x1", (1, 4, 3, 5), 3, 1, (1, 1), bias=False)
    conv_case(rng, "conv_grouped", (2, 4, 3, 7), 6, 2, (2, 3), padding=(0, 1))
    conv_case(rng, "conv_depthwise_1x1", (1, 4, 2, 5), 8, 4, (1, 1))
    conv_case(rng, "conv_depthwise_1x3", (1, 5, 3, 9), 5, 5, (1, 3), (1, 2), (0, 1))
    conv_case(rng, "conv_depthwise_1x3_multiplier", (2, 3, 2, 6), 6, 3, (1, 3), bias=False)
    conv_case(rng, "conv_depthwise_3x3", (1, 3, 5, 6), 6, 3, (3, 3), padding=(1, 1))
    conv_case(rng, "conv_depthwise_3x3_strided", (1, 2, 6, 7), 2, 2, (3, 3), (2, 2), (1, 0))
    conv_case(rng, "conv_depthwise_2x5", (1, 4, 4, 10), 4, 4, (2, 5), (1, 1), (1, 2), (1, 2))


def norm_tensors(rng, channels, prefix="norm_"):
    var = torch.from_numpy(rng.uniform(0.2, 2.0, size=channels))
    var[0] = 0.0  # only eps keeps the scale finite
    return {prefix + "weight": rand(rng, channels) + 1.0, prefix + "bias": rand(rng, channels),
            prefix + "running_mean": rand(rng, channels), prefix + "running_var": var}


def batch_norm(x, t, prefix="norm_"):
    return F.batch_norm(x, t[prefix + "running_mean"], t[prefix + "running_var"],
                        t[prefix + "weight"], t[prefix + "bias"], training=False, eps=1e-5)


def batch_norm_cases(rng):
    t = norm_tensors(rng, 3, prefix="")
    x = rand(rng, 2, 3, 4, 5, scale=2.0)
    t.update(input=x, output=batch_norm(x, t, prefix=""))
    write("batch_norm", {"channels": 3}, t)


def activation_cases():
    x = torch.tensor([-100.0, -20.0, -3.5, -1.0, -0.25, 0.0, 1e-3, 0.5, 2.0, 9.0, 30.0, 100.0])
    write("activations", {}, {"input": x, "relu": torch.relu(x), "sigmoid": torch.sigmoid(x),
                              "silu": F.silu(x), "tanh": torch.tanh(x)})


def block_case(rng, case, shape, out_channels, kernel, activation, freq_pad=True, time_pad=True,
               lookahead=0, freq_stride=1, dilation=1, separable=False, norm=True,
               conv_bias=True, pointwise_bias=True):
    in_channels = shape[1]
    kt, kf = kernel
    x = rand(rng, *shape)
    groups = np.gcd(in_channels, out_channels) if separable else 1
    if groups == 1:
        separable = False
    t = {"conv_weight": rand(rng, out_channels, in_channels // groups, kt, kf)}
    if conv_bias:
        t["conv_bias"] = rand(rng, out_channels)
    pointwise = separable and (kt, kf) != (1, 1)
    if separable:
        # A 1x1 separable block ignores a pointwise record; the case keeps one
        # so that the test shows it is not applied.
        t["pointwise_weight"] = rand(rng, out_channels, out_channels, 1, 1)
        if pointwise_bias:
            t["pointwise_bias"] = rand(rng, out_channels)
    if norm:
        t.update(norm_tensors(rng, out_channels))

    left = right = top = bottom = 0
    if freq_pad:
        total = (kf - 1) * dilation
        left, right = total // 2, total - total // 2
    if time_pad:
        top, bottom = kt - 1 - lookahead, lookahead
    y = F.pad(x, (left, right, top, bottom))
    y = F.conv2d(y, t["conv_weight"], t.get("conv_bias"), (1, freq_stride), 0, (1, dilation),
                 groups)
    if pointwise:
        y = F.conv2d(y, t["pointwise_weight"], t.get("pointwise_bias"))
    if norm:
        y = batch_norm(y, t)
    y = activate(y, activation)
    ints = {"kernel_t": kt, "kernel_f": kf, "in_channels": in_channels,
            "out_channels": out_channels, "lookahead": lookahead, "freq_stride": freq_stride,
            "dilation": dilation, "activation": ACTIVATIONS[activation], "freq_pad": freq_pad,
            "time_pad": time_pad, "separable": separable, "norm": norm}
    t.update(input=x, output=y)
    write(case, ints, t)


def block_cases(rng):
    block_case(rng, "block_plain", (1, 3, 4, 8), 4, (2, 3), "relu")
    block_case(rng, "block_separable_1x3", (1, 8, 1, 9), 8, (1, 3), "silu", freq_stride=2,
               separable=True)
    block_case(rng, "block_explicit_freq_pad", (1, 2, 2, 7), 3, (1, 4), "tanh", time_pad=False,
               norm=False)
    block_case(rng, "block_lookahead_depthwise", (1, 2, 5, 6), 4, (3, 3), "sigmoid",
               freq_pad=False, lookahead=1, separable=True, pointwise_bias=False)
    block_case(rng, "block_grouped", (1, 4, 3, 6), 6, (2, 3), "linear", time_pad=False,
               separable=True, conv_bias=False)
    block_case(rng, "block_separable_1x1", (1, 4, 2, 5), 4, (1, 1), "none", separable=True)
    block_case(rng, "block_dilated", (1, 2, 2, 9), 2, (1, 3), "relu", dilation=2, norm=False)


def pixel_shuffle(y, upscale, out):
    # out[n, v, t, f * U + u] = y[n, u * V + v, t, f]: the sub-position is the
    # major part of the channel index.
    n, c, frames, bins = y.shape
    result = torch.zeros(n, out, frames, bins * upscale)
    for u in range(upscale):
        for v in range(out):
            result[:, v, :, u::upscale] = y[:, u * out + v]
    return result


def pixel_shuffle_case(rng, case, shape, out, upscale, kernel, activation, separable=False,
                       norm=True, conv_bias=True):
    in_channels = shape[1]
    kt, kf = kernel
    x = rand(rng, *shape)
    channels = upscale * out
    if separable:
        t = {"conv_weight": rand(rng, in_channels, 1, kt, kf)}
        if conv_bias:
            t["conv_bias"] = rand(rng, in_channels)
        t["pointwise_weight"] = rand(rng, channels, in_channels, 1, 1)
        t["pointwise_bias"] = rand(rng, channels)
    else:
        t = {"conv_weight": rand(rng, channels, in_channels, kt, kf)}
        if conv_bias:
            t["conv_bias"] = rand(rng, channels)
    if norm:
        t.update(norm_tensors(rng, channels))
    left = (kf - 1) // 2
    y = F.pad(x, (left, kf - 1 - left, kt - 1, 0))
    y = F.conv2d(y, t["conv_weight"], t.get("conv_bias"),
                 groups=in_channels if separable else 1)
    if separable:
        y = F.conv2d(y, t["pointwise_weight"], t["pointwise_bias"])
    if norm:
        y = batch_norm(y, t)
    y = activate(y, activation)
    ints = {"kernel_t": kt, "kernel_f": kf, "in_channels": in_channels, "out_channels": out,
            "upscale": upscale, "activation": ACTIVATIONS[activation], "separable": separable,
            "norm": norm}
    t.update(input=x, output=pixel_shuffle(y, upscale, out))
    write(case, ints, t)


def pixel_shuffle_cases(rng):
    pixel_shuffle_case(rng, "shuffle_plain", (1, 3, 3, 5), 2, 2, (2, 3), "relu")
    pixel_shuffle_case(rng, "shuffle_separable", (1, 3, 2, 4), 2, 3, (1, 3), "silu",
                       separable=True)
    pixel_shuffle_case(rng, "shuffle_output_block", (1, 4, 1, 6), 3, 2, (1, 5), "none",
                       norm=False)


def main():
    OUT.mkdir(exist_ok=True)
    rng = np.random.default_rng(20240611)
    linear_cases(rng)
    gru_cases(rng)
    conv_cases(rng)
    batch_norm_cases(rng)
    activation_cases()
    block_cases(rng)
    pixel_shuffle_cases(rng)


if __name__ == "__main__":
    main()
