#pragma once

#include "oxamodel/deserialization/decoder.h"
#include "oxamodel/deserialization/network_params.h"

namespace oxa::oxamodel {

// Readers of the parameter records that the network variants carry. They
// need an installed TensorDecodeScope.
DeepFilterNetParams read_deep_filter_net_params(Decoder& decoder);
DfnVadParams read_dfn_vad_params(Decoder& decoder);
FastEnhancerParams read_fast_enhancer_params(Decoder& decoder);

}  // namespace oxa::oxamodel
