#pragma once
// What a screen reader learns of the window beyond what Qt tells of its
// widgets by itself: a role Qt gives no widget of that kind (a result dialog
// is an alert, the outcome of a run a notification, the run's progress bar a
// progress bar whose value is its text, a list named apart from the item it
// shows).

#include <QAccessible>
#include <QString>

class QWidget;

namespace flash::ui {

// Gives the widget this role for assistive technology. Call it first in the
// widget's making, before anything could ask for its accessible interface
// (which is made once and kept).
void SetAccessibleRole(QWidget& widget, QAccessible::Role role);

// The words a screen reader gives as the widget's value (its own value, a
// number, stays beside them); tells it the value changed.
void SetAccessibleValueText(QWidget& widget, const QString& text);

}  // namespace flash::ui
