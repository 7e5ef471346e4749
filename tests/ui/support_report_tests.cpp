// Help > "Save Report for Support...": the item beside the existing ones, the
// report written where the operator chose, and nothing written when cancelled.

#include <unistd.h>

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <filesystem>

#include "ui/command_ids.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

// The report takes the files of the current folder: the test's folder, for its duration.
class InFolder {
 public:
  // `InFolder` remembers the current folder and switches to the given one. The destructor switches
  // back. Copying is deleted so the switch back happens exactly once.
  explicit InFolder(const std::filesystem::path& folder) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_;
};

using UiSupportReport = UiFrameFixture;

TEST_F(UiSupportReport, HelpOffersItAfterTheAboutBox) {
  QAction* save = Frame().CommandAction(ID_SAVE_REPORT);
  ASSERT_NE(save, nullptr);
  EXPECT_EQ(save->text(), "Save Report for Support...");
  // Help is the third menu and holds exactly two items: About first, then the report item, which
  // is enabled.
  const QList<QAction*> help = Frame().Menu(2)->actions();
  ASSERT_EQ(help.size(), 2);
  EXPECT_EQ(help[0], Frame().CommandAction(ID_APP_ABOUT));
  EXPECT_EQ(help[1], save);
  EXPECT_TRUE(ItemEnabled(ID_SAVE_REPORT));
}

TEST_F(UiSupportReport, WritesTheReportWhereTheOperatorChose) {
  // A settings file and a comms.txt log are placed in the test folder. With that folder made
  // current, the report gathers both.
  WriteSettings("[ETHERNET INTERFACE]\r\nPASSCODE=54321\r\n");
  dir.Write("comms.txt", "Log File Begin\r\n12:00:00:0001 R< 3f 56 0d \r\n");
  const InFolder here(dir.Path());
  const std::string chosen = dir.File("for-support.tar.gz");
  QString caption;
  QString text;
  ModalScript script;
  // The file dialog is answered by selecting the chosen path and accepting.
  script.On<QFileDialog>([&](QFileDialog& dialog) {
    dialog.selectFile(QString::fromStdString(chosen));
    static_cast<QDialog&>(dialog).accept();  // as the Save button does
  });
  // The confirmation box is answered with OK, and its caption and text are captured.
  script.OkMessageBox(&caption, &text);
  Frame().OnCommand(ID_SAVE_REPORT);
  // The report completes through the event loop, so the test processes events until every scripted
  // dialog has been answered.
  ASSERT_TRUE(ProcessEventsUntil([&] { return script.Done(); }));
  EXPECT_TRUE(script.Unexpected().empty());

  // The confirmation names the archive's path and lists the files under for-support/logs and
  // for-support/settings.
  EXPECT_TRUE(text.contains(QString::fromStdString("written to " + chosen))) << text.toStdString();
  EXPECT_TRUE(text.contains("for-support/logs/comms.txt")) << text.toStdString();
  EXPECT_TRUE(text.contains("for-support/settings/update.ini")) << text.toStdString();
  const std::string archive = flash::testing::ReadFileBytes(chosen);
  ASSERT_GE(archive.size(), 2u);
  EXPECT_EQ(archive.substr(0, 2), "\x1f\x8b");  // gzip
}

TEST_F(UiSupportReport, CancelledWritesNothing) {
  const InFolder here(dir.Path());
  ModalScript script;
  // Rejecting the file dialog must end the command with no further dialog.
  script.On<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); });
  Frame().OnCommand(ID_SAVE_REPORT);
  ASSERT_TRUE(ProcessEventsUntil([&] { return script.Done(); }));
  EXPECT_TRUE(script.Unexpected().empty());
  // Every entry in the test folder is checked, so an archive written under any name ending in
  // .tar.gz would fail the test.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".tar.gz")) << entry.path();
  }
}

}  // namespace
}  // namespace flash::ui::testing
