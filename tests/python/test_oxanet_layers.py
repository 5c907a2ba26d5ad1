"""The layers against the engine's formulas computed in NumPy from their
model-file weight records: checks both the computation and the record layout
([in, out] linear weights, GRU gates r, z, n, grouping, pointwise, padding)."""

import numpy as np
import pytest
import torch

import oxanet
from oxamodel import Activation
from oxanet.conv_blocks import Conv2dNormAct, Conv2dNormActPixelShuffle
from oxanet.dense import GroupedLinear, SqueezedGru
from oxanet.erb import erb_band_widths, erb_matrices
from oxanet.planes import complex_filter, erb_features

torch.set_num_threads(1)


def seeded(module, seed=3):
    return oxanet.random_init(module, seed).eval()


def random(*shape, seed=0):
    return np.random.default_rng(seed).standard_normal(shape).astype(np.float32)


def run(module, *inputs):
    with torch.no_grad():
        return module(*(torch.from_numpy(x) for x in inputs))


def sigmoid(x):
    return 1 / (1 + np.exp(-x))


def linear(record, x):
    return x @ record.weight + (0 if record.bias is None else record.bias)


def grouped_linear(record, x):
    parts = np.split(x, record.count, axis=-1)
    return np.concatenate([linear(r, p) for r, p in zip(record.linears, parts)], axis=-1)


def gru_layer(record, xs, h):
    """One layer over xs [T, in] from h [H]: the engine's cell, gates r, z, n."""
    size = h.shape[-1]
    out = []
    for x in xs:
        gi = x @ record.input_weight + record.input_bias
        gh = h @ record.hidden_weight + record.hidden_bias
        r = sigmoid(gh[:size] + gi[:size])
        z = sigmoid(gi[size : 2 * size] + gh[size : 2 * size])
        n = np.tanh(r * gh[2 * size :] + gi[2 * size :])
        h = z * h + (1 - z) * n
        out.append(h)
    return np.stack(out), h


def conv2d(record, x, groups, stride_f=1):
    """x [C, T, F], unpadded:
    y[co, t, f] = b[co] + sum w[co, ci, i, j] x[g * in_g + ci, t + i, f * stride + j]."""
    w = record.weight
    out_c, in_g, kt, kf = w.shape
    t_out, f_out = x.shape[1] - kt + 1, (x.shape[2] - kf) // stride_f + 1
    y = np.zeros((out_c, t_out, f_out), np.float32)
    for co in range(out_c):
        g = co // (out_c // groups)
        for t in range(t_out):
            for f in range(f_out):
                patch = x[g * in_g : (g + 1) * in_g, t : t + kt, f * stride_f : f * stride_f + kf]
                y[co, t, f] = (w[co] * patch).sum()
    return y + (0 if record.bias is None else record.bias[:, None, None])


def conv_chain(record, x, padding, groups, activation, stride_f=1):
    left, right, top, bottom = padding
    y = conv2d(record.conv, np.pad(x, ((0, 0), (top, bottom), (left, right))), groups, stride_f)
    if record.pointwise is not None:
        y = conv2d(record.pointwise, y, 1)
    if record.norm is not None:
        n = record.norm
        scale = (1 / np.sqrt(n.running_var + 1e-5)) * n.weight
        y = y * scale[:, None, None] + (n.bias - n.running_mean * scale)[:, None, None]
    return {
        Activation.ReLU: lambda v: np.maximum(v, 0),
        Activation.SiLU: lambda v: v * sigmoid(v),
        None: lambda v: v,
    }[activation](y)


def test_grouped_linear_maps_each_group_of_columns_with_its_own_weights():
    layer = seeded(GroupedLinear(12, 6, groups=3))
    x = random(2, 5, 12)
    expected = grouped_linear(oxanet.weights_record(layer), x)
    np.testing.assert_allclose(run(layer, x), expected, rtol=1e-5, atol=1e-6)


def test_squeezed_gru_continues_from_its_state():
    layer = seeded(SqueezedGru(6, 4, output_size=6, num_layers=2, linear_groups=2))
    record = oxanet.weights_record(layer)
    x, state = random(1, 3, 6), random(2, 1, 4, seed=1)
    with torch.no_grad():
        y, new_state = layer(torch.from_numpy(x), torch.from_numpy(state))
    h = np.maximum(grouped_linear(record.linear_in, x[0]), 0)
    finals = []
    for layer_record, h0 in zip(record.gru.layers, state[:, 0]):
        h, final = gru_layer(layer_record, h, h0)
        finals.append(final)
    expected = np.maximum(grouped_linear(record.linear_out, h), 0)
    np.testing.assert_allclose(y[0], expected, rtol=1e-5, atol=1e-6)
    np.testing.assert_allclose(new_state[:, 0], np.stack(finals), rtol=1e-5, atol=1e-6)


