import gc
import threading
import warnings

import numpy as np
import pytest

import oxa_sdk
import oxamodel

P = oxa_sdk.ProcessorParameter
V = oxa_sdk.VadParameter
VOICE_GAIN_WARNING = "ProcessorParameter.VoiceGain is deprecated and has no effect"
ACCESSOR_WARNING = "parameter() is deprecated, use get_parameter() instead"


@pytest.fixture
def processor(model_file):
    model = oxa_sdk.Model.from_file(model_file())
    return oxa_sdk.Processor(model, oxa_sdk.ProcessorConfig(48000, 1, 480))


@pytest.fixture
def context(processor):
    return processor.get_processor_context()


@pytest.fixture
def vad(processor):
    return processor.get_vad_context()


def messages(caught):
    return [(w.category, str(w.message)) for w in caught]


def test_no_constructors_and_docstrings():
    for cls in (oxa_sdk.ProcessorContext, oxa_sdk.VadContext):
        with pytest.raises(TypeError):
            cls()
    assert oxa_sdk.ProcessorContext.__doc__ == (
        "Context for managing processor state and parameters.\n\n"
        "Created via Processor.get_processor_context()."
    )
    assert oxa_sdk.ProcessorContext.parameter.__doc__ == "Deprecated: Use get_parameter instead"


def test_enhancement_level_round_trips_and_range_errors_keep_it(context):
    context.set_parameter(P.EnhancementLevel, 0.25)
    assert context.get_parameter(P.EnhancementLevel) == 0.25
    for value in (1.5, -0.1, float("nan")):
        with pytest.raises(oxa_sdk.ParameterOutOfRangeError) as info:
            context.set_parameter(P.EnhancementLevel, value)
        assert info.value.message == (
            "Parameter value is outside the acceptable range. Check documentation for valid values."
        )
    assert context.get_parameter(parameter=P.EnhancementLevel) == 0.25


@pytest.mark.parametrize("value, read_back", [(0.3, 1.0), (1, 1.0), (0.0, 0.0)])
def test_bypass_reads_back_as_a_flag(context, value, read_back):
    context.set_parameter(P.Bypass, value)
    assert context.get_parameter(P.Bypass) == read_back


def test_value_goes_through_the_float_protocol_as_f32(context):
    class Level:
        def __float__(self):
            return 0.1

    context.set_parameter(P.EnhancementLevel, Level())
    assert context.get_parameter(P.EnhancementLevel) == np.float32(0.1)


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda c, v: c.get_parameter(1), "parameter"),
        (lambda c, v: c.get_parameter(V.Sensitivity), "parameter"),
        (lambda c, v: c.set_parameter(0, 0.5), "parameter"),
        (lambda c, v: c.set_parameter(P.EnhancementLevel, "0.5"), "value"),
        (lambda c, v: c.set_parameter(P.EnhancementLevel, None), "value"),
        (lambda c, v: c.parameter(V.Sensitivity), "parameter"),
        (lambda c, v: v.get_parameter(P.Bypass), "parameter"),
        (lambda c, v: v.set_parameter(1, 5.0), "parameter"),
        (lambda c, v: v.set_parameter(V.Sensitivity, b"5"), "value"),
    ],
)
def test_context_argument_types(context, vad, call, name):
    with pytest.raises(TypeError, match=name):
        call(context, vad)


def test_voice_gain_is_handled_here_with_a_warning(context):
    context.set_parameter(P.Bypass, 0.0)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert context.set_parameter(P.VoiceGain, 100.0) is None
        assert context.get_parameter(P.VoiceGain) == 1.0
    assert messages(caught) == [(DeprecationWarning, VOICE_GAIN_WARNING)] * 2
    # Not passed down: the core would have taken id 2 as bypass.
    assert context.get_parameter(P.Bypass) == 0.0


def test_deprecated_accessor_warns_then_reads(context, vad):
    context.set_parameter(P.EnhancementLevel, 0.5)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert context.parameter(P.EnhancementLevel) == 0.5
        assert context.parameter(P.VoiceGain) == 1.0
        assert vad.parameter(V.Sensitivity) == vad.get_parameter(V.Sensitivity)
    assert messages(caught) == [
        (DeprecationWarning, ACCESSOR_WARNING),
        (DeprecationWarning, ACCESSOR_WARNING),
        (DeprecationWarning, VOICE_GAIN_WARNING),
        (DeprecationWarning, ACCESSOR_WARNING),
    ]
    # Attributed to the caller's line, as a warning raised in Python would be.
    assert {w.filename for w in caught} == {__file__}


