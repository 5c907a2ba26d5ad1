#include "oxamodel/deserialization/crc32.h"

#include <zlib.h>

namespace oxa::oxamodel {

std::uint32_t crc32(std::span<const std::byte> bytes) {
  // zlib computes this very CRC with a sliced table, several times faster
  // than the byte-wise table walk.
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

}  // namespace oxa::oxamodel
