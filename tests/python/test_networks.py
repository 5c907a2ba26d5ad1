"""Processors on real networks, end to end through oxa_sdk, against the
PyTorch twin and the engine's own analysis and synthesis."""

import numpy as np
import pytest
import torch

import oxa_sdk
import oxamodel
import oxanet
from oxanet.stft import Stft
from streams import assert_chunking_is_invisible, process_in_chunks

KINDS = {
    "deepfilternet": oxanet.tiny_deep_filter_net,
    "deepfilternet-no-head": lambda: oxanet.tiny_deep_filter_net(speech_head=False),
    "dfn-vad": oxanet.tiny_dfn_vad,
    "fast-enhancer": oxanet.tiny_fast_enhancer,
}


@pytest.fixture(scope="module")
def twins(tmp_path_factory):
    """Kind → (twin in eval mode, model file of its weights)."""
    directory = tmp_path_factory.mktemp("twins")
    built = {}
    for seed, (kind, make) in enumerate(KINDS.items()):
        net = make()
        oxanet.random_init(net, seed=seed)
        path = directory / f"{kind}.oxamodel"
        oxanet.write_model(net, path, model_id=kind)
        built[kind] = (net.eval(), path)
    return built


def stereo_noise(frames: int, seed: int = 3) -> np.ndarray:
    rng = np.random.default_rng(seed)
    voiced = np.sin(np.arange(frames) * 0.05) * np.sin(np.arange(frames) * 0.0007)
    return (0.2 * voiced + 0.05 * rng.standard_normal((2, frames))).astype(np.float32)


@pytest.mark.parametrize("kind", ["deepfilternet", "fast-enhancer"])
def test_stereo_stream_at_another_rate_is_the_twin_between_analysis_and_synthesis(twins, kind):
    net, path = twins[kind]
    model = oxa_sdk.Model.from_file(path)
    native = model.get_optimal_sample_rate()
    rate = 3 * native
    stft = Stft(
        fft_size=net.config.fft_size,
        hop_size=net.config.hop_size,
        native_rate=native,
        stream_rate=rate,
    )
    processor = oxa_sdk.Processor(model, oxa_sdk.ProcessorConfig(rate, 2, 2 * stft.hop))
    context = processor.get_processor_context()
    context.set_parameter(oxa_sdk.ProcessorParameter.EnhancementLevel, 1.0)
    # Calls of whole hops queue nothing: the delay is the analysis window's
    # plus the network's look-ahead.
    assert context.get_output_delay() == stft.latency + net.lookahead_hops * stft.hop

    audio = stereo_noise(40 * stft.hop)
    output = process_in_chunks(processor, audio, [2 * stft.hop] * 20)
    mono = torch.from_numpy(audio.astype(np.float64).mean(axis=0))
    with torch.no_grad():
        enhanced, _ = net.double()(torch.view_as_real(stft.analysis(mono)).permute(2, 0, 1)[None])
    net.float()
    spectra = torch.complex(enhanced[0, 0], enhanced[0, 1])
    expected = stft.synthesis(spectra).numpy()
    scale = np.abs(expected).max()
    assert scale > 1e-3
    for channel in output:
        np.testing.assert_allclose(channel, expected, atol=2e-5 * scale)


def test_dfn_vad_passes_its_input_late_and_drives_the_detector(twins):
    net, path = twins["dfn-vad"]
    model = oxa_sdk.Model.from_file(path)
    rate = model.get_optimal_sample_rate()
    hop = net.config.hop_size
    audio = stereo_noise(30 * hop)[:1]

    def run(model, sensitivity=None):
        processor = oxa_sdk.Processor(model, oxa_sdk.ProcessorConfig(rate, 1, hop))
        vad = processor.get_vad_context()
        if sensitivity is not None:
            vad.set_parameter(oxa_sdk.VadParameter.Sensitivity, sensitivity)
        return process_in_chunks(processor, audio, [hop] * 30), vad.is_speech_detected()

    late, _ = run(model)
    plain, _ = run(oxa_sdk.Model.from_file(_passthrough_like(path)))
    shift = (net.config.df_taps - 1) * hop
    np.testing.assert_allclose(late[:, shift:], plain[:, :-shift], atol=1e-6)
    # A probability strictly between 0 and 1 is above the one and below the other.
    assert [run(model, sensitivity)[1] for sensitivity in (0.0, 1.0)] == [True, False]


def _passthrough_like(path):
    """A pass-through model with the same framing, written next to `path`."""
    config = oxamodel.read(path).config
    config.model_type = oxamodel.ModelType.Plain
    target = path.with_name("plain-" + path.name)
    oxamodel.write(oxamodel.ModelDefinition(id="plain", config=config), target)
    return target


@pytest.mark.parametrize("kind", list(KINDS))
def test_chunked_streams_match_whole_hops(twins, kind):
    model = oxa_sdk.Model.from_file(twins[kind][1])
    assert_chunking_is_invisible(model, sample_rate=44100, channels=2)
