"""Model files from the modules: every weight in the layout the engine reads.

Linear weights are stored [in, out] (torch keeps [out, in]); GRU weights
[layer input, 3H] and [H, 3H], gates r, z, n as in torch; convolution weights
as torch has them.
"""

import functools
from typing import Optional

import numpy as np
import torch
from torch import nn

import oxamodel
from oxamodel import (
    BatchNorm2dParams,
    Conv2dNormActParams,
    Conv2dParams,
    DecoderLayerParams,
    DeepFilterNetParams,
    DfnEncoderWeights,
    DfnVadParams,
    FastEnhancerParams,
    GroupedLinearParams,
    GruLayerParams,
    GruWeights,
    LinearParams,
    ModelDefinition,
    ModelType,
    NetworkConfig,
    RnnFormerBlockParams,
    SqueezedGruWeights,
    VadDecoderParams,
)

from .arena import persistent_arena_size, stack_arena_size
from .configs import record_fields
from .conv_blocks import ConvChain
from .deep_filter_net import DeepFilterNet, DfnVad
from .dense import GroupedLinear, SqueezedGru
from .dfn_blocks import DfnEncoder, VadDecoder
from .fast_enhancer import DecoderLayer, FastEnhancer, RnnFormerBlock
from .streaming import StreamingNetwork

# The engine keeps its per-hop tensors on the stack arena; the heap needs little.
HEAP_ARENA_SIZE = 4096


def _array(t: Optional[torch.Tensor]) -> Optional[np.ndarray]:
    return None if t is None else t.detach().cpu().numpy().astype(np.float32)


@functools.singledispatch
def weights_record(layer: nn.Module):
    """The model file's weight record of a layer or block."""
    raise TypeError(f"no weight record for {type(layer).__name__}")


@weights_record.register
def _(layer: nn.Linear) -> LinearParams:
    return LinearParams(_array(layer.weight).T, _array(layer.bias))


@weights_record.register
def _(layer: GroupedLinear) -> GroupedLinearParams:
    biases = _array(layer.bias)
    return GroupedLinearParams(
        linears=[
            LinearParams(w, None if biases is None else biases[g])
            for g, w in enumerate(_array(layer.weight))
        ]
    )


@weights_record.register
def _(gru: nn.GRU) -> GruWeights:
    def layer(k: int) -> GruLayerParams:
        return GruLayerParams(
            _array(getattr(gru, f"weight_ih_l{k}")).T,
            _array(getattr(gru, f"weight_hh_l{k}")).T,
            _array(getattr(gru, f"bias_ih_l{k}", None)),
            _array(getattr(gru, f"bias_hh_l{k}", None)),
        )

    return GruWeights(layers=[layer(k) for k in range(gru.num_layers)])


@weights_record.register
def _(gru: SqueezedGru) -> SqueezedGruWeights:
    linear_out = weights_record(gru.linear_out) if gru.linear_out is not None else None
    return SqueezedGruWeights(weights_record(gru.linear_in), weights_record(gru.gru), linear_out)


def _conv(conv: Optional[nn.Conv2d]) -> Optional[Conv2dParams]:
    return None if conv is None else Conv2dParams(_array(conv.weight), _array(conv.bias))


@weights_record.register
def _(block: ConvChain) -> Conv2dNormActParams:
    norm = block.norm
    if norm is not None:
        norm = BatchNorm2dParams(
            *(_array(t) for t in (norm.weight, norm.bias, norm.running_mean, norm.running_var))
        )
    return Conv2dNormActParams(_conv(block.conv), _conv(block.pointwise), norm)


@weights_record.register
def _(encoder: DfnEncoder) -> DfnEncoderWeights:
    convs = ("band_conv0", "band_conv1", "band_conv2", "band_conv3", "spec_conv0", "spec_conv1")
    return DfnEncoderWeights(
        *(weights_record(getattr(encoder, name)) for name in convs),
        weights_record(encoder.spec_embed),
        weights_record(encoder.embed_gru),
    )


@weights_record.register
def _(vad: VadDecoder) -> VadDecoderParams:
    return VadDecoderParams(
        weights_record(vad.conv0),
        weights_record(vad.width_out),
        weights_record(vad.channel_out),
        extra=[weights_record(b) for b in vad.extra],
    )


