"""DeepFilterNet's encoder and decoders.

Past the first convolutions every tensor holds one hop per row of the batch
axis ([hops, channels, 1, frequency]): the engine runs these blocks on a
single frame per hop, so their time padding only ever adds zero frames and a
block never mixes two hops. The GRUs see [batch, hops, features].
"""

from functools import partial
import torch
from torch import nn

from oxamodel import Activation, DfnVadHeadConfig

from .configs import DeepFilterNetConfig, DfnSizes
from .conv_blocks import Conv2dNormAct, Conv2dNormActPixelShuffle, activate
from .dense import GroupedLinear, SqueezedGru
from .planes import hop_major

MAX_VAD_EXTRA_LAYERS = 4


def _per_hop(x: torch.Tensor) -> torch.Tensor:
    """[batch, c, hops, f] -> [batch * hops, c, 1, f]."""
    return hop_major(x).unsqueeze(2)


def _channels_last(x: torch.Tensor) -> torch.Tensor:
    """[hops, c, 1, f] -> [hops, f * c]: frequency-major, channel-minor."""
    return x.permute(0, 2, 3, 1).flatten(1)


class DfnEncoder(nn.Module):
    """Embeds the ERB features and the low-bin spectrum of each hop."""

    def __init__(self, c: DfnSizes):
        super().__init__()
        if c.erb_bands % 4 or c.df_bins % 2:
            raise ValueError("erb_bands must be a multiple of 4 and df_bins of 2")
        channels = c.channels
        block = partial(
            Conv2dNormAct, activation=Activation.ReLU, separable=c.separable, bias=c.conv_bias
        )
        first = (c.input_kernel_t, c.input_kernel_f)
        kernel = (c.conv_kernel_t, c.conv_kernel_f)
        self.band_conv0 = block(1, channels, first)
        self.band_conv1 = block(channels, channels, kernel, freq_stride=2, time_pad=True)
        self.band_conv2 = block(channels, channels, kernel, freq_stride=2, time_pad=True)
        self.band_conv3 = block(channels, channels, kernel, time_pad=True)
        self.spec_conv0 = block(2, channels, first)
        self.spec_conv1 = block(channels, channels, kernel, freq_stride=2, time_pad=True)
        band_embed = channels * c.erb_bands // 4
        self.spec_embed = GroupedLinear(channels * c.df_bins // 2, band_embed, c.linear_groups)
        self.embed_gru = SqueezedGru(
            band_embed * 2, c.embed_dim, None, c.embed_layers, c.linear_groups
        )

    def forward(self, feat_erb: torch.Tensor, feat_spec: torch.Tensor, state: torch.Tensor):
        """feat_erb [batch, 1, frames, erb_bands] and feat_spec [batch, 2,
        frames, df_bins], input_kernel_t - 1 frames more than hops ->
        ((e0, e1, e2, e3), emb [batch, hops, embed_dim], c0, state)."""
        e0 = _per_hop(self.band_conv0(feat_erb))
        e1 = self.band_conv1(e0)
        e2 = self.band_conv2(e1)
        e3 = self.band_conv3(e2)
        c0 = _per_hop(self.spec_conv0(feat_spec))
        spec = activate(self.spec_embed(_channels_last(self.spec_conv1(c0))), Activation.ReLU)
        emb = torch.cat((_channels_last(e3), spec), -1).unflatten(0, (feat_erb.shape[0], -1))
        emb, state = self.embed_gru(emb, state)
        return (e0, e1, e2, e3), emb, c0, state


class ErbDecoder(nn.Module):
    """One gain per ERB band and hop, upsampled back through the encoder's skips."""

    def __init__(self, c: DeepFilterNetConfig):
        super().__init__()
        channels, self.erb_bands = c.channels, c.erb_bands
        kernel = (c.conv_kernel_t, c.conv_kernel_f)
        common = dict(separable=c.separable, bias=c.conv_bias)
        relu_block = partial(Conv2dNormAct, activation=Activation.ReLU, time_pad=True, **common)
        upsample = partial(Conv2dNormActPixelShuffle, activation=Activation.ReLU, **common)
        band_embed = channels * c.erb_bands // 4
        self.gain_gru = SqueezedGru(
            c.embed_dim, c.embed_dim, band_embed, c.gain_gru_layers, c.linear_groups
        )
        self.skip3, self.skip2, self.skip1, self.skip0 = (
            relu_block(channels, channels, (1, 1)) for _ in range(4)
        )
        self.up3 = relu_block(channels, channels, kernel)
        self.up2 = upsample(channels, channels, kernel, 2)
        self.up1 = upsample(channels, channels, kernel, 2)
        self.gain_out = Conv2dNormAct(
            channels, 1, kernel, activation=c.gain_activation, time_pad=True, **common
        )

    def forward(self, emb, e3, e2, e1, e0, state) -> tuple:
        """-> (mask [hops, erb_bands], state)."""
        x, state = self.gain_gru(emb, state)
        x = x.reshape(-1, 1, self.erb_bands // 4, e3.shape[1]).permute(0, 3, 1, 2)
        x = self.up3(self.skip3(e3) + x)
        x = self.up2(self.skip2(e2) + x)
        x = self.up1(self.skip1(e1) + x)
        return self.gain_out(self.skip0(e0) + x).flatten(1), state


class DfDecoder(nn.Module):
    """Complex filter coefficients for the lowest df_bins bins, df_taps taps."""

    def __init__(self, c: DeepFilterNetConfig):
        super().__init__()
        if c.coef_activation not in (Activation.Tanh, Activation.Linear):
            raise ValueError(f"coefficients take Tanh or Linear, not {c.coef_activation!r}")
        self.coef_activation = c.coef_activation
        self.taps = c.df_taps
        self.coef_gru = SqueezedGru(
            c.embed_dim, c.embed_dim, None, c.coef_gru_layers, c.linear_groups
        )
        self.coef_skip = Conv2dNormAct(
            c.channels,
            2 * c.df_taps,
            (1, 1),
            activation=Activation.ReLU,
            time_pad=True,
            separable=c.separable,
            bias=c.conv_bias,
        )
        self.coef_out = GroupedLinear(c.embed_dim, c.df_bins * c.df_taps * 2, c.linear_groups)

    def forward(self, emb, c0, state) -> tuple:
        """-> (coefficients [hops, 2, df_bins, df_taps], state); coefficient
        channel 2k + p of the network is tap k, part p (0 real, 1 imaginary)."""
        c, state = self.coef_gru(emb, state)
        skip = self.coef_skip(c0).permute(0, 2, 3, 1)
        c = activate(self.coef_out(c), self.coef_activation).reshape(skip.shape) + skip
        return c.unflatten(-1, (self.taps, 2)).squeeze(1).permute(0, 3, 1, 2), state


class VadDecoder(nn.Module):
    """The speech head: a speech probability per hop from the embedding."""

    def __init__(self, head: DfnVadHeadConfig, embed_dim: int, conv_bias: bool):
        super().__init__()
        if head.kernel_t != 1:
            raise ValueError("the speech head sees one frame per hop: kernel_t must be 1")
        if head.extra_layers > MAX_VAD_EXTRA_LAYERS:
            raise ValueError(f"at most {MAX_VAD_EXTRA_LAYERS} extra layers")
        block = partial(
            Conv2dNormAct, kernel=(head.kernel_t, head.kernel_f), activation=Activation.ReLU,
            bias=conv_bias,
        )
        self.conv0 = block(1, head.channels)
        self.extra = nn.ModuleList(
            block(head.channels, head.channels) for _ in range(head.extra_layers)
        )
        self.width_out = nn.Linear(embed_dim, 1)
        self.channel_out = nn.Linear(head.channels, 1)

    def forward(self, emb: torch.Tensor) -> torch.Tensor:
        """emb [batch, hops, embed_dim] -> probabilities [batch, hops]."""
        x = self.conv0(emb.reshape(-1, 1, 1, emb.shape[-1]))
        for block in self.extra:
            x = block(x)
        x = self.channel_out(self.width_out(x).flatten(1))
        return torch.sigmoid(x).view(emb.shape[:2])

