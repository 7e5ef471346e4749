/*
 * Builds the About box and shows it modally. Every label and button is placed with DialogRect in
 * template units, and the Close and link buttons grow when their text needs more room.
 * RunAboutCommand fills m_strBuildStamp and m_strVersion. DoModal then calls OnInitDialog, which
 * copies those strings into the labels, and only after that calls exec. The two link buttons pass
 * a mailto link or the updates page to the desktop shell.
 */
#include "ui/about_dlg.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrlQuery>
#include <algorithm>
#include <cstdio>

#include "flash_version.h"
#include "ui/dialog_look.h"
#include "update_icon.xpm"

namespace flash::ui {

std::string VersionLine() { return std::string("Version ") + kProjectVersion; }

std::string BuildStamp() {
  char stamp[64];
  // The text comes from __DATE__ and __TIME__ joined by a comma and a space, so it changes only
  // when this file is compiled again.
  std::snprintf(stamp, sizeof stamp, "%s, %s", __DATE__, __TIME__);
  return stamp;
}

QUrl SupportMailUrl() {
  QUrl url(QStringLiteral("mailto:") + QString::fromUtf8(kSupportAddress));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Flash Update Support"));
  url.setQuery(query);
  return url;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  ApplyDialogLook(*this);
  setWindowTitle(QStringLiteral("Flash Loader"));
  // CustomizeWindowHint with only WindowTitleHint asks for a title bar without the usual close and
  // size buttons, which leaves the Close button as the way out.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

  // Each label spans the dialog from x 0 across the given template width, with its text centred.
  const auto centred = [this](const QString& text, int y, int width, int height) {
    auto* label = new QLabel(text, this);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(DialogRect(*this, 0, y, width, height));
    return label;
  };
  centred(QStringLiteral("Varnex"), 7, 173, 8);
  centred(QStringLiteral("Morvik II ROM Loader"), 24, 173, 8);
  builtOn_ = centred(QStringLiteral("built on"), 49, 173, 8);
  close_ = new QPushButton(QStringLiteral("Close"), this);
  close_->setDefault(true);
  // Where the template puts it, grown leftwards when its text needs more room.
  QRect closeRect = DialogRect(*this, 139, 134, 32, 14);
  const QSize closeNeeds = close_->sizeHint();
  // The right edge is kept. For example, right 255 and a size hint of 60 give a left edge of 255 -
  // 60 + 1 = 196.
  if (closeNeeds.width() > closeRect.width()) closeRect.setLeft(closeRect.right() - closeNeeds.width() + 1);
  closeRect.setHeight(std::max(closeRect.height(), closeNeeds.height()));
  close_->setGeometry(closeRect);
  centred(QStringLiteral("Copyright Varnex. All rights reserved."), 68, 173, 8);
  centred(QStringLiteral("Varnex Radio Products"), 78, 172, 8);
  // The link buttons grow, centred, when their text needs more room than the template gives.
  const int boxWidth = DialogRect(*this, 0, 0, 173, 153).width();
  // A button that is too narrow is widened to its size hint, capped at the box width less 4
  // pixels, and centred. For example, a box 260 wide and a hint of 300 give a width of 256 at left
  // (260 - 256) / 2 = 2.
  const auto linkButton = [this, boxWidth](const QString& text, int x, int y, int width, int height) {
    auto* button = new QPushButton(text, this);
    QRect rect = DialogRect(*this, x, y, width, height);
    if (button->sizeHint().width() > rect.width()) {
      rect.setWidth(std::min(button->sizeHint().width(), boxWidth - 4));
      rect.moveLeft((boxWidth - rect.width()) / 2);
    }
    rect.setHeight(std::max(rect.height(), button->sizeHint().height()));
    button->setGeometry(rect);
    return button;
  };
  auto* mail = linkButton(QStringLiteral("email: ") + QString::fromUtf8(kSupportAddress), 24, 92, 124, 13);
  auto* updates = linkButton(QStringLiteral("Updates: ") + QString::fromUtf8(kUpdatesPage), 24, 114, 125, 12);
  const QPixmap icon(update_icon_xpm);
  // The icon is drawn twice, on the right and on the left. The left copy sits one unit lower.
  for (const int x : {147, 5}) {
    auto* picture = new QLabel(this);
    picture->setPixmap(icon);
    picture->setScaledContents(true);
    picture->setGeometry(DialogRect(*this, x, x == 5 ? 6 : 5, 20, 20));
  }
  // This text is replaced by m_strVersion in OnInitDialog.
  version_ = centred(QStringLiteral("Version 4.00"), 36, 173, 11);
  // The height becomes at least 6 pixels below a Close button that grew taller. The 0 width never
  // wins, so the width is the template's.
  setFixedSize(DialogRect(*this, 0, 0, 173, 153).size().expandedTo(QSize(0, close_->geometry().bottom() + 6)));

  connect(close_, &QPushButton::clicked, this, &QDialog::accept);
  // The shell's answer is not examined: no mail program or browser is no error here.
  connect(mail, &QPushButton::clicked, this, [] { QDesktopServices::openUrl(SupportMailUrl()); });
  connect(updates, &QPushButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kUpdatesPage))); });
}

int CAboutDlg::DoModal() {
  // Must run before exec, or the dialog would be shown with the placeholder texts.
  OnInitDialog();
  return exec();
}

void CAboutDlg::OnInitDialog() {
  version_->setText(QString::fromStdString(m_strVersion));
  // An empty stamp leaves both m_strBuiltOn and the "built on" text as they were.
  if (!m_strBuildStamp.empty()) {
    m_strBuiltOn = m_strBuildStamp;
    builtOn_->setText(QString::fromStdString(m_strBuiltOn));
  }
}

void RunAboutCommand(QWidget* parent) {
  // The dialog lives on the stack only until exec returns.
  CAboutDlg dialog(parent);
  dialog.m_strBuildStamp = BuildStamp();
  dialog.m_strVersion = VersionLine();
  dialog.DoModal();
}

}  // namespace flash::ui
