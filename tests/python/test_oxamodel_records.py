import numpy as np
import pytest

import oxamodel
from oxamodel import Duration, ModelDefinition, NetworkConfig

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
