import gc
import threading
import time

import numpy as np
import pytest

import oxa_sdk

NOT_INITIALIZED = (
    "Processor must be initialized before calling this operation. "
    "Call `Processor::initialize` first."
)
MISMATCH = "Audio buffer configuration differs from the one provided during initialization"


@pytest.fixture
def model(model_file):
    return oxa_sdk.Model.from_file(model_file())


@pytest.fixture
def stereo(model):
    return oxa_sdk.Processor(model, oxa_sdk.ProcessorConfig(48000, 2, 480))


def signal(shape, seed=0):
    return np.random.default_rng(seed).standard_normal(shape).astype(np.float32)


def process_all(processor, buffers):
    return [processor.process(buffer) for buffer in buffers]


def test_constructor_arguments(model):
    config = oxa_sdk.ProcessorConfig(48000, 1, 480)
    otel = oxa_sdk.OtelConfig(False, "session")
    processor = oxa_sdk.Processor(model=model, config=config, otel_config=otel)
    assert processor.process(np.zeros((1, 480), np.float32)).shape == (1, 480)
    oxa_sdk.Processor(model, None, None)
    assert oxa_sdk.Processor.__text_signature__ == "(model, config=None, otel_config=None)"


@pytest.mark.parametrize(
    "arguments, name",
    [
        (("m.oxamodel",), "model"),
        ((None,), "model"),
        (("model", {"sample_rate": 48000}), "config"),
        (("model", None, {"enable": True}), "otel_config"),
    ],
)
def test_constructor_checks_types(model, arguments, name):
    arguments = tuple(model if a == "model" else a for a in arguments)
    with pytest.raises(TypeError, match=name):
        oxa_sdk.Processor(*arguments)


def test_rejected_constructor_config_raises(model):
    with pytest.raises(oxa_sdk.AudioConfigUnsupportedError):
        oxa_sdk.Processor(model, oxa_sdk.ProcessorConfig(7999, 1, 80))


def test_session_id_with_nul_cannot_reach_the_core(model):
    otel = oxa_sdk.OtelConfig(False, "a\0b")
    with pytest.raises(oxa_sdk.InternalError) as info:
        oxa_sdk.Processor(model, otel_config=otel)
    assert info.value.message == "Internal error occurred. Contact support."


def test_process_before_initialize(model):
    processor = oxa_sdk.Processor(model)
    with pytest.raises(oxa_sdk.ModelNotInitializedError) as info:
        processor.process(np.zeros((1, 480), np.float32))
    assert info.value.message == NOT_INITIALIZED


def test_failed_initialize_leaves_the_core_uninitialized(stereo):
    with pytest.raises(oxa_sdk.AudioConfigUnsupportedError):
        stereo.initialize(oxa_sdk.ProcessorConfig(200000, 2, 480))
    # The Python checks still pass with the old channel count; the core refuses.
    with pytest.raises(oxa_sdk.ModelNotInitializedError, match="Processor::initialize"):
        stereo.process(np.zeros((2, 480), np.float32))
    stereo.initialize(config=oxa_sdk.ProcessorConfig(16000, 1, 160))
    assert stereo.process(np.zeros((1, 160), np.float32)).shape == (1, 160)


@pytest.mark.parametrize(
    "buffer",
    [
        np.zeros((2, 480), np.float64),
        np.zeros(960, np.float32),
        np.zeros((1, 2, 480), np.float32),
        np.zeros((2, 480), np.dtype(">f4" if np.little_endian else "<f4")),
        np.zeros((2, 480), np.float16),
        [[0.0] * 480] * 2,
        None,
    ],
)
def test_buffer_must_be_a_2d_native_float32_array(stereo, buffer):
    with pytest.raises(TypeError, match="buffer"):
        stereo.process(buffer)


@pytest.mark.parametrize(
    "shape, configured",
    [
        ((1, 481), 2),  # not a multiple of the channel count: refused before the core
        ((2, 479), 2),  # whole channels but the wrong frame count: the core refuses
        ((2, 480), 3),  # 960 samples make three channels of 320 frames: the core refuses
    ],
)
def test_buffer_that_does_not_fit_raises_mismatch(model, shape, configured):
    processor = oxa_sdk.Processor(model, oxa_sdk.ProcessorConfig(48000, configured, 480))
    with pytest.raises(oxa_sdk.AudioConfigMismatchError) as info:
        processor.process(np.ones(shape, np.float32))
    assert info.value.message == MISMATCH
    # The processor stays usable.
    assert processor.process(np.zeros((configured, 480), np.float32)).shape == (configured, 480)


