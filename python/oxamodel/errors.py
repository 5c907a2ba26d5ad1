"""Failures of reading a model file.

Each error carries the status code the engine's loader answers for the same
file, so tools and tests can compare the two directly.
"""

MODEL_INVALID = 100
MODEL_VERSION_UNSUPPORTED = 101
FILE_SYSTEM = 103
MODEL_DATA_UNALIGNED = 104


class ContainerError(Exception):
    """A model file that cannot be loaded."""

    status = MODEL_INVALID


class DecodeError(ContainerError):
    """The bytes do not decode; the message says what went wrong."""


class UnexpectedEnd(DecodeError):
    def __init__(self, missing: int):
        super().__init__(f"Unexpected end of input: {missing} more byte(s) needed")
        self.missing = missing


class InvalidIntegerEncoding(DecodeError):
    def __init__(self, expected: str, found: str):
        super().__init__(f"Invalid integer encoding: expected {expected}, found {found}")
        self.expected = expected
        self.found = found


class UnexpectedVariant(DecodeError):
    def __init__(self, type_name: str, found: int):
        super().__init__(f"Unexpected variant {found} of {type_name}")
        self.type_name = type_name
        self.found = found


class InvalidUtf8(DecodeError):
    def __init__(self):
        super().__init__("Invalid UTF-8 in string")


class InvalidBool(DecodeError):
    def __init__(self, found: int):
        super().__init__(f"Invalid boolean value {found}")
        self.found = found


class InvalidMagic(ContainerError):
    def __init__(self):
        super().__init__("Invalid magic bytes")


class UnsupportedVersion(ContainerError):
    status = MODEL_VERSION_UNSUPPORTED

    def __init__(self, expected: int, found: int):
        super().__init__(f"Unsupported format version {found}, expected {expected}")
        self.expected = expected
        self.found = found


class LengthMismatch(ContainerError):
    def __init__(self, expected: int, found: int):
        super().__init__(f"File length {found} does not match the header's {expected}")
        self.expected = expected
        self.found = found


class HeaderChecksumMismatch(ContainerError):
    def __init__(self):
        super().__init__("Header checksum mismatch")


class BodyChecksumMismatch(ContainerError):
    def __init__(self):
        super().__init__("Body checksum mismatch")


class Unaligned(ContainerError):
    status = MODEL_DATA_UNALIGNED

    def __init__(self, alignment: int):
        super().__init__(f"Model data is not aligned to {alignment} bytes")
        self.alignment = alignment


class Io(ContainerError):
    status = FILE_SYSTEM

    def __init__(self, error: OSError):
        super().__init__(f"Cannot read model file: {error.strerror or error}")
        self.error = error


# The classes defined here.
__all__ = [n for n, v in dict(globals()).items() if getattr(v, "__module__", None) == __name__]
