/*
 * Loads and saves the operator's communication settings through IniFile. LoadSettings reads each
 * key through a helper that falls back to the key's default when it is absent, and collects one
 * line of text per problem for the log. SaveSettings first loads the existing file so every other
 * line survives, sets each of the seven keys, then has StoreIniFile replace the file.
 * ParseDecimalInteger turns each stored number into an int32, clamping rather than overflowing,
 * and both numeric readers go through it.
 */
#include "settings/settings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "settings/ini_file.h"

namespace flash {

namespace {

// SettingsPath joins this bare name to the current directory.
constexpr std::string_view kFileName = "update.ini";

constexpr std::string_view kSerialSection = "SERIAL INTERFACE";
constexpr std::string_view kEthernetSection = "ETHERNET INTERFACE";
constexpr std::string_view kActiveSection = "ACTIVE INTERFACE";

constexpr std::string_view kComPortKey = "COMPORT";
constexpr std::string_view kStopOnErrorsKey = "STOP ON ERRORS";
constexpr std::string_view kIpAddressKey = "IP ADDRESS";
constexpr std::string_view kUdpPortKey = "UDP PORT";
constexpr std::string_view kPasscodeKey = "PASSCODE";
constexpr std::string_view kEthernetKey = "ETHERNET";
constexpr std::string_view kSerialKey = "SERIAL";

// The fallback is cut like a stored value; a stored host name of 45 characters comes back as its
// first 39.
std::string ReadText(const IniFile& file, std::string_view section, std::string_view key,
                     std::string_view fallback) {
  std::string value = file.Get(section, key).value_or(std::string(fallback));
  if (value.size() > kSettingTextLength) value.resize(kSettingTextLength);
  return value;
}

// A port name is kept whole: the stable names under /dev/serial/by-id run
// to a hundred characters.
std::string ReadPortName(const IniFile& file) {
  return file.Get(kSerialSection, kComPortKey).value_or(std::string(kDefaultComPort));
}

std::int32_t ReadInteger(const IniFile& file, std::string_view section, std::string_view key,
                         std::string_view fallback) {
  // Parses the possibly cut text, so a stored "abc" gives 0, and an absent key parses the fallback
  // string ("1" gives 1); this reader never adds a problem line.
  return ParseDecimalInteger(ReadText(file, section, key, fallback));
}

// A UDP port or passcode: a whole number from 0 to 65535, or the default with
// a line that says so. An empty value reads as 0, as a number always has.
std::int32_t ReadPortOrPasscode(const IniFile& file, const std::string& path, std::string_view section,
                                std::string_view key, std::int32_t fallback, std::vector<std::string>& problems) {
  // An absent key takes the fallback silently; only a present but bad value is reported.
  const auto stored = file.Get(section, key);
  if (!stored) return fallback;
  const std::string value = stored->substr(0, kSettingTextLength);
  // digits is the first non-space, moved past one '+'. The value is whole when it is all spaces
  // (npos, which parses as 0) or when at least one character follows and all are digits: "+80"
  // passes, "+" alone leaves digits equal to the size and fails, and "-1" or "80x" fail on their
  // first non-digit.
  std::size_t digits = value.find_first_not_of(' ');
  if (digits != std::string::npos && value[digits] == '+') ++digits;
  const bool whole = digits == std::string::npos ||
                     (digits < value.size() && value.find_first_not_of("0123456789", digits) == std::string::npos);
  const std::int32_t number = ParseDecimalInteger(value);
  // The range test follows the whole-number test: "70000" is whole but still lands on the
  // fallback.
  if (whole && number >= kMinPortOrPasscode && number <= kMaxPortOrPasscode) return number;
  std::string shown;
  // The message shows at most the first 20 characters of the uncut value, each control or
  // non-ASCII byte as '?', so the log line gets no line break or raw binary from the file.
  for (const char c : stored->substr(0, 20)) {
    shown.push_back(static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F ? '?' : c);
  }
  if (stored->size() > 20) shown += "...";
  problems.push_back(path + ": " + std::string(key) + "=" + shown + " in [" + std::string(section) +
                     "] is not a whole number from 0 to 65535; the default " + std::to_string(fallback) +
                     " is taken");
  return fallback;
}

std::uint8_t ReadFlag(const IniFile& file, std::string_view section, std::string_view key,
                      std::string_view fallback) {
  // Any nonzero number sets the flag: "2" or "-1" give 1, while text with no leading digits, such
  // as "yes", parses as 0.
  return ReadInteger(file, section, key, fallback) != 0 ? 1 : 0;
}

}  // namespace

std::int32_t ParseDecimalInteger(const std::string& text) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Growth stops once magnitude passes kMax + 1, the size of the most negative int32, so it stays
  // below about 2.2e10 and cannot overflow int64; "-2147483648" ends at exactly 2147483648 and
  // comes back as kMin, while "99999999999" is held at kMax.
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Stops growing once past the range; the end of the range is the answer.
    if (magnitude <= kMax + 1) magnitude = magnitude * 10 + (text[i] - '0');
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > kMax) return std::numeric_limits<std::int32_t>::max();
  if (value < kMin) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::string SettingsPath() {
  // getcwd with a null buffer and size 0 allocates a buffer of the needed size, released here with
  // free, so no fixed length limits the path.
  std::unique_ptr<char, decltype(&std::free)> directory(::getcwd(nullptr, 0), &std::free);
  // Without a current directory (it was removed) the bare name still names
  // the file there, and opening it fails as it should.
  if (!directory) return std::string(kFileName);
  std::string path = directory.get();
  // A root directory "/" already ends in a slash and gives "/update.ini".
  if (path.empty() || path.back() != '/') path += '/';
  path += kFileName;
  return path;
}

