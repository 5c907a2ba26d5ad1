#pragma once

// The network parameter records are the layers' own weight records: the
// decoder fills them, the network builders read them.

#include "morvak/custom_layers/dfn/dfn_params.h"
#include "morvak/custom_layers/fast_enhancer/fast_enhancer_params.h"

namespace oxa::oxamodel {

using morvak::Activation;
using morvak::BatchNorm2dParams;
using morvak::Conv2dNormActParams;
using morvak::Conv2dParams;
using morvak::DecoderLayerParams;
using morvak::DeepFilterNetParams;
using morvak::DfnCommonParams;
using morvak::DfnEncoderWeights;
using morvak::DfnVadParams;
using morvak::FastEnhancerParams;
using morvak::GroupedLinearParams;
using morvak::GruLayerParams;
using morvak::GruWeights;
using morvak::LinearParams;
using morvak::RnnFormerBlockParams;
using morvak::SqueezedGruWeights;
using morvak::Tensor;
using morvak::UpsampleConv;
using morvak::VadDecoderParams;
namespace dfn = morvak::dfn;

}  // namespace oxa::oxamodel
