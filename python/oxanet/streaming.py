"""What every network offers: one engine hop (`step`), a whole utterance
(`forward`), and `Runner`, which keeps the window like the engine's model runner.

Both paths go through `run(frames, state)`: frames [batch, 2, time, bins] is
the spectrum sequence with the window's W - 1 older frames in front, and hop t
sees frames t ... t + W - 1. The engine's window [1, 2, F, W] is such a
sequence of one hop; an utterance is its spectra after W - 1 zero frames
(the runner's window starts at zeros).
"""

from typing import Optional

import torch
import torch.nn.functional as F
from torch import nn


class StreamingNetwork(nn.Module):
    """Base of the networks. Subclasses set `bins` (F), `window_frames` (W),
    `lookahead_hops` (hops from a frame's arrival to its enhanced output) and
    implement `initial_state` and `run`. Run them in eval mode to match the
    engine: batch norm then uses its running statistics."""

    bins: int
    window_frames: int
    lookahead_hops: int

    @property
    def has_speech_head(self) -> bool:
        raise NotImplementedError

    def initial_state(self, batch: int = 1) -> tuple:
        """The recurrent states at the start, all zeros."""
        raise NotImplementedError

    def run(self, frames: torch.Tensor, state: tuple) -> tuple:
        """(spectra [batch, 2, hops, F], speech probability [batch, hops] or None, state)."""
        raise NotImplementedError

    def step(self, window: torch.Tensor, state: tuple) -> tuple:
        """One engine hop on the runner's window [1, 2, F, W] (real plane, then
        imaginary; column W - 1 newest). Returns (spectrum [1, 2, F, 1] as the
        runner reads it, probability [1, 1] or None, new state)."""
        spectrum, probability, state = self.run(window.transpose(2, 3), state)
        return spectrum.transpose(2, 3), probability, state

    def forward(self, spectra: torch.Tensor) -> tuple:
        """The runner's outputs over an utterance, batched: spectra
        [batch, 2, time, F] (or complex [batch, time, F], answered in kind)
        -> (enhanced spectra, probabilities [batch, time] or None). Output t
        is what the runner returns for input t, starting from a reset runner."""
        is_complex = spectra.is_complex()
        planes = torch.view_as_real(spectra).permute(0, 3, 1, 2) if is_complex else spectra
        frames = F.pad(planes, (0, 0, self.window_frames - 1, 0))
        enhanced, probability, _ = self.run(frames, self.initial_state(planes.shape[0]))
        if is_complex:
            enhanced = torch.view_as_complex(enhanced.permute(0, 2, 3, 1).contiguous())
        return enhanced, probability


class Runner:
    """Mirrors the engine's model runner: a window of the last W spectra
    (oldest first, zeros at the start), the recurrent state, one step per
    spectrum. Puts the network in eval mode, as the engine runs it."""

    def __init__(self, net: StreamingNetwork):
        self.net = net.eval()
        self.reset()

    def reset(self) -> None:
        """Back to the state of a new runner: zero window, zero state."""
        dtype = next(self.net.parameters()).dtype
        self.window = torch.zeros(1, 2, self.net.bins, self.net.window_frames, dtype=dtype)
        self.state = self.net.initial_state()

    @torch.no_grad()
    def process(self, spectrum) -> tuple:
        """spectrum: F complex values -> (enhanced complex [F], probability or None)."""
        spectrum = torch.as_tensor(spectrum).to(self.window.dtype.to_complex())
        newest = torch.stack((spectrum.real, spectrum.imag)).view(1, 2, -1, 1)
        self.window = torch.cat((self.window[..., 1:], newest), -1)
        enhanced, probability, self.state = self.net.step(self.window, self.state)
        speech: Optional[float] = None if probability is None else float(probability[0, 0])
        return torch.complex(enhanced[0, 0, :, 0], enhanced[0, 1, :, 0]), speech
