/*
 * Formats the refusal messages of the FastEnhancer builders. field_error joins a field, a problem
 * and any sizes into one error text, and indexed names one element of a stored array.
 */
#include "morvak/custom_layers/fast_enhancer/build_error.h"

namespace oxa::morvak::fast_enhancer {

Error field_error(std::string_view field, std::string_view problem,
                  std::initializer_list<Size> sizes) {
  std::string message = "FastEnhancer ";
  message.append(field).append(": ").append(problem);
  // Starts as " (" and becomes ", " after the first size, so two sizes give " (channels 4,
  // downsample 2)".
  const char* separator = " (";
  for (const Size& size : sizes) {
    message.append(separator).append(size.name).append(" ").append(std::to_string(size.value));
    separator = ", ";
  }
  if (sizes.size() > 0) message += ")";
  return Error{std::move(message)};
}

std::string indexed(std::string_view name, size_t index, std::string_view member) {
  std::string text(name);
  text.append("[").append(std::to_string(index)).append("]");
  if (!member.empty()) text.append(".").append(member);
  return text;
}

}  // namespace oxa::morvak::fast_enhancer
