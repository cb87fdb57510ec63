/*
 * Shows a DispenseSetChooser as a Qt control and passes the user's clicks and typing to it. The
 * constructor builds the child widgets, connects their signals to the chooser and sets its changed
 * callback; from then on a notify of the chooser runs showState, which copies the chooser's state
 * to the widgets. m_showing tells text written by showState from text typed by the user.
 */
#include "dispense/dispense_set_form.h"

#include "dispense/set_forms.h"

#include "shell/forms.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace telvaro {

ctlDispenseSet::ctlDispenseSet(QWidget* parent) : QWidget(parent)
{
    markUserControl(this);
    m_frSet = makeFrame(this, "frSet", 5595, 1215);
    m_lblSet = makeLabel(m_frSet, "lblSet", "Dispense Set:", 180, 240);
    m_cmbSet = makeCombo(m_frSet, "cmbSet", true, 1440, 240, 1815, 315);
    m_lblTip = makeLabel(m_frSet, "lblTip", "Tip:", 3420, 240);
    m_txtTip = makeLockedText(m_frSet, "txtTip", 4020, 240, 1455, 315);
    m_lblPaste = makeLabel(m_frSet, "lblPaste", "Paste:", 3360, 720);
    m_txtPaste = makeLockedText(m_frSet, "txtPaste", 4020, 720, 1455, 315);
    m_cmdDelete = makeButton(m_frSet, "cmdDelete", "Delete", 180, 720, 675, 375);
    m_cmdNew = makeButton(m_frSet, "cmdNew", "New", 960, 720, 555, 375);
    m_cmdCopy = makeButton(m_frSet, "cmdCopy", "Copy", 1620, 720, 735, 375);
    m_cmdUpdate = makeButton(m_frSet, "cmdUpdate", "Update", 2460, 720, 735, 375);

    // activated is sent for a choice by the user, so filling the box in code chooses no set.
    connect(m_cmbSet, &QComboBox::activated, this, [this](int index) {
        guardSlot(this, "cmbSet_Click", [&] { m_logic.clickEntry(index); });
    });
    // editTextChanged also fires when code changes the text; without the m_showing test a refresh
    // would come back as typing and could drop the chosen index.
    connect(m_cmbSet, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (m_showing) return;
        guardSlot(this, "cmbSet_Change", [&] { m_logic.typeText(text); });
    });
    connect(m_cmdDelete, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdDelete_Click", [&] { m_logic.Delete(); }); });
    connect(m_cmdNew, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdNew_Click", [&] { m_logic.cmdNew(); }); });
    // cmdCopy has no error trap of its own, so an exception from OnCopySet comes out to this
    // guard.
    connect(m_cmdCopy, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdCopy_Click", [&] { m_logic.cmdCopy(); }); });
    connect(m_cmdUpdate, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdUpdate_Click", [&] { m_logic.cmdUpdate(); }); });
    // Set once the widgets exist, as showState writes to them.
    m_logic.changed = [this] { showState(); };
    Resize();
}

void ctlDispenseSet::showState()
{
    m_showing = true;
    showList(m_cmbSet, m_logic.sets());
    m_txtTip->setText(m_logic.tipText());
    m_txtPaste->setText(m_logic.pasteText());
    setControlEnabled(m_cmdNew, m_logic.newEnabled());
    setControlEnabled(m_cmdCopy, m_logic.copyEnabled());
    setControlEnabled(m_cmdDelete, m_logic.deleteEnabled());
    setControlEnabled(m_cmdUpdate, m_logic.updateEnabled());
    m_showing = false;
}

void ctlDispenseSet::Resize()
{
    m_frSet->move(0, 0);
    // resize leads to resizeEvent, which calls Resize again; the size test ends that loop.
    if (size() != m_frSet->size()) resize(m_frSet->size());
}

void ctlDispenseSet::resizeEvent(QResizeEvent*)
{
    Resize();
}

void ctlDispenseSet::Enabled(bool enabled)
{
    EnableAllControls(this, enabled);
}

QList<QWidget*> ctlDispenseSet::Controls() const
{
    return {m_frSet, m_lblSet, m_cmbSet, m_lblTip, m_txtTip, m_lblPaste, m_txtPaste,
            m_cmdDelete, m_cmdNew, m_cmdCopy, m_cmdUpdate};
}

}  // namespace telvaro
