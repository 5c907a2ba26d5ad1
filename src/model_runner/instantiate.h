#pragma once

#include "base/result.h"
#include "model_runner/network_slot.h"
#include "oxamodel/deserialization/model_definition.h"

namespace oxa::runner {

// Builds the network a definition describes, with its window length; a
// pass-through model has none.
Result<NetworkSlot> instantiate(const oxamodel::ModelDefinition& definition);

}  // namespace oxa::runner
