#include "ui/accessibility.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QVariant>
#include <QWidget>

namespace flash::ui {
namespace {

constexpr const char* kRoleProperty = "flashAccessibleRole";
constexpr const char* kValueTextProperty = "flashAccessibleValueText";

// A widget with the role given to it. A label's name is its text; a progress
// bar keeps its number as its value and gives its words as the value's text;
// a list's value is the item it shows (its name stays its own: Qt would name
// a list on this platform by that item).
class RoleAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  RoleAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) {
      const QVariant words = widget()->property(kValueTextProperty);
      if (words.isValid()) return words.toString();
      if (const auto* list = qobject_cast<const QComboBox*>(widget())) return list->currentText();
    }
    QString text = QAccessibleWidget::text(kind);
    if (kind == QAccessible::Name && text.isEmpty()) {
      if (const auto* label = qobject_cast<const QLabel*>(widget())) text = label->text();
    }
    return text;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface && Bar() != nullptr) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // The bar's number (only a progress bar asks for these).
  QVariant currentValue() const override { return Bar()->value(); }
  void setCurrentValue(const QVariant& /*value*/) override {}  // read only
  QVariant maximumValue() const override { return Bar()->maximum(); }
  QVariant minimumValue() const override { return Bar()->minimum(); }
  QVariant minimumStepSize() const override { return 1; }

 private:
  QProgressBar* Bar() const { return qobject_cast<QProgressBar*>(widget()); }
};

QAccessibleInterface* RoleFactory(const QString& /*className*/, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr) return nullptr;
  const QVariant role = widget->property(kRoleProperty);
  if (!role.isValid()) return nullptr;
  return new RoleAccessible(widget, static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void SetAccessibleRole(QWidget& widget, QAccessible::Role role) {
  static const bool installed = [] {
    QAccessible::installFactory(&RoleFactory);
    return true;
  }();
  (void)installed;
  widget.setProperty(kRoleProperty, static_cast<int>(role));
}

void SetAccessibleValueText(QWidget& widget, const QString& text) {
  if (widget.property(kValueTextProperty).toString() == text) return;
  widget.setProperty(kValueTextProperty, text);
  QAccessibleValueChangeEvent event(&widget, text);
  QAccessible::updateAccessibility(&event);
}

}  // namespace flash::ui
