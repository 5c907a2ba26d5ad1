"""Parameter and weight records of the network variants, fields in file order.

Layer sizes are not stored with the weights: the engine derives them from the
network parameters when it builds the network. Fields called `count` are
stored but never used by the engine; left as None they count the present
entries of their array.
"""

import enum
from dataclasses import dataclass
from typing import ClassVar, Optional

from .schema import Record, Tensor, USize, count_of, fixed


class Activation(enum.IntEnum):
    ReLU = 0
    Sigmoid = 1
    SiLU = 2
    Tanh = 3
    Linear = 4


class UpsampleConv(enum.IntEnum):
    SubPixel = 0
    # Decodes, but the engine refuses to build a network with it.
    Transposed = 1


@dataclass(eq=False)
class LinearParams(Record):
    weight: Tensor
    bias: Optional[Tensor] = None


@dataclass(eq=False)
class Conv2dParams(LinearParams):
    """Encoded as `LinearParams`; the weight is [out, in, kernel_t, kernel_f]."""


@dataclass(eq=False)
class BatchNorm2dParams(Record):
    weight: Tensor
    bias: Tensor
    running_mean: Tensor
    running_var: Tensor


@dataclass(eq=False)
class Conv2dNormActParams(Record):
    conv: Conv2dParams
    pointwise: Optional[Conv2dParams] = None
    norm: Optional[BatchNorm2dParams] = None


@dataclass(eq=False)
class GroupedLinearParams(Record):
    count: count_of("linears") = None
    linears: fixed(Optional[LinearParams], 8) = ()


@dataclass(eq=False)
class GruLayerParams(Record):
    input_weight: Tensor
    hidden_weight: Tensor
    input_bias: Optional[Tensor] = None
    hidden_bias: Optional[Tensor] = None


@dataclass(eq=False)
class GruWeights(Record):
    count: count_of("layers") = None
    layers: fixed(Optional[GruLayerParams], 4) = ()


@dataclass(eq=False)
class SqueezedGruWeights(Record):
    linear_in: GroupedLinearParams
    gru: GruWeights
    linear_out: Optional[GroupedLinearParams] = None


@dataclass(eq=False, kw_only=True)
class DfnVadHeadConfig(Record):
    """The network's voice-activity head (named `VadConfig` in the engine; unrelated
    to the processor's `VadConfig`)."""

    type_name: ClassVar[str] = "VadConfig"  # as decoding errors name it

    ignored: USize = 0
    channels: USize
    kernel_t: USize
    kernel_f: USize
    extra_layers: USize
    lookahead: USize


@dataclass(eq=False)
class VadDecoderParams(Record):
    conv0: Conv2dNormActParams
    width_out: LinearParams
    channel_out: LinearParams
    count: count_of("extra") = None
    extra: fixed(Optional[Conv2dNormActParams], 4) = ()


@dataclass(eq=False)
class DfnEncoderWeights(Record):
    band_conv0: Conv2dNormActParams
    band_conv1: Conv2dNormActParams
    band_conv2: Conv2dNormActParams
    band_conv3: Conv2dNormActParams
    spec_conv0: Conv2dNormActParams
    spec_conv1: Conv2dNormActParams
    spec_embed: GroupedLinearParams
    embed_gru: SqueezedGruWeights


@dataclass(eq=False)
class RnnFormerBlockParams(Record):
    gru: GruWeights
    time_out: LinearParams
    freq_up: LinearParams
    freq_down: LinearParams
    chan_out: LinearParams


@dataclass(eq=False)
class DecoderLayerParams(Record):
    merge: Conv2dNormActParams
    refine: Conv2dNormActParams


@dataclass(eq=False, kw_only=True)
class DfnSizes(Record):
    """The leading fields shared by both DeepFilterNet parameter records."""

    fft_size: USize
    hop_size: USize
    erb_bands: USize
    df_bins: USize
    df_taps: USize
    filter_lookahead: USize
    feature_lookahead: USize
    input_kernel_t: USize
    input_kernel_f: USize
    conv_kernel_t: USize
    conv_kernel_f: USize
    channels: USize
    separable: bool


@dataclass(eq=False, kw_only=True)
class DeepFilterNetParams(DfnSizes):
    upsample: UpsampleConv
    embed_dim: USize
    embed_layers: USize
    gain_gru_layers: USize
    coef_gru_layers: USize
    linear_groups: USize
    gain_activation: Activation
    coef_activation: Activation
    vad: Optional[DfnVadHeadConfig] = None
    band_matrix: Tensor
    encoder: DfnEncoderWeights
    gain_gru: SqueezedGruWeights
    skip3: Conv2dNormActParams
    up3: Conv2dNormActParams
    skip2: Conv2dNormActParams
    up2: Conv2dNormActParams
    skip1: Conv2dNormActParams
    up1: Conv2dNormActParams
    skip0: Conv2dNormActParams
    gain_out: Conv2dNormActParams
    coef_gru: SqueezedGruWeights
    coef_skip: Conv2dNormActParams
    coef_out: GroupedLinearParams
    vad_decoder: Optional[VadDecoderParams] = None
    band_inverse_matrix: Tensor


@dataclass(eq=False, kw_only=True)
class DfnVadParams(DfnSizes):
    embed_dim: USize
    embed_layers: USize
    linear_groups: USize
    vad: DfnVadHeadConfig
    band_matrix: Tensor
    encoder: DfnEncoderWeights
    vad_decoder: VadDecoderParams


@dataclass(eq=False, kw_only=True)
class FastEnhancerParams(Record):
    fft_size: USize
    channels: USize
    input_kernel_f: USize
    downsample: USize
    decoder_kernel_f: USize
    decoder_layers: USize
    encoder_kernel_f: USize
    lookahead_frames: USize
    encoder_layers: USize
    lookahead_layers: USize
    filter_taps: USize
    rnn_blocks: USize
    rnn_channels: USize
    rnn_freq: USize
    rnn_hidden: USize
    activation: Activation
    encoder_count: count_of("encoder_blocks") = None
    input_block: Conv2dNormActParams
    encoder_blocks: fixed(Optional[Conv2dNormActParams], 8) = ()
    freq_in: LinearParams
    freq_out: LinearParams
    rnn_in: Conv2dNormActParams
    rnn_out: Conv2dNormActParams
    rnn_count: count_of("rnn_layers") = None
    rnn_layers: fixed(Optional[RnnFormerBlockParams], 8) = ()
    decoder_count: count_of("decoder_blocks") = None
    final_merge: Conv2dNormActParams
    output_block: Conv2dNormActParams
    decoder_blocks: fixed(Optional[DecoderLayerParams], 8) = ()


# The classes defined here.
__all__ = [n for n, v in dict(globals()).items() if getattr(v, "__module__", None) == __name__]