def test_warnings_are_issued_through_warnings_warn(context, monkeypatch):
    calls = []
    monkeypatch.setattr(warnings, "warn", lambda *args, **kwargs: calls.append((args, kwargs)))
    assert context.parameter(P.VoiceGain) == 1.0
    context.set_parameter(P.VoiceGain, 2.0)
    assert calls == [
        ((ACCESSOR_WARNING, DeprecationWarning), {}),
        ((VOICE_GAIN_WARNING, DeprecationWarning), {}),
        ((VOICE_GAIN_WARNING, DeprecationWarning), {}),
    ]


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda c, v: c.get_parameter(P.VoiceGain), VOICE_GAIN_WARNING),
        (lambda c, v: c.set_parameter(P.VoiceGain, 2.0), VOICE_GAIN_WARNING),
        (lambda c, v: c.parameter(P.EnhancementLevel), ACCESSOR_WARNING),
        (lambda c, v: c.parameter(P.VoiceGain), ACCESSOR_WARNING),
        (lambda c, v: v.parameter(V.Sensitivity), ACCESSOR_WARNING),
    ],
)
def test_warnings_turned_into_errors_propagate(context, vad, call, message):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(DeprecationWarning) as info:
            call(context, vad)
    assert str(info.value) == message


def test_vad_parameters(vad):
    vad.set_parameter(V.Sensitivity, 5)
    assert vad.get_parameter(V.Sensitivity) == 5.0
    vad.set_parameter(parameter=V.MinimumSpeechDuration, value=0.0)
    assert vad.get_parameter(V.MinimumSpeechDuration) == 0.0
    with pytest.raises(oxa_sdk.ParameterOutOfRangeError):
        vad.set_parameter(V.Sensitivity, 16.0)
    assert vad.get_parameter(V.Sensitivity) == 5.0


def test_each_vad_member_addresses_its_own_value(model_file):
    # Distinct values per parameter show which id each member passes down.
    vad_config = oxamodel.VadConfig(
        sensitivity=7.0, minimum_speech_duration=0.5, speech_hold_duration=0.25
    )
    model = oxa_sdk.Model.from_file(model_file(vad=vad_config))
    vad = oxa_sdk.Processor(model).get_vad_context()
    assert vad.get_parameter(V.SpeechHoldDuration) == 0.25
    assert vad.get_parameter(V.MinimumSpeechDuration) == 0.5
    assert vad.get_parameter(V.Sensitivity) == 7.0
    vad.set_parameter(V.SpeechHoldDuration, 0.08)
    assert vad.get_parameter(V.SpeechHoldDuration) == np.float32(0.08)
    assert vad.get_parameter(V.MinimumSpeechDuration) == 0.5
    assert vad.get_parameter(V.Sensitivity) == 7.0


def test_contexts_share_one_state(processor):
    first, second = processor.get_processor_context(), processor.get_processor_context()
    first.set_parameter(P.EnhancementLevel, 0.75)
    assert second.get_parameter(P.EnhancementLevel) == 0.75
    processor.get_vad_context().set_parameter(V.Sensitivity, 9.0)
    assert processor.get_vad_context().get_parameter(V.Sensitivity) == 9.0


def test_output_delay_follows_the_configuration(model_file):
    model = oxa_sdk.Model.from_file(model_file())
    processor = oxa_sdk.Processor(model)
    context = processor.get_processor_context()
    base = context.get_output_delay()
    assert isinstance(base, int) and base >= 0
    processor.initialize(oxa_sdk.ProcessorConfig(48000, 1, 480))
    optimal = context.get_output_delay()
    processor.initialize(oxa_sdk.ProcessorConfig(48000, 1, 256))
    assert context.get_output_delay() > optimal  # non-optimal frames add buffering
    context.reset()


def test_contexts_keep_working_after_their_processor_is_freed(processor):
    context, vad = processor.get_processor_context(), processor.get_vad_context()
    noise = np.random.default_rng(0).standard_normal((1, 480)).astype(np.float32)
    for _ in range(5):
        processor.process(noise)
    last_decision = vad.is_speech_detected()
    assert last_decision  # a decision a reset state would not give
    delay = context.get_output_delay()
    del processor
    gc.collect()
    assert vad.is_speech_detected() == last_decision
    assert context.get_output_delay() == delay
    context.set_parameter(P.EnhancementLevel, 0.5)
    assert context.get_parameter(P.EnhancementLevel) == 0.5
    vad.set_parameter(V.Sensitivity, 3.0)
    assert vad.get_parameter(V.Sensitivity) == 3.0
    context.reset()


def test_parameters_change_while_another_thread_processes(processor):
    context = processor.get_processor_context()
    buffer = np.random.default_rng(1).standard_normal((1, 480)).astype(np.float32)
    done = threading.Event()
    failures = []

    def process():
        try:
            for _ in range(2000):
                processor.process(buffer)
        except BaseException as error:  # noqa: B036 - reported to the test
            failures.append(error)
        done.set()

    thread = threading.Thread(target=process)
    thread.start()
    level = 0.0
    while not done.is_set():
        level = 1.0 - level
        context.set_parameter(P.EnhancementLevel, level)
        context.set_parameter(P.Bypass, level)
        assert context.get_parameter(P.EnhancementLevel) == level
    thread.join()
    assert failures == []
    assert context.get_parameter(P.Bypass) == level
