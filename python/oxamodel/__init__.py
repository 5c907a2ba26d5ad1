"""Writer, reader and inspector for .oxamodel files."""

from .container import FORMAT_VERSION, decode, encode, parse_model_file, read, write
from .errors import (
    BodyChecksumMismatch,
    ContainerError,
    DecodeError,
    HeaderChecksumMismatch,
    InvalidBool,
    InvalidIntegerEncoding,
    InvalidMagic,
    InvalidUtf8,
    Io,
    LengthMismatch,
    Unaligned,
    UnexpectedEnd,
    UnexpectedVariant,
    UnsupportedVersion,
)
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
    DynamicOaConfig,
    FastEnhancer,
    ModelDefinition,
    ModelType,
    NetworkConfig,
    Passthrough,
    VadConfig,
)
from . import samples
from .schema import Duration, tensors