def test_process_returns_a_new_array_and_leaves_the_input(stereo):
    buffer = signal((2, 480))
    before = buffer.copy()
    result = stereo.process(buffer=buffer)
    assert result is not buffer and not np.shares_memory(result, buffer)
    assert np.array_equal(buffer, before)
    assert type(result) is np.ndarray
    assert result.dtype == np.float32 and result.shape == (2, 480)
    assert result.flags.c_contiguous and result.flags.writeable and result.flags.owndata


class Subclass(np.ndarray):
    pass


def strided_views(data):
    """Layouts holding the same (2, 480) values as `data`."""
    fortran = np.asfortranarray(data)
    reversed_both = np.ascontiguousarray(data[::-1, ::-1])[::-1, ::-1]
    wide = np.zeros((4, 960), np.float32)
    wide[::2, ::2] = data
    return {
        "fortran": fortran,
        "negative strides": reversed_both,
        "every other element": wide[::2, ::2],
        "subclass": data.view(Subclass),
        "read-only": np.frombuffer(data.tobytes(), np.float32).reshape(2, 480),
    }


@pytest.mark.parametrize("layout", strided_views(signal((2, 480))).keys())
def test_any_layout_gives_the_c_ordered_result(model, layout):
    buffers = [signal((2, 480), seed) for seed in range(4)]
    config = oxa_sdk.ProcessorConfig(48000, 2, 480)
    expected = process_all(oxa_sdk.Processor(model, config), buffers)
    views = [strided_views(b)[layout] for b in buffers]
    assert all(np.array_equal(v, b) for v, b in zip(views, buffers))
    results = process_all(oxa_sdk.Processor(model, config), views)
    for result, want in zip(results, expected):
        assert type(result) is np.ndarray and result.flags.c_contiguous
        assert np.array_equal(result, want)


def test_buffer_is_read_channel_after_channel_whatever_its_shape(model):
    # Only the sample count is checked: (frames, channels) with the same memory
    # as (channels, frames) is processed as that layout, not transposed.
    config = oxa_sdk.ProcessorConfig(48000, 2, 480)
    buffers = [signal((2, 480), seed) for seed in range(4)]
    expected = process_all(oxa_sdk.Processor(model, config), buffers)
    results = process_all(oxa_sdk.Processor(model, config), [b.reshape(480, 2) for b in buffers])
    for result, want in zip(results, expected):
        assert result.shape == (480, 2)
        assert np.array_equal(result.reshape(2, 480), want)


def test_processor_outlives_its_model(model_file):
    path = model_file()
    config = oxa_sdk.ProcessorConfig(48000, 1, 480)
    buffers = [signal((1, 480), seed) for seed in range(4)]
    expected = process_all(oxa_sdk.Processor(oxa_sdk.Model.from_file(path), config), buffers)

    model = oxa_sdk.Model.from_file(path)
    processor = oxa_sdk.Processor(model)
    del model
    gc.collect()
    processor.initialize(config)
    assert all(np.array_equal(a, b) for a, b in zip(process_all(processor, buffers), expected))


def run_until(condition, *actions, timeout=10.0):
    """Runs each action in a loop on its own thread until `condition()` holds."""
    stop = threading.Event()
    errors = []

    def loop(action):
        try:
            while not stop.is_set():
                action()
        except BaseException as error:  # noqa: B036 - reported to the test
            errors.append(error)

    threads = [threading.Thread(target=loop, args=(action,)) for action in actions]
    for thread in threads:
        thread.start()
    deadline = time.monotonic() + timeout
    while not condition() and not errors and time.monotonic() < deadline:
        time.sleep(0.001)
    stop.set()
    for thread in threads:
        thread.join()
    return errors


def test_concurrent_process_is_refused_not_waited_for(model):
    # Large buffers keep each call inside the core (lock released) for a while.
    processor = oxa_sdk.Processor(model, oxa_sdk.ProcessorConfig(48000, 2, 48000))
    buffer = signal((2, 48000))
    refused = []
    completed = []

    def attempt():
        try:
            processor.process(buffer)
            completed.append(True)
        except RuntimeError as error:
            refused.append(str(error))

    errors = run_until(lambda: refused and len(completed) > 2, attempt, attempt)
    assert errors == []
    assert refused and set(refused) == {"Already borrowed"}
    assert completed
    assert processor.process(buffer).shape == (2, 48000)


def test_context_getters_are_refused_during_process(model):
    processor = oxa_sdk.Processor(model, oxa_sdk.ProcessorConfig(48000, 1, 96000))
    buffer = signal((1, 96000))
    refused = []

    def get_contexts():
        for getter in (processor.get_processor_context, processor.get_vad_context):
            try:
                getter()
            except RuntimeError as error:
                refused.append(str(error))

    errors = run_until(lambda: refused, lambda: processor.process(buffer), get_contexts)
    assert errors == []
    assert refused and set(refused) == {"Already mutably borrowed"}
