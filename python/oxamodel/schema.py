"""Declarative records: one field description drives encoding, decoding,
value conversion and comparison.

A record is a dataclass deriving from `Record`; its field annotations name
the wire type (`U32`, `USize`, `F32`, `Tensor`, `Option[...]` via
`typing.Optional`, `fixed(T, n)`, enumerations, nested records). Fields are
encoded in declaration order with no tags, lengths or padding.
"""

import dataclasses
import enum
import functools
import math
import operator
import struct
import typing
from typing import Annotated, Optional, Union

import numpy as np

from .errors import DecodeError, InvalidBool, InvalidUtf8, UnexpectedVariant
from .wire import ByteReader, varint

TENSOR_ALIGNMENT = 64
_NANOS_PER_SECOND = 1_000_000_000
_U64_MAX = (1 << 64) - 1
_U32_MAX = (1 << 32) - 1


class Encoder:
    """Collects the definition bytes and lays tensors into the data region."""

    def __init__(self):
        self.out = bytearray()
        self.data = bytearray()

    def place(self, array: np.ndarray) -> int:
        """Appends the array's bytes at the next aligned offset and returns that offset."""
        self.data.extend(bytes(-len(self.data) % TENSOR_ALIGNMENT))
        start = len(self.data)
        self.data.extend(array.tobytes())
        return start


class Decoder(ByteReader):
    """Reads definition bytes; tensors resolve against `data_region` (uint8 array)."""

    def __init__(self, data, data_region: np.ndarray):
        super().__init__(data)
        self.data_region = data_region


class Codec:
    """How one field type is written, read and normalised; `name` is the type
    name decoding errors carry."""

    name: str

    def convert(self, value):
        """Normalises a value given to a record constructor."""
        return value

    def encode(self, out: Encoder, value) -> None:
        raise NotImplementedError

    def decode(self, src: Decoder):
        raise NotImplementedError


class VarInt(Codec):
    def __init__(self, bits: int):
        self.bits = bits
        self.name = f"u{bits}"

    def convert(self, value):
        value = operator.index(value)
        if not 0 <= value < 1 << self.bits:
            raise ValueError(f"{value} does not fit {self.name}")
        return value

    def encode(self, out, value):
        out.out += varint(value)

    def decode(self, src):
        return src.varint(self.bits)


class CountOf(VarInt):
    """A stored count of an array's entries; left as None it counts the present ones."""

    def __init__(self, field: str):
        super().__init__(64)
        self.field = field

    def convert(self, value):
        return value if value is None else super().convert(value)


class Float32(Codec):
    name = "f32"

    def convert(self, value):
        return float(np.float32(value))

    def encode(self, out, value):
        out.out += struct.pack("<f", value)

    def decode(self, src):
        return src.unpack("<f")


class Bool(Codec):
    name = "bool"

    def convert(self, value):
        if not isinstance(value, (bool, np.bool_)):
            raise TypeError(f"expected a bool, got {value!r}")
        return bool(value)

    def encode(self, out, value):
        out.out.append(int(value))

    def decode(self, src):
        byte = src.u8()
        if byte > 1:
            raise InvalidBool(byte)
        return bool(byte)


class String(Codec):
    name = "String"

    def convert(self, value):
        if not isinstance(value, str):
            raise TypeError(f"expected a str, got {value!r}")
        return value

    def encode(self, out, value):
        raw = value.encode()
        out.out += varint(len(raw)) + raw

    def decode(self, src):
        raw = src.take(src.varint(64))
        try:
            return str(raw, "utf-8")
        except UnicodeDecodeError:
            raise InvalidUtf8() from None


@dataclasses.dataclass(frozen=True, order=True)
class Duration:
    """A non-negative span of whole nanoseconds."""

    nanos: int

    def __post_init__(self):
        if not 0 <= self.nanos <= _U64_MAX * _NANOS_PER_SECOND + _NANOS_PER_SECOND - 1:
            raise ValueError(f"{self.nanos} ns is not a representable duration")

    @classmethod
    def from_seconds(cls, seconds: float) -> "Duration":
        if not math.isfinite(seconds):
            raise ValueError(f"{seconds} s is not a duration")
        return cls(round(seconds * _NANOS_PER_SECOND))

    @property
    def seconds(self) -> float:
        return self.nanos / _NANOS_PER_SECOND


