/*
 * Builds Intel HEX and S-record lines as text for tests, each ending in CR LF with a checksum
 * computed over its bytes. SegmentRecord is an IntelRecord of type 02 that carries the segment
 * high byte first, and Bytes makes counting runs to fill data fields.
 */
#include "ruf_builder.h"

#include <cstdio>

namespace flash::testing {
namespace {

// Prints only the low byte, as two uppercase hex digits; text holds both digits and the
// terminator.
std::string Hex(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFU);
  return text;
}

}  // namespace

std::string IntelRecord(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data,
                        int checksumDelta) {
  unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8U) + (address & 0xFFU) + type;
  std::string line = std::string(":") + Hex(static_cast<unsigned>(data.size())) + Hex(address >> 8U) + Hex(address) + Hex(type);
  for (const auto byte : data) {
    line += Hex(byte);
    sum += byte;
  }
  // The checksum is the two's complement of the byte sum, so sum 0x12 gives 0xEE. A nonzero
  // checksumDelta spoils it on purpose, and a sum of 0x00 prints as 00.
  return line + Hex(static_cast<unsigned>(0x100 - static_cast<int>(sum & 0xFFU) + checksumDelta)) + "\r\n";
}

std::string SegmentRecord(std::uint16_t segment) {
  return IntelRecord(0x02, 0, {static_cast<std::uint8_t>(segment >> 8U), static_cast<std::uint8_t>(segment)});
}

std::string SRecord(int type, std::uint32_t address, int addressBytes, const std::vector<std::uint8_t>& data) {
  const unsigned count = static_cast<unsigned>(addressBytes) + static_cast<unsigned>(data.size()) + 1;
  std::string line = std::string("S") + std::to_string(type) + Hex(count);
  unsigned sum = count;
  // Writes addressBytes bytes of the address, the most significant first.
  for (int i = addressBytes - 1; i >= 0; --i) {
    const unsigned byte = address >> (8 * static_cast<unsigned>(i)) & 0xFFU;
    line += Hex(byte);
    sum += byte;
  }
  for (const auto byte : data) {
    line += Hex(byte);
    sum += byte;
  }
  // The checksum is the one's complement of the count, address and data bytes, so sum 0x13 gives
  // EC.
  return line + Hex(~sum) + "\r\n";
}

std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first) {
  std::vector<std::uint8_t> bytes(n);
  // Values wrap past 0xFF, so first 0xFE with n 3 gives FE FF 00.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

}  // namespace flash::testing