std::vector<std::string> LoadSettings(CommSettings& settings, int& ignoreErrors) {
  return LoadSettings(SettingsPath(), settings, ignoreErrors);
}

std::vector<std::string> LoadSettings(const std::string& path, CommSettings& settings, int& ignoreErrors) {
  std::vector<std::string> problems;
  IniFile file;
  std::string why;
  // LoadIniFile leaves file empty for a missing or unreadable file, so every Get below returns
  // nothing and each key takes its default; only kUnreadable adds a line, and a missing file stays
  // quiet.
  if (LoadIniFile(path, file, &why) == IniLoad::kUnreadable) {
    // Read as absent: every default applies.
    problems.push_back(path + " cannot be read (" + why + "), so every setting takes its default: COMPORT=" +
                       kDefaultComPort + ", STOP ON ERRORS=" + std::to_string(kDefaultIgnoreErrors) +
                       " (the radio's replies are not checked), IP ADDRESS=" + kDefaultIpAddress +
                       ", UDP PORT=" + std::to_string(kDefaultUdpPort) + ", PASSCODE=" +
                       std::to_string(kDefaultPasscode) + ", the serial interface");
  }

  settings.ComPort = ReadPortName(file);
  // Kept as the parsed number; a stored "5" stays 5 and is not reduced to a flag.
  ignoreErrors = ReadInteger(file, kSerialSection, kStopOnErrorsKey, std::to_string(kDefaultIgnoreErrors));
  settings.IpAddress = ReadText(file, kEthernetSection, kIpAddressKey, kDefaultIpAddress);
  // The path is passed only to name the file in a problem line.
  settings.UdpPort = ReadPortOrPasscode(file, path, kEthernetSection, kUdpPortKey, kDefaultUdpPort, problems);
  settings.Passcode = ReadPortOrPasscode(file, path, kEthernetSection, kPasscodeKey, kDefaultPasscode, problems);
  settings.EthernetActive = ReadFlag(file, kActiveSection, kEthernetKey, "0");
  settings.SerialActive = ReadFlag(file, kActiveSection, kSerialKey, "1");

  // Exactly one interface: serial wins a tie and stands in for "neither".
  if (settings.SerialActive == 0 && settings.EthernetActive == 0) settings.SerialActive = 1;
  if (settings.SerialActive == 1 && settings.EthernetActive == 1) settings.EthernetActive = 0;
  return problems;
}

std::optional<std::string> SaveSettings(const CommSettings& settings, int ignoreErrors) {
  return SaveSettings(SettingsPath(), settings, ignoreErrors);
}

std::optional<std::string> SaveSettings(const std::string& path, const CommSettings& settings, int ignoreErrors) {
  IniFile file;
  // Writing over a file that is there but could not be read would lose
  // whatever else it holds; such a save is refused instead.
  std::string why;
  // A missing file loads as empty, so the save creates one holding just the three sections, added
  // at the end in the order their keys are first set.
  if (LoadIniFile(path, file, &why) == IniLoad::kUnreadable) {
    return "the settings were not saved: " + path + " cannot be read (" + why + "), so it is left as it was";
  }

  // Set cuts each value at its first line break or NUL, so a port name or address holding one is
  // stored only up to it.
  file.Set(kSerialSection, kComPortKey, settings.ComPort);
  file.Set(kSerialSection, kStopOnErrorsKey, std::to_string(ignoreErrors));
  file.Set(kEthernetSection, kIpAddressKey, settings.IpAddress);
  file.Set(kEthernetSection, kUdpPortKey, std::to_string(settings.UdpPort));
  file.Set(kEthernetSection, kPasscodeKey, std::to_string(settings.Passcode));
  // std::to_string receives the uint8_t flags promoted to int, so they are written as the digits 0
  // or 1, not as raw characters.
  file.Set(kActiveSection, kEthernetKey, std::to_string(settings.EthernetActive));
  file.Set(kActiveSection, kSerialKey, std::to_string(settings.SerialActive));

  // A failure leaves the old file as it was.
  if (!StoreIniFile(path, file)) {
    // StoreIniFile leaves errno holding the failing step's error, which strerror turns into words.
    return "the settings were not saved to " + path + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

}  // namespace flash
