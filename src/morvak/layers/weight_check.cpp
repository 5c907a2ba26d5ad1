/*
 * Validates weights taken from a model and turns every problem into an Error whose message starts
 * with the weight's name. Both public checks first run check_addressable, which bounds the rank
 * and converts a failed check_bounds into an Error. Only then do they compare the logical sizes.
 */
#include "morvak/layers/weight_check.h"

#include <algorithm>
#include <span>
#include <string>

#include "base/invariant.h"

namespace oxa::morvak {
namespace {

std::string format_sizes(std::span<const size_t> sizes) {
  std::string text = "[";
  for (size_t k = 0; k < sizes.size(); ++k) {
    if (k > 0) text += ", ";
    text += std::to_string(sizes[k]);
  }
  return text + "]";
}

Error weight_error(std::string_view what, const std::string& problem) {
  return Error{std::string(what) + " " + problem};
}

// Rank and addressability, the conditions every later check relies on.
Result<void> check_addressable(const Tensor& t, std::string_view what) {
  if (t.ndim() < 1 || t.ndim() > 4) {
    return weight_error(what, "has rank " + std::to_string(t.ndim()) + ", expected 1 to 4");
  }
  try {
    // check_bounds reports an unaddressable element by throwing InvariantViolation; catching it
    // turns a bad file into a returned Error.
    t.check_bounds();
  } catch (const InvariantViolation& violation) {
    return weight_error(what, std::string("does not fit its data: ") + violation.what());
  }
  return {};
}

}  // namespace

Result<void> check_weight_shape(const Tensor& t, std::initializer_list<size_t> expected,
                                std::string_view what) {
  OXA_TRY(check_addressable(t, what));
  const std::span<const size_t> want(expected.begin(), expected.size());
  const std::span<const size_t> have = t.shape();
  // The four-iterator std::equal compares lengths as well, so a rank mismatch fails even when the
  // leading sizes agree.
  if (!std::equal(have.begin(), have.end(), want.begin(), want.end())) {
    return weight_error(what,
                        "has shape " + format_sizes(have) + ", expected " + format_sizes(want));
  }
  return {};
}

Result<void> check_weight_vector(const Tensor& t, size_t n, std::string_view what) {
  OXA_TRY(check_addressable(t, what));
  const std::span<const size_t> have = t.shape();
  // Rank is at least 1 after check_addressable, so end() − 1 is valid. For n = 256, [1, 1, 256]
  // passes while [2, 128] fails.
  const bool leading_ones =
      std::all_of(have.begin(), have.end() - 1, [](size_t size) { return size == 1; });
  if (!leading_ones || have.back() != n) {
    return weight_error(
        what, "has shape " + format_sizes(have) + ", expected " + std::to_string(n) + " values");
  }
  return {};
}

}  // namespace oxa::morvak
