"""Loads the bundled example model and reports on it."""

import pathlib

import oxa_sdk
import oxamodel.examples

BUILD_DIR = pathlib.Path(__file__).resolve().parent.parent / "build"


def main():
    model_path = BUILD_DIR / "example.oxamodel"
    BUILD_DIR.mkdir(exist_ok=True)
    oxamodel.examples.write_example(model_path)

    model = oxa_sdk.Model.from_file(model_path)
    print(f"Model: {model.get_id()}")
    print(f"Native sample rate: {model.get_optimal_sample_rate()} Hz")
    for rate in (16000, 44100, 48000):
        print(f"Optimal frames at {rate} Hz: {model.get_optimal_num_frames(rate)}")
    print(f"SDK version: {oxa_sdk.get_sdk_version()}")
    print(f"Compatible model version: {oxa_sdk.get_compatible_model_version()}")


if __name__ == "__main__":
    main()
