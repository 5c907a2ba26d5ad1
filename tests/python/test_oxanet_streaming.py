"""The networks' hop-by-hop step against their whole-utterance forward, and
the window and state behaviour of the runner."""

import pytest
import torch
from torch.testing import assert_close

import oxanet

# One thread, as the engine runs; torch's pool only contends on small models.
torch.set_num_threads(1)

NETS = {
    "deep_filter_net": oxanet.tiny_deep_filter_net,
    "deep_filter_net_without_head": lambda: oxanet.tiny_deep_filter_net(speech_head=False),
    "dfn_vad": oxanet.tiny_dfn_vad,
    "fast_enhancer": oxanet.tiny_fast_enhancer,
}
HOPS = 11


def make_net(name: str) -> oxanet.StreamingNetwork:
    return oxanet.random_init(NETS[name](), seed=7).eval()


def utterance(net, batch=2, seed=0) -> torch.Tensor:
    """Complex spectra [batch, HOPS, F] at a level the features resolve."""
    generator = torch.Generator().manual_seed(seed)
    return 30 * torch.randn(batch, HOPS, net.bins, dtype=torch.complex64, generator=generator)


def run_runner(runner: oxanet.Runner, spectra: torch.Tensor) -> tuple:
    outputs = [runner.process(s) for s in spectra]
    return torch.stack([y for y, _ in outputs]), [p for _, p in outputs]


@pytest.mark.parametrize("name", NETS)
def test_forward_equals_stepping_the_runner(name):
    net = make_net(name)
    spectra = utterance(net)
    with torch.no_grad():
        enhanced, probabilities = net(spectra)
        planes, plane_probabilities = net(torch.view_as_real(spectra).permute(0, 3, 1, 2))
    assert_close(torch.view_as_real(enhanced).permute(0, 3, 1, 2), planes)
    assert_close(probabilities, plane_probabilities)
    for sample in range(spectra.shape[0]):
        stepped, speech = run_runner(oxanet.Runner(net), spectra[sample])
        assert_close(stepped, enhanced[sample], rtol=1e-5, atol=1e-5)
        if net.has_speech_head:
            assert_close(torch.tensor(speech), probabilities[sample], rtol=1e-5, atol=1e-6)
        else:
            assert probabilities is None and speech == [None] * HOPS


@pytest.mark.parametrize("name", NETS)
def test_forward_runs_in_double_precision(name):
    net = make_net(name)
    spectra = utterance(net)
    with torch.no_grad():
        single, _ = net(spectra)
        double, _ = net.double()(spectra.to(torch.complex128))
    assert double.dtype == torch.complex128
    assert_close(double.to(torch.complex64), single, rtol=1e-4, atol=1e-4)


@pytest.mark.parametrize("name", NETS)
def test_reset_runner_repeats_a_fresh_runner_exactly(name):
    net = make_net(name)
    first, second = utterance(net, batch=1, seed=1)[0], utterance(net, batch=1, seed=2)[0]
    runner = oxanet.Runner(net)
    run_runner(runner, first)
    runner.reset()
    again, again_speech = run_runner(runner, second)
    fresh, fresh_speech = run_runner(oxanet.Runner(net), second)
    assert torch.equal(again, fresh) and again_speech == fresh_speech


def test_deep_filter_net_turns_a_silent_window_into_silence_whatever_its_state():
    net = make_net("deep_filter_net")
    state = tuple(torch.randn_like(s) for s in net.initial_state())
    with torch.no_grad():
        spectrum, _, _ = net.step(torch.zeros(1, 2, net.bins, net.window_frames), state)
    assert torch.equal(spectrum, torch.zeros(1, 2, net.bins, 1))


def test_deep_filter_net_scales_the_high_bins_of_the_frame_filter_lookahead_hops_back():
    net = make_net("deep_filter_net")
    spectra = utterance(net, batch=1)[0]
    with torch.no_grad():
        enhanced = net(spectra[None])[0][0]
    lag, df_bins = net.config.filter_lookahead, net.config.df_bins

    def gains(lag):
        """Output hop t over input hop t - lag, above the filtered bins."""
        return enhanced[lag:, df_bins:] / spectra[: HOPS - lag, df_bins:]

    # Each such bin is its input bin times a positive band gain.
    assert_close(gains(lag).imag, torch.zeros(HOPS - lag, net.bins - df_bins), atol=1e-5, rtol=0)
    assert bool((gains(lag).real > 0).all())
    assert bool(gains(lag + 1).imag.abs().max() > 0.1)


def test_dfn_vad_passes_its_input_through_delayed_by_the_window():
    net = make_net("dfn_vad")
    spectra = utterance(net)
    with torch.no_grad():
        enhanced, _ = net(spectra)
    delay = net.window_frames - 1
    assert torch.equal(enhanced[:, delay:], spectra[:, :-delay])
    assert torch.equal(enhanced[:, :delay], torch.zeros_like(enhanced[:, :delay]))


def test_fast_enhancer_top_bin_is_always_zero():
    net = make_net("fast_enhancer")
    with torch.no_grad():
        enhanced, _ = net(utterance(net))
    assert torch.equal(enhanced[..., -1], torch.zeros_like(enhanced[..., -1]))
    assert bool((enhanced[..., :-1].abs() > 0).all())
