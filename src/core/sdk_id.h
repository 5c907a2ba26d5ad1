#pragma once

#include <cstdint>
#include <optional>

namespace oxa::core {

// The language binding that drives the library (set once through
// oxa_set_sdk_id), for telemetry. Absent until an id is accepted.
std::optional<uint32_t> sdk_id();

// Accepts ids 0..7; the first accepted id wins. Returns whether `id` was taken.
bool set_sdk_id(uint32_t id);

}  // namespace oxa::core
