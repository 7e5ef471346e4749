// The window program as a whole: the first start (no update.ini yet).

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <filesystem>

#include "ui/setup_dlg.h"
#include "ui/update_app.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

using UiFirstStart = UiFrameFixture;

TEST_F(UiFirstStart, SetupOpensOverTheWindowAndOkTurnsCheckingOnAndWritesTheFile) {
  struct Case {
    QStringList arguments;
    bool ok;
    int ignoreErrors;  // after the dialog
  };
  const Case cases[] = {
      {{"flash-updater"}, true, 0},
      {{"flash-updater"}, false, kDefaultIgnoreErrors},
      // The argument turns checking off first; the operator's OK comes later and wins.
      {{"flash-updater", "x"}, true, 0},
      {{"flash-updater", "x"}, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.arguments.join(' ').toStdString() << (c.ok ? " OK" : " Cancel"));
    std::filesystem::remove(dir.File("update.ini"));
    CUpdateApp app(c.arguments, Options());
    bool windowUp = false;
    bool boxChecked = false;
    ModalScript script;
    script.On<CSetupDlg>([&](CSetupDlg& dialog) {
      windowUp = app.MainFrame()->isVisible();
      boxChecked = dialog.StopOnErrorsBox()->isChecked();
      dialog.m_comboPort->setEditText("/dev/ttyUSB4");
      (c.ok ? dialog.OkButton() : dialog.CancelButton())->click();
    });
    ASSERT_TRUE(app.InitInstance());
    ASSERT_TRUE(ProcessEventsUntil([&] { return script.Done(); }));
    EXPECT_TRUE(script.Unexpected().empty());
    EXPECT_TRUE(windowUp);
    EXPECT_TRUE(boxChecked);
    EXPECT_EQ(app.MainFrame()->Engine().Run().IgnoreErrors, c.ignoreErrors);
    // OK keeps the choice at once, with the window still open; Cancel writes nothing yet.
    ASSERT_EQ(std::filesystem::exists(dir.File("update.ini")), c.ok);
    if (c.ok) {
      CommSettings stored;
      int ignoreErrors = -1;
      LoadSettings(dir.File("update.ini"), stored, ignoreErrors);
      EXPECT_EQ(ignoreErrors, 0);
      EXPECT_EQ(stored.ComPort, "/dev/ttyUSB4");
    } else {
      CommSettings defaults;
      EXPECT_EQ(app.MainFrame()->Settings(), defaults);
    }
  }
}

TEST_F(UiFirstStart, SetupStaysClosedWhenUpdateIniExists) {
  WriteSettings("[SERIAL INTERFACE]\nCOMPORT=COM2\n");
  CUpdateApp app({"flash-updater"}, Options());
  bool opened = false;
  ModalScript script;
  script.On<CSetupDlg>([&](CSetupDlg& dialog) {
    opened = true;
    dialog.reject();
  });
  ASSERT_TRUE(app.InitInstance());
  ProcessEventsFor(50);
  EXPECT_FALSE(opened);
  EXPECT_EQ(app.MainFrame()->Engine().Run().IgnoreErrors, kDefaultIgnoreErrors);
}

}  // namespace
}  // namespace flash::ui::testing
