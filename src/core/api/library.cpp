/*
 * Exposes library-wide C entry points: the SDK version text, the compatible model format version
 * and the SDK id setter.
 */
#include "core/sdk_id.h"
#include "oxa/oxa.h"
#include "oxamodel/deserialization/container.h"

extern "C" {

OXA_API const char* oxa_get_sdk_version(void) { return "0.19.0"; }

OXA_API uint32_t oxa_get_compatible_model_version(void) { return oxa::oxamodel::kFormatVersion; }

OXA_API void oxa_set_sdk_id(uint32_t id) { oxa::core::set_sdk_id(id); }

}  // extern "C"
