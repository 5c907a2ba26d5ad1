/*
 * Loads a model by mapping a file or by copying caller bytes, then parses it. Before sharing the
 * model, it rejects an id containing a zero byte and a native sample rate of zero. The bytes are
 * moved into the model together with the parsed records, so the borrowed weights stay valid.
 */
#include "oxamodel/model.h"

#include "base/utf8.h"

namespace oxa::oxamodel {

LoadedModel::Loaded LoadedModel::load(const char* path) {
  // The path is checked before the file system is touched.
  if (!is_valid_utf8(path)) return load_error::InvalidPath{};
  auto bytes = ModelBytes::map_file(path);
  if (!bytes) return LoadError(bytes.error());
  return from(std::move(bytes).value());
}

LoadedModel::Loaded LoadedModel::from_bytes(std::span<const std::byte> bytes) {
  return from(ModelBytes::copy_of(bytes));
}

LoadedModel::Loaded LoadedModel::from(ModelBytes bytes) {
  auto parsed = parse_model_file(bytes.bytes());
  if (!parsed) return LoadError(parsed.error());
  const ModelDefinition& definition = parsed->definition;
  // The identifier is handed to C callers as NUL-terminated text.
  if (definition.id.find('\0') != std::string::npos) {
    return load_error::InvalidDefinition{"model id contains a zero byte"};
  }
  // Every rate conversion divides by the native rate.
  if (definition.config.sample_rate == 0) {
    return load_error::InvalidDefinition{"sample rates must be > 0"};
  }
  // Plain new is used because the constructor is private, which make_shared cannot reach.
  return std::shared_ptr<const LoadedModel>(
      new LoadedModel(std::move(bytes), std::move(parsed).value()));
}

std::uint64_t LoadedModel::optimal_num_frames(std::uint32_t sample_rate) const {
  // Widening first keeps the product from overflowing 32 bits; for example, 44100 * 480 / 48000 =
  // 441.
  return std::uint64_t{sample_rate} * config().hop_size / config().sample_rate;
}

}  // namespace oxa::oxamodel