class DurationCodec(Codec):
    name = "Duration"

    def convert(self, value):
        if isinstance(value, Duration):
            return value
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            raise TypeError(f"expected a Duration or seconds, got {value!r}")
        return Duration.from_seconds(value)

    def encode(self, out, value):
        seconds, nanos = divmod(value.nanos, _NANOS_PER_SECOND)
        out.out += varint(seconds) + varint(nanos)

    def decode(self, src):
        seconds = src.varint(64)
        nanos = src.varint(32)
        seconds += nanos // _NANOS_PER_SECOND
        if seconds > _U64_MAX:
            raise DecodeError("Overflow in Duration seconds")
        return Duration(seconds * _NANOS_PER_SECOND + nanos % _NANOS_PER_SECOND)


class TensorCodec(Codec):
    """A reference into the data region: start, end, ndim, shape and strides
    (both right-aligned in four slots, the leading ones padded with 1)."""

    name = "Tensor"
    RANK = 4

    def convert(self, value):
        array = np.asarray(value, dtype=np.float32)
        if not 1 <= array.ndim <= self.RANK:
            raise ValueError(f"a tensor has rank 1 to {self.RANK}, got shape {array.shape}")
        return array

    def encode(self, out, value):
        array = np.ascontiguousarray(value, dtype="<f4")
        start = out.place(array)
        shape = (1,) * (self.RANK - array.ndim) + array.shape
        strides = [int(np.prod(shape[i + 1 :], dtype=np.int64)) for i in range(self.RANK)]
        for field in (start, start + array.nbytes, array.ndim, *shape, *strides):
            out.out += varint(field)

    def decode(self, src):
        start, end, ndim = (src.varint(64) for _ in range(3))
        shape = [src.varint(64) for _ in range(self.RANK)]
        strides = [src.varint(64) for _ in range(self.RANK)]
        region = src.data_region
        if end < start or end > len(region):
            raise DecodeError("Tensor offsets outside of data region")
        if (end - start) % 4:
            raise DecodeError("Tensor byte length is not a multiple of element size")
        if (region.ctypes.data + start) % 4:
            raise DecodeError("Tensor data is not properly aligned")
        elements = region[start:end].view("<f4")
        elements.flags.writeable = False
        return _shaped(elements, ndim, shape, strides)


def _shaped(elements: np.ndarray, ndim: int, shape: list, strides: list) -> np.ndarray:
    """Views the elements with the stored layout. A layout that does not stay
    inside the tensor's elements (which the engine refuses when it builds the
    network) leaves the flat elements."""
    if not 1 <= ndim <= TensorCodec.RANK:
        return elements
    shape, strides = shape[-ndim:], strides[-ndim:]
    if max(shape + strides) > _U32_MAX or math.prod(shape) > elements.size:
        return elements
    if math.prod(shape) and sum((n - 1) * s for n, s in zip(shape, strides)) >= elements.size:
        return elements
    return np.lib.stride_tricks.as_strided(
        elements, shape, [s * elements.itemsize for s in strides], writeable=False
    )


class EnumCodec(Codec):
    """An enumeration without fields: its index as a u32 varint."""

    def __init__(self, enum_type: type):
        self.type = enum_type
        self.name = enum_type.__name__

    def convert(self, value):
        return self.type(value)

    def encode(self, out, value):
        out.out += varint(int(value))

    def decode(self, src):
        index = src.varint(32)
        try:
            return self.type(index)
        except ValueError:
            raise UnexpectedVariant(self.name, index) from None


class Variants(Codec):
    """An enumeration whose variants are records: the index, then the variant's fields."""

    def __init__(self, name: str, variants: tuple):
        self.name = name
        self.variants = variants

    def convert(self, value):
        if type(value) not in self.variants:
            raise TypeError(f"expected a {self.name} variant, got {value!r}")
        return value

    def encode(self, out, value):
        out.out += varint(self.variants.index(type(value)))
        codec_for(type(value)).encode(out, value)

    def decode(self, src):
        index = src.varint(32)
        if index >= len(self.variants):
            raise UnexpectedVariant(self.name, index)
        return codec_for(self.variants[index]).decode(src)


class OptionCodec(Codec):
    def __init__(self, inner: Codec):
        self.inner = inner
        self.name = f"Option<{inner.name}>"

    def convert(self, value):
        return None if value is None else self.inner.convert(value)

    def encode(self, out, value):
        out.out.append(value is not None)
        if value is not None:
            self.inner.encode(out, value)

    def decode(self, src):
        tag = src.u8()
        if tag > 1:
            raise UnexpectedVariant(self.name, tag)
        return self.inner.decode(src) if tag else None


