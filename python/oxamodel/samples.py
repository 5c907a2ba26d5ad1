"""Small models of every network variant, for tests and fuzzing seeds.

The weights are tiny deterministic tensors: the files decode and load, but
their shapes do not describe a network the engine could build.
"""

from typing import Optional

import numpy as np

from .network_records import (
    Activation,
    BatchNorm2dParams,
    Conv2dNormActParams,
    Conv2dParams,
    DecoderLayerParams,
    DeepFilterNetParams,
    DfnEncoderWeights,
    DfnVadHeadConfig,
    DfnVadParams,
    FastEnhancerParams,
    GroupedLinearParams,
    GruLayerParams,
    GruWeights,
    LinearParams,
    RnnFormerBlockParams,
    SqueezedGruWeights,
    UpsampleConv,
    VadDecoderParams,
)
from .records import (
    DeepFilterNet,
    DfnVad,
    FastEnhancer,
    ModelDefinition,
    ModelType,
    NetworkConfig,
    VadConfig,
)

_ARENA = 1 << 16


class Weights:
    """Builds weight records from a seeded generator; alternating options
    exercise both the present and the absent encodings."""

    def __init__(self, seed: int = 0):
        self.rng = np.random.default_rng(seed)
        self.flip = False

    def _toggle(self) -> bool:
        self.flip = not self.flip
        return self.flip

    def tensor(self, *shape: int) -> np.ndarray:
        return self.rng.standard_normal(shape).astype(np.float32)

    def _bias(self, size: int) -> Optional[np.ndarray]:
        return self.tensor(size) if self._toggle() else None

    def linear(self) -> LinearParams:
        return LinearParams(self.tensor(3, 2), self._bias(3))

    def conv(self) -> Conv2dNormActParams:
        pointwise = Conv2dParams(self.tensor(2, 2, 1, 1)) if self._toggle() else None
        norm = BatchNorm2dParams(*(self.tensor(2) for _ in range(4))) if self._toggle() else None
        conv = Conv2dParams(self.tensor(2, 1, 1, 3), self._bias(2))
        return Conv2dNormActParams(conv, pointwise, norm)

    def grouped(self, groups: int) -> GroupedLinearParams:
        return GroupedLinearParams(linears=[self.linear() for _ in range(groups)])

    def gru(self, layers: int) -> GruWeights:
        return GruWeights(
            layers=[
                GruLayerParams(self.tensor(6, 2), self.tensor(6, 2), self._bias(6), self._bias(6))
                for _ in range(layers)
            ]
        )

    def squeezed_gru(self, layers: int) -> SqueezedGruWeights:
        linear_out = self.grouped(1) if self._toggle() else None
        return SqueezedGruWeights(self.grouped(1), self.gru(layers), linear_out)

    def encoder(self) -> DfnEncoderWeights:
        return DfnEncoderWeights(
            *(self.conv() for _ in range(6)), self.grouped(2), self.squeezed_gru(1)
        )

    def vad_decoder(self, extra: int) -> VadDecoderParams:
        return VadDecoderParams(
            self.conv(), self.linear(), self.linear(), extra=[self.conv() for _ in range(extra)]
        )


def _sample(name: str, network, config: NetworkConfig) -> ModelDefinition:
    return ModelDefinition(
        id=f"sample-{name}",
        persistent_arena_size=_ARENA,
        stack_arena_size=_ARENA,
        heap_arena_size=_ARENA,
        network=network,
        config=config,
    )


_DFN_SIZES = dict(
    fft_size=8,
    hop_size=4,
    erb_bands=2,
    df_bins=2,
    df_taps=3,
    filter_lookahead=1,
    feature_lookahead=0,
    input_kernel_t=1,
    input_kernel_f=3,
    conv_kernel_t=1,
    conv_kernel_f=3,
    channels=2,
    separable=True,
)
_HEAD = DfnVadHeadConfig(channels=2, kernel_t=1, kernel_f=3, extra_layers=1, lookahead=0)
_SPEECH_CONFIG = NetworkConfig(
    model_type=ModelType.SpeechHead, sample_rate=16000, fft_size=8, hop_size=4, vad=VadConfig(0.5)
)


def deep_filter_net(
    *, vad: bool = True, upsample: UpsampleConv = UpsampleConv.SubPixel
) -> ModelDefinition:
    w = Weights(1)
    params = DeepFilterNetParams(
        **_DFN_SIZES,
        upsample=upsample,
        embed_dim=4,
        embed_layers=1,
        gain_gru_layers=2,
        coef_gru_layers=1,
        linear_groups=2,
        gain_activation=Activation.Sigmoid,
        coef_activation=Activation.Tanh,
        vad=_HEAD if vad else None,
        band_matrix=w.tensor(5, 2),
        encoder=w.encoder(),
        gain_gru=w.squeezed_gru(2),
        **{name: w.conv() for name in ("skip3", "up3", "skip2", "up2", "skip1", "up1", "skip0")},
        gain_out=w.conv(),
        coef_gru=w.squeezed_gru(1),
        coef_skip=w.conv(),
        coef_out=w.grouped(2),
        vad_decoder=w.vad_decoder(1) if vad else None,
        band_inverse_matrix=w.tensor(2, 5),
    )
    config = _SPEECH_CONFIG if vad else NetworkConfig(sample_rate=16000, fft_size=8, hop_size=4)
    return _sample("deepfilternet", DeepFilterNet(params), config)


def dfn_vad() -> ModelDefinition:
    w = Weights(2)
    params = DfnVadParams(
        **_DFN_SIZES,
        embed_dim=4,
        embed_layers=1,
        linear_groups=2,
        vad=_HEAD,
        band_matrix=w.tensor(5, 2),
        encoder=w.encoder(),
        vad_decoder=w.vad_decoder(2),
    )
    return _sample("dfn-vad", DfnVad(params), _SPEECH_CONFIG)


def fast_enhancer() -> ModelDefinition:
    w = Weights(3)
    rnn_layers = [
        RnnFormerBlockParams(w.gru(1), w.linear(), w.linear(), w.linear(), w.linear())
        for _ in range(2)
    ]
    params = FastEnhancerParams(
        fft_size=8,
        channels=2,
        input_kernel_f=3,
        downsample=2,
        decoder_kernel_f=3,
        decoder_layers=2,
        encoder_kernel_f=3,
        lookahead_frames=1,
        encoder_layers=2,
        lookahead_layers=1,
        filter_taps=2,
        rnn_blocks=2,
        rnn_channels=2,
        rnn_freq=2,
        rnn_hidden=3,
        activation=Activation.SiLU,
        input_block=w.conv(),
        encoder_blocks=[w.conv(), None, w.conv()],
        freq_in=w.linear(),
        freq_out=w.linear(),
        rnn_in=w.conv(),
        rnn_out=w.conv(),
        rnn_layers=rnn_layers,
        decoder_count=8,
        final_merge=w.conv(),
        output_block=w.conv(),
        decoder_blocks=[DecoderLayerParams(w.conv(), w.conv()) for _ in range(2)],
    )
    config = NetworkConfig(sample_rate=16000, fft_size=8, hop_size=4, lookahead_hops=1)
    return _sample("fast-enhancer", FastEnhancer(params), config)


def every_network() -> dict:
    """One sample definition per network variant (and DeepFilterNet with and without its head)."""
    return {
        "passthrough": ModelDefinition(),
        "deepfilternet": deep_filter_net(),
        "deepfilternet-no-vad": deep_filter_net(vad=False),
        "dfn-vad": dfn_vad(),
        "fast-enhancer": fast_enhancer(),
    }
