import math

import numpy as np
import pytest

import oxamodel
from oxamodel.container import aligned_copy
from oxamodel.schema import Decoder, Encoder, Tensor, codec_for
from oxamodel.wire import ByteReader, varint

TENSOR = codec_for(Tensor)


def reference(start, end, ndim=1, shape=(1, 1, 1, 1), strides=(1, 1, 1, 1)) -> bytes:
    return b"".join(varint(v) for v in (start, end, ndim, *shape, *strides))


def decode_tensor(raw: bytes, region_size: int = 32) -> np.ndarray:
    region = aligned_copy(np.arange(region_size, dtype=np.uint8).tobytes())
    return TENSOR.decode(Decoder(raw, region))


@pytest.mark.parametrize(
    "start, end, message",
    [
        (8, 36, "Tensor offsets outside of data region"),
        (20, 12, "Tensor offsets outside of data region"),
        (8, 18, "Tensor byte length is not a multiple of element size"),
        (6, 10, "Tensor data is not properly aligned"),
    ],
)
def test_reference_checks(start, end, message):
    with pytest.raises(oxamodel.DecodeError, match=f"^{message}$"):
        decode_tensor(reference(start, end))


def test_empty_tensor_at_the_end_of_the_region():
    assert decode_tensor(reference(32, 32, shape=(1, 1, 1, 0))).size == 0


def test_decoded_tensor_views_the_data_region_read_only():
    region = aligned_copy(np.arange(8, dtype="<f4").tobytes())
    tensor = TENSOR.decode(Decoder(reference(8, 32, 2, (1, 1, 2, 3), (6, 6, 3, 1)), region))
    np.testing.assert_array_equal(tensor, [[2, 3, 4], [5, 6, 7]])
    assert np.shares_memory(tensor, region)
    assert not tensor.flags.writeable


@pytest.mark.parametrize(
    "ndim, shape, strides, expected",
    [
        # Stored strides are honoured, not assumed row-major.
        (2, (1, 1, 3, 2), (6, 6, 1, 3), [[0, 3], [1, 4], [2, 5]]),
        (1, (1, 1, 1, 3), (1, 1, 1, 2), [0, 2, 4]),
        # Layouts reaching past the tensor's elements leave the flat elements.
        (2, (1, 1, 4, 2), (8, 8, 2, 1), [0, 1, 2, 3, 4, 5]),
        (0, (1, 1, 1, 6), (6, 6, 6, 1), [0, 1, 2, 3, 4, 5]),
        (5, (1, 1, 1, 6), (6, 6, 6, 1), [0, 1, 2, 3, 4, 5]),
    ],
)
def test_stored_layout(ndim, shape, strides, expected):
    region = aligned_copy(np.arange(6, dtype="<f4").tobytes())
    tensor = TENSOR.decode(Decoder(reference(0, 24, ndim, shape, strides), region))
    np.testing.assert_array_equal(tensor, expected)


@pytest.mark.parametrize(
    "array",
    [
        np.arange(5, dtype=np.float64),
        np.arange(24, dtype=">f4").reshape(2, 3, 4),
        np.arange(24, dtype=np.float32).reshape(4, 6).T,
        np.ones((2, 1, 3, 1), dtype=np.int16),
        np.zeros((0, 3), dtype=np.float32),
    ],
    ids=["float64", "big-endian rank 3", "transposed", "int16 rank 4", "empty"],
)
def test_writer_stores_row_major_little_endian_float32(array):
    encoder = Encoder()
    encoder.data += b"\x01"  # a previous tensor's end
    TENSOR.encode(encoder, TENSOR.convert(array))
    fields = ByteReader(encoder.out)
    start, end, ndim = (fields.varint(64) for _ in range(3))
    shape = tuple(fields.varint(64) for _ in range(4))
    strides = tuple(fields.varint(64) for _ in range(4))
    assert fields.remaining == 0
    padded = (1,) * (4 - array.ndim) + array.shape
    assert (start, end, ndim, shape) == (64, 64 + 4 * array.size, array.ndim, padded)
    assert strides == tuple(math.prod(padded[i + 1 :]) for i in range(4))
    stored = np.frombuffer(bytes(encoder.data[start:end]), dtype="<f4")
    np.testing.assert_array_equal(stored, array.ravel())


def test_tensors_land_on_64_byte_file_offsets():
    model = oxamodel.samples.fast_enhancer()
    buffer = aligned_copy(oxamodel.encode(model))
    decoded = oxamodel.parse_model_file(buffer)
    assert decoded == model
    offsets = [t.ctypes.data - buffer.ctypes.data for t in oxamodel.tensors(decoded)]
    assert len(offsets) == len(list(oxamodel.tensors(model))) > 0
    assert all(offset % 64 == 0 for offset in offsets)
    assert all(np.shares_memory(t, buffer) for t in oxamodel.tensors(decoded) if t.size)
