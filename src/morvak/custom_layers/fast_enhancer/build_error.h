#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace oxa::morvak::fast_enhancer {

// One hyperparameter of the record, by its field name, for messages.
struct Size {
  std::string_view name;
  uint64_t value;
};

// "FastEnhancer <field>: <problem> (<name> <value>, …)": the record field a
// refusal comes from and the sizes its shapes were derived from, so that a
// reader with only the model file can find the fault.
Error field_error(std::string_view field, std::string_view problem,
                  std::initializer_list<Size> sizes = {});

// A nested build result with its error prefixed as above.
template <class T>
Result<T> in_field(Result<T> built, std::string_view field, std::initializer_list<Size> sizes) {
  if (!built) return field_error(field, built.error().message, sizes);
  return built;
}

// "name[index]" or "name[index].member".
std::string indexed(std::string_view name, size_t index, std::string_view member = {});

}  // namespace oxa::morvak::fast_enhancer
