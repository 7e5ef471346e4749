#pragma once
// The operator's communication setup and the run's error policy, kept in
// update.ini (where: settings/settings_location.h): read once when the main
// window is created, written once when it is destroyed. In between they live
// only here.
//
//   [SERIAL INTERFACE]     COMPORT, STOP ON ERRORS (the IgnoreErrors value itself)
//   [ETHERNET INTERFACE]   IP ADDRESS, UDP PORT, PASSCODE
//   [ACTIVE INTERFACE]     ETHERNET, SERIAL
//
// A missing file or key gives the default quietly (a file may hold only the
// keys its writer changed). A file that is there but cannot be read, and a
// value out of range, give the default too, and LoadSettings says so, one line
// each; a save that fails leaves the file as it was, and SaveSettings says so.

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace flash {

inline constexpr const char* kDefaultComPort = "COM1";
inline constexpr const char* kDefaultIpAddress = "192.168.1.123";
inline constexpr std::int32_t kDefaultUdpPort = 49152;
inline constexpr std::int32_t kDefaultPasscode = 5;
inline constexpr int kDefaultIgnoreErrors = 1;

// The communication settings. After LoadSettings exactly one of the two
// interface flags is 1.
struct CommSettings {
  std::string ComPort = kDefaultComPort;      // serial port to open
  std::string IpAddress = kDefaultIpAddress;  // the radio's address (or host name)
  std::int32_t UdpPort = kDefaultUdpPort;     // the radio's UDP port, as stored
  std::int32_t Passcode = kDefaultPasscode;   // low 16 bits prefix every datagram
  std::uint8_t EthernetActive = 0;            // the run talks over UDP
  std::uint8_t SerialActive = 1;              // the run talks over the serial port

  bool operator==(const CommSettings&) const = default;
};

// The full path of update.ini in the current directory at the moment of the
// call, however long that directory's path is.
std::string SettingsPath();

// The most characters of a text value update.ini keeps but the port name,
// which is kept whole: a longer host name would come back cut.
inline constexpr std::size_t kSettingTextLength = 39;

// The lowest and highest UDP port and passcode (the Setup dialog's limits too).
inline constexpr std::int32_t kMinPortOrPasscode = 0;
inline constexpr std::int32_t kMaxPortOrPasscode = 65535;

// Reads every setting from update.ini at SettingsPath() (or at path) into
// settings and ignoreErrors, the run record's IgnoreErrors (stored as read,
// not reduced to 0 or 1). Absent keys take their defaults; text values but
// the port name are cut to 39 characters; the interface flags are made
// exclusive, the serial interface winning a tie and standing in when neither
// is set. A file that is there but cannot be read (not a regular file, no
// permission, binary data) gives every default, and a UDP PORT or PASSCODE
// that is not a whole number from 0 to 65535 gives that key's default. Returns
// what was wrong, one line each in words for the log, naming the file, the key
// and the default taken; nothing when the file was read as it stands (or is
// not there).
std::vector<std::string> LoadSettings(CommSettings& settings, int& ignoreErrors);
std::vector<std::string> LoadSettings(const std::string& path, CommSettings& settings, int& ignoreErrors);

// Writes every setting to update.ini at SettingsPath() (or at path), keeping
// every other section, key and comment of the file where it stands. The file
// is replaced as a whole, so a failure leaves the old one intact. Returns why
// the settings were not saved, in words for the log; nothing once saved.
std::optional<std::string> SaveSettings(const CommSettings& settings, int ignoreErrors);
std::optional<std::string> SaveSettings(const std::string& path, const CommSettings& settings, int ignoreErrors);

// Reads a decimal integer: leading white space and one sign, then digits up
// to the first other character; no digits read as 0, and a value beyond the
// 32-bit range is held at its nearest end.
std::int32_t ParseDecimalInteger(const std::string& text);

}  // namespace flash