@weights_record.register
def _(net: DeepFilterNet) -> DeepFilterNetParams:
    erb, df = net.erb_decoder, net.df_decoder
    convs = ("skip3", "up3", "skip2", "up2", "skip1", "up1", "skip0", "gain_out")
    return DeepFilterNetParams(
        **record_fields(net.config, DeepFilterNetParams),
        band_matrix=_array(net.band_matrix),
        encoder=weights_record(net.encoder),
        gain_gru=weights_record(erb.gain_gru),
        **{name: weights_record(getattr(erb, name)) for name in convs},
        coef_gru=weights_record(df.coef_gru),
        coef_skip=weights_record(df.coef_skip),
        coef_out=weights_record(df.coef_out),
        vad_decoder=weights_record(net.vad_decoder) if net.vad_decoder is not None else None,
        band_inverse_matrix=_array(net.band_inverse_matrix),
    )


@weights_record.register
def _(net: DfnVad) -> DfnVadParams:
    return DfnVadParams(
        **record_fields(net.config, DfnVadParams),
        band_matrix=_array(net.band_matrix),
        encoder=weights_record(net.encoder),
        vad_decoder=weights_record(net.vad_decoder),
    )


@weights_record.register
def _(block: RnnFormerBlock) -> RnnFormerBlockParams:
    linears = (block.time_out, block.freq_up, block.freq_down, block.chan_out)
    return RnnFormerBlockParams(weights_record(block.gru), *map(weights_record, linears))


@weights_record.register
def _(layer: DecoderLayer) -> DecoderLayerParams:
    return DecoderLayerParams(weights_record(layer.merge), weights_record(layer.refine))


@weights_record.register
def _(net: FastEnhancer) -> FastEnhancerParams:
    return FastEnhancerParams(
        **record_fields(net.config, FastEnhancerParams),
        input_block=weights_record(net.input_block),
        encoder_blocks=[weights_record(b) for b in net.encoder_blocks],
        freq_in=weights_record(net.freq_in),
        freq_out=weights_record(net.freq_out),
        rnn_in=weights_record(net.rnn_in),
        rnn_out=weights_record(net.rnn_out),
        rnn_layers=[weights_record(b) for b in net.rnn_layers],
        final_merge=weights_record(net.final_merge),
        output_block=weights_record(net.output_block),
        decoder_blocks=[weights_record(d) for d in net.decoder_blocks],
    )


# The model file's network variant of each network.
_VARIANTS = {
    DeepFilterNet: oxamodel.DeepFilterNet,
    DfnVad: oxamodel.DfnVad,
    FastEnhancer: oxamodel.FastEnhancer,
}


def default_network_config(net: StreamingNetwork) -> NetworkConfig:
    """The framing the network was built for; a speech head drives voice
    activity, its probability compared with a threshold of 0.5."""
    c = net.config
    return NetworkConfig(
        model_type=ModelType.SpeechHead if net.has_speech_head else ModelType.Plain,
        sample_rate=c.sample_rate,
        fft_size=c.fft_size,
        hop_size=c.hop_size,
        lookahead_hops=net.lookahead_hops,
        vad=oxamodel.VadConfig(sensitivity=0.5) if net.has_speech_head else None,
    )


def to_definition(
    net: StreamingNetwork,
    *,
    model_id: str,
    network_config: Optional[NetworkConfig] = None,
    heap_arena_size: int = HEAP_ARENA_SIZE,
) -> ModelDefinition:
    """The model file's definition: weights, the arena sizes one engine hop
    needs, and `network_config` (by default the network's own framing)."""
    return ModelDefinition(
        id=model_id,
        persistent_arena_size=persistent_arena_size(net),
        stack_arena_size=stack_arena_size(net),
        heap_arena_size=heap_arena_size,
        network=_VARIANTS[type(net)](weights_record(net)),
        config=network_config or default_network_config(net),
    )


def write_model(net: StreamingNetwork, path, **kwargs) -> None:
    """Writes to_definition(net, **kwargs) to path."""
    oxamodel.write(to_definition(net, **kwargs), path)
