#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace oxa::oxamodel {

// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial and final
// XOR 0xFFFFFFFF); "123456789" gives 0xCBF43926, and no bytes give 0.
std::uint32_t crc32(std::span<const std::byte> bytes);

}  // namespace oxa::oxamodel