class FixedArray(Codec):
    """N elements with no count; a shorter sequence is padded with absent entries."""

    def __init__(self, element_type, length: int):
        self.element_type = element_type
        self.length = length

    @functools.cached_property
    def inner(self) -> Codec:
        return codec_for(self.element_type)

    @property
    def name(self):
        return f"[{self.inner.name}; {self.length}]"

    def convert(self, value):
        items = list(value)
        if len(items) > self.length:
            raise ValueError(f"at most {self.length} entries, got {len(items)}")
        items += [None] * (self.length - len(items))
        return tuple(self.inner.convert(item) for item in items)

    def encode(self, out, value):
        for item in value:
            self.inner.encode(out, item)

    def decode(self, src):
        return tuple(self.inner.decode(src) for _ in range(self.length))


U32 = Annotated[int, VarInt(32)]
USize = Annotated[int, VarInt(64)]
F32 = Annotated[float, Float32()]
Tensor = Annotated[np.ndarray, TensorCodec()]


def fixed(element_type, length: int):
    """A fixed array of `length` elements of `element_type`."""
    return Annotated[tuple, FixedArray(element_type, length)]


def count_of(field: str):
    """A stored count of the entries of array `field` (None: count the present ones)."""
    return Annotated[Optional[int], CountOf(field)]


class Record:
    """Base of every encoded record: converts field values on construction and
    compares tensors by value."""

    def __post_init__(self):
        codecs = record_codecs(type(self))
        for name, codec in codecs:
            try:
                setattr(self, name, codec.convert(getattr(self, name)))
            except (TypeError, ValueError) as error:
                raise type(error)(f"{type(self).__name__}.{name}: {error}") from None
        for name, codec in codecs:
            if isinstance(codec, CountOf) and getattr(self, name) is None:
                setattr(self, name, sum(x is not None for x in getattr(self, codec.field)))

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return all(
            same(getattr(self, f.name), getattr(other, f.name)) for f in dataclasses.fields(self)
        )

    __hash__ = None


def same(a, b) -> bool:
    """Equality for field values: arrays by shape and value, NaN equal to NaN."""
    if isinstance(a, np.ndarray) or isinstance(b, np.ndarray):
        return (
            isinstance(a, np.ndarray)
            and isinstance(b, np.ndarray)
            and np.array_equal(a, b, equal_nan=True)
        )
    if isinstance(a, tuple) and isinstance(b, tuple):
        return len(a) == len(b) and all(map(same, a, b))
    if isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b):
        return True
    return a == b


@functools.cache
def record_codecs(record_type: type) -> tuple:
    hints = typing.get_type_hints(record_type, include_extras=True)
    return tuple((f.name, codec_for(hints[f.name])) for f in dataclasses.fields(record_type))


class RecordCodec(Codec):
    def __init__(self, record_type: type):
        self.type = record_type
        self.name = getattr(record_type, "type_name", record_type.__name__)

    def encode(self, out, value):
        for name, codec in record_codecs(self.type):
            codec.encode(out, getattr(value, name))

    def decode(self, src):
        return self.type(**{name: codec.decode(src) for name, codec in record_codecs(self.type)})


_PLAIN = {bool: Bool(), str: String()}


@functools.cache
def _codec_for_type(tp) -> Codec:
    if tp in _PLAIN:
        return _PLAIN[tp]
    if tp is Duration:
        return DurationCodec()
    if isinstance(tp, type) and issubclass(tp, enum.IntEnum):
        return EnumCodec(tp)
    if isinstance(tp, type) and issubclass(tp, Record):
        return RecordCodec(tp)
    raise TypeError(f"no wire encoding for {tp!r}")


def codec_for(tp) -> Codec:
    """The codec of a field annotation."""
    if typing.get_origin(tp) is Annotated:
        return next(m for m in tp.__metadata__ if isinstance(m, Codec))
    if typing.get_origin(tp) is Union:
        (inner,) = [arg for arg in typing.get_args(tp) if arg is not type(None)]
        return OptionCodec(codec_for(inner))
    return _codec_for_type(tp)


def tensors(value):
    """Every tensor of a record tree, in file order."""
    if isinstance(value, np.ndarray):
        yield value
    elif isinstance(value, tuple):
        for item in value:
            yield from tensors(item)
    elif isinstance(value, Record):
        for f in dataclasses.fields(value):
            yield from tensors(getattr(value, f.name))
