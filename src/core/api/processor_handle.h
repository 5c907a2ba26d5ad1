#pragma once

#include <memory>

#include "core/processor/processor.h"

// The caller's handle on one processor.
struct OxaProcessor {
  std::unique_ptr<oxa::core::Processor> processor;
};
