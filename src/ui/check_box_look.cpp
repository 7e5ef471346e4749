/*
 * A proxy style answers each radio-button drawing, sub-rectangle, metric and size question with
 * the check box's counterpart from the base style. A QRadioButton therefore keeps its
 * one-of-a-group behaviour but is painted and sized as a check box. UseCheckBoxLook gives every
 * button it is called on the same instance. That instance is owned by the application.
 */
#include "ui/check_box_look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QProxyStyle>

namespace flash::ui {
namespace {

// Every part of a radio button answered with the check box's part.
class CheckBoxLookStyle final : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // The option's state flags pass through unchanged, so a checked radio button is drawn as a
    // ticked box.
    if (element == PE_IndicatorRadioButton) element = PE_IndicatorCheckBox;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    // Both the whole control and its label part are redirected. Otherwise the label would still be
    // laid out as a radio button's.
    if (element == CE_RadioButton) element = CE_CheckBox;
    if (element == CE_RadioButtonLabel) element = CE_CheckBoxLabel;
    QProxyStyle::drawControl(element, option, painter, widget);
  }

  QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
    // Sub-elements of other kinds go to the base style as they are.
    switch (element) {
      case SE_RadioButtonIndicator: element = SE_CheckBoxIndicator; break;
      case SE_RadioButtonContents: element = SE_CheckBoxContents; break;
      case SE_RadioButtonFocusRect: element = SE_CheckBoxFocusRect; break;
      case SE_RadioButtonClickRect: element = SE_CheckBoxClickRect; break;
      case SE_RadioButtonLayoutItem: element = SE_CheckBoxLayoutItem; break;
      default: break;
    }
    return QProxyStyle::subElementRect(element, option, widget);
  }

  // The indicator's size and its gap to the text come from the check box metrics, so the drawn box
  // and the space kept for it agree.
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    switch (metric) {
      case PM_ExclusiveIndicatorWidth: metric = PM_IndicatorWidth; break;
      case PM_ExclusiveIndicatorHeight: metric = PM_IndicatorHeight; break;
      case PM_RadioButtonLabelSpacing: metric = PM_CheckBoxLabelSpacing; break;
      default: break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    // The button's size hint then matches a check box with the same text.
    return QProxyStyle::sizeFromContents(type == CT_RadioButton ? CT_CheckBox : type, option, size, widget);
  }
};

}  // namespace

void UseCheckBoxLook(QAbstractButton& button) {
  // One for the program, gone with the application (a widget does not own its style).
  static QPointer<CheckBoxLookStyle> style;
  // The QPointer turns null if the application deletes the style. A later call then makes a new
  // one.
  if (!style) {
    style = new CheckBoxLookStyle;
    style->setParent(qApp);
  }
  button.setStyle(style);
}

}  // namespace flash::ui
