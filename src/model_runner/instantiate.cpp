#include "model_runner/instantiate.h"

#include <variant>

namespace oxa::runner {

Result<NetworkSlot> instantiate(const oxamodel::ModelDefinition& definition) {
  if (std::holds_alternative<oxamodel::Passthrough>(definition.network)) return NetworkSlot{};
  return Error{"this build runs pass-through models only"};
}

}  // namespace oxa::runner
