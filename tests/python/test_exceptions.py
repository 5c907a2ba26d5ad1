import inspect

import pytest

import oxa_sdk

DOCS = {
    "ParameterOutOfRangeError": "Parameter value is outside the acceptable range. "
    "Check documentation for valid values.",
    "ModelNotInitializedError": "Model must be initialized before calling this operation. "
    "Call `Processor.initialize` first.",
    "AudioConfigUnsupportedError": "Audio configuration (samplerate, num_channels, num_frames) "
    "is not supported by the model.",
    "AudioConfigMismatchError": "Audio buffer configuration differs from the one provided "
    "during initialization.",
    "InternalError": "Internal error occurred. Contact support.",
    "ParameterFixedError": "The requested parameter is read-only for this model type and "
    "cannot be modified.",
    "ModelInvalidError": "The model file is invalid or corrupted. Verify the file is correct.",
    "ModelVersionUnsupportedError": "The model file version is not compatible with this SDK "
    "version.",
    "ModelFilePathInvalidError": "The path to the model file is invalid.",
    "FileSystemError": "The model file cannot be opened due to a filesystem error. "
    "Verify that the file exists.",
    "ModelDataUnalignedError": "The model data is not aligned to 64 bytes.",
    "ModelDownloadError": "Model download error occurred.",
    "UnknownError": "Unknown error code encountered.",
}
TWO_ARGUMENTS = {"ModelDownloadError": "details", "UnknownError": "error_code"}
ONE_ARGUMENT = [name for name in DOCS if name not in TWO_ARGUMENTS]


@pytest.mark.parametrize("name", DOCS)
def test_class_shape(name):
    cls = getattr(oxa_sdk, name)
    assert cls.__bases__ == (Exception,)
    assert cls.__module__ == "oxa_sdk"
    assert cls.__doc__.startswith(DOCS[name])
    second = TWO_ARGUMENTS.get(name)
    expected = "(message)" if second is None else f"(message, {second})"
    assert cls.__text_signature__ == expected
    assert str(inspect.signature(cls)) == expected


def test_parameter_fixed_error_is_documented_as_deprecated():
    assert oxa_sdk.ParameterFixedError.__doc__.endswith(
        "This error is no longer raised by the SDK."
    )


@pytest.mark.parametrize("name", ONE_ARGUMENT)
def test_one_argument_classes(name):
    exc = getattr(oxa_sdk, name)("x")
    assert (exc.message, exc.args, str(exc)) == ("x", ("x",), "x")


def test_download_error_prints_as_a_tuple():
    exc = oxa_sdk.ModelDownloadError("a", "b")
    assert (exc.message, exc.details, exc.args) == ("a", "b", ("a", "b"))
    assert str(exc) == "('a', 'b')"


@pytest.mark.parametrize("code", [8, -1, -(2**31), 2**31 - 1])
def test_unknown_error_carries_a_signed_32_bit_code(code):
    exc = oxa_sdk.UnknownError(f"Unknown error code: {code}", code)
    assert exc.error_code == code
    assert exc.args == (f"Unknown error code: {code}", code)


def test_keyword_arguments_become_args():
    exc = oxa_sdk.UnknownError(error_code=3, message="m")
    assert exc.args == ("m", 3)
    assert oxa_sdk.ModelDownloadError("a", details="b").details == "b"


def test_attributes_are_read_only():
    exc = oxa_sdk.UnknownError("m", 3)
    for attribute in ("message", "error_code"):
        with pytest.raises(AttributeError):
            setattr(exc, attribute, "y")
    with pytest.raises(AttributeError):
        oxa_sdk.ModelDownloadError("a", "b").details = "c"


@pytest.mark.parametrize(
    "build, error, names",
    [
        (lambda: oxa_sdk.ModelInvalidError(b"x"), TypeError, "message"),
        (lambda: oxa_sdk.ModelInvalidError(None), TypeError, "message"),
        (lambda: oxa_sdk.ModelDownloadError("a", 1), TypeError, "details"),
        (lambda: oxa_sdk.UnknownError(1, 2), TypeError, "message"),
        (lambda: oxa_sdk.UnknownError(1, 2.0), TypeError, "message"),
        (lambda: oxa_sdk.UnknownError("m", 1.0), TypeError, "error_code"),
        (lambda: oxa_sdk.UnknownError("m", "1"), TypeError, "error_code"),
        (lambda: oxa_sdk.UnknownError("m", 2**31), OverflowError, "error_code"),
        (lambda: oxa_sdk.UnknownError("m", -(2**31) - 1), OverflowError, "error_code"),
        (lambda: oxa_sdk.ModelInvalidError(), TypeError, "message"),
        (lambda: oxa_sdk.UnknownError("m"), TypeError, "error_code"),
        (lambda: oxa_sdk.ModelInvalidError("a", "b"), TypeError, "at most 1 argument"),
        (lambda: oxa_sdk.ModelInvalidError(msg="a"), TypeError, "msg"),
        (lambda: oxa_sdk.ModelInvalidError("a", message="b"), TypeError, "multiple values"),
    ],
)
def test_constructor_conversions_are_strict(build, error, names):
    with pytest.raises(error, match=names) as info:
        build()
    assert type(info.value) is error


def test_subclasses_keep_the_attributes():
    class Custom(oxa_sdk.FileSystemError):
        pass

    exc = Custom("gone")
    assert isinstance(exc, oxa_sdk.FileSystemError)
    assert (exc.message, str(exc)) == ("gone", "gone")
