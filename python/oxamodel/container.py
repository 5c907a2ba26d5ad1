"""The model file container.

    offset 0      u16 H: header bytes after this field
    offset 2      magic 5D E2 4A 91 3F, then varints: format_version (4),
                  body_length B, body_checksum, header_checksum; any rest
                  of the header is ignored
    offset 2+H    body: u32 definition length D, the definition, zero
                  padding up to a 64-byte file offset, the data region

2 + H + B is the file length. Both checksums are CRC-32 (zlib): the body's
over all B body bytes, the header's from the magic up to the
header_checksum field.
"""

import struct
import zlib

import numpy as np

from .errors import (
    BodyChecksumMismatch,
    ContainerError,
    DecodeError,
    HeaderChecksumMismatch,
    InvalidMagic,
    Io,
    LengthMismatch,
    UnexpectedEnd,
    Unaligned,
    UnsupportedVersion,
)
from .records import ModelDefinition
from .schema import Decoder, Encoder, RecordCodec
from .wire import ByteReader, varint

MAGIC = bytes.fromhex("5DE24A913F")
FORMAT_VERSION = 4
ALIGNMENT = 64

_DEFINITION = RecordCodec(ModelDefinition)
# Header length: magic, then four varints of 1 to 9 bytes.
_HEADER_LENGTHS = range(len(MAGIC) + 4, len(MAGIC) + 5 + 9 + 5 + 5 + 1)


def _padding(offset: int) -> int:
    return -offset % ALIGNMENT


def _shortest_length(value: int) -> int:
    return len(varint(value))


def encode(definition: ModelDefinition) -> bytes:
    """The bytes of a model file holding `definition`."""
    return assemble(*encode_parts(definition))


def encode_parts(definition: ModelDefinition) -> tuple:
    """The encoded definition and its data region, before framing."""
    encoder = Encoder()
    _DEFINITION.encode(encoder, definition)
    return bytes(encoder.out), bytes(encoder.data)


def assemble(definition: bytes, data: bytes) -> bytes:
    """A model file around encoded definition bytes and a data region."""
    # The header length depends on the varint widths of the body length and
    # both checksums, which depend on the header length through the padding:
    # search for a consistent one. Near a varint width boundary there may be
    # none, and a few unused bytes after the data region settle it.
    for tail in range(ALIGNMENT):
        for header_length in _HEADER_LENGTHS:
            padding = _padding(6 + header_length + len(definition))
            body = b"".join(
                (struct.pack("<I", len(definition)), definition, bytes(padding), data, bytes(tail))
            )
            head = MAGIC + varint(FORMAT_VERSION) + varint(len(body)) + varint(zlib.crc32(body))
            header = head + varint(zlib.crc32(head))
            if len(header) == header_length:
                return struct.pack("<H", header_length) + header + body
    raise AssertionError("no consistent header length")


def write(definition: ModelDefinition, path) -> None:
    with open(path, "wb") as file:
        file.write(encode(definition))


def aligned_copy(data) -> np.ndarray:
    """A copy of the bytes that starts at a 64-byte-aligned address."""
    source = np.frombuffer(data, dtype=np.uint8)
    block = np.empty(source.size + ALIGNMENT, dtype=np.uint8)
    start = -block.ctypes.data % ALIGNMENT
    copy = block[start : start + source.size]
    copy[:] = source
    return copy


def decode(data) -> ModelDefinition:
    """Decodes model file bytes as the engine loads them; tensors view an
    aligned copy of the bytes."""
    definition = parse_model_file(aligned_copy(data))
    # The engine hands the identifier out as NUL-terminated text, and divides
    # by the native rate.
    if "\0" in definition.id:
        raise ContainerError("Model identifier contains a zero byte")
    if definition.config.sample_rate == 0:
        raise ContainerError("Model sample rate is 0")
    return definition


def read(path) -> ModelDefinition:
    try:
        with open(path, "rb") as file:
            data = file.read()
    except OSError as error:
        raise Io(error) from error
    return decode(data)


def parse_model_file(buffer: np.ndarray) -> ModelDefinition:
    """Validates and decodes a file held in a uint8 array, in the engine's
    order of checks; tensors of the result view the array."""
    # An empty array has no meaningful address.
    if buffer.size and buffer.ctypes.data % ALIGNMENT:
        raise Unaligned(ALIGNMENT)
    length = buffer.size
    if length < 2:
        raise UnexpectedEnd(2 - length)
    (header_length,) = struct.unpack("<H", buffer[:2])
    if header_length > length - 2:
        raise UnexpectedEnd(header_length - (length - 2))
    if header_length < len(MAGIC):
        raise UnexpectedEnd(len(MAGIC) - header_length)

    header = ByteReader(buffer[2 + len(MAGIC) : 2 + header_length])
    version = header.varint(32)
    body_length = header.varint(64)
    body_checksum = header.varint(32)
    header_checksum = header.varint(32)
    if bytes(buffer[2 : 2 + len(MAGIC)]) != MAGIC:
        raise InvalidMagic()
    if version != FORMAT_VERSION:
        raise UnsupportedVersion(FORMAT_VERSION, version)
    # The covered range assumes the checksum field in its shortest form.
    covered = len(MAGIC) + header.pos - _shortest_length(header_checksum)
    if zlib.crc32(buffer[2 : 2 + covered]) != header_checksum:
        raise HeaderChecksumMismatch()
    if length != 2 + header_length + body_length:
        raise LengthMismatch(2 + header_length + body_length, length)

    body_start = 2 + header_length
    if body_length < 4:
        raise UnexpectedEnd(4 - body_length)
    (definition_length,) = struct.unpack("<I", buffer[body_start : body_start + 4])
    if definition_length > body_length - 4:
        raise UnexpectedEnd(definition_length - (body_length - 4))
    if zlib.crc32(buffer[body_start:]) != body_checksum:
        raise BodyChecksumMismatch()
    definition_start = body_start + 4
    definition_end = definition_start + definition_length
    padding = _padding(definition_end)
    if padding > length - definition_end:
        raise UnexpectedEnd(padding - (length - definition_end))

    decoder = Decoder(
        buffer[definition_start:definition_end], buffer[definition_end + padding :]
    )
    definition = _DEFINITION.decode(decoder)
    if decoder.remaining:
        raise DecodeError("Trailing bytes in model definition section")
    return definition
