/*
 * Keeps the id in one relaxed atomic with UINT32_MAX as the unset marker; the compare-exchange
 * lets only the first in-range id replace it.
 */
#include "core/sdk_id.h"

#include <atomic>

namespace oxa::core {
namespace {

constexpr uint32_t kUnset = UINT32_MAX;
constexpr uint32_t kMaxSdkId = 7;
std::atomic<uint32_t> g_sdk_id{kUnset};

}  // namespace

std::optional<uint32_t> sdk_id() {
  const uint32_t id = g_sdk_id.load(std::memory_order_relaxed);
  if (id == kUnset) return std::nullopt;
  return id;
}

bool set_sdk_id(uint32_t id) {
  if (id > kMaxSdkId) return false;
  uint32_t expected = kUnset;
  return g_sdk_id.compare_exchange_strong(expected, id, std::memory_order_relaxed);
}

}  // namespace oxa::core
