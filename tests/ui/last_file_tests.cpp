// The file chosen last: kept in update.ini beside the settings, read back by
// the next window, whose open-file dialog opens beside it.

#include <QDir>
#include <QFileDialog>
#include <filesystem>

#include "ruf_samples.h"
#include "ui/frame_services.h"
#include "ui/last_file.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

// The file chosen last, in update.ini, read back by the next window.
class UiLastFile : public UiFrameFixture {
 protected:
  std::string MakeFile(const std::string& name) {
    std::filesystem::create_directories(dir.Path() / "firmware");
    return dir.Write("firmware/" + name, flash::testing::kIntelHexFile);
  }
  const OpenFileRequest request{"Select Firmware Update File",
                                {{"Firmware Files(*.ruf)", "*.ruf"}, {"All Files(*.*)", "*.*"}},
                                "ruf",
                                "*.ruf"};
};

TEST_F(UiLastFile, NextWindowOpensTheDialogBesideTheFileChosenLast) {
  const std::string settings =
      "; kept by hand\r\n[SERIAL INTERFACE]\r\nCOMPORT=COM7\r\nSTOP ON ERRORS=0\r\n\r\n[OTHER TOOL]\r\nKEY = x \r\n";
  WriteSettings(settings);
  const std::string chosen = MakeFile("730_v2.ruf");
  fileToChoose = chosen;
  EXPECT_EQ(Frame().Services().ChooseOpenFile(request), chosen);
  // Stored as it is chosen, every other line of the file as it was.
  EXPECT_EQ(flash::testing::ReadFileBytes(dir.File("update.ini")),
            settings + "[WINDOW]\r\nLAST FILE=\"" + chosen + "\"\r\n");
  // A cancelled dialog forgets nothing.
  fileToChoose.reset();
  EXPECT_EQ(Frame().Services().ChooseOpenFile(request), std::nullopt);
  DestroyFrame();

  Frame().SetFileChooser({});  // the dialog itself
  EXPECT_EQ(Frame().Services().LastFile(), chosen);
  QString folder;
  QStringList selected;
  ModalScript script;
  script.On<QFileDialog>([&](QFileDialog& dialog) {
    folder = dialog.directory().absolutePath();
    selected = dialog.selectedFiles();
    dialog.reject();
  });
  EXPECT_EQ(Frame().Services().ChooseOpenFile(request), std::nullopt);
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(folder.toStdString(), (dir.Path() / "firmware").string());
  EXPECT_EQ(selected, QStringList{QString::fromStdString(chosen)});
  // The settings the window saved at exit kept the section.
  EXPECT_EQ(LoadLastFile(dir.File("update.ini")), chosen);
}

TEST_F(UiLastFile, DialogStartsWhereTheLastFileStillIs) {
  const std::string kept = MakeFile("730_kept.ruf");
  const QString folder = QString::fromStdString((dir.Path() / "firmware").string());
  struct Case {
    std::string lastFile;
    QString directory;
    QString selection;
  };
  const Case cases[] = {
      {"", "", ""},
      {kept, folder, QString::fromStdString(kept)},
      {(dir.Path() / "firmware" / "730_gone.ruf").string(), folder, ""},  // removed since: its folder
      {(dir.Path() / "gone" / "730.ruf").string(), "", ""},              // folder removed: the dialog's own choice
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastFile);
    const FileDialogStart start = FileDialogStartFor(c.lastFile);
    EXPECT_EQ(start.directory, c.directory);
    EXPECT_EQ(start.selection, c.selection);
  }
}

TEST_F(UiLastFile, PathsComeBackAsTheyWereStored) {
  for (const std::string path : {"/tmp/fw/730 v2.ruf", " /lead/730.ruf", "/trail/730.ruf ", "/q/\"730\".ruf"}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(StoreLastFile(dir.File("update.ini"), path));
    EXPECT_EQ(LoadLastFile(dir.File("update.ini")), path);
  }
  // A path update.ini cannot hold is not stored; the one before stays.
  EXPECT_FALSE(StoreLastFile(dir.File("update.ini"), "/a\nSTOP ON ERRORS=0"));
  EXPECT_EQ(LoadLastFile(dir.File("update.ini")), "/q/\"730\".ruf");
}

}  // namespace
}  // namespace flash::ui::testing
