#pragma once
// Help > "Save Report for Support...": asks where to save the report for
// support, writes it there, and says what it holds or why it could not be
// written.

#include "report/support_files.h"

class QWidget;

namespace flash::ui {

// files: the settings and the run logs the window uses.
void RunSaveReportCommand(QWidget* parent, const report::SupportFiles& files);

}  // namespace flash::ui
