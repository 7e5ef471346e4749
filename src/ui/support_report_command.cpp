/*
 * Asks where to save a support report, writes the given settings and logs there with this
 * machine's facts, and tells the operator in a message what the report holds or why it was not
 * written.
 */
#include "ui/support_report_command.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <ctime>

#include "report/support_report.h"
#include "ui/dialog_look.h"

namespace flash::ui {

void RunSaveReportCommand(QWidget* parent, const report::SupportFiles& files) {
  // One moment serves both the suggested file name and the writer.
  const std::time_t now = std::time(nullptr);
  QFileDialog dialog(parent, QStringLiteral("Save Report for Support"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({QStringLiteral("Reports for support (*.tar.gz)"), QStringLiteral("All files (*)")});
  dialog.setDirectory(QDir::homePath());
  dialog.selectFile(QString::fromStdString(report::DefaultReportName(now)));
  // Cancel or no file chosen returns quietly, writing nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The chosen path in the file system's local encoding.
  const std::string path = QFile::encodeName(dialog.selectedFiles().first()).toStdString();

  const report::ReportResult result =
      report::WriteSupportReport(path, files, report::GatherSystemFacts(), now);
  const QString text = QString::fromStdString(report::DescribeReport(path, result)).trimmed();
  // A failed write is told through the program's usual message box; a written one in an
  // information box.
  if (!result.written) {
    ShowMessageBox(parent, text);
    return;
  }
  QMessageBox box(QMessageBox::Information, ProgramName(), text, QMessageBox::Ok, parent);
  ApplyDialogLook(box);
  box.exec();
}

}  // namespace flash::ui
