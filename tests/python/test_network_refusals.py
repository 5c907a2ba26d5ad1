"""A model whose network could not run is refused when the processor is
created: every kind of malformed record, written with the model writer,
raises ModelInvalidError from the constructor, never later from process."""

import copy

import numpy as np
import pytest

import oxa_sdk
import oxamodel
import oxanet
from oxamodel import Activation, UpsampleConv


def definition(make):
    net = oxanet.random_init(make(), seed=4)
    # A copy: the presets share their head configuration.
    return copy.deepcopy(oxanet.to_definition(net, model_id="refusal"))


def params(d):
    return d.network.params


def keep_first(entries):
    """A fixed array of optional records with all but its first entry absent."""
    return [entries[0]] + [None] * (len(entries) - 1)


def shrink(array):
    return np.ascontiguousarray(array[..., :-1])


CASES = {
    # DeepFilterNet
    "transposed upsampling": (
        oxanet.tiny_deep_filter_net,
        lambda d: setattr(params(d), "upsample", UpsampleConv.Transposed),
    ),
    "speech head without its weights": (
        oxanet.tiny_deep_filter_net,
        lambda d: setattr(params(d), "vad_decoder", None),
    ),
    "band matrix of other bands": (
        oxanet.tiny_deep_filter_net,
        lambda d: setattr(params(d), "band_matrix", shrink(params(d).band_matrix)),
    ),
    "features past the newest frame": (
        oxanet.tiny_deep_filter_net,
        lambda d: setattr(params(d), "feature_lookahead", params(d).filter_lookahead + 1),
    ),
    "more groups than a layer takes": (
        oxanet.tiny_deep_filter_net,
        lambda d: setattr(params(d), "linear_groups", 9),
    ),
    "sigmoid filter coefficients": (
        oxanet.tiny_deep_filter_net,
        lambda d: setattr(params(d), "coef_activation", Activation.Sigmoid),
    ),
    "encoder block without batch norm": (
        oxanet.tiny_deep_filter_net,
        lambda d: setattr(params(d).encoder.band_conv1, "norm", None),
    ),
    "grouped layer missing a group": (
        oxanet.tiny_deep_filter_net,
        lambda d: setattr(params(d).coef_out, "linears", keep_first(params(d).coef_out.linears)),
    ),
    "GRU weight of another width": (
        oxanet.tiny_deep_filter_net,
        lambda d: setattr(
            params(d).gain_gru.gru.layers[0],
            "hidden_weight",
            shrink(params(d).gain_gru.gru.layers[0].hidden_weight),
        ),
    ),
    # DfnVad
    "DfnVad head seeing several frames": (
        oxanet.tiny_dfn_vad,
        lambda d: setattr(params(d).vad, "kernel_t", 2),
    ),
    # FastEnhancer
    "downsample 0": (oxanet.tiny_fast_enhancer, lambda d: setattr(params(d), "downsample", 0)),
    "RNNFormer block missing": (
        oxanet.tiny_fast_enhancer,
        lambda d: setattr(params(d), "rnn_layers", keep_first(params(d).rnn_layers)),
    ),
    "decoder layer missing": (
        oxanet.tiny_fast_enhancer,
        lambda d: setattr(params(d), "decoder_blocks", keep_first(params(d).decoder_blocks)),
    ),
    "encoder block missing": (
        oxanet.tiny_fast_enhancer,
        lambda d: setattr(params(d), "encoder_blocks", keep_first(params(d).encoder_blocks)),
    ),
    "more decoder layers than skips": (
        oxanet.tiny_fast_enhancer,
        lambda d: setattr(params(d), "decoder_layers", params(d).encoder_layers + 1),
    ),
    "look-ahead past the window": (
        oxanet.tiny_fast_enhancer,
        lambda d: setattr(params(d), "lookahead_frames", params(d).filter_taps),
    ),
    "frequency weight of another size": (
        oxanet.tiny_fast_enhancer,
        lambda d: setattr(params(d).freq_in, "weight", shrink(params(d).freq_in.weight)),
    ),
    # Whatever the network
    "network fft_size other than the framing's": (
        oxanet.tiny_fast_enhancer,
        lambda d: setattr(d.config, "fft_size", 2 * d.config.fft_size),
    ),
    "stack arena too small for one step": (
        oxanet.tiny_deep_filter_net,
        lambda d: setattr(d, "stack_arena_size", 1024),
    ),
    "persistent arena too small for the states": (
        oxanet.tiny_fast_enhancer,
        lambda d: setattr(d, "persistent_arena_size", 64),
    ),
}


@pytest.mark.parametrize("case", list(CASES))
def test_malformed_network_is_refused_at_creation(model_file, case):
    make, edit = CASES[case]
    good = definition(make)
    model = oxa_sdk.Model.from_file(model_file(good))
    oxa_sdk.Processor(model)  # the unedited record builds

    bad = definition(make)
    edit(bad)
    model = oxa_sdk.Model.from_file(model_file(bad))
    with pytest.raises(oxa_sdk.ModelInvalidError):
        oxa_sdk.Processor(model)


def test_unused_fields_of_a_record_do_not_matter(model_file):
    bad = definition(oxanet.tiny_fast_enhancer)
    record = params(bad)
    record.encoder_count = record.rnn_count = record.decoder_count = 0
    model = oxa_sdk.Model.from_file(model_file(bad))
    processor = oxa_sdk.Processor(model, oxa_sdk.ProcessorConfig.optimal(model))
    assert processor.process(np.zeros((1, 16), np.float32)).shape == (1, 16)


def test_fitted_arenas_are_the_least_a_step_takes(model_file):
    path = model_file(definition(oxanet.tiny_deep_filter_net))
    written = oxamodel.read(path)
    fitted = oxanet.fit_arena_sizes(path, margin=0.0)
    assert fitted.stack_arena_size < written.stack_arena_size
    oxa_sdk.Processor(oxa_sdk.Model.from_file(path))
    fitted.stack_arena_size -= 64
    with pytest.raises(oxa_sdk.ModelInvalidError):
        oxa_sdk.Processor(oxa_sdk.Model.from_file(model_file(fitted)))
