#pragma once

#include "oxa/oxa.h"
#include "oxamodel/model.h"

namespace oxa::core {

// The status code a failed model load reports.
OxaErrorCode status_of(const oxamodel::LoadError& error);

}  // namespace oxa::core
