"""The DeepFilterNet family: enhancement (`DeepFilterNet`, optionally with a
speech head) and voice activity alone (`DfnVad`).

A hop's window holds df_taps frames. Features come from the input_kernel_t
frames ending at window frame df_taps - filter_lookahead + feature_lookahead;
the enhanced frame is window frame df_taps - 1 - filter_lookahead, its low
bins filtered over the whole window and every bin scaled by the band gains.
"""

import numpy as np
import torch

from oxamodel import UpsampleConv

from .configs import DeepFilterNetConfig, DfnSizes, DfnVadConfig
from .dfn_blocks import DfDecoder, DfnEncoder, ErbDecoder, VadDecoder
from .erb import erb_matrices
from .planes import (
    apply_erb_mask,
    complex_filter,
    erb_features,
    frame_windows,
    hop_major,
    time_major,
)
from .streaming import StreamingNetwork


class DfnBase(StreamingNetwork):
    """The window, the features and the encoder both variants share."""

    def __init__(self, config: DfnSizes):
        super().__init__()
        c = self.config = config
        if not c.feature_lookahead <= c.filter_lookahead < c.df_taps:
            raise ValueError("need feature_lookahead <= filter_lookahead < df_taps")
        self.bins = c.fft_size // 2 + 1
        self.window_frames = c.df_taps
        self.feature_end = c.df_taps - c.filter_lookahead + c.feature_lookahead
        if c.input_kernel_t > self.feature_end:
            raise ValueError("input_kernel_t reaches before the window's first frame")
        # The features see the spectrum at this scale; the output is scaled back.
        self.spectrum_scale = float(np.float32(2 * c.hop_size) / np.float32(c.fft_size**2))
        band_matrix, band_inverse_matrix = erb_matrices(c.sample_rate, c.fft_size, c.erb_bands)
        self.register_buffer("band_matrix", torch.from_numpy(band_matrix))
        self.register_buffer("band_inverse_matrix", torch.from_numpy(band_inverse_matrix))
        self.encoder = DfnEncoder(c)
        self.vad_decoder = VadDecoder(c.vad, c.embed_dim, c.conv_bias) if c.vad is not None else None

    @property
    def has_speech_head(self) -> bool:
        return self.vad_decoder is not None

    def encode(self, frames: torch.Tensor, state: torch.Tensor) -> tuple:
        """-> (scaled frames, encoder outputs, embedding state)."""
        x = frames * self.spectrum_scale
        hops = frames.shape[2] - self.window_frames + 1
        start = self.feature_end - self.config.input_kernel_t
        feat = x[:, :, start : self.feature_end + hops - 1]
        skips, emb, c0, state = self.encoder(
            erb_features(feat, self.band_matrix), feat[..., : self.config.df_bins], state
        )
        return x, (skips, emb, c0), state


class DeepFilterNet(DfnBase):
    def __init__(self, config: DeepFilterNetConfig):
        if config.upsample != UpsampleConv.SubPixel:
            raise NotImplementedError("transposed upsampling convolution")
        super().__init__(config)
        self.lookahead_hops = config.filter_lookahead
        self.output_frame = config.df_taps - 1 - config.filter_lookahead
        self.erb_decoder = ErbDecoder(config)
        self.df_decoder = DfDecoder(config)

    def initial_state(self, batch: int = 1) -> tuple:
        return (
            self.encoder.embed_gru.initial_state(batch),
            self.erb_decoder.gain_gru.initial_state(batch),
            self.df_decoder.coef_gru.initial_state(batch),
        )

    def run(self, frames: torch.Tensor, state: tuple) -> tuple:
        embed_state, gain_state, coef_state = state
        batch, hops = frames.shape[0], frames.shape[2] - self.window_frames + 1
        x, (skips, emb, c0), embed_state = self.encode(frames, embed_state)
        probability = self.vad_decoder(emb) if self.vad_decoder is not None else None
        e0, e1, e2, e3 = skips
        mask, gain_state = self.erb_decoder(emb, e3, e2, e1, e0, gain_state)
        coefficients, coef_state = self.df_decoder(emb, c0, coef_state)
        df_bins, o = self.config.df_bins, self.output_frame
        windows = hop_major(frame_windows(x[..., :df_bins], self.window_frames, hops))
        low = complex_filter(coefficients, windows)
        high = hop_major(x[:, :, o : o + hops, df_bins:])
        y = apply_erb_mask(torch.cat((low, high), -1), mask, self.band_inverse_matrix)
        enhanced = time_major(y / self.spectrum_scale, batch)
        return enhanced, probability, (embed_state, gain_state, coef_state)


class DfnVad(DfnBase):
    """Speech probability only; the spectrum passes through, delayed by the
    window (the runner reads the oldest frame)."""

    def __init__(self, config: DfnVadConfig):
        super().__init__(config)
        self.lookahead_hops = config.df_taps - 1

    def initial_state(self, batch: int = 1) -> tuple:
        return (self.encoder.embed_gru.initial_state(batch),)

    def run(self, frames: torch.Tensor, state: tuple) -> tuple:
        hops = frames.shape[2] - self.window_frames + 1
        _, (_, emb, _), embed_state = self.encode(frames, state[0])
        return frames[:, :, :hops], self.vad_decoder(emb), (embed_state,)
