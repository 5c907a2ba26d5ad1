"""Streaming checks that hold for any model: helpers for the processor tests."""

import numpy as np

import oxa_sdk


def hop_at(model, sample_rate: int) -> int:
    """The hop E, in samples at `sample_rate`, of the model's framing."""
    return model.get_optimal_num_frames(sample_rate)


def process_in_chunks(processor, signal: np.ndarray, sizes) -> np.ndarray:
    """Feeds `signal` [channels, n] in consecutive chunks of the given sizes."""
    out, start = [], 0
    for size in sizes:
        out.append(processor.process(np.ascontiguousarray(signal[:, start : start + size])))
        start += size
    return np.concatenate(out, axis=1)


def assert_chunking_is_invisible(model, *, sample_rate: int, channels: int, seed: int = 0):
    """Random chunk sizes, from one frame up to several hops, give exactly
    the output of whole-hop calls, shifted by the difference of the two
    processors' reported delays."""
    rng = np.random.default_rng(seed)
    hop = hop_at(model, sample_rate)
    largest = 3 * hop + 1
    sizes = []
    while sum(sizes) < 24 * hop:
        sizes.append(int(rng.integers(1, largest + 1)))
    sizes[-1] -= sum(sizes) - 24 * hop
    sizes = [s for s in sizes if s > 0]
    signal = (0.1 * rng.standard_normal((channels, 24 * hop))).astype(np.float32)

    whole = oxa_sdk.Processor(model, oxa_sdk.ProcessorConfig(sample_rate, channels, hop))
    expected = process_in_chunks(whole, signal, [hop] * 24)
    config = oxa_sdk.ProcessorConfig(sample_rate, channels, largest, allow_variable_frames=True)
    chunked = oxa_sdk.Processor(model, config)
    actual = process_in_chunks(chunked, signal, sizes)

    shift = (
        chunked.get_processor_context().get_output_delay()
        - whole.get_processor_context().get_output_delay()
    )
    assert shift > 0
    np.testing.assert_array_equal(actual[:, shift:], expected[:, : expected.shape[1] - shift])
