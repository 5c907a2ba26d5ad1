import inspect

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


# Every public method of each class, with its signature as seen on an instance.
METHODS = {
    "Model": {
        "from_file": "(path)",
        "get_id": "()",
        "get_optimal_sample_rate": "()",
        "get_optimal_num_frames": "(sample_rate)",
    },
    "ProcessorConfig": {
        "optimal": "(model, sample_rate=None, num_channels=1, num_frames=None, "
        "allow_variable_frames=False)",
    },
    "Processor": {
        "initialize": "(config)",
        "process": "(buffer)",
        "get_processor_context": "()",
        "get_vad_context": "()",
    },
    "ProcessorContext": {
        "reset": "()",
        "set_parameter": "(parameter, value)",
        "get_parameter": "(parameter)",
        "parameter": "(parameter)",
        "get_output_delay": "()",
    },
    "VadContext": {
        "is_speech_detected": "()",
        "set_parameter": "(parameter, value)",
        "get_parameter": "(parameter)",
        "parameter": "(parameter)",
    },
}


def test_method_signatures(model_file):
    processor = oxa_sdk.Processor(oxa_sdk.Model.from_file(model_file()))
    instances = {
        "Model": oxa_sdk.Model.from_file(model_file()),
        "ProcessorConfig": oxa_sdk.ProcessorConfig(48000, 1, 480),
        "Processor": processor,
        "ProcessorContext": processor.get_processor_context(),
        "VadContext": processor.get_vad_context(),
    }
    for class_name, methods in METHODS.items():
        cls = getattr(oxa_sdk, class_name)
        public = [n for n in vars(cls) if not n.startswith("_")]
        assert [n for n in public if inspect.isroutine(getattr(cls, n))] == list(methods)
        for name, signature in methods.items():
            bound = getattr(instances[class_name], name)
            assert str(inspect.signature(bound)) == signature, (class_name, name)
            if not isinstance(vars(cls)[name], staticmethod):
                unbound = inspect.signature(getattr(cls, name))
                assert list(unbound.parameters)[0] == "self", (class_name, name)
