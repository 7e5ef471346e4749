#pragma once
// Commands of the main window that the window handles itself; the run
// commands (32768, 32769, 32770, 32778, 32784) are the engine's.

namespace flash::ui {

inline constexpr int ID_APP_ABOUT = 100;
inline constexpr int ID_APP_EXIT = 32772;
inline constexpr int ID_SETUP = 32785;
// Process > Stop (and Escape): stops the run under way, once the operator confirms.
inline constexpr int ID_STOP_RUN = 32790;
// Help > Save Report for Support...: the logs, settings and facts for support, as one file.
inline constexpr int ID_SAVE_REPORT = 32791;

// Child ids of the main window.
inline constexpr int IDC_LOG_PANE = 102;
inline constexpr int IDC_STATUS_BAR = 104;

}  // namespace flash::ui
