#pragma once
// What a run reports, in three places: the log text shown in the log pane, the
// three status bar panes, and the communication log file comms.txt with
// time-stamped traces of the traffic and short notes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "services/clock.h"
#include "services/window_services.h"

namespace flash {

// Status bar panes.
inline constexpr int kProgressPane = 0;
inline constexpr int kModelPane = 1;
inline constexpr int kModePane = 2;

class Logs {
 public:
  // commsLogPath: where OpenCommsLog creates the communication log (the
  // programs take it from settings/settings_location.h).
  Logs(WindowServices& window, Clock& clock, std::string commsLogPath = "comms.txt");
  ~Logs();
  Logs(const Logs&) = delete;
  Logs& operator=(const Logs&) = delete;

  // The log text: everything appended since the last run began.
  const std::string& LogText() const { return logText_; }
  // Empties the log text and the log pane (the start of a run).
  void ClearLog();
  // Appends to the log text and adds the same text at the end of the log pane.
  void AppendLog(std::string_view text);
  // Shows the text in a status pane at once.
  void SetStatus(int pane, std::string_view text);

  // Creates the communication log afresh, the last run's moved aside first
  // (logs/log_files.h). A failure leaves it closed and the run going on; one
  // log line names the path and the reason.
  void OpenCommsLog();
  void CloseCommsLog();
  bool CommsLogOpen() const { return commsLog_ != nullptr; }
  const std::string& CommsLogPath() const { return commsLogPath_; }

  // Writes text straight into the communication log while it is open; each
  // "\n" becomes a carriage return and line feed, as a text-mode file writes it.
  // Text that ends a line reaches the file at once, with whatever came before
  // it on that line, in one write.
  void WriteCommsLog(std::string_view text);

  // Time-stamped lines of the communication log, each one write to the file.
  void TraceSent(std::string_view hexText);
  void TraceReceived(std::string_view hexText);
  void TraceNote(std::string_view source, std::string_view text);
  // The same lines made straight from the bytes, with no text in between:
  // the bytes sent as HexTextLower; a reply chunk as HexTextUpper and the
  // carriage return that ends it; a note whose text is HexTextUpper.
  void TraceSentBytes(const std::uint8_t* data, std::size_t length);
  void TraceReceivedBytes(const std::uint8_t* data, std::size_t length);
  void TraceNoteBytes(std::string_view source, const std::uint8_t* data, std::size_t length);

  // "%02u:%02u:%02u:%04u" of the UTC time of day.
  static std::string FormatTimeStamp(const UtcTimeOfDay& time);

 private:
  // The pieces of the line being made, in pending_.
  void AppendTimeStamp();
  void AppendText(std::string_view text);
  void AppendHex(const std::uint8_t* data, std::size_t length, const char* digits);
  // Hands what is pending to the file in one write.
  void WritePending();

  WindowServices& window_;
  Clock& clock_;
  std::string commsLogPath_;
  std::string logText_;
  std::FILE* commsLog_ = nullptr;
  std::string pending_;  // the start of a line not yet ended; reused, so a line allocates nothing
};

}  // namespace flash

namespace flash {

// The traffic as hexadecimal text, each byte as two digits and a blank:
// lower case for bytes sent ("%02x "), upper case for bytes received ("%02hX ").
std::string HexTextLower(const unsigned char* data, std::size_t length);
std::string HexTextUpper(const unsigned char* data, std::size_t length);

}  // namespace flash
