/*
 * Implements the Python ProcessorConfig type, a value holder of four audio fields that only checks
 * argument types. Values come from the constructor, from the static optimal method, which fills an
 * omitted sample rate and frame count from a model, or from assignment through the field getsets.
 * make_config is the single place both creation paths allocate and fill an object. Range checks
 * are left to the core when Processor.initialize receives the config.
 */
#include "oxa_sdk/processor_config.h"

#include <array>
#include <optional>

#include "oxa_sdk/conversions.h"
#include "oxa_sdk/fields.h"
#include "oxa_sdk/model.h"
#include "oxa_sdk/static_type.h"

namespace oxa::py {

// Zero-initialised definition filled by ready_processor_config_type; Processor checks its config
// argument against it.
PyTypeObject processor_config_type;

namespace {

using Config = ProcessorConfigObject;

// Stores the values exactly as given, with no range checks.
PyObject* make_config(PyTypeObject* type, uint32_t sample_rate, uint16_t num_channels,
                      std::size_t num_frames, bool allow_variable_frames) {
  PyObject* self = type->tp_alloc(type, 0);
  if (self == nullptr) return nullptr;
  auto* config = reinterpret_cast<Config*>(self);
  config->sample_rate = sample_rate;
  config->num_channels = num_channels;
  config->num_frames = num_frames;
  config->allow_variable_frames = allow_variable_frames;
  return self;
}

// Three arguments are required; each conversion yields an empty optional when its argument is
// rejected, and the first such argument ends the call.
PyObject* new_config(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static constexpr Signature<4> sig{
      "ProcessorConfig", {"sample_rate", "num_channels", "num_frames", "allow_variable_frames"}, 3};
  std::array<PyObject*, 4> bound;
  if (!bind(sig, args, kwargs, bound)) return nullptr;
  const auto sample_rate = to_u32(bound[0], sig.param(0));
  if (!sample_rate) return nullptr;
  const auto num_channels = to_u16(bound[1], sig.param(1));
  if (!num_channels) return nullptr;
  const auto num_frames = to_usize(bound[2], sig.param(2));
  if (!num_frames) return nullptr;
  // allow is a std::optional<bool>, so the test below checks for a failed conversion, not for
  // false. Example: allow_variable_frames=False gives an optional holding false, which passes on.
  const auto allow = bound[3] == nullptr ? false : to_bool(bound[3], sig.param(3));
  if (!allow) return nullptr;
  return make_config(type, *sample_rate, *num_channels, *num_frames, *allow);
}

// A static method, so the first parameter carries no instance or class.
PyObject* optimal(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr Signature<5> sig{
      "ProcessorConfig.optimal",
      {"model", "sample_rate", "num_channels", "num_frames", "allow_variable_frames"},
      1};
  std::array<PyObject*, 5> bound;
  if (!bind(sig, args, nargs, kwnames, bound)) return nullptr;
  if (!check_instance(bound[0], &model_type, sig.param(0))) return nullptr;
  // None counts as omitted only for sample_rate and num_frames. For num_channels and
  // allow_variable_frames only a missing argument falls back to its default.
  const auto given = [](PyObject* value) { return value != nullptr && value != Py_None; };
  std::optional<uint32_t> sample_rate;
  if (given(bound[1]) && !(sample_rate = to_u32(bound[1], sig.param(1)))) return nullptr;
  // A missing num_channels defaults to 1; the result is an optional, as for the other fields.
  const auto num_channels = bound[2] == nullptr ? uint16_t{1} : to_u16(bound[2], sig.param(2));
  if (!num_channels) return nullptr;
  std::optional<std::size_t> num_frames;
  if (given(bound[3]) && !(num_frames = to_usize(bound[3], sig.param(3)))) return nullptr;
  const auto allow = bound[4] == nullptr ? false : to_bool(bound[4], sig.param(4));
  if (!allow) return nullptr;

  // The model is consulted only for the values that were not given.
  const OxaModel* model = model_handle(bound[0]);
  // An empty result from optimal_sample_rate ends the call.
  if (!sample_rate && !(sample_rate = optimal_sample_rate(model))) return nullptr;
  // A custom rate gets the frame count that is optimal for that rate.
  if (!num_frames && !(num_frames = optimal_num_frames(model, *sample_rate))) return nullptr;
  // Example: optimal(model, sample_rate=16000) keeps 16000 and asks the model for the frame count
  // at 16000. The object is always created as the base ProcessorConfig type.
  return make_config(&processor_config_type, *sample_rate, *num_channels, *num_frames, *allow);
}

// sample_rate is cast to unsigned long to match %lu, and num_channels is promoted to int for %u.
PyObject* repr(PyObject* self) {
  const auto* config = reinterpret_cast<Config*>(self);
  return PyUnicode_FromFormat(
      "Config(sample_rate=%lu, num_channels=%u, num_frames=%zu, allow_variable_frames=%s)",
      static_cast<unsigned long>(config->sample_rate), config->num_channels, config->num_frames,
      config->allow_variable_frames ? "true" : "false");
}

// Each field is read and written through its conversion function, so assignment checks types the
// same way construction does.
PyGetSetDef kFields[] = {
    OXA_FIELD(Config, sample_rate, uint32_t, to_u32, "Sample rate in Hz (8000 - 192000)"),
    OXA_FIELD(Config, num_channels, uint16_t, to_u16,
              "Number of audio channels in the stream (1 for mono, 2 for stereo, etc)"),
    OXA_FIELD(Config, num_frames, std::size_t, to_usize,
              "Samples per channel provided to each processing call.\n"
              "Note that using a non-optimal number of frames increases latency."),
    OXA_FIELD(Config, allow_variable_frames, bool, to_bool,
              "Allows frame counts below num_frames at the cost of added latency"),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// METH_STATIC lets optimal be called on the class without an instance.
PyMethodDef kMethods[] = {
    {"optimal", as_method(optimal), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "optimal(model, sample_rate=None, num_channels=1, num_frames=None, "
     "allow_variable_frames=False)\n--\n\n"
     "Returns the configuration with the lowest delay for a model.\n\n"
     "Args:\n"
     "    model: The model the stream will be processed with.\n"
     "    sample_rate: The stream's sample rate in Hz; None for the model's native rate.\n"
     "    num_channels: Channels in the stream.\n"
     "    num_frames: Samples per channel per call; None for the optimal count at the\n"
     "        chosen rate.\n"
     "    allow_variable_frames: Whether calls may carry fewer frames than num_frames."},
    {nullptr, nullptr, 0, nullptr},
};

// Its first line becomes the class's text signature.
constexpr const char* kDoc =
    "ProcessorConfig(sample_rate, num_channels, num_frames, allow_variable_frames=False)\n"
    "--\n\n"
    "Audio processing configuration passed to Processor.initialize().\n\n"
    "Start from ProcessorConfig.optimal() and adjust the fields to match the layout\n"
    "of the stream.\n\n"
    "Example:\n"
    "    >>> config = ProcessorConfig.optimal(model, num_channels=2)\n"
    "    >>> config.num_frames = 1024\n"
    "    >>> processor.initialize(config)\n";

}  // namespace

// Must succeed before Processor can check configs against processor_config_type.
bool ready_processor_config_type() {
  return ready_static_type(processor_config_type, {.name = "oxa_sdk.ProcessorConfig",
                                                   .basicsize = sizeof(ProcessorConfigObject),
                                                   .doc = kDoc,
                                                   .new_object = new_config,
                                                   .repr = repr,
                                                   .methods = kMethods,
                                                   .getset = kFields});
}

}  // namespace oxa::py
