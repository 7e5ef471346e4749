// The bar that says error checking is off, where it can be turned on, and
// Verify's explanation while it is greyed for want of error checking.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "ui/client_area.h"
#include "ui/command_ids.h"
#include "ui/error_checking_bar.h"
#include "ui/setup_dlg.h"
#include "ui_test_support.h"

namespace flash::ui::testing {
namespace {

constexpr const char* kVerifyWhy = "Verify needs error checking on: turn it on in Settings > Setup...";

using UiErrorChecking = UiFrameFixture;

bool BarShown(CMainFrame& window) { return !window.ErrorBar()->isHidden(); }

TEST_F(UiErrorChecking, BarFollowsThePolicyWhereverItChanges) {
  // No update.ini: error checking is off, and the bar says so over the splash picture.
  Frame().show();
  EXPECT_EQ(Frame().Engine().Run().IgnoreErrors, 1);
  EXPECT_TRUE(Frame().ShowBitmap());
  EXPECT_TRUE(Frame().ErrorBar()->isVisible());
  EXPECT_EQ(Frame().ErrorBar()->Text()->text(), "Error checking is off, so whether an update worked cannot be judged.");
  // Above the client area, which the log pane fills.
  const QLayout* column = Frame().centralWidget()->layout();
  ASSERT_NE(column, nullptr);
  EXPECT_LT(column->indexOf(Frame().ErrorBar()), column->indexOf(Frame().Client()));

  struct Step {
    const char* what;
    std::function<void(CMainFrame&)> act;
    int ignoreErrors;
  };
  const auto setup = [](bool stopOnErrors) {
    return [stopOnErrors](CMainFrame& window) {
      ModalScript script;
      script.On<CSetupDlg>([stopOnErrors](CSetupDlg& dialog) {
        dialog.StopOnErrorsBox()->setChecked(stopOnErrors);
        dialog.OkButton()->click();
      });
      window.OnCommand(ID_SETUP);
      EXPECT_TRUE(script.Done());
    };
  };
  const Step steps[] = {
      {"the bar's button", [](CMainFrame& window) { window.ErrorBar()->TurnOnButton()->click(); }, 0},
      {"command 32778", [](CMainFrame& window) { window.OnCommand(ID_TOGGLE_IGNORE_ERRORS); }, 1},
      {"command 32778 again", [](CMainFrame& window) { window.OnCommand(ID_TOGGLE_IGNORE_ERRORS); }, 0},
      {"Setup, Stop On Errors cleared", setup(false), 1},
      {"Setup, Stop On Errors checked", setup(true), 0},
      {"a command-line argument", [](CMainFrame& window) { window.ApplyCommandLine({"x"}); }, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act(Frame());
    EXPECT_EQ(Frame().Engine().Run().IgnoreErrors, step.ignoreErrors);
    EXPECT_EQ(BarShown(Frame()), step.ignoreErrors == 1);
    EXPECT_EQ(ItemEnabled(ID_VERIFY_PROGRAM), step.ignoreErrors == 0);
    // Greyed, Verify says why, in the status bar and over the item.
    QAction* verify = Frame().CommandAction(ID_VERIFY_PROGRAM);
    EXPECT_EQ(verify->statusTip(), step.ignoreErrors == 0 ? QString() : QString(kVerifyWhy));
    EXPECT_EQ(verify->toolTip() == kVerifyWhy, step.ignoreErrors != 0);
  }
}

TEST_F(UiErrorChecking, OnlyAPolicyThatIgnoresRepliesShowsTheBar) {
  // Any other value checks replies, though Verify still wants 0.
  WriteSettings("[SERIAL INTERFACE]\nSTOP ON ERRORS=5\n");
  EXPECT_FALSE(BarShown(Frame()));
  EXPECT_EQ(Frame().CommandAction(ID_VERIFY_PROGRAM)->statusTip(), kVerifyWhy);
  DestroyFrame();
  WriteSettings("[SERIAL INTERFACE]\nSTOP ON ERRORS=0\n");
  EXPECT_FALSE(BarShown(Frame()));
  EXPECT_EQ(Frame().CommandAction(ID_VERIFY_PROGRAM)->statusTip(), "");
}

TEST_F(UiErrorChecking, ButtonWaitsForTheRunToEnd) {
  Frame().RunEvents().OnRunStarted(RunStarted{RunMode::Program, "/x/730.ruf", 10, 730});
  EXPECT_TRUE(BarShown(Frame()));
  EXPECT_FALSE(Frame().ErrorBar()->TurnOnButton()->isEnabled());
  // The policy of a run does not change half-way, whoever asks.
  Frame().ErrorBar()->TurnOnButton()->click();
  EXPECT_EQ(Frame().Engine().Run().IgnoreErrors, 1);
  Frame().RunEvents().OnRunEnded(Ended(RunOutcome::NotJudged));
  EXPECT_TRUE(Frame().ErrorBar()->TurnOnButton()->isEnabled());
  Frame().ErrorBar()->TurnOnButton()->click();
  EXPECT_EQ(Frame().Engine().Run().IgnoreErrors, 0);
  EXPECT_FALSE(BarShown(Frame()));
}

}  // namespace
}  // namespace flash::ui::testing
