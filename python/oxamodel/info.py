"""Human-readable summary of a model file."""

import dataclasses

from .records import ModelDefinition
from .schema import Duration, Record, tensors


def _value(value) -> str:
    if isinstance(value, float):
        return f"{value:g}"
    if isinstance(value, Duration):
        return f"{value.seconds:g} s"
    if isinstance(value, int) and hasattr(value, "name"):
        return f"{int(value)} ({value.name})"
    return str(value)


def _fields(record: Record) -> str:
    return ", ".join(
        f"{f.name.replace('_', ' ')} {_value(getattr(record, f.name))}"
        for f in dataclasses.fields(record)
    )


def _option(value, absent: str) -> str:
    if value is None:
        return f"absent ({absent})"
    return _fields(value) if isinstance(value, Record) else _value(value)


def describe(definition: ModelDefinition) -> list:
    config = definition.config
    weights = list(tensors(definition.network))
    return [
        f"id: {definition.id}",
        f"network: {type(definition.network).__name__}",
        f"sample rate: {config.sample_rate} Hz",
        f"fft size: {config.fft_size}, hop size: {config.hop_size}",
        f"lookahead hops: {config.lookahead_hops}",
        f"model type: {_value(config.model_type)}",
        f"default enhancement level: {_option(config.default_enhancement_level, '1')}",
        f"enhancement level scale: {_option(config.enhancement_level_scale, '1')}",
        f"vad: {_option(config.vad, 'processor defaults')}",
        f"smooth mixer: {_option(config.dynamic_oa, 'plain mixing')}",
        f"arenas: persistent {definition.persistent_arena_size} B, "
        f"stack {definition.stack_arena_size} B, heap {definition.heap_arena_size} B",
        f"weights: {len(weights)} tensors, {sum(w.size for w in weights)} floats",
    ]
