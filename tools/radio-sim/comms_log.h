#pragma once
// A communication log (comms.txt) read back as the exchange it records: the
// packets the updater sent, in order, and after each one the chunks it
// received before it sent the next, each with its delay from that sending.
//
// The lines that count (every other line is skipped):
//   HH:MM:SS:mmmm R< 3f 56 0d                   a packet sent
//   HH:MM:SS:mmmm R> 56 45 52 ... 0D            a chunk received and examined
//   HH:MM:SS:mmmm[[Serial Receive  56 45 ...]]  a chunk read from the serial port
// A serial chunk is noted when it is read and, with error checking on, traced
// again on the next line when it is examined: that "R>" line is the same chunk.
// Over UDP only the "R>" lines record what came. Time stamps are UTC times of
// day in milliseconds; a run across midnight counts on.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace flash::radio_sim {

struct RecordedAnswer {
  std::chrono::milliseconds after{0};  // from the sending of the packet it follows
  std::vector<std::uint8_t> bytes;
};

struct RecordedPacket {
  std::vector<std::uint8_t> bytes;
  std::size_t line = 0;  // its line in the log, counted from 1
  std::vector<RecordedAnswer> answers;
};

struct RecordedRun {
  std::vector<RecordedPacket> packets;
  std::size_t answers = 0;                   // chunks attached to packets
  std::size_t answersBeforeFirstPacket = 0;  // chunks received before anything was sent
};

struct ReadLogResult {
  std::optional<RecordedRun> run;  // nothing when the log cannot be used
  std::string error;
};

// The text of a communication log. A trace line whose bytes cannot be read, or
// a log that records no packet sent, is an error naming the line or the lack.
ReadLogResult ParseCommsLog(std::string_view text);
// The same, from a file.
ReadLogResult ReadCommsLog(const std::string& path);

// Bytes as the log writes sent packets: two lower-case hex digits each, blank between.
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

}  // namespace flash::radio_sim
