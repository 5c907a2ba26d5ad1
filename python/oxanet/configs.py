"""Hyperparameters of the networks. Field names are those of the model file's
parameter records; `sample_rate` (and FastEnhancer's `hop_size`) describe the
framing the network is trained for, and `conv_bias` whether convolutions that
feed a batch norm carry a bias as well (redundant for training, but a test
model with it reaches every optional weight the engine reads)."""

from dataclasses import dataclass, fields
from typing import Optional

from oxamodel import Activation, DfnVadHeadConfig, UpsampleConv


@dataclass(frozen=True, kw_only=True)
class DfnSizes:
    """The sizes both DeepFilterNet variants share."""

    sample_rate: int
    fft_size: int
    hop_size: int
    erb_bands: int
    df_bins: int
    df_taps: int
    filter_lookahead: int
    feature_lookahead: int
    input_kernel_t: int
    input_kernel_f: int
    conv_kernel_t: int
    conv_kernel_f: int
    channels: int
    separable: bool
    embed_dim: int
    embed_layers: int
    linear_groups: int
    conv_bias: bool = False


@dataclass(frozen=True, kw_only=True)
class DeepFilterNetConfig(DfnSizes):
    gain_gru_layers: int
    coef_gru_layers: int
    gain_activation: Activation = Activation.Sigmoid
    coef_activation: Activation = Activation.Tanh
    upsample: UpsampleConv = UpsampleConv.SubPixel
    # The speech head; None for a network without speech probability.
    vad: Optional[DfnVadHeadConfig] = None


@dataclass(frozen=True, kw_only=True)
class DfnVadConfig(DfnSizes):
    vad: DfnVadHeadConfig


@dataclass(frozen=True, kw_only=True)
class FastEnhancerConfig:
    sample_rate: int
    hop_size: int
    fft_size: int
    channels: int
    input_kernel_f: int
    downsample: int
    decoder_kernel_f: int
    decoder_layers: int
    encoder_kernel_f: int
    lookahead_frames: int
    encoder_layers: int
    lookahead_layers: int
    filter_taps: int
    rnn_blocks: int
    rnn_channels: int
    rnn_freq: int
    rnn_hidden: int
    activation: Activation = Activation.SiLU


def record_fields(config, record_type) -> dict:
    """The config's values for the fields that `record_type` also has."""
    names = {f.name for f in fields(record_type)}
    return {f.name: getattr(config, f.name) for f in fields(config) if f.name in names}
