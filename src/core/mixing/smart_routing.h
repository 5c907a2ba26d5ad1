#pragma once

#include <cstdint>

namespace oxa::core {

// Holds the output at a half-and-half mix until the network has reported
// speech above the routing threshold on `hops` consecutive hops; from then
// on, until a reset, the smooth mixer takes over.
class SmartRouting {
 public:
  SmartRouting(bool enabled, float threshold, uint32_t hops)
      : enabled_(enabled), threshold_(threshold), hops_(hops) {}

  // One hop: true while the hop still gets the half-and-half mix.
  bool holds(float probability);

  // Forgets the count and the hand-over.
  void reset();

 private:
  bool enabled_;
  float threshold_;
  uint32_t hops_;
  uint32_t counter_ = 0;
  bool decided_ = false;
};

}  // namespace oxa::core
