#!/usr/bin/env python3
"""Writes the engine-against-twin cases: for every network kind at two or
three sizes, a random-weight model file and the PyTorch twin's output for
each hop of a non-trivial stream of spectra, with a reset in between.

    .venv/bin/python tests/data/make_network_goldens.py OUT_DIR

`make test` runs it into build/network_goldens before the C++ tests. The
twin runs in float64 on the float32 weights and inputs, so the tests'
tolerances measure only the engine's float32 error.

Per case: OUT_DIR/<case>.oxamodel and OUT_DIR/<case>.golden (golden_format.py)
with ints hops, reset_at, has_probability and tensors input and output
[hops, 2, F] (real, imaginary) and probability [hops].
"""

import dataclasses
import pathlib
import sys

import numpy as np
import torch

import golden_format

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "python"))
import oxanet  # noqa: E402
from oxanet.stft import Stft  # noqa: E402
from oxamodel import Activation, DfnVadHeadConfig  # noqa: E402

HOPS = 60
RESET_AT = 25

_MID_HEAD = DfnVadHeadConfig(channels=4, kernel_t=1, kernel_f=5, extra_layers=2, lookahead=0)


def mid_dfn_config() -> oxanet.DeepFilterNetConfig:
    """Between the tiny and the published shape: no filter look-ahead, a
    three-frame input kernel, plain convolutions, linear coefficients."""
    return dataclasses.replace(
        oxanet.tiny_deep_filter_net().config,
        fft_size=64,
        hop_size=32,
        erb_bands=16,
        df_bins=12,
        df_taps=4,
        filter_lookahead=0,
        input_kernel_t=3,
        input_kernel_f=3,
        conv_kernel_t=1,
        channels=8,
        separable=False,
        embed_dim=16,
        embed_layers=1,
        linear_groups=4,
        gain_gru_layers=2,
        coef_gru_layers=1,
        coef_activation=Activation.Linear,
        vad=_MID_HEAD,
    )


def cases() -> dict:
    mid = mid_dfn_config()
    return {
        "dfn_tiny": oxanet.tiny_deep_filter_net(),
        "dfn_tiny_no_head": oxanet.tiny_deep_filter_net(speech_head=False),
        "dfn_mid": oxanet.DeepFilterNet(mid_dfn_config()),
        "dfn3_size": oxanet.dfn3_size(),
        "dfn_vad_tiny": oxanet.tiny_dfn_vad(),
        "dfn_vad_mid": oxanet.DfnVad(
            oxanet.DfnVadConfig(
                **{f.name: getattr(mid, f.name) for f in dataclasses.fields(oxanet.DfnVadConfig)}
            )
        ),
        "fast_enhancer_tiny": oxanet.tiny_fast_enhancer(),
        "fast_enhancer_b_size": oxanet.fast_enhancer_b_size(),
    }


def stream_spectra(fft_size: int, hop_size: int, rng: np.random.Generator) -> np.ndarray:
    """Spectra [HOPS, F] of harmonics gliding in pitch over noise, with a
    stretch of silence, as the processor's analysis computes them."""
    n = HOPS * hop_size
    t = np.arange(n) / 16000.0
    pitch = 120.0 + 80.0 * np.sin(2 * np.pi * 0.7 * t)
    phase = 2 * np.pi * np.cumsum(pitch) / 16000.0
    voice = sum(np.sin(k * phase) / k for k in range(1, 8))
    signal = 0.3 * voice + 0.05 * rng.standard_normal(n)
    signal[n // 3 : n // 3 + 2 * fft_size] = 0.0
    stft = Stft(fft_size=fft_size, hop_size=hop_size, native_rate=16000)
    return stft.analysis(torch.from_numpy(signal)).numpy().astype(np.complex64)


@torch.no_grad()
def run_twin(net, spectra: np.ndarray) -> tuple:
    """The runner's outputs for each hop, fresh at hop 0 and at RESET_AT."""
    outputs, probabilities = [], []
    # The states the twin creates take the default type.
    torch.set_default_dtype(torch.float64)
    for segment in (spectra[:RESET_AT], spectra[RESET_AT:]):
        planes = torch.from_numpy(np.stack((segment.real, segment.imag))).double()
        enhanced, probability = net(planes.unsqueeze(0))
        outputs.append(enhanced[0].permute(1, 0, 2).numpy())
        if probability is not None:
            probabilities.append(probability[0].numpy())
    torch.set_default_dtype(torch.float32)
    probability = np.concatenate(probabilities) if probabilities else np.zeros(0)
    return np.concatenate(outputs), probability


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    rng = np.random.default_rng(2026)
    for seed, (name, net) in enumerate(cases().items()):
        oxanet.random_init(net, seed=seed)
        net.eval()
        oxanet.write_model(net, out / f"{name}.oxamodel", model_id=f"golden-{name}")
        c = net.config
        spectra = stream_spectra(c.fft_size, c.hop_size, rng)
        output, probability = run_twin(net.double(), spectra)
        golden_format.write(
            out / f"{name}.golden",
            {"hops": HOPS, "reset_at": RESET_AT, "has_probability": int(probability.size > 0)},
            {
                "input": np.stack((spectra.real, spectra.imag), axis=1),
                "output": output,
                "probability": probability if probability.size else np.zeros(1),
            },
        )


if __name__ == "__main__":
    main()
