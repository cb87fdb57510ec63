/*
 * Builds the widgets of the copy panel and ties them to a CopySetPanel, which holds the state.
 * User actions call into m_logic, its changed callback runs showState, and showState writes the
 * whole state back to the widgets. The tip and die lists share one place on the frame, as do the
 * paste and set lists, so just one pair is visible at a time.
 */
#include "dispense/copy_set_form.h"

#include "dispense/set_forms.h"

#include "shell/forms.h"
#include "shell/slot_guard.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace telvaro {

ctlCopySet::ctlCopySet(QWidget* parent) : QWidget(parent)
{
    markUserControl(this);
    m_frSet = makeFrame(this, "frSet", 5475, 1215);
    m_lblSetName = makeLabel(m_frSet, "lblSetName", "New Set Name", 180, 300);
    // At least 1155 wide, and wider when the caption needs it.
    place(m_lblSetName, 180, 300, std::max(1155.0, widthOf(m_lblSetName)), 255);
    m_txtNewSet = makeText(m_frSet, "txtNewSet", 180, 600, 1395, 345);
    m_lblTip = makeLabel(m_frSet, "lblTip", "Tip", 1800, 360);
    m_cmbTip = makeCombo(m_frSet, "cmbTip", false, 2340, 300, 1215, 315);
    m_lblPaste = makeLabel(m_frSet, "lblPaste", "Paste", 1740, 780);
    m_cmbPaste = makeCombo(m_frSet, "cmbPaste", false, 2340, 780, 1215, 315);
    m_lblDie = makeLabel(m_frSet, "lblDie", "Die", 1800, 360);
    m_cmbDie = makeCombo(m_frSet, "cmbDie", false, 2340, 300, 1215, 315);
    m_lblSet = makeLabel(m_frSet, "lblSet", "Set", 1800, 780);
    m_cmbSet = makeCombo(m_frSet, "cmbSet", false, 2340, 780, 1215, 315);
    m_cmdCopyShape = makeButton(m_frSet, "cmdCopyShape", "OK", 4260, 240, 1095, 375);
    m_cmdCancelCopy = makeButton(m_frSet, "cmdCancelCopy", "Cancel", 4260, 720, 1095, 375);

    // Uses activated, which Qt emits for a user's choice and not for a change made by code, so
    // refilling a list in showState does not come back as a new choice.
    const auto chosen = [this](QComboBox* box, const char* call, void (CopySetPanel::*choose)(int)) {
        connect(box, &QComboBox::activated, this,
                [this, call, choose](int index) { guardSlot(this, call, [&] { (m_logic.*choose)(index); }); });
    };
    chosen(m_cmbTip, "cmbTip_Click", &CopySetPanel::chooseTip);
    chosen(m_cmbPaste, "cmbPaste_Click", &CopySetPanel::choosePaste);
    chosen(m_cmbDie, "cmbDie_Click", &CopySetPanel::chooseDie);
    chosen(m_cmbSet, "cmbSet_Click", &CopySetPanel::chooseSet);
    connect(m_txtNewSet, &QLineEdit::textEdited, this, [this](const QString& text) { m_logic.typeName(text); });
    connect(m_cmdCopyShape, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdCopyShape_Click", [&] { m_logic.cmdOK(); }); });
    connect(m_cmdCancelCopy, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdCancelCopy_Click", [&] { m_logic.cmdCancel(); }); });
    m_logic.changed = [this] { showState(); };
    // Shows the starting state. It has to follow the creation of the controls, since showState
    // uses their pointers.
    showState();
    FitToFrame();
}

void ctlCopySet::showState()
{
    const bool copy = m_logic.copyListsShown();
    for (QWidget* w : {static_cast<QWidget*>(m_lblTip), static_cast<QWidget*>(m_cmbTip),
                       static_cast<QWidget*>(m_lblPaste), static_cast<QWidget*>(m_cmbPaste)})
        w->setVisible(!copy);
    for (QWidget* w : {static_cast<QWidget*>(m_lblDie), static_cast<QWidget*>(m_cmbDie),
                       static_cast<QWidget*>(m_lblSet), static_cast<QWidget*>(m_cmbSet)})
        w->setVisible(copy);
    showList(m_cmbTip, m_logic.tips());
    showList(m_cmbPaste, m_logic.pastes());
    showList(m_cmbDie, m_logic.dice());
    showList(m_cmbSet, m_logic.sets());
    {
        // Keeps the field from signalling while its text is set from the state.
        const QSignalBlocker blocker(m_txtNewSet);
        // Skipped when equal, because setText would move the cursor to the end while the user is
        // working in the field.
        if (m_txtNewSet->text() != m_logic.newSetName()) m_txtNewSet->setText(m_logic.newSetName());
        m_txtNewSet->setReadOnly(m_logic.nameLocked());
    }
    setControlEnabled(m_cmdCopyShape, m_logic.okEnabled());
}

void ctlCopySet::FitToFrame()
{
    m_frSet->move(0, 0);
    // The comparison ends the recursion: resize leads to resizeEvent, which calls this again, and
    // by then the sizes agree.
    if (size() != m_frSet->size()) resize(m_frSet->size());
}

void ctlCopySet::resizeEvent(QResizeEvent*)
{
    FitToFrame();
}

}  // namespace telvaro
