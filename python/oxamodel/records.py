"""The network definition stored in a model file, fields in file order."""

import enum
from dataclasses import dataclass, field
from typing import Annotated, Optional

from .network_records import DeepFilterNetParams, DfnVadParams, FastEnhancerParams
from .schema import F32, U32, Duration, Record, USize, Variants


class ModelType(enum.IntEnum):
    """What the network outputs besides the enhanced spectrum."""

    Plain = 0
    PlainAlt = 1
    # The network delivers a speech probability that drives voice activity detection.
    SpeechHead = 2


@dataclass(eq=False)
class VadConfig(Record):
    """The processor's voice-activity defaults (durations accept float seconds)."""

    sensitivity: F32 = 6.0
    minimum_speech_duration: Duration = Duration(0)
    speech_hold_duration: Duration = Duration(30_000_000)


@dataclass(eq=False, kw_only=True)
class DynamicOaConfig(Record):
    """Settings of the speech-driven smooth mixer (durations accept float seconds)."""

    smoothing_time: Duration = Duration(100_000_000)
    gate_minimum_speech_duration: Duration = Duration(50_000_000)
    gate_hold_duration: Duration = Duration(500_000_000)
    vad_threshold_low_clip: F32 = 0.1
    vad_threshold_max: F32 = 0.5
    max_dry_wet: F32 = 1.0
    routing_vad_threshold: F32 = 0.5
    routing_time: Duration = Duration(1_000_000_000)


@dataclass(eq=False, kw_only=True)
class NetworkConfig(Record):
    """Audio framing and processor defaults."""

    model_type: ModelType = ModelType.Plain
    sample_rate: U32 = 48000
    fft_size: USize = 960
    hop_size: USize = 480
    lookahead_hops: USize = 0
    default_enhancement_level: Optional[F32] = None
    enhancement_level_scale: Optional[F32] = None
    vad: Optional[VadConfig] = None
    dynamic_oa: Optional[DynamicOaConfig] = None


@dataclass(eq=False)
class Passthrough(Record):
    """No network: spectra pass through unchanged."""


@dataclass(eq=False)
class DeepFilterNet(Record):
    params: DeepFilterNetParams


@dataclass(eq=False)
class DfnVad(Record):
    params: DfnVadParams


@dataclass(eq=False)
class FastEnhancer(Record):
    params: FastEnhancerParams


ModelNetwork = Annotated[
    object, Variants("ModelNetwork", (Passthrough, DeepFilterNet, DfnVad, FastEnhancer))
]


@dataclass(eq=False, kw_only=True)
class ModelDefinition(Record):
    """Everything a model file describes. Arena sizes are in bytes."""

    id: str = "oxa-test-passthrough"
    persistent_arena_size: USize = 0
    stack_arena_size: USize = 0
    heap_arena_size: USize = 0
    network: ModelNetwork = field(default_factory=Passthrough)
    config: NetworkConfig = field(default_factory=NetworkConfig)


# The classes defined here.
__all__ = [n for n, v in dict(globals()).items() if getattr(v, "__module__", None) == __name__]
