/*
 * Decodes Intel HEX and S-record lines into their bytes and checksums without reading past the
 * given line, and words the result for the operator. Every field goes through HexByteAt, which
 * maps characters through a table built at compile time. A decoder stops at the first field that
 * is not hexadecimal and returns the record as far as it got, marked Unreadable. FindLineProblem
 * sends a line by its first characters to the right decoder or to the directive check, and
 * FindRecordProblem turns a decoded status into text.
 */
#include "engine/ruf_record.h"

#include <cstdio>

namespace flash {
namespace {

// The value of every character as a hexadecimal digit, -1 for the others:
// every line of a file goes through here twice (the check and the encoder).
constexpr std::array<std::int8_t, 256> kHexDigitValues = [] {
  // Zero-initialised and then filled with -1, so every character the loops below do not set reads
  // -1, including all of 128 to 255.
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 10; ++i) values[static_cast<std::size_t>('0' + i)] = static_cast<std::int8_t>(i);
  for (int i = 0; i < 6; ++i) {
    values[static_cast<std::size_t>('A' + i)] = static_cast<std::int8_t>(10 + i);
    values[static_cast<std::size_t>('a' + i)] = static_cast<std::int8_t>(10 + i);
  }
  return values;
}();

// The cast to unsigned char makes a char with its high bit set index 128 to 255 instead of a
// negative position.
int HexDigitValue(char c) { return kHexDigitValues[static_cast<unsigned char>(c)]; }

// Takes the record by value and returns it with the new status, keeping whatever was decoded
// before the failure. Every problem text passed in is a string literal, so the view stays valid.
DecodedRecord Unreadable(DecodedRecord record, std::string_view problem) {
  record.status = RecordStatus::Unreadable;
  record.problem = problem;
  return record;
}

}  // namespace

