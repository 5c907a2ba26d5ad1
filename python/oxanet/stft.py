"""The processor's analysis and synthesis, batched: what a network sees and
what becomes of its output, at any stream rate.

The engine runs a streaming STFT at the stream rate with sizes scaled from
the network's framing (the "virtual rate"): w = fft_size · stream_rate //
native_rate samples per frame, a hop of E = hop_size · stream_rate //
native_rate, a periodic Hann window, and bins copied index for index to the
network's fft_size // 2 + 1 (zeros above the stream's band, the stream's
upper bins dropped). The scales keep magnitudes as they are at the native
rate. Synthesis is weighted overlap-add, so an unchanged spectrum comes back
delayed by w − E samples.

    stft = Stft(fft_size=320, hop_size=160, native_rate=16000, stream_rate=48000)
    spectra = stft.analysis(signal)          # [..., hops, bins] complex
    audio = stft.synthesis(net(spectra)[0])  # [..., hops · E]
"""

import numpy as np
import torch


class Stft:
    def __init__(self, *, fft_size: int, hop_size: int, native_rate: int, stream_rate: int = 0):
        stream_rate = stream_rate or native_rate
        self.frame = fft_size * stream_rate // native_rate  # w
        self.hop = hop_size * stream_rate // native_rate  # E
        if not 0 < self.hop <= self.frame:
            raise ValueError("hop_size must be in (0, fft_size]")
        self.bins = fft_size // 2 + 1  # the network's
        self.stream_bins = self.frame // 2 + 1
        self.shared_bins = min(self.bins, self.stream_bins)
        self.forward_scale = float(np.float32(fft_size) / np.float32(self.frame))
        self.inverse_scale = float(np.float32(self.frame) / np.float32(fft_size))
        i = np.arange(self.frame, dtype=np.float32)
        window = (0.5 - 0.5 * np.cos(i * np.float32(6.2831855) / np.float32(self.frame)))
        window = window.astype(np.float32) if self.frame > 1 else np.ones(1, np.float32)
        norm = np.zeros(self.hop, np.float64)
        np.add.at(norm, np.arange(self.frame) % self.hop, window.astype(np.float64) ** 2)
        folded = norm[np.arange(self.frame) % self.hop]
        synthesis = np.where(folded > 1e-10, window / np.maximum(folded, 1e-30) / self.frame, 0.0)
        self.analysis_window = torch.from_numpy(window.astype(np.float64))
        self.synthesis_window = torch.from_numpy(synthesis)

    @property
    def latency(self) -> int:
        """Samples from a sample's arrival to its place in the synthesised output."""
        return self.frame - self.hop

    def analysis(self, signal: torch.Tensor) -> torch.Tensor:
        """signal [..., n] → spectra [..., n // E, bins]: hop h analyses the w
        samples that end with sample (h + 1) · E − 1, zeros before the start."""
        signal = torch.as_tensor(signal)
        hops = signal.shape[-1] // self.hop
        padded = torch.nn.functional.pad(signal[..., : hops * self.hop], (self.frame, 0))
        frames = padded.unfold(-1, self.frame, self.hop)[..., 1 : hops + 1, :]
        window = self.analysis_window.to(signal.dtype)
        spectra = torch.fft.rfft(frames * window, dim=-1)[..., : self.shared_bins]
        spectra = spectra * self.forward_scale
        return torch.nn.functional.pad(spectra, (0, self.bins - self.shared_bins))

    def synthesis(self, spectra: torch.Tensor) -> torch.Tensor:
        """spectra [..., hops, bins] → signal [..., hops · E], overlap-added."""
        inner = spectra[..., : self.shared_bins] * self.inverse_scale
        inner = torch.nn.functional.pad(inner, (0, self.stream_bins - self.shared_bins))
        # The inverse transform reads bins 0 and stream_bins − 1 as real.
        edges = torch.ones(self.stream_bins, dtype=inner.real.dtype)
        edges[0] = edges[-1] = 0
        inner = torch.complex(inner.real, inner.imag * edges)
        frames = torch.fft.irfft(inner, n=self.frame, dim=-1) * self.frame
        frames = frames * self.synthesis_window.to(frames.dtype)
        lead, hops = frames.shape[:-2], frames.shape[-2]
        length = (hops - 1) * self.hop + self.frame
        out = torch.nn.functional.fold(
            frames.reshape(-1, hops, self.frame).transpose(1, 2),
            output_size=(1, length),
            kernel_size=(1, self.frame),
            stride=(1, self.hop),
        )
        return out.reshape(*lead, length)[..., : hops * self.hop]

