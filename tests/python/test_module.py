import pytest

import oxa_sdk

REGISTERED = [
    "get_sdk_version",
    "get_compatible_model_version",
    "set_sdk_id",
    "Model",
    "OtelConfig",
    "ProcessorContext",
    "ProcessorConfig",
    "ProcessorParameter",
    "Processor",
    "VadParameter",
    "VadContext",
    "ParameterOutOfRangeError",
    "ModelNotInitializedError",
    "AudioConfigUnsupportedError",
    "AudioConfigMismatchError",
    "InternalError",
    "ParameterFixedError",
    "ModelInvalidError",
    "ModelVersionUnsupportedError",
    "ModelFilePathInvalidError",
    "FileSystemError",
    "ModelDataUnalignedError",
    "ModelDownloadError",
    "UnknownError",
]


def test_all_lists_the_contents_in_registration_order():
    assert oxa_sdk.__all__ == REGISTERED
    public = [name for name in vars(oxa_sdk) if not name.startswith("_")]
    assert public == REGISTERED


def test_classes_report_the_module():
    for name in REGISTERED:
        obj = getattr(oxa_sdk, name)
        if isinstance(obj, type):
            assert obj.__module__ == "oxa_sdk", name


def test_versions():
    assert oxa_sdk.get_sdk_version() == "0.19.0"
    assert oxa_sdk.get_compatible_model_version() == 4


def test_set_sdk_id():
    assert oxa_sdk.set_sdk_id(9) is None
    assert oxa_sdk.set_sdk_id(id=9) is None
    with pytest.raises(OverflowError, match="'id'"):
        oxa_sdk.set_sdk_id(-1)
    with pytest.raises(OverflowError, match="'id'"):
        oxa_sdk.set_sdk_id(2**32)
    with pytest.raises(TypeError, match="'id'"):
        oxa_sdk.set_sdk_id(1.0)


def test_function_signatures():
    assert oxa_sdk.set_sdk_id.__text_signature__ == "(id)"
    assert oxa_sdk.get_sdk_version.__text_signature__ == "()"
