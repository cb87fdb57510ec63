#pragma once
// The constituent controls of the dispense set, copy and tips-and-pastes panels, made at
// their places in twips, and a list box showing a ListState.

#include "dispense/set_lists.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

namespace telvaro {

QGroupBox* makeFrame(QWidget* parent, const char* name, double width, double height);
// A label sized to its text.
QLabel* makeLabel(QWidget* parent, const char* name, const char* caption, double left, double top);
// A drop-down list, or with editable a combo box with a text part; never sorted.
QComboBox* makeCombo(QWidget* parent, const char* name, bool editable, double left, double top, double width,
                     double height);
QLineEdit* makeText(QWidget* parent, const char* name, double left, double top, double width, double height);
QLineEdit* makeLockedText(QWidget* parent, const char* name, double left, double top, double width, double height);
QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, double left, double top,
                        double width, double height);
QRadioButton* makeOption(QWidget* parent, const char* name, const char* caption);

// Shows the entries, the selection, the text and the enabled state; emits no signal.
void showList(QComboBox* box, const ListState& state);

}  // namespace telvaro
