/*
 * Builds named Qt controls at positions given in twips and copies a ListState into a combo box.
 * Each maker creates the control under its parent, which then owns it, sets the object name and
 * sizes it; the frame and the option button are left for the caller to position. showList goes one
 * way only, from the state to the box, and can be called again whenever the state changes.
 */
#include "dispense/set_forms.h"

#include "shell/forms.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace telvaro {

QGroupBox* makeFrame(QWidget* parent, const char* name, double width, double height)
{
    auto* frame = new QGroupBox(parent);
    frame->setObjectName(QString::fromUtf8(name));
    place(frame, 0, 0, width, height);
    return frame;
}

QLabel* makeLabel(QWidget* parent, const char* name, const char* caption, double left, double top)
{
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setObjectName(QString::fromUtf8(name));
    // Sized before the move, as only the position is given by the caller.
    label->adjustSize();
    moveTo(label, left, top);
    return label;
}

QComboBox* makeCombo(QWidget* parent, const char* name, bool editable, double left, double top, double width,
                     double height)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setEditable(editable);
    // Return in an editable box would otherwise add the typed text to the list, which would then
    // differ from its ListState.
    box->setInsertPolicy(QComboBox::NoInsert);
    place(box, left, top, width, height);
    return box;
}

QLineEdit* makeText(QWidget* parent, const char* name, double left, double top, double width, double height)
{
    auto* text = new QLineEdit(parent);
    text->setObjectName(QString::fromUtf8(name));
    place(text, left, top, width, height);
    return text;
}

QLineEdit* makeLockedText(QWidget* parent, const char* name, double left, double top, double width, double height)
{
    QLineEdit* text = makeText(parent, name, left, top, width, height);
    // Read-only rather than disabled, so the text can still be selected and copied.
    text->setReadOnly(true);
    return text;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, double left, double top,
                        double width, double height)
{
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(QString::fromUtf8(name));
    place(button, left, top, width, height);
    return button;
}

QRadioButton* makeOption(QWidget* parent, const char* name, const char* caption)
{
    auto* option = new QRadioButton(QString::fromUtf8(caption), parent);
    option->setObjectName(QString::fromUtf8(name));
    option->adjustSize();
    return option;
}

// The order matters: filling an empty box can select its first entry, so the index is set after
// the items, and setting the index overwrites the edit text, so the text comes after that. With
// index -1 and text "AB", the box is first emptied and then shows "AB".
void showList(QComboBox* box, const ListState& state)
{
    const QSignalBlocker blocker(box);
    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown.push_back(box->itemText(i));
    // An unchanged list is not rebuilt.
    if (shown != state.items) {
        box->clear();
        box->addItems(state.items);
    }
    box->setCurrentIndex(state.index);
    if (box->isEditable() && box->currentText() != state.text) box->setEditText(state.text);
    setControlEnabled(box, state.enabled);
}

}  // namespace telvaro
