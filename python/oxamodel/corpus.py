"""Seed corpus for fuzzing the model-file reader: `python -m oxamodel.corpus DIR`.

Valid files of every network variant, options present and absent, and a few
near-valid corruptions whose checksums still match where that lets the
fuzzer reach deeper checks.
"""

import argparse
import pathlib
import struct

from . import samples
from .container import assemble, encode, encode_parts
from .examples import example_model
from .network_records import UpsampleConv
from .records import DynamicOaConfig, ModelDefinition, ModelType, NetworkConfig, VadConfig


def _passthrough_with_options() -> ModelDefinition:
    return ModelDefinition(
        id="seed-passthrough-options",
        persistent_arena_size=1 << 20,
        config=NetworkConfig(
            model_type=ModelType.SpeechHead,
            sample_rate=16000,
            fft_size=320,
            hop_size=160,
            lookahead_hops=1,
            default_enhancement_level=0.5,
            enhancement_level_scale=0.8,
            vad=VadConfig(sensitivity=0.5),
            dynamic_oa=DynamicOaConfig(),
        ),
    )


def seeds() -> dict:
    """Seed file name → bytes."""
    minimal = ModelDefinition(
        id="m1", config=NetworkConfig(sample_rate=16000, fft_size=320, hop_size=160)
    )
    valid = {
        "minimal": minimal,
        "example": example_model(),
        "passthrough-options": _passthrough_with_options(),
        **samples.every_network(),
        "deepfilternet-transposed": samples.deep_filter_net(upsample=UpsampleConv.Transposed),
    }
    files = {f"{name}.oxamodel": encode(model) for name, model in valid.items()}

    good = files["minimal.oxamodel"]
    definition, data = encode_parts(samples.dfn_vad())
    files.update(
        {
            "corrupt-truncated.oxamodel": good[:-1],
            "corrupt-version.oxamodel": good[:7] + b"\x05" + good[8:],
            "corrupt-body-checksum.oxamodel": good[:-1] + b"\x01",
            "corrupt-header-length.oxamodel": struct.pack("<H", 4) + good[2:],
            "corrupt-trailing-definition.oxamodel": assemble(definition + b"\x00", data),
            "corrupt-short-definition.oxamodel": assemble(definition[:-1], data),
            "corrupt-tensor-outside.oxamodel": assemble(definition, data[: len(data) // 2]),
        }
    )
    return files


def main(argv=None) -> None:
    parser = argparse.ArgumentParser(prog="python -m oxamodel.corpus")
    parser.add_argument("directory", type=pathlib.Path)
    directory = parser.parse_args(argv).directory
    directory.mkdir(parents=True, exist_ok=True)
    for name, content in seeds().items():
        (directory / name).write_bytes(content)


if __name__ == "__main__":
    main()
