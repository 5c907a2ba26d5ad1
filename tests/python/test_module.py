import oxa_sdk


def test_versions():
    assert oxa_sdk.get_sdk_version() == "0.19.0"
    assert oxa_sdk.get_compatible_model_version() == 4
