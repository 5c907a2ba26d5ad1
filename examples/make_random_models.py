#!/usr/bin/env python3
"""Writes the bundled random-weight models, one per network kind, into
examples/models/. They build and run every kind of processor, but their
weights are seeded noise: they do not enhance anything.

    make install && .venv/bin/python examples/make_random_models.py

The seeds are fixed, so the files come out the same on every run. Their
arenas are fitted to what the engine's step takes (oxa_sdk measures it).
"""

import dataclasses
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))

import oxanet  # noqa: E402
from oxamodel import DfnVadHeadConfig  # noqa: E402

OUT = ROOT / "examples" / "models"

HEAD = DfnVadHeadConfig(channels=8, kernel_t=1, kernel_f=3, extra_layers=1, lookahead=0)


def models() -> dict:
    """File stem → network: the published shapes scaled down to 16 kHz, 20 ms
    frames and 10 ms hops, small enough for files of a few hundred kilobytes."""
    dfn = dataclasses.replace(
        oxanet.dfn3_size().config,
        sample_rate=16000,
        fft_size=320,
        hop_size=160,
        erb_bands=24,
        df_bins=64,
        df_taps=3,
        filter_lookahead=1,
        feature_lookahead=1,
        input_kernel_t=2,
        channels=16,
        embed_dim=32,
        embed_layers=1,
        gain_gru_layers=1,
        coef_gru_layers=1,
        linear_groups=4,
        vad=HEAD,
    )
    vad_only = {f.name: getattr(dfn, f.name) for f in dataclasses.fields(oxanet.DfnVadConfig)}
    fast = dataclasses.replace(
        oxanet.fast_enhancer_b_size().config,
        fft_size=320,
        hop_size=160,
        channels=16,
        input_kernel_f=4,
        rnn_blocks=2,
        rnn_channels=16,
        rnn_freq=16,
        rnn_hidden=32,
    )
    return {
        "random-deepfilternet-16k": oxanet.DeepFilterNet(dfn),
        "random-dfn-vad-16k": oxanet.DfnVad(oxanet.DfnVadConfig(**vad_only)),
        "random-fast-enhancer-16k": oxanet.FastEnhancer(fast),
    }


def main() -> None:
    OUT.mkdir(parents=True, exist_ok=True)
    for seed, (stem, net) in enumerate(models().items()):
        oxanet.random_init(net, seed=seed)
        path = OUT / f"{stem}.oxamodel"
        oxanet.write_model(net, path, model_id=f"oxa-example-{stem}")
        oxanet.fit_arena_sizes(path)


if __name__ == "__main__":
    main()
