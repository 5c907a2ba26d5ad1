"""Model files and ONNX graphs written from the networks."""

import numpy as np
import onnxruntime
import pytest
import torch
from torch.testing import assert_close

import oxamodel
import oxanet
from oxamodel import ModelType

torch.set_num_threads(1)

NETS = {
    "deep_filter_net": oxanet.tiny_deep_filter_net,
    "dfn_vad": oxanet.tiny_dfn_vad,
    "fast_enhancer": oxanet.tiny_fast_enhancer,
}


def make_net(name: str, seed: int = 11) -> oxanet.StreamingNetwork:
    return oxanet.random_init(NETS[name](), seed).eval()


@pytest.mark.parametrize(
    "name, model_type, lookahead_hops",
    [
        ("deep_filter_net", ModelType.SpeechHead, 1),  # filter_lookahead
        ("dfn_vad", ModelType.SpeechHead, 2),  # df_taps - 1: the oldest frame comes out
        ("fast_enhancer", ModelType.Plain, 1),  # lookahead_frames
    ],
)
def test_written_model_reads_back_equal(tmp_path, name, model_type, lookahead_hops):
    net = make_net(name)
    definition = oxanet.to_definition(net, model_id=f"tiny-{name}")
    oxanet.write_model(net, tmp_path / "model.oxamodel", model_id=f"tiny-{name}")
    assert oxamodel.read(tmp_path / "model.oxamodel") == definition
    config = definition.config
    assert (config.model_type, config.lookahead_hops) == (model_type, lookahead_hops)
    assert (config.sample_rate, config.fft_size, config.hop_size) == (16000, 32, 16)


def test_deep_filter_net_record_has_the_weights_the_engine_builds():
    params = oxanet.to_definition(make_net("deep_filter_net"), model_id="m").network.params
    encoder = params.encoder
    # Separable blocks get a pointwise convolution unless 1x1 or ungrouped (gcd 1).
    pointwise = {
        "band_conv0 (1 -> 4)": encoder.band_conv0,
        "band_conv1": encoder.band_conv1,
        "spec_conv0 (2 -> 4)": encoder.spec_conv0,
        "skip3 (1x1)": params.skip3,
        "up2 (pixel shuffle)": params.up2,
        "gain_out (4 -> 1)": params.gain_out,
        "coef_skip (1x1, 4 -> 6)": params.coef_skip,
    }
    assert {name: block.pointwise is not None for name, block in pointwise.items()} == {
        "band_conv0 (1 -> 4)": False,
        "band_conv1": True,
        "spec_conv0 (2 -> 4)": True,
        "skip3 (1x1)": False,
        "up2 (pixel shuffle)": True,
        "gain_out (4 -> 1)": False,
        "coef_skip (1x1, 4 -> 6)": False,
    }
    assert params.coef_skip.conv.weight.shape == (6, 2, 1, 1)  # grouped by gcd(4, 6)
    grus = (params.encoder.embed_gru, params.gain_gru, params.coef_gru)
    assert [gru.gru.count for gru in grus] == [2, 1, 2]
    assert params.encoder.embed_gru.gru.layers[0].input_weight.shape == (8, 24)  # [in, 3H]
    assert params.coef_out.count == 2 and params.coef_out.linears[0].weight.shape == (4, 18)
    assert params.vad_decoder.count == 1 and params.vad.channels == 3
    assert params.band_matrix.shape == (17, 8) and params.band_inverse_matrix.shape == (8, 17)


def test_fast_enhancer_record_has_the_weights_the_engine_builds():
    params = oxanet.to_definition(make_net("fast_enhancer"), model_id="m").network.params
    assert (params.encoder_count, params.rnn_count, params.decoder_count) == (3, 2, 2)
    kernels = [block and block.conv.weight.shape[2:] for block in params.encoder_blocks[:4]]
    assert kernels == [(2, 3), (2, 3), (1, 3), None]  # lookahead_layers reach one frame ahead
    assert params.output_block.norm is None and params.output_block.conv.bias is not None
    assert params.output_block.conv.weight.shape == (12, 4, 1, 4)  # 2 * taps * downsample
    assert params.freq_in.weight.shape == (8, 5)  # [Fe, rnn_freq]


def test_arena_sizes_cover_the_states_and_stay_small_for_dfn3():
    definition = oxanet.to_definition(make_net("deep_filter_net"), model_id="m")
    # Three states of 2 x 8, 1 x 8 and 2 x 8 floats, each in its own 64-byte block.
    assert definition.persistent_arena_size == 3 * 64
    assert definition.heap_arena_size == 4096
    dfn3 = oxanet.dfn3_size()
    assert oxanet.persistent_arena_size(dfn3) == (3 + 2 + 2) * 256 * 4
    # Counting that missed the hop would leave little more than the margin.
    assert 100_000 < oxanet.stack_arena_size(dfn3) < 1_000_000


def test_random_init_is_seeded_and_leaves_no_batch_norm_at_its_defaults():
    same = [oxanet.to_definition(make_net("fast_enhancer", seed=5), model_id="m") for _ in range(2)]
    other = oxanet.to_definition(make_net("fast_enhancer", seed=6), model_id="m")
    assert same[0] == same[1] and same[0] != other
    norms = [m for m in make_net("dfn_vad").modules() if isinstance(m, torch.nn.BatchNorm2d)]
    assert norms and all(bool((n.running_var > 0).all()) for n in norms)
    assert not any(bool((n.weight == 1).any() or (n.running_mean == 0).any()) for n in norms)


@pytest.mark.parametrize("name", NETS)
def test_onnx_step_equals_the_twin_step(tmp_path, name):
    net = make_net(name)
    oxanet.export_onnx(net, tmp_path / "step.onnx")
    generator = torch.Generator().manual_seed(1)
    window = 30 * torch.randn(1, 2, net.bins, net.window_frames, generator=generator)
    state = tuple(torch.randn(s.shape, generator=generator) for s in net.initial_state())
    with torch.no_grad():
        spectrum, probability, new_state = net.step(window, state)
    session = onnxruntime.InferenceSession(tmp_path / "step.onnx")
    feeds = {"window": window.numpy(), **{f"state{i}": s.numpy() for i, s in enumerate(state)}}
    outputs = dict(zip([o.name for o in session.get_outputs()], session.run(None, feeds)))
    expected = {
        "spectrum": spectrum,
        **({} if probability is None else {"speech_probability": probability}),
        **{f"new_state{i}": s for i, s in enumerate(new_state)},
    }
    assert outputs.keys() == expected.keys()
    for key, value in expected.items():
        assert_close(torch.from_numpy(np.asarray(outputs[key])), value, rtol=1e-5, atol=1e-5)
