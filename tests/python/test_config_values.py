import pytest

import oxa_sdk

CONFIG_DOCS = {
    "sample_rate": "Sample rate in Hz (8000 - 192000)",
    "num_channels": "Number of audio channels in the stream (1 for mono, 2 for stereo, etc)",
    "num_frames": "Samples per channel provided to each processing call.\n"
    "Note that using a non-optimal number of frames increases latency.",
    "allow_variable_frames": "Allows frame counts below num_frames at the cost of added latency",
}
OTEL_DOCS = {
    "enable": "Whether to enable OpenTelemetry telemetry.\n"
    "Overrides the OXA_SDK_OTEL_ENABLE environment variable.",
    "session_id": "Optional session ID for telemetry. If None, a random session ID is generated.",
    "export_interval_ms": "OpenTelemetry metric export interval in milliseconds.\n"
    "Set to 0 to use the SDK default of 60,000 ms.",
}


@pytest.fixture
def model(model_file):
    return oxa_sdk.Model.from_file(model_file(sample_rate=16000, fft_size=320, hop_size=160))


@pytest.mark.parametrize(
    "cls, docs", [(oxa_sdk.ProcessorConfig, CONFIG_DOCS), (oxa_sdk.OtelConfig, OTEL_DOCS)]
)
def test_attribute_docstrings(cls, docs):
    for name, doc in docs.items():
        assert getattr(cls, name).__doc__ == doc


def test_config_fields_and_repr():
    config = oxa_sdk.ProcessorConfig(48000, 2, 480)
    assert (config.sample_rate, config.num_channels, config.num_frames) == (48000, 2, 480)
    assert config.allow_variable_frames is False
    assert repr(config) == (
        "Config(sample_rate=48000, num_channels=2, num_frames=480, allow_variable_frames=false)"
    )
    config = oxa_sdk.ProcessorConfig(
        num_frames=2**64 - 1, num_channels=65535, sample_rate=2**32 - 1, allow_variable_frames=True
    )
    assert repr(config) == (
        "Config(sample_rate=4294967295, num_channels=65535, num_frames=18446744073709551615, "
        "allow_variable_frames=true)"
    )
    assert oxa_sdk.ProcessorConfig.__text_signature__ == (
        "(sample_rate, num_channels, num_frames, allow_variable_frames=False)"
    )


@pytest.mark.parametrize(
    "name, value, error",
    [
        ("sample_rate", -1, OverflowError),
        ("sample_rate", 2**32, OverflowError),
        ("sample_rate", 48000.0, TypeError),
        ("sample_rate", "48000", TypeError),
        ("num_channels", 65536, OverflowError),
        ("num_channels", -1, OverflowError),
        ("num_frames", 2**64, OverflowError),
        ("num_frames", None, TypeError),
        ("allow_variable_frames", 1, TypeError),
        ("allow_variable_frames", None, TypeError),
    ],
)
def test_config_conversions_are_strict(name, value, error):
    arguments = {"sample_rate": 48000, "num_channels": 2, "num_frames": 480}
    with pytest.raises(error, match=name):
        oxa_sdk.ProcessorConfig(**{**arguments, name: value})
    config = oxa_sdk.ProcessorConfig(**arguments)
    with pytest.raises(error, match=name):
        setattr(config, name, value)
    assert getattr(config, name) == {**arguments, "allow_variable_frames": False}[name]


def test_assignment_and_deletion():
    config = oxa_sdk.ProcessorConfig(48000, 2, 480)
    config.sample_rate, config.num_frames, config.allow_variable_frames = 16000, 160, True
    assert repr(config).endswith("num_frames=160, allow_variable_frames=true)")
    otel = oxa_sdk.OtelConfig(False)
    otel.session_id = "s"
    otel.session_id = None
    assert otel.session_id is None
    for obj, name in [(config, "num_channels"), (otel, "session_id"), (otel, "enable")]:
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(obj, name)


@pytest.mark.parametrize(
    "arguments, rate, frames",
    [
        ({}, 16000, 160),
        ({"sample_rate": 48000}, 48000, 480),
        ({"sample_rate": None, "num_frames": None}, 16000, 160),
        ({"sample_rate": 44100, "num_frames": 512}, 44100, 512),
    ],
)
def test_optimal_fills_in_the_model_values(model, arguments, rate, frames):
    config = oxa_sdk.ProcessorConfig.optimal(model, **arguments)
    assert (config.sample_rate, config.num_channels, config.num_frames) == (rate, 1, frames)
    assert config.allow_variable_frames is False


def test_optimal_passes_the_other_fields(model):
    config = oxa_sdk.ProcessorConfig.optimal(model, num_channels=3, allow_variable_frames=True)
    assert (config.num_channels, config.allow_variable_frames) == (3, True)


@pytest.mark.parametrize(
    "arguments, error, name",
    [
        ({"model": "m.oxamodel"}, TypeError, "model"),
        ({"num_channels": None}, TypeError, "num_channels"),
        ({"sample_rate": -1}, OverflowError, "sample_rate"),
        ({"num_frames": 1.5}, TypeError, "num_frames"),
        ({"allow_variable_frames": 0}, TypeError, "allow_variable_frames"),
    ],
)
def test_optimal_conversions(model, arguments, error, name):
    with pytest.raises(error, match=name):
        oxa_sdk.ProcessorConfig.optimal(**{"model": model, **arguments})


def test_otel_defaults_and_repr():
    otel = oxa_sdk.OtelConfig(enable=True)
    assert (otel.enable, otel.session_id, otel.export_interval_ms) == (True, None, 0)
    assert repr(otel) == "OtelConfig(enable=true, session_id=None, export_interval_ms=0)"
    otel = oxa_sdk.OtelConfig(False, "my-session", 2**32 - 1)
    assert repr(otel) == (
        'OtelConfig(enable=false, session_id=Some("my-session"), export_interval_ms=4294967295)'
    )


@pytest.mark.parametrize(
    "session_id, shown",
    [
        ('say "hi"', r'"say \"hi\""'),
        ("C:\\temp", r'"C:\\temp"'),
        ("a\nb\tc\rd\0e", r'"a\nb\tc\rd\0e"'),
        ("\x1b[0m\x7f\x85", r'"\u{1b}[0m\u{7f}\u{85}"'),
        ("sésame 🎧", '"sésame 🎧"'),
    ],
)
def test_otel_repr_escapes_the_session_id(session_id, shown):
    assert repr(oxa_sdk.OtelConfig(True, session_id)) == (
        f"OtelConfig(enable=true, session_id=Some({shown}), export_interval_ms=0)"
    )


@pytest.mark.parametrize(
    "name, value, error",
    [
        ("enable", 1, TypeError),
        ("session_id", b"id", TypeError),
        ("session_id", 5, TypeError),
        ("session_id", "\ud800", UnicodeEncodeError),
        ("export_interval_ms", -1, OverflowError),
        ("export_interval_ms", 1.0, TypeError),
    ],
)
def test_otel_conversions_are_strict(name, value, error):
    with pytest.raises(error):
        oxa_sdk.OtelConfig(**{"enable": True, name: value})
    otel = oxa_sdk.OtelConfig(True, "kept", 7)
    with pytest.raises(error):
        setattr(otel, name, value)
    assert (otel.enable, otel.session_id, otel.export_interval_ms) == (True, "kept", 7)
