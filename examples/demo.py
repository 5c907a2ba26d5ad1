"""Demonstration of the oxa_sdk module."""

import oxa_sdk

print(f"SDK version: {oxa_sdk.get_sdk_version()}")
print(f"Compatible model version: {oxa_sdk.get_compatible_model_version()}")
