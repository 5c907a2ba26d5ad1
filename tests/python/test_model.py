import os
import pathlib

import pytest

import oxa_sdk
import oxamodel

FILE_SYSTEM_MESSAGE = (
    "The model file cannot be opened due to a filesystem error. Verify that the file exists."
)


class BytesPath:
    def __fspath__(self):
        return b"model.oxamodel"


def test_model_has_no_constructor():
    with pytest.raises(TypeError):
        oxa_sdk.Model()


def test_str_and_path_load_the_same_model(model_file):
    path = model_file(oxamodel.ModelDefinition(id="speech-v1"))
    for argument in (str(path), pathlib.Path(path)):
        model = oxa_sdk.Model.from_file(argument)
        assert model.get_id() == "speech-v1"
    assert oxa_sdk.Model.from_file(path=path).get_optimal_sample_rate() == 48000


@pytest.mark.parametrize("path", [b"model.oxamodel", BytesPath(), 3, None])
def test_paths_must_be_text(path):
    with pytest.raises(TypeError, match="'path'"):
        oxa_sdk.Model.from_file(path)


@pytest.mark.parametrize("make_path", [lambda d: d / "missing.oxamodel", lambda d: d])
def test_unopenable_path_raises_file_system_error(tmp_path, make_path):
    with pytest.raises(oxa_sdk.FileSystemError) as info:
        oxa_sdk.Model.from_file(make_path(tmp_path))
    assert info.value.message == FILE_SYSTEM_MESSAGE
    assert info.value.args == (FILE_SYSTEM_MESSAGE,)


def test_non_ascii_path_loads(model_file, tmp_path):
    path = tmp_path / "módel-ü.oxamodel"
    model_file().rename(path)
    assert oxa_sdk.Model.from_file(path).get_optimal_sample_rate() == 48000


def test_undecodable_file_name_no_longer_names_the_file(model_file, tmp_path):
    raw = os.fsencode(tmp_path) + b"/model-\xff.oxamodel"
    os.rename(model_file(), raw)
    escaped = os.fsdecode(raw)  # holds a lone surrogate for the 0xff byte
    assert os.path.exists(escaped)
    with pytest.raises(oxa_sdk.FileSystemError):
        oxa_sdk.Model.from_file(escaped)


def test_nul_in_path_is_a_defect_not_an_exception(tmp_path):
    with pytest.raises(BaseException, match="NUL") as info:
        oxa_sdk.Model.from_file(str(tmp_path) + "/a\0b")
    assert not isinstance(info.value, Exception)


def with_version(data, version):
    # The version varint sits right after the length field and the magic; it
    # is checked before either checksum.
    assert data[7] == oxamodel.FORMAT_VERSION
    return data[:7] + bytes([version]) + data[8:]


@pytest.mark.parametrize(
    "contents, error, message",
    [
        (lambda: b"", oxa_sdk.ModelInvalidError, None),
        (lambda: b"not a model file at all", oxa_sdk.ModelInvalidError, None),
        (
            lambda: oxamodel.encode(oxamodel.ModelDefinition())[:-1],
            oxa_sdk.ModelInvalidError,
            "The model file is invalid or corrupted. Verify the file is correct.",
        ),
        (
            lambda: with_version(oxamodel.encode(oxamodel.ModelDefinition()), 5),
            oxa_sdk.ModelVersionUnsupportedError,
            "The model file version is not compatible with this SDK version.",
        ),
    ],
)
def test_file_contents_map_to_exceptions(tmp_path, contents, error, message):
    path = tmp_path / "model.oxamodel"
    path.write_bytes(contents())
    with pytest.raises(error) as info:
        oxa_sdk.Model.from_file(path)
    assert type(info.value) is error
    if message is not None:
        assert info.value.message == message


@pytest.mark.parametrize(
    "config, native_rate, frames",
    [
        ({}, 48000, {48000: 480, 44100: 441, 16000: 160, 24000: 240, 0: 0}),
        (
            {"sample_rate": 16000, "fft_size": 320, "hop_size": 160},
            16000,
            {16000: 160, 48000: 480, 8000: 80, 2**32 - 1: (2**32 - 1) // 100},
        ),
    ],
)
def test_optimal_rate_and_frames(model_file, config, native_rate, frames):
    model = oxa_sdk.Model.from_file(model_file(**config))
    assert model.get_optimal_sample_rate() == native_rate
    for rate, expected in frames.items():
        assert model.get_optimal_num_frames(rate) == expected
    assert model.get_optimal_num_frames(sample_rate=48000) == frames[48000]


@pytest.mark.parametrize(
    "rate, error", [(-1, OverflowError), (2**32, OverflowError), (480.0, TypeError), ("1", TypeError)]
)
def test_optimal_frames_rate_conversion(model_file, rate, error):
    model = oxa_sdk.Model.from_file(model_file())
    with pytest.raises(error, match="'sample_rate'"):
        model.get_optimal_num_frames(rate)
