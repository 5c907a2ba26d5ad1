"""The FastEnhancer network.

Per hop the encoder sees the newest lookahead_frames + 1 frames of the window
(zeros beyond the newest, exactly as the engine pads them) and hands on the
first output frame of every block; everything after it works on that one
frame per hop, at Fe = (fft_size / 2) / downsample frequencies. The output
block yields filter_taps complex coefficients per bin, applied over the window;
the top bin is dropped on input and output (always 0).
"""

from functools import partial

import torch
import torch.nn.functional as F
from torch import nn

from oxamodel import Activation

from .configs import FastEnhancerConfig
from .conv_blocks import Conv2dNormAct, Conv2dNormActPixelShuffle, activate
from .planes import complex_filter, frame_windows, hop_major, time_major
from .streaming import StreamingNetwork

MAX_BLOCKS = 8


class RnnFormerBlock(nn.Module):
    """A GRU over time for every frequency position (residual), then a
    feed-forward over frequency (residual). x is [batch, hops, freq, channels];
    the state [1, batch * freq, channels]."""

    def __init__(self, channels: int, freq: int, hidden: int):
        super().__init__()
        self.gru = nn.GRU(channels, channels, batch_first=True)
        self.time_out = nn.Linear(channels, channels)
        self.freq_up = nn.Linear(freq, hidden)
        self.freq_down = nn.Linear(hidden, freq)
        self.chan_out = nn.Linear(channels, channels)

    def forward(self, x: torch.Tensor, state: torch.Tensor) -> tuple:
        batch, hops, freq, channels = x.shape
        g = x.transpose(1, 2).reshape(batch * freq, hops, channels)
        g, state = self.gru(g, state)
        x = x + self.time_out(g.reshape(batch, freq, hops, channels).transpose(1, 2))
        z = activate(self.freq_up(x.transpose(2, 3)), Activation.ReLU)
        return x + self.chan_out(self.freq_down(z).transpose(2, 3)), state


class DecoderLayer(nn.Module):
    """Merges an encoder output into the decoder's path, then refines it."""

    def __init__(self, merge: Conv2dNormAct, refine: Conv2dNormAct):
        super().__init__()
        self.merge = merge
        self.refine = refine

    def forward(self, y: torch.Tensor, skip: torch.Tensor) -> torch.Tensor:
        return self.refine(self.merge(torch.cat((y, skip), 1)))


class FastEnhancer(StreamingNetwork):
    def __init__(self, config: FastEnhancerConfig):
        super().__init__()
        c = self.config = config
        if not c.lookahead_frames < c.filter_taps:
            raise ValueError("the encoder's lookahead_frames + 1 frames must lie in the window")
        if not c.lookahead_layers <= c.encoder_layers <= MAX_BLOCKS:
            raise ValueError(f"need lookahead_layers <= encoder_layers <= {MAX_BLOCKS}")
        if not c.decoder_layers <= c.encoder_layers:
            raise ValueError("every decoder layer and the final merge need an encoder output")
        if c.rnn_blocks > MAX_BLOCKS:
            raise ValueError(f"at most {MAX_BLOCKS} RNNFormer blocks")
        if c.downsample < 1 or (c.fft_size // 2) % c.downsample:
            raise ValueError("downsample must divide fft_size / 2")
        self.bins = c.fft_size // 2 + 1
        self.window_frames = c.filter_taps
        self.lookahead_hops = c.lookahead_frames
        width = c.fft_size // 2 // c.downsample
        channels, lookahead = c.channels, c.lookahead_frames
        block = partial(Conv2dNormAct, activation=c.activation, time_pad=True)
        self.input_block = block(2, channels, (1, c.input_kernel_f), freq_stride=c.downsample)
        self.encoder_blocks = nn.ModuleList(
            block(channels, channels, (lookahead + 1, c.encoder_kernel_f), lookahead=lookahead)
            if i < c.lookahead_layers
            else block(channels, channels, (1, c.encoder_kernel_f))
            for i in range(c.encoder_layers)
        )
        plain = partial(Conv2dNormAct, kernel=(1, 1), activation=None, time_pad=True)
        self.freq_in = nn.Linear(width, c.rnn_freq)
        self.freq_out = nn.Linear(c.rnn_freq, width)
        self.rnn_in = plain(channels, c.rnn_channels)
        self.rnn_out = plain(c.rnn_channels, channels)
        self.rnn_layers = nn.ModuleList(
            RnnFormerBlock(c.rnn_channels, c.rnn_freq, c.rnn_hidden) for _ in range(c.rnn_blocks)
        )
        self.decoder_blocks = nn.ModuleList(
            DecoderLayer(
                merge=block(2 * channels, channels, (1, 1)),
                refine=block(channels, channels, (1, c.decoder_kernel_f)),
            )
            for _ in range(c.decoder_layers)
        )
        self.final_merge = block(2 * channels, channels, (1, 1))
        self.output_block = Conv2dNormActPixelShuffle(
            channels,
            2 * c.filter_taps,
            (1, c.input_kernel_f),
            c.downsample,
            activation=None,
            norm=False,
            bias=True,
        )

    @property
    def has_speech_head(self) -> bool:
        return False

    def initial_state(self, batch: int = 1) -> tuple:
        c = self.config
        return tuple(
            block.gru.weight_hh_l0.new_zeros(1, batch * c.rnn_freq, c.rnn_channels)
            for block in self.rnn_layers
        )

    def run(self, frames: torch.Tensor, state: tuple) -> tuple:
        c = self.config
        batch, taps = frames.shape[0], c.filter_taps
        hops = frames.shape[2] - taps + 1
        x = frames[..., : c.fft_size // 2]
        newest = x[:, :, taps - 1 - c.lookahead_frames :]
        segments = hop_major(frame_windows(newest, c.lookahead_frames + 1, hops)).transpose(2, 3)
        skips = [self.input_block(segments)]
        for block in self.encoder_blocks:
            skips.append(block(skips[-1]))
        skips = [skip[:, :, :1] for skip in reversed(skips)]
        y, state = self.rnn_former(skips[0], batch, state)
        for layer, skip in zip(self.decoder_blocks, skips):
            y = layer(y, skip)
        y = self.final_merge(torch.cat((y, skips[len(self.decoder_blocks)]), 1))
        coefficients = self.output_block(y).reshape(-1, 2, taps, x.shape[-1]).transpose(2, 3)
        low = complex_filter(coefficients, hop_major(frame_windows(x, taps, hops)))
        return time_major(F.pad(low, (0, 1)), batch), None, state

    def rnn_former(self, r: torch.Tensor, batch: int, state: tuple) -> tuple:
        """r [hops, C, 1, Fe] -> (r + the RNNFormer's output, state). The
        frequency maps run with channels before frequency, as in the engine."""
        x = self.freq_in(r.transpose(1, 2)).transpose(1, 2)
        x = self.rnn_in(x).permute(0, 2, 3, 1).unflatten(0, (batch, -1)).squeeze(2)
        new_state = []
        for block, block_state in zip(self.rnn_layers, state):
            x, block_state = block(x, block_state)
            new_state.append(block_state)
        x = self.rnn_out(x.flatten(0, 1).unsqueeze(1).permute(0, 3, 1, 2))
        return r + self.freq_out(x.transpose(1, 2)).transpose(1, 2), tuple(new_state)
