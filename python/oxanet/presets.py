"""Sized configurations for examples, tests and benchmarks."""

from oxamodel import Activation, DfnVadHeadConfig

from .configs import DeepFilterNetConfig, DfnVadConfig, FastEnhancerConfig
from .deep_filter_net import DeepFilterNet, DfnVad
from .fast_enhancer import FastEnhancer

# Small enough to step quickly, yet every size differs from its neighbours and
# the kernels reach over time, asymmetric frequency padding and grouping.
_TINY_DFN = dict(
    sample_rate=16000,
    fft_size=32,
    hop_size=16,
    erb_bands=8,
    df_bins=6,
    df_taps=3,
    filter_lookahead=1,
    feature_lookahead=0,
    input_kernel_t=2,
    input_kernel_f=4,
    conv_kernel_t=2,
    conv_kernel_f=3,
    channels=4,
    separable=True,
    embed_dim=8,
    embed_layers=2,
    linear_groups=2,
    conv_bias=True,
)
_TINY_HEAD = DfnVadHeadConfig(channels=3, kernel_t=1, kernel_f=3, extra_layers=1, lookahead=0)


def tiny_deep_filter_net(*, speech_head: bool = True) -> DeepFilterNet:
    return DeepFilterNet(
        DeepFilterNetConfig(
            **_TINY_DFN,
            gain_gru_layers=1,
            coef_gru_layers=2,
            vad=_TINY_HEAD if speech_head else None,
        )
    )


def tiny_dfn_vad() -> DfnVad:
    return DfnVad(DfnVadConfig(**_TINY_DFN, vad=_TINY_HEAD))


def tiny_fast_enhancer() -> FastEnhancer:
    return FastEnhancer(
        FastEnhancerConfig(
            sample_rate=16000,
            hop_size=16,
            fft_size=32,
            channels=4,
            input_kernel_f=4,
            downsample=2,
            decoder_kernel_f=3,
            decoder_layers=2,
            encoder_kernel_f=3,
            lookahead_frames=1,
            encoder_layers=3,
            lookahead_layers=2,
            filter_taps=3,
            rnn_blocks=2,
            rnn_channels=3,
            rnn_freq=5,
            rnn_hidden=6,
            activation=Activation.SiLU,
        )
    )


def dfn3_size(*, speech_head: bool = False) -> DeepFilterNet:
    """48 kHz, 10 ms hops, 32 ERB bands, deep filter over the lowest 96 bins
    (4.8 kHz) with 5 taps and 2 hops of look-ahead. The optional speech head:
    16 channels, one extra layer, kernel 1x3."""
    head = DfnVadHeadConfig(channels=16, kernel_t=1, kernel_f=3, extra_layers=1, lookahead=0)
    return DeepFilterNet(
        DeepFilterNetConfig(
            sample_rate=48000,
            fft_size=960,
            hop_size=480,
            erb_bands=32,
            df_bins=96,
            df_taps=5,
            filter_lookahead=2,
            feature_lookahead=2,
            input_kernel_t=3,
            input_kernel_f=3,
            conv_kernel_t=1,
            conv_kernel_f=3,
            channels=64,
            separable=True,
            embed_dim=256,
            embed_layers=3,
            gain_gru_layers=2,
            coef_gru_layers=2,
            linear_groups=8,
            vad=head if speech_head else None,
        )
    )


def fast_enhancer_b_size() -> FastEnhancer:
    """16 kHz, fft 512 with 256-sample hops, encoder at 64 frequencies
    (downsample 4). Choices beyond the fixed sizes: two encoder and two
    decoder layers (one skip per encoder output), one frame of look-ahead in
    the first encoder block, a three-tap output filter (previous, current,
    next frame) and a feed-forward twice as wide as rnn_freq (48)."""
    return FastEnhancer(
        FastEnhancerConfig(
            sample_rate=16000,
            hop_size=256,
            fft_size=512,
            channels=48,
            input_kernel_f=8,
            downsample=4,
            decoder_kernel_f=3,
            decoder_layers=2,
            encoder_kernel_f=3,
            lookahead_frames=1,
            encoder_layers=2,
            lookahead_layers=1,
            filter_taps=3,
            rnn_blocks=3,
            rnn_channels=36,
            rnn_freq=24,
            rnn_hidden=48,
            activation=Activation.SiLU,
        )
    )
