#pragma once

#include "base/result.h"
#include "model_runner/network_slot.h"
#include "oxamodel/deserialization/model_definition.h"

namespace oxa::runner {

// Builds the network a definition describes, with its window length; a
// pass-through model has none. Fails, naming the record and the sizes, when
// the network could not run: every weight shape is derived from the record's
// sizes and checked here, never while audio runs.
Result<NetworkSlot> instantiate(const oxamodel::ModelDefinition& definition);

}  // namespace oxa::runner