# (in, out, kernel, options, padding (f_left, f_right, t_top, t_bottom), groups, pointwise)
BLOCKS = {
    "depthwise then pointwise": (4, 4, (1, 3), dict(separable=True), (1, 1, 0, 0), 4, True),
    "separable 1x1 is depthwise alone": (
        4, 4, (1, 1), dict(separable=True), (0, 0, 0, 0), 4, False,
    ),
    "gcd 1 is plain": (1, 4, (2, 3), dict(separable=True), (1, 1, 0, 0), 1, False),
    "grouped, even kernel, strided": (
        4, 6, (1, 4), dict(separable=True, freq_stride=2), (1, 2, 0, 0), 2, True,
    ),
    "causal time padding": (2, 3, (3, 3), dict(time_pad=True), (1, 1, 2, 0), 1, False),
    "look-ahead": (2, 3, (3, 3), dict(time_pad=True, lookahead=1), (1, 1, 1, 1), 1, False),
    "no frequency padding": (3, 2, (1, 3), dict(freq_pad=False), (0, 0, 0, 0), 1, False),
}


@pytest.mark.parametrize("case", BLOCKS)
def test_conv2d_norm_act_pads_groups_and_normalises(case):
    in_c, out_c, kernel, options, padding, groups, pointwise = BLOCKS[case]
    block = seeded(
        Conv2dNormAct(in_c, out_c, kernel, activation=Activation.ReLU, bias=True, **options)
    )
    record = oxanet.weights_record(block)
    assert (record.pointwise is not None) == pointwise
    assert record.conv.weight.shape == (out_c, in_c // groups, *kernel)
    x = random(1, in_c, 4, 9)
    stride = options.get("freq_stride", 1)
    expected = conv_chain(record, x[0], padding, groups, Activation.ReLU, stride)
    np.testing.assert_allclose(run(block, x)[0], expected, rtol=1e-5, atol=1e-5)


@pytest.mark.parametrize("separable", [False, True])
def test_pixel_shuffle_interleaves_channel_groups_along_frequency(separable):
    upscale, out_c = 3, 2
    block = seeded(
        Conv2dNormActPixelShuffle(
            4, out_c, (2, 3), upscale, activation=Activation.SiLU, separable=separable, bias=True
        )
    )
    record = oxanet.weights_record(block)
    x = random(1, 4, 2, 5)
    y = conv_chain(record, x[0], (1, 1, 1, 0), 4 if separable else 1, Activation.SiLU)
    expected = np.zeros((out_c, 2, 5 * upscale), np.float32)
    for u in range(upscale):
        for v in range(out_c):
            expected[v, :, u::upscale] = y[u * out_c + v]
    np.testing.assert_allclose(run(block, x)[0], expected, rtol=1e-5, atol=1e-5)


def test_complex_filter_sums_complex_products_over_the_taps():
    coefficients, spectra = random(3, 2, 5, 4, seed=1), random(3, 2, 5, 4, seed=2)
    with torch.no_grad():
        y = complex_filter(torch.from_numpy(coefficients), torch.from_numpy(spectra)).numpy()
    x = spectra[:, 0] + 1j * spectra[:, 1]
    expected = (x * (coefficients[:, 0] + 1j * coefficients[:, 1])).sum(-1)
    np.testing.assert_allclose(y[:, 0] + 1j * y[:, 1], expected, rtol=1e-5, atol=1e-5)


def test_erb_features_of_silence_are_minus_2_5():
    band_matrix, _ = erb_matrices(16000, 32, 8)
    features = erb_features(torch.zeros(1, 2, 3, 17), torch.from_numpy(band_matrix))
    assert features.shape == (1, 1, 3, 8)
    assert torch.allclose(features, torch.tensor(-2.5))


@pytest.mark.parametrize("rate, fft, bands", [(48000, 960, 32), (16000, 32, 8), (16000, 512, 24)])
def test_erb_bands_cover_every_bin_once_and_widen_with_frequency(rate, fft, bands):
    widths = erb_band_widths(rate, fft, bands)
    assert widths.sum() == fft // 2 + 1 and widths.min() >= 2
    assert (np.diff(widths) >= 0).all()
    band_matrix, band_inverse_matrix = erb_matrices(rate, fft, bands)
    np.testing.assert_allclose(band_matrix.sum(0), 1, rtol=1e-6)
    assert (band_inverse_matrix.sum(0) == 1).all()
    np.testing.assert_array_equal(band_inverse_matrix.sum(1), widths)
