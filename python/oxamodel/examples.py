"""The example model bundled with the demo."""

from .container import write
from .records import ModelDefinition, NetworkConfig, VadConfig

EXAMPLE_ID = "oxa-example-passthrough-48k"


def example_model() -> ModelDefinition:
    """A 48 kHz passthrough model with 10 ms hops and voice-activity defaults."""
    return ModelDefinition(
        id=EXAMPLE_ID,
        config=NetworkConfig(
            sample_rate=48000,
            fft_size=960,
            hop_size=480,
            lookahead_hops=0,
            vad=VadConfig(sensitivity=6.0, minimum_speech_duration=0.0, speech_hold_duration=0.03),
        ),
    )


def write_example(path) -> None:
    write(example_model(), path)
