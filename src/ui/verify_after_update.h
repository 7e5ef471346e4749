#pragma once
// The window's "Verify After Update" option, kept across starts in update.ini
// beside the file chosen last:
//
//   [WINDOW]   VERIFY AFTER UPDATE=1
//
// 1: every update that did not fail is followed by a verify pass over the same
// file, whose verdict is the run's. 0 (or no key): only an update whose answers
// could not all be matched to its packets is verified. Storing changes that
// one key and leaves the rest of the file as it was.

#include <string>
#include <string_view>

#include "engine/flash_run.h"

namespace flash::ui {

inline constexpr std::string_view kVerifyAfterUpdateKey = "VERIFY AFTER UPDATE";

// The stored option as the engine's policy.
VerifyAfterUpdate LoadVerifyAfterUpdate(const std::string& settingsPath);

// Stores the option. False, with the file left as it was, when the file
// cannot be read or written.
bool StoreVerifyAfterUpdate(const std::string& settingsPath, bool always);

}  // namespace flash::ui
