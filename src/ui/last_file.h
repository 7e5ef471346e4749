#pragma once
// The file the operator chose last, remembered across starts of the window
// program in update.ini, in a section of the window's own:
//
//   [WINDOW]   LAST FILE="/home/op/firmware/730_v2.ruf"
//
// The value stands in quotes, so blanks at either end of a path survive the
// reading. Storing changes that one key and leaves every other section, key,
// comment and line end of the file as it was.

#include <string>
#include <string_view>

namespace flash::ui {

inline constexpr std::string_view kWindowSection = "WINDOW";
inline constexpr std::string_view kLastFileKey = "LAST FILE";

// The remembered path; empty when there is none (or no file).
std::string LoadLastFile(const std::string& settingsPath);

// Remembers the path. False, with the file left as it was, when the file
// cannot be read or written, or the path holds a line break or NUL that the
// file cannot keep.
bool StoreLastFile(const std::string& settingsPath, const std::string& file);

}  // namespace flash::ui
