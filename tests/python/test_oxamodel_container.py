import struct
import zlib

import numpy as np
import pytest

import oxa_sdk
import oxamodel
from oxamodel.container import MAGIC, aligned_copy, assemble, encode_parts
from oxamodel.wire import varint

# A complete 64-byte passthrough model: id "m1", 16 kHz, fft 320, hop 160.
EXAMPLE = bytes.fromhex(
    "11 00 5D E2 4A 91 3F 04 2D FC 75 50 2D B3 FC 4E"
    "4E 65 2E 14 00 00 00 02 6D 31 00 00 00 00 00 FB"
    "80 3E FB 40 01 A0 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
)
DEFINITION = EXAMPLE[23:43]
EXAMPLE_MODEL = oxamodel.ModelDefinition(
    id="m1",
    config=oxamodel.NetworkConfig(sample_rate=16000, fft_size=320, hop_size=160),
)

HEADER_LENGTH = 25  # as written by frame()


def frame(body: bytes, *, version: int = 4, magic: bytes = MAGIC) -> bytes:
    """Wraps any body in a header with valid checksums. The body length is
    written in its 8-byte form and the header padded to a fixed length, so
    that callers know where the body lands."""
    head = magic + varint(version) + b"\xfd" + struct.pack("<Q", len(body))
    head += b"\xfc" + struct.pack("<I", zlib.crc32(body))
    header = head + varint(zlib.crc32(head))
    header += bytes(HEADER_LENGTH - len(header))
    return struct.pack("<H", HEADER_LENGTH) + header + body


def body(definition: bytes, data: bytes = b"", *, declared=None, padding=None) -> bytes:
    """A body whose definition starts right after a frame() header."""
    if padding is None:
        padding = -(6 + HEADER_LENGTH + len(definition)) % 64
    declared = len(definition) if declared is None else declared
    return struct.pack("<I", declared) + definition + bytes(padding) + data


def patched(data: bytes, offset: int, replacement: bytes) -> bytes:
    return data[:offset] + replacement + data[offset + len(replacement) :]


def flipped(data: bytes, offset: int) -> bytes:
    return patched(data, offset, bytes([data[offset] ^ 0x01]))


def test_writer_reproduces_the_example_byte_for_byte():
    assert oxamodel.encode(EXAMPLE_MODEL) == EXAMPLE


@pytest.mark.parametrize(
    "data",
    [
        pytest.param(EXAMPLE, id="example"),
        pytest.param(frame(body(DEFINITION)), id="longer varint forms"),
        pytest.param(
            patched(EXAMPLE[:19] + b"\xaa" + EXAMPLE[19:], 0, b"\x12"), id="unused header byte"
        ),
    ],
)
def test_reader_decodes_the_example(data):
    assert oxamodel.decode(data) == EXAMPLE_MODEL


def long_header_checksum() -> bytes:
    """A file whose header checksum fits 3 bytes but is written in 5: its range
    then takes in part of the field itself."""
    # This data region happens to give a header checksum below 0x10000.
    valid = frame(body(DEFINITION, struct.pack("<I", 28955)))
    assert valid[22] == 0xFB and oxamodel.decode(valid) == EXAMPLE_MODEL
    return patched(valid, 22, b"\xfc" + valid[23:25] + b"\x00\x00")


