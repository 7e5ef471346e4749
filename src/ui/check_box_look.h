#pragma once
// Radio buttons that look like check boxes: a pair the keyboard and a screen
// reader take as a choice of one (arrow keys move the choice; "radio button,
// 1 of 2"), drawn as the check boxes the dialog has always shown.

class QAbstractButton;

namespace flash::ui {

// Draws the button (a QRadioButton) with the check box's look of the current style.
void UseCheckBoxLook(QAbstractButton& button);

}  // namespace flash::ui
