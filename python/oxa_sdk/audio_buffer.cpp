#include "oxa_sdk/audio_buffer.h"

#include <numpy/arrayobject.h>

namespace oxa::py {

bool import_numpy() {
  import_array1(false);
  return true;
}

AudioCopy copy_audio(PyObject* buffer, Param param) {
  if (!PyArray_Check(buffer)) {
    raise_wrong_type(buffer, param, "a 2-D float32 numpy.ndarray");
    return {};
  }
  auto* source = reinterpret_cast<PyArrayObject*>(buffer);
  if (PyArray_NDIM(source) != 2 || PyArray_TYPE(source) != NPY_FLOAT32 ||
      !PyArray_ISNOTSWAPPED(source)) {
    raise_about(PyExc_TypeError, param,
                PyUnicode_FromFormat("must be a 2-D array of native-order float32, not a %d-D "
                                     "array of %S",
                                     PyArray_NDIM(source),
                                     reinterpret_cast<PyObject*>(PyArray_DESCR(source))));
    return {};
  }
  // A base-class array even for subclass input; copying into it lays out any
  // strides (negative ones too) channel after channel.
  PyObject* copy = PyArray_NewLikeArray(source, NPY_CORDER, nullptr, 0);
  if (copy == nullptr) return {};
  auto* target = reinterpret_cast<PyArrayObject*>(copy);
  if (PyArray_CopyInto(target, source) < 0) {
    Py_DECREF(copy);
    return {};
  }
  return {copy, static_cast<float*>(PyArray_DATA(target)),
          static_cast<std::size_t>(PyArray_SIZE(target))};
}

OxaErrorCode process_samples(OxaProcessor* processor, std::optional<uint16_t> configured_channels,
                             float* samples, std::size_t num_samples) {
  if (!configured_channels) return OXA_ERROR_NOT_INITIALIZED;
  const uint16_t channels = *configured_channels;
  // The core reads the samples as `channels` rows; their shape is not compared.
  if (channels == 0 || num_samples % channels != 0) return OXA_ERROR_AUDIO_CONFIG_MISMATCH;
  return oxa_processor_process_sequential(processor, samples, channels, num_samples / channels);
}

}  // namespace oxa::py
