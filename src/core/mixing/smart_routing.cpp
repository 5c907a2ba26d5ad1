/*
 * Counts consecutive hops above the threshold; with hops_ = 2 the third such hop is the first to
 * hand over, and the hand-over latches until reset.
 */
#include "core/mixing/smart_routing.h"

#include <limits>

namespace oxa::core {

bool SmartRouting::holds(float probability) {
  if (!enabled_ || decided_) return false;
  if (!(probability > threshold_)) {
    counter_ = 0;
    return true;
  }
  if (counter_ < std::numeric_limits<uint32_t>::max()) ++counter_;
  if (counter_ <= hops_) return true;
  decided_ = true;
  return false;
}

void SmartRouting::reset() {
  counter_ = 0;
  decided_ = false;
}

}  // namespace oxa::core
