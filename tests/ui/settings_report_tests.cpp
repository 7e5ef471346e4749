// A damaged update.ini is told in the window's log pane, one line each, and
// the Setup dialog shows the defaults taken in its place; a save that fails
// says so too.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <filesystem>

#include "ui/command_ids.h"
#include "ui/setup_dlg.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

using UiSettingsReport = UiFrameFixture;

TEST_F(UiSettingsReport, AValueOutOfRangeIsToldAndTheSetupDialogShowsTheDefault) {
  // The UDP port of 70000 is outside 0 to 65535. The passcode of 12 is valid and must survive
  // alongside the default.
  WriteSettings("[SERIAL INTERFACE]\nCOMPORT=COM7\n[ETHERNET INTERFACE]\nUDP PORT=70000\nPASSCODE=12\n");
  // The whole pane must equal this single line: a leading space, the file's path, the key with its
  // section, the range, and the default taken in its place.
  const QString line = QString::fromStdString(std::string(" ").append(dir.File("update.ini")) +
                                              ": UDP PORT=70000 in [ETHERNET INTERFACE] is not a whole number from 0 "
                                              "to 65535; the default 49152 is taken\n");
  QPlainTextEdit* pane = Frame().LogPane();
  // The report reaches the pane only through the event loop, so the test keeps processing events
  // until the text matches or the wait gives up.
  ASSERT_TRUE(ProcessEventsUntil([&] { return pane->toPlainText() == line; })) << pane->toPlainText().toStdString();
  EXPECT_FALSE(pane->isHidden());

  ModalScript script;
  // The dialog must open on the default that replaced the bad value, not on the 70000 in the file.
  script.On<CSetupDlg>([](CSetupDlg& dialog) {
    EXPECT_EQ(dialog.UdpPortEdit()->text(), "49152");
    EXPECT_EQ(dialog.PasscodeEdit()->text(), "12");  // the sound values are kept
    dialog.CancelButton()->click();
  });
  Frame().OnCommand(ID_SETUP);
  EXPECT_TRUE(script.Done());
}

TEST_F(UiSettingsReport, AFileThatCannotBeReadAndASaveThatFailsAreTold) {
  // A directory in place of update.ini makes the file unreadable, and the same path later refuses
  // a save.
  std::filesystem::create_directory(dir.File("update.ini"));
  QPlainTextEdit* pane = Frame().LogPane();
  const auto told = [pane](const char* text) { return pane->toPlainText().contains(QString::fromUtf8(text)); };
  ASSERT_TRUE(ProcessEventsUntil([&] { return told("cannot be read (it is not a regular file), so every setting"); }))
      << pane->toPlainText().toStdString();
  // With nothing read, the UDP port is the default 49152.
  EXPECT_EQ(Frame().Settings().UdpPort, 49152);

  // The failed save returns false and adds its own line. The pane then holds exactly two
  // newline-ended lines: the read failure and the save failure.
  EXPECT_FALSE(Frame().Session().SaveSettings());
  EXPECT_TRUE(ProcessEventsUntil([&] { return told("the settings were not saved: "); }))
      << pane->toPlainText().toStdString();
  EXPECT_EQ(pane->toPlainText().count('\n'), 2);
}

}  // namespace
}  // namespace flash::ui::testing
