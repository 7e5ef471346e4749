#pragma once
// Help > "Save Report for Support...": asks where to save the report for
// support, writes it there, and says what it holds or why it could not be
// written.

class QWidget;

namespace flash::ui {

void RunSaveReportCommand(QWidget* parent);

}  // namespace flash::ui
