#pragma once

#include <cstddef>

namespace oxa::py {

// Worker count of the shared asynchronous runtime, fixed at import from
// OXA_NUM_RUNTIME_THREADS; the runtime starts only when first needed.
inline std::size_t num_runtime_threads = 1;

}  // namespace oxa::py
