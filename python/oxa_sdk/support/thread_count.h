#pragma once

#include <cstddef>

namespace oxa::py {

// Worker count of the shared asynchronous runtime from the text of
// OXA_NUM_RUNTIME_THREADS (null when unset): an optional '+' and decimal digits
// only, fitting the machine word and not 0; anything else gives 1.
std::size_t runtime_thread_count(const char* text);

}  // namespace oxa::py
