"""Arena sizes measured on the engine itself.

The sizes `to_definition` declares are bounds worked out from the twin's
operations: safe, but several times what a step takes. The engine refuses a
model whose arenas cannot hold one step when a processor is created (it runs
one step on silence then, and every step allocates the same), so the
smallest sizes that still create a processor are exactly what a step needs.
This needs the oxa_sdk module, hence a separate, opt-in step.
"""

import dataclasses
import pathlib
import tempfile

import oxamodel

_ALIGN = 64


def _accepts(definition: oxamodel.ModelDefinition, directory: pathlib.Path) -> bool:
    import oxa_sdk

    path = directory / "trial.oxamodel"
    oxamodel.write(definition, path)
    try:
        oxa_sdk.Processor(oxa_sdk.Model.from_file(path))
    except oxa_sdk.ModelInvalidError:
        return False
    return True


def _smallest(definition, field: str, directory) -> int:
    """The smallest multiple of 64 bytes for `field` that the engine accepts."""
    low, high = -1, -(-getattr(definition, field) // _ALIGN)  # in 64 bytes: refused, accepted
    while high - low > 1:
        middle = (low + high) // 2
        if _accepts(dataclasses.replace(definition, **{field: middle * _ALIGN}), directory):
            high = middle
        else:
            low = middle
    return high * _ALIGN


def _aligned(size: float) -> int:
    return -(-int(size) // _ALIGN) * _ALIGN


def fit_arena_sizes(path, *, margin: float = 0.25) -> oxamodel.ModelDefinition:
    """Rewrites the model file at `path` with the stack and heap arenas the
    engine needs for one step, plus `margin` (kernels of other instruction
    sets may take a little more), and returns the new definition. The
    persistent arena (the recurrent states) stays as written: that bound is
    exact."""
    definition = oxamodel.read(path)
    with tempfile.TemporaryDirectory() as scratch:
        directory = pathlib.Path(scratch)
        if not _accepts(definition, directory):
            raise ValueError(f"{path}: the engine refuses the model as written")
        for field in ("stack_arena_size", "heap_arena_size"):
            needed = _smallest(definition, field, directory)
            setattr(definition, field, _aligned(needed * (1 + margin)))
    oxamodel.write(definition, path)
    return definition
