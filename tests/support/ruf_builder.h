#pragma once
// Builders of RUF record lines with correct checksums, for test files.

#include <cstdint>
#include <string>
#include <vector>

namespace flash::testing {

// ":LLAAAATT<data>CC\r\n" with the right checksum (CC altered by checksumDelta).
std::string IntelRecord(std::uint8_t type, std::uint16_t address, const std::vector<std::uint8_t>& data,
                        int checksumDelta = 0);
// An extended segment address record (type 02).
std::string SegmentRecord(std::uint16_t segment);
// "S<type>NN<address><data>CC\r\n" with the right checksum; addressBytes 2, 3 or 4.
std::string SRecord(int type, std::uint32_t address, int addressBytes, const std::vector<std::uint8_t>& data);
// n bytes first, first + 1, first + 2, ...
std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t first = 0);

}  // namespace flash::testing