CORRUPTIONS = [
    ("empty", b"", oxamodel.UnexpectedEnd(2), 100),
    ("one byte", b"\x11", oxamodel.UnexpectedEnd(1), 100),
    ("header length 4", b"\x04\x00" + bytes(62), oxamodel.UnexpectedEnd(1), 100),
    ("header past end", patched(EXAMPLE, 0, b"\x00\x01"), oxamodel.UnexpectedEnd(194), 100),
    ("header ends in a varint", patched(EXAMPLE, 0, b"\x09"), oxamodel.UnexpectedEnd(3), 100),
    (
        "version as 128-bit",
        patched(EXAMPLE, 7, b"\xfe"),
        oxamodel.InvalidIntegerEncoding("u32", "u128"),
        100,
    ),
    (
        "version as 64-bit",
        patched(EXAMPLE, 7, b"\xfd"),
        oxamodel.InvalidIntegerEncoding("u32", "u64"),
        100,
    ),
    (
        "reserved varint byte",
        patched(EXAMPLE, 8, b"\xff"),
        oxamodel.InvalidIntegerEncoding("u64", "reserved byte 255"),
        100,
    ),
    ("bad magic", flipped(EXAMPLE, 3), oxamodel.InvalidMagic(), 100),
    ("bad magic and version", patched(EXAMPLE, 6, b"\x00\x05"), oxamodel.InvalidMagic(), 100),
    (
        "version 5 with stale checksums",
        patched(EXAMPLE, 7, b"\x05"),
        oxamodel.UnsupportedVersion(4, 5),
        101,
    ),
    ("header checksum", flipped(EXAMPLE, 16), oxamodel.HeaderChecksumMismatch(), 100),
    ("header covered byte", flipped(EXAMPLE, 8), oxamodel.HeaderChecksumMismatch(), 100),
    (
        "header checksum in a longer form",
        long_header_checksum(),
        oxamodel.HeaderChecksumMismatch(),
        100,
    ),
    ("appended byte", EXAMPLE + b"\x00", oxamodel.LengthMismatch(64, 65), 100),
    ("missing last byte", EXAMPLE[:-1], oxamodel.LengthMismatch(64, 63), 100),
    ("definition byte", flipped(EXAMPLE, 30), oxamodel.BodyChecksumMismatch(), 100),
    ("padding byte", flipped(EXAMPLE, 63), oxamodel.BodyChecksumMismatch(), 100),
    ("definition length byte", flipped(EXAMPLE, 19), oxamodel.BodyChecksumMismatch(), 100),
    ("body of 3 bytes", frame(bytes(3)), oxamodel.UnexpectedEnd(1), 100),
    (
        "definition longer than body",
        frame(body(DEFINITION, declared=21, padding=0)),
        oxamodel.UnexpectedEnd(1),
        100,
    ),
    ("padding cut short", frame(body(DEFINITION, padding=5)), oxamodel.UnexpectedEnd(8), 100),
    (
        "definition with trailing bytes",
        frame(body(DEFINITION + b"\x00")),
        oxamodel.DecodeError("Trailing bytes in model definition section"),
        100,
    ),
    ("definition cut short", frame(body(DEFINITION[:-1])), oxamodel.UnexpectedEnd(1), 100),
    (
        "network index 4",
        frame(body(patched(DEFINITION, 6, b"\x04"))),
        oxamodel.UnexpectedVariant("ModelNetwork", 4),
        100,
    ),
    (
        "model type 3",
        frame(body(patched(DEFINITION, 7, b"\x03"))),
        oxamodel.UnexpectedVariant("ModelType", 3),
        100,
    ),
    (
        "option tag 2",
        frame(body(patched(DEFINITION, 16, b"\x02"))),
        oxamodel.UnexpectedVariant("Option<f32>", 2),
        100,
    ),
    (
        "id not UTF-8",
        frame(body(patched(DEFINITION, 1, b"\xc3\x28"))),
        oxamodel.InvalidUtf8(),
        100,
    ),
    (
        "id with a zero byte",
        frame(body(patched(DEFINITION, 2, b"\x00"))),
        oxamodel.ContainerError("Model identifier contains a zero byte"),
        100,
    ),
    (
        "sample rate 0",
        frame(body(DEFINITION[:8] + b"\x00" + DEFINITION[11:])),
        oxamodel.ContainerError("Model sample rate is 0"),
        100,
    ),
    (
        "sample rate as 64-bit",
        frame(body(DEFINITION[:8] + b"\xfd" + struct.pack("<Q", 16000) + DEFINITION[11:])),
        oxamodel.InvalidIntegerEncoding("u32", "u64"),
        100,
    ),
]


