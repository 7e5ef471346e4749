/*
 * Turns the text of a communication log into a RecordedRun. ParseCommsLog splits it into lines,
 * and Classify keeps the stamped sent, received and serial-receive lines. Each sent line opens a
 * packet, and each later non-empty chunk is attached to the latest packet with its delay from it.
 * A serial note is kept for one line only, so the examined copy traced right after it is not
 * counted twice.
 */
#include "radio-sim/comms_log.h"

#include <array>
#include <fstream>
#include <iterator>

namespace flash::radio_sim {
namespace {

constexpr std::int64_t kDayMs = 24LL * 60 * 60 * 1000;
constexpr std::size_t kStampLength = 13;  // "HH:MM:SS:mmmm"
constexpr std::string_view kSentMark = " R< ";
constexpr std::string_view kReceivedMark = " R> ";
constexpr std::string_view kSerialNote = "[[Serial Receive  ";

// Reads the digits at at and at+1, which the caller must keep inside text; on false, value is left
// unchanged.
bool TwoDigits(std::string_view text, std::size_t at, int& value) {
  if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9') return false;
  value = (text[at] - '0') * 10 + (text[at + 1] - '0');
  return true;
}

// "HH:MM:SS:mmmm" as milliseconds of the day.
std::optional<std::int64_t> ReadStamp(std::string_view line) {
  // The length check comes first, so every index up to 12 read below lies inside the line.
  if (line.size() < kStampLength || line[2] != ':' || line[5] != ':' || line[8] != ':') return std::nullopt;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int high = 0;
  int low = 0;
  if (!TwoDigits(line, 0, hour) || !TwoDigits(line, 3, minute) || !TwoDigits(line, 6, second) ||
      !TwoDigits(line, 9, high) || !TwoDigits(line, 11, low)) {
    return std::nullopt;
  }
  // The four fraction digits count whole, so "12:00:01:0250" gives 43201 s times 1000, plus 2
  // times 100, plus 50, which is 43201250.
  return ((hour * 60LL + minute) * 60 + second) * 1000 + high * 100 + low;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "3f 56 0d " (either case, blanks between and after) as bytes.
std::optional<std::vector<std::uint8_t>> ReadHex(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  std::size_t i = 0;
  // Each pair must be followed by a blank or the end, so "3f5" and a lone trailing digit fail;
  // empty or all-blank text gives no bytes rather than an error.
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0 || (i + 2 < text.size() && text[i + 2] != ' ')) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    i += 2;
  }
  return bytes;
}

enum class LineKind { Other, Sent, Received, SerialReceive };

struct TraceLine {
  LineKind kind = LineKind::Other;
  std::int64_t stamp = 0;
  std::string_view hex;
};

// A line without a valid stamp, or without one of the three marks right after it, comes back as
// Other with no bytes.
TraceLine Classify(std::string_view line) {
  const auto stamp = ReadStamp(line);
  if (!stamp) return {};
  const std::string_view rest = line.substr(kStampLength);
  if (rest.starts_with(kSentMark)) return {LineKind::Sent, *stamp, rest.substr(kSentMark.size())};
  if (rest.starts_with(kReceivedMark)) return {LineKind::Received, *stamp, rest.substr(kReceivedMark.size())};
  if (rest.starts_with(kSerialNote) && rest.ends_with("]]")) {
    return {LineKind::SerialReceive, *stamp, rest.substr(kSerialNote.size(), rest.size() - kSerialNote.size() - 2)};
  }
  return {};
}

}  // namespace

ReadLogResult ParseCommsLog(std::string_view text) {
  RecordedRun run;
  std::int64_t dayOffset = 0;
  std::int64_t previous = -1;
  std::int64_t sentAt = 0;
  std::optional<std::vector<std::uint8_t>> serialNote;  // the chunk noted on the line before
  std::size_t number = 0;

  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const TraceLine trace = Classify(line);
    std::optional<std::vector<std::uint8_t>> noteBefore;
    // The note is taken out on every line, Other lines included, so it pairs only with the very
    // next line.
    noteBefore.swap(serialNote);
    if (trace.kind == LineKind::Other) continue;

    const auto bytes = ReadHex(trace.hex);
    // One unreadable trace line rejects the whole log.
    if (!bytes) return {std::nullopt, "line " + std::to_string(number) + ": the traced bytes cannot be read"};

    // Times of day: a step back of more than half a day is midnight passing;
    // a smaller one (the clock set back) counts as no time.
    std::int64_t time = trace.stamp + dayOffset;
    // For example, 23:59:59:0900 (86399900) followed by 00:00:00:0100 (100) steps back more than
    // 43200000, so the offset grows by 86400000 and the second line counts as 86400100.
    if (previous >= 0 && time < previous) {
      if (previous - time > kDayMs / 2) {
        dayOffset += kDayMs;
        time += kDayMs;
      } else {
        time = previous;
      }
    }
    previous = time;

    if (trace.kind == LineKind::Sent) {
      run.packets.push_back({*bytes, number, {}});
      sentAt = time;
      continue;
    }
    // The serial chunk is remembered for the next line and still falls through to be recorded as
    // an answer.
    if (trace.kind == LineKind::SerialReceive) serialNote = bytes;
    // The examination of the chunk just noted is the same chunk.
    if (trace.kind == LineKind::Received && noteBefore && *noteBefore == *bytes) continue;
    // Empty chunks count neither as answers nor as chunks before the first packet.
    if (bytes->empty()) continue;
    if (run.packets.empty()) {
      ++run.answersBeforeFirstPacket;
      continue;
    }
    run.packets.back().answers.push_back({std::chrono::milliseconds(time - sentAt), *bytes});
    ++run.answers;
  }
  if (run.packets.empty()) {
    return {std::nullopt, "it records no packet sent to the radio (no \"R<\" line): is it a comms.txt?"};
  }
  return {std::move(run), {}};
}

ReadLogResult ReadCommsLog(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {std::nullopt, "cannot read " + path};
  std::string text;
  std::array<char, 65536> chunk{};
  // The gcount test keeps the last short block, which read() reports as a failure.
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    text.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return {std::nullopt, "cannot read " + path};
  ReadLogResult result = ParseCommsLog(text);
  // The path goes in front, so the message names both the file and the line.
  if (!result.run) result.error = path + ": " + result.error;
  return result;
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) text += ' ';
    text += kDigits[bytes[i] >> 4U];
    text += kDigits[bytes[i] & 0x0FU];
  }
  return text;
}

}  // namespace flash::radio_sim
