#include "logs/logs.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "logs/log_files.h"

namespace flash {
namespace {

constexpr char kLowerDigits[] = "0123456789abcdef";
constexpr char kUpperDigits[] = "0123456789ABCDEF";

// Writes the decimal digits of value, at least width of them ("%0*u"), at
// out; returns the end.
char* PutDecimal(char* out, unsigned value, int width) {
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count < width) digits[count++] = '0';
  while (count > 0) *out++ = digits[--count];
  return out;
}

void AppendStamp(std::string& out, const UtcTimeOfDay& time) {
  char stamp[48];
  char* end = PutDecimal(stamp, time.hour, 2);
  *end++ = ':';
  end = PutDecimal(end, time.minute, 2);
  *end++ = ':';
  end = PutDecimal(end, time.second, 2);
  *end++ = ':';
  end = PutDecimal(end, time.millisecond, 4);
  out.append(stamp, static_cast<std::size_t>(end - stamp));
}

}  // namespace

Logs::Logs(WindowServices& window, Clock& clock, std::string commsLogPath)
    : window_(window), clock_(clock), commsLogPath_(std::move(commsLogPath)) {}

Logs::~Logs() { CloseCommsLog(); }

void Logs::ClearLog() {
  logText_.clear();
  window_.SetLogPaneText(logText_);
}

void Logs::AppendLog(std::string_view text) {
  logText_.append(text);
  window_.AppendLogPaneText(text);
}

void Logs::SetStatus(int pane, std::string_view text) { window_.SetStatusPane(pane, std::string(text)); }

void Logs::OpenCommsLog() {
  // A log that a stopped run left open is closed first, so every run writes its own file.
  CloseCommsLog();
  // The last run's log is kept under another name; a link is never followed.
  OpenedLog opened = OpenRunLog(commsLogPath_);
  if (opened.fd >= 0) {
    commsLog_ = ::fdopen(opened.fd, "wb");
    if (commsLog_ == nullptr) {
      opened.error = std::system_category().message(errno);
      ::close(opened.fd);
    }
  }
  if (commsLog_ == nullptr) {
    // The run goes on without a communication log; one line says so, and why.
    AppendLog(std::string(" No communication log is written: cannot create ")
                  .append(commsLogPath_)
                  .append(": ")
                  .append(opened.error)
                  .append("\r\n"));
    return;
  }
  // Lines are made whole in pending_ and handed over one write each: no second buffer.
  std::setvbuf(commsLog_, nullptr, _IONBF, 0);
  pending_.reserve(512);
  WriteCommsLog("Log File Begin\n");
}

void Logs::CloseCommsLog() {
  if (commsLog_ == nullptr) return;
  WritePending();  // an unended line is kept, as a closed file keeps it
  std::fclose(commsLog_);
  commsLog_ = nullptr;
}

void Logs::WritePending() {
  // A full disk loses the trace, not the run.
  if (!pending_.empty()) std::fwrite(pending_.data(), 1, pending_.size(), commsLog_);
  pending_.clear();
}

void Logs::AppendText(std::string_view text) {
  std::size_t start = 0;
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', start)) {
    pending_.append(text.data() + start, i - start).append("\r\n");
    start = i + 1;
  }
  pending_.append(text.data() + start, text.size() - start);
}

void Logs::AppendHex(const std::uint8_t* data, std::size_t length, const char* digits) {
  const std::size_t start = pending_.size();
  pending_.resize(start + 3 * length);
  char* out = pending_.data() + start;
  for (std::size_t i = 0; i < length; ++i) {
    *out++ = digits[data[i] >> 4];
    *out++ = digits[data[i] & 0x0F];
    *out++ = ' ';
  }
}

void Logs::WriteCommsLog(std::string_view text) {
  if (commsLog_ == nullptr) return;
  AppendText(text);
  // Each line reaches the file as it is written, so a crash keeps the trace.
  if (!text.empty() && text.back() == '\n') WritePending();
}

std::string Logs::FormatTimeStamp(const UtcTimeOfDay& time) {
  std::string stamp;
  AppendStamp(stamp, time);
  return stamp;
}

void Logs::AppendTimeStamp() { AppendStamp(pending_, clock_.UtcNow()); }

void Logs::TraceSent(std::string_view hexText) {
  if (commsLog_ == nullptr) return;
  AppendTimeStamp();
  pending_.append(" R< ");
  AppendText(hexText);
  pending_.append("\r\n");
  WritePending();
}

void Logs::TraceReceived(std::string_view hexText) {
  if (commsLog_ == nullptr) return;
  AppendTimeStamp();
  pending_.append(" R> ");
  AppendText(hexText);
  pending_.append("\r\n");
  WritePending();
}

void Logs::TraceNote(std::string_view source, std::string_view text) {
  if (commsLog_ == nullptr) return;
  AppendTimeStamp();
  pending_.append("[[");
  AppendText(source);
  pending_.push_back(' ');
  AppendText(text);
  pending_.append("]]\r\n");
  WritePending();
}

void Logs::TraceSentBytes(const std::uint8_t* data, std::size_t length) {
  if (commsLog_ == nullptr) return;
  AppendTimeStamp();
  pending_.append(" R< ");
  AppendHex(data, length, kLowerDigits);
  pending_.append("\r\n");
  WritePending();
}

void Logs::TraceReceivedBytes(const std::uint8_t* data, std::size_t length) {
  if (commsLog_ == nullptr) return;
  AppendTimeStamp();
  pending_.append(" R> ");
  AppendHex(data, length, kUpperDigits);
  pending_.append("\r\r\n");
  WritePending();
}

void Logs::TraceNoteBytes(std::string_view source, const std::uint8_t* data, std::size_t length) {
  if (commsLog_ == nullptr) return;
  AppendTimeStamp();
  pending_.append("[[");
  AppendText(source);
  pending_.push_back(' ');
  AppendHex(data, length, kUpperDigits);
  pending_.append("]]\r\n");
  WritePending();
}

namespace {

std::string HexText(const unsigned char* data, std::size_t length, const char* digits) {
  std::string text;
  text.reserve(length * 3);
  for (std::size_t i = 0; i < length; ++i) {
    text.push_back(digits[data[i] >> 4]);
    text.push_back(digits[data[i] & 0x0F]);
    text.push_back(' ');
  }
  return text;
}

}  // namespace

std::string HexTextLower(const unsigned char* data, std::size_t length) { return HexText(data, length, kLowerDigits); }

std::string HexTextUpper(const unsigned char* data, std::size_t length) { return HexText(data, length, kUpperDigits); }

}  // namespace flash