@pytest.mark.parametrize(
    "data, expected, status", [c[1:] for c in CORRUPTIONS], ids=[c[0] for c in CORRUPTIONS]
)
def test_reader_names_the_first_failed_check(data, expected, status):
    with pytest.raises(oxamodel.ContainerError) as caught:
        oxamodel.decode(data)
    assert type(caught.value) is type(expected)
    assert str(caught.value) == str(expected)
    assert caught.value.status == status


def test_arena_sizes_accept_the_64_bit_form():
    definition = DEFINITION[:3] + b"\xfd" + struct.pack("<Q", 1 << 40) + DEFINITION[4:]
    assert oxamodel.decode(frame(body(definition))).persistent_arena_size == 1 << 40


@pytest.mark.parametrize("misalignment", [4, 8, 32])
def test_unaligned_buffer_is_refused_before_reading(misalignment):
    buffer = aligned_copy(bytes(misalignment) + EXAMPLE)[misalignment:]
    with pytest.raises(oxamodel.Unaligned) as caught:
        oxamodel.parse_model_file(buffer)
    assert caught.value.status == 104


def test_read_reports_a_missing_file(tmp_path):
    with pytest.raises(oxamodel.Io) as caught:
        oxamodel.read(tmp_path / "absent.oxamodel")
    assert caught.value.status == 103


def test_header_length_settles_across_varint_widths():
    # These data region sizes move the body length across 251, where the
    # header's own length feeds back into the body length.
    spare = []
    for size in range(150, 260):
        raw = assemble(DEFINITION, bytes(size))
        assert oxamodel.decode(raw) == EXAMPLE_MODEL
        spare.append(len(raw) - 64 - size)
    # Some sizes have no consistent header without a few spare bytes after the data.
    assert spare.count(0) > 100 and 0 < max(spare) < 4


ENGINE_STATUS = {oxa_sdk.ModelInvalidError: 100, oxa_sdk.ModelVersionUnsupportedError: 101}


def engine_refusal(path):
    """The status the engine's loader answers for a file, 0 when it loads."""
    try:
        oxa_sdk.Model.from_file(path)
    except tuple(ENGINE_STATUS) as error:
        return ENGINE_STATUS[type(error)]
    return 0


@pytest.mark.parametrize("name", [*oxamodel.samples.every_network(), "example"])
def test_engine_loads_every_written_variant(name, model_file):
    samples = {**oxamodel.samples.every_network(), "example": oxamodel.examples.example_model()}
    definition = samples[name]
    model = oxa_sdk.Model.from_file(model_file(definition))
    config = definition.config
    assert model.get_id() == definition.id
    assert model.get_optimal_sample_rate() == config.sample_rate
    assert model.get_optimal_num_frames(44100) == 44100 * config.hop_size // config.sample_rate


@pytest.mark.parametrize(
    "data, status", [(c[1], c[3]) for c in CORRUPTIONS], ids=[c[0] for c in CORRUPTIONS]
)
def test_engine_refuses_what_the_reader_refuses(data, status, tmp_path):
    path = tmp_path / "corrupt.oxamodel"
    path.write_bytes(data)
    assert engine_refusal(path) == status


def test_engine_and_reader_agree_on_corrupt_definitions(tmp_path):
    # Checksums are recomputed so each change reaches the definition decoders;
    # changed sizes and strides must not break the reader's tensor views either.
    definition, data = encode_parts(oxamodel.samples.dfn_vad())
    path = tmp_path / "corrupt.oxamodel"
    outcomes, disagreements = set(), []
    for offset in range(len(definition)):
        replacement = 0xFD if offset % 2 else definition[offset] ^ 0xFF
        raw = assemble(patched(definition, offset, bytes([replacement])), data)
        path.write_bytes(raw)
        try:
            oxamodel.decode(raw)
            status = 0
        except oxamodel.ContainerError as error:
            status = error.status
        outcomes.add(status)
        if engine_refusal(path) != status:
            disagreements.append(offset)
    assert disagreements == []
    assert outcomes == {0, 100}
