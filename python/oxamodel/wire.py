"""Byte-level encoding shared by the container header and the definition.

Integers other than fixed-width ones are varints: a first byte below 251 is
the value itself; 251, 252 and 253 announce a little-endian u16, u32 or u64.
"""

import struct

from .errors import InvalidIntegerEncoding, UnexpectedEnd

_U16_TAG, _U32_TAG, _U64_TAG = 251, 252, 253


def varint(value: int) -> bytes:
    """The shortest encoding of an unsigned integer below 2**64."""
    if not 0 <= value < 1 << 64:
        raise ValueError(f"{value} is not an unsigned 64-bit integer")
    if value < _U16_TAG:
        return bytes((value,))
    if value <= 0xFFFF:
        return struct.pack("<BH", _U16_TAG, value)
    if value <= 0xFFFFFFFF:
        return struct.pack("<BI", _U32_TAG, value)
    return struct.pack("<BQ", _U64_TAG, value)


class ByteReader:
    """Reads front to back through a byte range; running out names the shortfall."""

    def __init__(self, data):
        self.data = memoryview(data).cast("B")
        self.pos = 0

    @property
    def remaining(self) -> int:
        return len(self.data) - self.pos

    def take(self, count: int) -> memoryview:
        if count > self.remaining:
            raise UnexpectedEnd(count - self.remaining)
        chunk = self.data[self.pos : self.pos + count]
        self.pos += count
        return chunk

    def u8(self) -> int:
        return self.take(1)[0]

    def unpack(self, fmt: str):
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))[0]

    def varint(self, bits: int) -> int:
        """Reads a varint of a field declared `bits` wide (32 or 64); longer forms are accepted."""
        first = self.u8()
        if first < _U16_TAG:
            return first
        if first == _U16_TAG:
            return self.unpack("<H")
        if first == _U32_TAG:
            return self.unpack("<I")
        if first == _U64_TAG and bits == 64:
            return self.unpack("<Q")
        found = {_U64_TAG: "u64", 254: "u128"}.get(first, f"reserved byte {first}")
        raise InvalidIntegerEncoding(f"u{bits}", found)
