"""Loads the bundled example model, reports on it and enhances a test signal."""

import pathlib
import time
import wave

import numpy as np

import oxa_sdk
import oxamodel.examples

BUILD_DIR = pathlib.Path(__file__).resolve().parent.parent / "build"
SAMPLE_RATE = 48000
CHANNELS = 2
SECONDS = 5


def test_signal():
    """A 440 Hz tone (slightly detuned on the right) in white noise, (channels, frames)."""
    t = np.arange(SECONDS * SAMPLE_RATE) / SAMPLE_RATE
    tones = np.stack([np.sin(2 * np.pi * 440 * t), np.sin(2 * np.pi * 443 * t)])
    noise = np.random.default_rng(0).standard_normal(tones.shape)
    return (0.3 * tones + 0.05 * noise).astype(np.float32)


def write_wav(path, audio):
    pcm = (np.clip(audio, -1.0, 1.0) * 32767).astype("<i2")
    with wave.open(str(path), "wb") as out:
        out.setnchannels(audio.shape[0])
        out.setsampwidth(2)
        out.setframerate(SAMPLE_RATE)
        out.writeframes(pcm.T.tobytes())  # interleaved frames


def report(model):
    print(f"Model: {model.get_id()}")
    print(f"Native sample rate: {model.get_optimal_sample_rate()} Hz")
    for rate in (16000, 44100, 48000):
        print(f"Optimal frames at {rate} Hz: {model.get_optimal_num_frames(rate)}")
    print(f"SDK version: {oxa_sdk.get_sdk_version()}")
    print(f"Compatible model version: {oxa_sdk.get_compatible_model_version()}")


def enhance(model, audio):
    config = oxa_sdk.ProcessorConfig.optimal(model, sample_rate=SAMPLE_RATE, num_channels=CHANNELS)
    processor = oxa_sdk.Processor(model, config)
    delay = processor.get_processor_context().get_output_delay()
    frames = config.num_frames
    output = np.zeros_like(audio)
    start = time.perf_counter()
    for first in range(0, audio.shape[1] - frames + 1, frames):
        output[:, first : first + frames] = processor.process(audio[:, first : first + frames])
    elapsed = time.perf_counter() - start
    print(f"Processed {SECONDS} s of {CHANNELS}-channel audio in {frames}-frame buffers")
    print(f"Output delay: {delay} samples ({delay * 1000 / SAMPLE_RATE:.2f} ms)")
    print(f"Real-time factor: {elapsed / SECONDS:.4f}")
    return output


def main():
    BUILD_DIR.mkdir(exist_ok=True)
    model_path = BUILD_DIR / "example.oxamodel"
    oxamodel.examples.write_example(model_path)
    model = oxa_sdk.Model.from_file(model_path)
    report(model)

    audio = test_signal()
    output = enhance(model, audio)
    for name, data in (("demo_input.wav", audio), ("demo_output.wav", output)):
        write_wav(BUILD_DIR / name, data)
        print(f"Wrote {BUILD_DIR / name}")


if __name__ == "__main__":
    main()