std::optional<std::uint8_t> HexByteAt(std::string_view line, std::size_t pos) {
  // Fails when fewer than two characters remain from pos. For example, "A01F" at pos 2 gives high
  // 1 and low 15, so 1*16 + 15 = 31.
  if (pos + 2 > line.size()) return std::nullopt;
  const int high = HexDigitValue(line[pos]);
  const int low = HexDigitValue(line[pos + 1]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<std::uint8_t>(high * 16 + low);
}

std::optional<std::uint16_t> HexWordAt(std::string_view line, std::size_t pos) {
  const auto high = HexByteAt(line, pos);
  const auto low = HexByteAt(line, pos + 2);
  // Both halves must be present. For example, "0800" gives 0x08 << 8 | 0x00 = 0x0800.
  if (!high || !low) return std::nullopt;
  return static_cast<std::uint16_t>(*high << 8 | *low);
}

DecodedRecord DecodeIntelHex(std::string_view line) {
  DecodedRecord record;
  const auto count = HexByteAt(line, 1);
  const auto addressHigh = HexByteAt(line, 3);
  const auto addressLow = HexByteAt(line, 5);
  const auto type = HexByteAt(line, 7);
  if (!count || !addressHigh || !addressLow || !type) {
    return Unreadable(record, "its length, address or type field is not hexadecimal");
  }
  record.count = *count;
  record.type = *type;
  // The header bytes are stored in line order, so bytes holds exactly what the checksum sums.
  record.bytes[0] = *count;
  record.bytes[1] = *addressHigh;
  record.bytes[2] = *addressLow;
  record.bytes[3] = *type;
  record.byteCount = 4;
  // A record with LL of 0 is returned as Good with checksum and calculated left at 0, so
  // FindRecordProblem finds nothing in it.
  if (record.count == 0) return record;

  // A line of at most 254 characters holds at most 122 data bytes.
  const std::size_t checksumPos = 9 + 2 * std::size_t{record.count};
  // The second test keeps LL plus the four header bytes inside the 130-byte array, so LL can be at
  // most 126.
  if (checksumPos + 2 > line.size() || record.count + 4U > record.bytes.size()) {
    return Unreadable(record, "the line ends before the data its length field announces");
  }
  unsigned sum = 0U + *count + *addressHigh + *addressLow + *type;
  for (std::size_t i = 0; i < record.count; ++i) {
    const auto byte = HexByteAt(line, 9 + 2 * i);
    if (!byte) return Unreadable(record, "a data byte is not hexadecimal");
    record.bytes[record.byteCount++] = *byte;
    sum += *byte;
  }
  const auto checksum = HexByteAt(line, checksumPos);
  if (!checksum) return Unreadable(record, "its checksum is not hexadecimal");
  record.checksum = *checksum;
  // For example, a sum of 0x13C has low byte 0x3C, and 0x100 - 0x3C = 0xC4. A low byte of 0 gives
  // 0x100, which the cast turns into 0.
  record.calculated = static_cast<std::uint8_t>(0x100 - (sum & 0xFF));
  if (record.type == 0x02) {
    const auto segment = HexWordAt(line, 9);
    if (!segment) return Unreadable(record, "its segment address is not hexadecimal");
    record.segment = *segment;
  }
  // A mismatch keeps every decoded byte, so the caller can report both values.
  if (record.checksum != record.calculated) record.status = RecordStatus::ChecksumError;
  return record;
}

DecodedRecord DecodeSRecord(std::string_view line) {
  DecodedRecord record;
  // The type is a single hexadecimal digit, so "S3" gives 3. A missing or non-hexadecimal second
  // character gives -1.
  const int type = line.size() > 1 ? HexDigitValue(line[1]) : -1;
  const auto count = HexByteAt(line, 2);
  if (type < 0 || !count) return Unreadable(record, "its type or byte count is not hexadecimal");
  record.type = static_cast<std::uint8_t>(type);
  record.count = *count;
  record.bytes[0] = *count;
  record.byteCount = 1;
  if (record.count == 0) return record;

  // NN counts the checksum byte too, so CC sits at 2 + 2*NN. With NN of 0x05, the checksum is at
  // 12 and the four address and data bytes are at 4 to 11.
  const std::size_t checksumPos = 2 + 2 * std::size_t{record.count};
  // bytes holds NN plus NN - 1 address and data bytes, NN bytes in all, so any NN above 130 cannot
  // fit.
  if (checksumPos + 2 > line.size() || record.count > record.bytes.size()) {
    return Unreadable(record, "the line ends before the bytes its count announces");
  }
  unsigned sum = 0U + *count;
  // Starts at 1 because byte i sits at 2 + 2*i and index 0 is NN itself, already stored. It stops
  // before the checksum.
  for (std::size_t i = 1; i < record.count; ++i) {
    const auto byte = HexByteAt(line, 2 + 2 * i);
    if (!byte) return Unreadable(record, "an address or data byte is not hexadecimal");
    record.bytes[record.byteCount++] = *byte;
    sum += *byte;
  }
  const auto checksum = HexByteAt(line, checksumPos);
  if (!checksum) return Unreadable(record, "its checksum is not hexadecimal");
  record.checksum = *checksum;
  // For example, a sum of 0x1234 has low byte 0x34, whose ones' complement is 0xCB.
  record.calculated = static_cast<std::uint8_t>(~sum & 0xFF);
  if (record.checksum != record.calculated) record.status = RecordStatus::ChecksumError;
  return record;
}

std::optional<std::array<std::uint8_t, 4>> DecodeDirectiveArguments(std::string_view line, std::size_t n) {
  std::array<std::uint8_t, 4> arguments{};
  // An n above 4 is cut to 4, and arguments not read stay 0. '#E' reads 3 bytes at 2 to 7, and
  // '#G' reads 4 bytes at 2 to 9.
  for (std::size_t i = 0; i < n && i < arguments.size(); ++i) {
    const auto byte = HexByteAt(line, 2 + 2 * i);
    if (!byte) return std::nullopt;
    arguments[i] = *byte;
  }
  return arguments;
}

bool IsDataLine(std::string_view line) {
  if (line.empty()) return false;
  if (line[0] == ':') return true;
  // A lone 'S' is not a data line. An 'S' followed by any other character, even a non-digit, is
  // one, and DecodeSRecord then reports its type as unreadable.
  return line[0] == 'S' && line.size() > 1 && line[1] != '0' && line[1] != '7';
}

std::optional<LineProblem> FindLineProblem(std::string_view line) {
  if (line.empty()) return std::nullopt;
  // ':' lines are matched before IsDataLine, so Intel HEX records reach their own decoder.
  if (line[0] == ':') return FindRecordProblem(DecodeIntelHex(line));
  if (IsDataLine(line)) return FindRecordProblem(DecodeSRecord(line));
  // Directive lines are checked only for hexadecimal arguments. Every other line, S0 and S7
  // records included, has no problem here.
  if (line[0] == '#' && line.size() > 1 && (line[1] == 'E' || line[1] == 'G')) {
    if (!DecodeDirectiveArguments(line, line[1] == 'E' ? 3 : 4)) {
      return LineProblem{false, "cannot be read: its command arguments are not hexadecimal"};
    }
  }
  return std::nullopt;
}

std::optional<LineProblem> FindRecordProblem(const DecodedRecord& record) {
  if (record.status == RecordStatus::Unreadable) {
    return LineProblem{false, "cannot be read: " + std::string(record.problem)};
  }
  if (record.status == RecordStatus::ChecksumError) {
    // 80 characters are enough for the message, since both values print as two digits.
    char text[80];
    std::snprintf(text, sizeof text, "has a checksum error (calculated %02X, the line says %02X)",
                  record.calculated, record.checksum);
    return LineProblem{true, text};
  }
  return std::nullopt;
}

}  // namespace flash
