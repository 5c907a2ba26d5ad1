from typing import Optional

import numpy as np
import pytest

import oxamodel
from oxamodel import Duration, ModelDefinition, NetworkConfig
from oxamodel.container import aligned_copy
from oxamodel.schema import Decoder, Tensor, codec_for
from oxamodel.wire import varint

CONFIGS = {
    "defaults": NetworkConfig(),
    "all options": NetworkConfig(
        model_type=oxamodel.ModelType.SpeechHead,
        sample_rate=16000,
        fft_size=320,
        hop_size=160,
        lookahead_hops=2,
        default_enhancement_level=0.7,
        enhancement_level_scale=0.5,
        vad=oxamodel.VadConfig(sensitivity=0.4, minimum_speech_duration=0.02),
        dynamic_oa=oxamodel.DynamicOaConfig(smoothing_time=Duration(1), routing_time=3.25),
    ),
    "some options": NetworkConfig(
        model_type=1,
        sample_rate=192000,
        fft_size=70000,
        hop_size=300,
        enhancement_level_scale=float("nan"),
        dynamic_oa=oxamodel.DynamicOaConfig(),
    ),
}


@pytest.mark.parametrize("config", CONFIGS.values(), ids=CONFIGS.keys())
def test_config_round_trips(config):
    model = ModelDefinition(
        id="round-trip ✓", persistent_arena_size=70000, heap_arena_size=1 << 33, config=config
    )
    assert oxamodel.decode(oxamodel.encode(model)) == model


def test_decoded_records_differ_where_written_records_differ():
    base = oxamodel.decode(oxamodel.encode(ModelDefinition()))
    changed = ModelDefinition(config=NetworkConfig(vad=oxamodel.VadConfig()))
    assert base != changed
    assert base == ModelDefinition()


@pytest.mark.parametrize(
    "given, nanos",
    [(0.25, 250_000_000), (3, 3_000_000_000), (Duration(7), 7), (1e-9, 1)],
)
def test_durations_accept_seconds(given, nanos):
    assert oxamodel.VadConfig(speech_hold_duration=given).speech_hold_duration == Duration(nanos)


@pytest.mark.parametrize(
    "make, error",
    [
        (lambda: NetworkConfig(sample_rate=1 << 32), ValueError),
        (lambda: NetworkConfig(hop_size=-1), ValueError),
        (lambda: NetworkConfig(model_type=3), ValueError),
        (lambda: oxamodel.VadConfig(speech_hold_duration=-0.1), ValueError),
        (lambda: oxamodel.VadConfig(speech_hold_duration=float("inf")), ValueError),
        (lambda: ModelDefinition(id=b"bytes"), TypeError),
        (lambda: ModelDefinition(network=NetworkConfig()), TypeError),
        (lambda: oxamodel.LinearParams(weight=np.float32(1.0)), ValueError),
        (lambda: oxamodel.LinearParams(weight=np.zeros((1, 1, 1, 1, 2))), ValueError),
        (lambda: oxamodel.GruWeights(layers=[None] * 5), ValueError),
    ],
)
def test_constructors_reject_values_the_format_cannot_hold(make, error):
    with pytest.raises(error):
        make()


def test_float_fields_hold_what_the_file_holds():
    config = NetworkConfig(default_enhancement_level=0.1)
    assert config.default_enhancement_level == float(np.float32(0.1))


def test_model_file_fixture_writes_what_it_is_given(model_file):
    assert oxamodel.read(model_file(sample_rate=16000, hop_size=160)).config == NetworkConfig(
        sample_rate=16000, hop_size=160
    )
    model = ModelDefinition(id="given")
    assert oxamodel.read(model_file(model)) == model
    with pytest.raises(TypeError):
        model_file(model, sample_rate=16000)


@pytest.mark.parametrize("name", oxamodel.samples.every_network())
def test_every_network_round_trips(name):
    model = oxamodel.samples.every_network()[name]
    decoded = oxamodel.decode(oxamodel.encode(model))
    assert decoded == model
    assert type(decoded.network) is type(model.network)


def test_a_changed_weight_breaks_equality():
    model = oxamodel.samples.dfn_vad()
    decoded = oxamodel.decode(oxamodel.encode(model))
    model.network.params.vad_decoder.width_out.weight[0, 0] += 1
    assert decoded != model


def test_counts_default_to_the_present_entries_and_keep_a_given_value():
    linear = oxamodel.LinearParams(np.ones(2))
    grouped = oxamodel.GroupedLinearParams(linears=[linear, None, linear])
    assert grouped.count == 2 and grouped.linears[3:] == (None,) * 5
    model = oxamodel.samples.dfn_vad()
    encoder = model.network.params.encoder
    encoder.spec_embed = oxamodel.GroupedLinearParams(count=0, linears=[linear])
    decoded = oxamodel.decode(oxamodel.encode(model)).network.params.encoder.spec_embed
    assert decoded.count == 0 and decoded.linears[0] == linear


U64_MAX = (1 << 64) - 1


@pytest.mark.parametrize(
    "field_type, raw, expected",
    [
        (oxamodel.Activation, b"\x04", oxamodel.Activation.Linear),
        (oxamodel.UpsampleConv, b"\x01", oxamodel.UpsampleConv.Transposed),
        (Duration, b"\x01" + varint(2_500_000_000), Duration.from_seconds(3.5)),
        (
            Duration,
            varint(U64_MAX - 1) + varint(1_999_999_999),
            Duration(U64_MAX * 10**9 + 999_999_999),
        ),
        (Optional[oxamodel.VadConfig], b"\x00", None),
    ],
)
def test_field_decoding(field_type, raw, expected):
    decoder = Decoder(raw, aligned_copy(b""))
    assert codec_for(field_type).decode(decoder) == expected
    assert decoder.remaining == 0


@pytest.mark.parametrize(
    "field_type, raw, expected",
    [
        (oxamodel.Activation, b"\x05", oxamodel.UnexpectedVariant("Activation", 5)),
        (oxamodel.UpsampleConv, b"\x02", oxamodel.UnexpectedVariant("UpsampleConv", 2)),
        (
            Optional[oxamodel.VadConfig],
            b"\x02",
            oxamodel.UnexpectedVariant("Option<VadConfig>", 2),
        ),
        (Optional[Tensor], b"\xff", oxamodel.UnexpectedVariant("Option<Tensor>", 255)),
        (
            Optional[oxamodel.DfnVadHeadConfig],
            b"\x03",
            oxamodel.UnexpectedVariant("Option<VadConfig>", 3),
        ),
        (bool, b"\x02", oxamodel.InvalidBool(2)),
        (
            Duration,
            varint(U64_MAX) + varint(10**9),
            oxamodel.DecodeError("Overflow in Duration seconds"),
        ),
        (Duration, b"\x00\xfd" + bytes(8), oxamodel.InvalidIntegerEncoding("u32", "u64")),
        (str, b"\x05ab", oxamodel.UnexpectedEnd(3)),
        (oxamodel.ModelType, b"\xfc\x00\x00", oxamodel.UnexpectedEnd(2)),
    ],
)
def test_field_decoding_errors(field_type, raw, expected):
    with pytest.raises(oxamodel.DecodeError) as caught:
        codec_for(field_type).decode(Decoder(raw, aligned_copy(b"")))
    assert type(caught.value) is type(expected)
    assert str(caught.value) == str(expected)
