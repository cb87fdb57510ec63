/*
 * Builds the panel's widgets, lays them out in twips and links them to the editor in m_logic. User
 * signals go to m_logic, which calls changed, and showState then writes the whole state back into
 * the widgets. While that happens m_showing is set, so that signals caused by the redraw are not
 * taken for user input.
 */
#include "dispense/tip_paste_form.h"

#include "dispense/set_forms.h"

#include "shell/forms.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace telvaro {

namespace {

// Sizes and gaps in twips, not pixels; comparisons with the widget's own height need
// twipsToPixelsY.
constexpr double kHeight = 1575;
constexpr double kStep = 120;
constexpr double kButtonWidth = 1215, kButtonHeight = 375;
constexpr double kNameWidth = 2655, kNameHeight = 315;

}  // namespace

ctlTipPaste::ctlTipPaste(QWidget* parent) : QWidget(parent)
{
    markUserControl(this);
    m_frTipPaste = makeFrame(this, "frTipPaste", 5475, kHeight);
    m_optTip = makeOption(m_frTipPaste, "optTip", "Tip");
    m_optPaste = makeOption(m_frTipPaste, "optPaste", "Paste");
    // Done before the signals are connected, so it does not start a chooseKind and a server call
    // during construction.
    m_optTip->setChecked(true);
    m_lblName = makeLabel(m_frTipPaste, "lblName", "Name:", 0, 0);
    m_cmbName = makeCombo(m_frTipPaste, "cmbName", true, 0, 0, kNameWidth, kNameHeight);
    m_cmdNew = makeButton(m_frTipPaste, "cmdNew", "New", 0, 0, kButtonWidth, kButtonHeight);
    m_cmdUpdate = makeButton(m_frTipPaste, "cmdUpdate", "Update", 0, 0, kButtonWidth, kButtonHeight);
    m_cmdDelete = makeButton(m_frTipPaste, "cmdDelete", "Delete", 0, 0, kButtonWidth, kButtonHeight);

    // One behaviour for both option buttons, on the one turned on.
    for (QRadioButton* option : {m_optTip, m_optPaste})
        connect(option, &QRadioButton::toggled, this, [this, option](bool on) {
            // Switching the choice makes both buttons emit toggled, one off and one on; only the
            // one turned on may act, or the list would be loaded twice.
            if (!on || m_showing) return;
            guardSlot(this, "optTip_Click", [&] { m_logic.chooseKind(option == m_optTip); });
        });
    // Qt emits activated only for a choice made by the user, so this slot needs no m_showing test.
    connect(m_cmbName, &QComboBox::activated, this,
            [this](int index) { guardSlot(this, "cmbName_Click", [&] { m_logic.clickEntry(index); }); });
    // Unlike activated, this signal also comes when the program changes the text, and an
    // intermediate text would make typeText drop the chosen index.
    connect(m_cmbName, &QComboBox::editTextChanged, this, [this](const QString& text) {
        if (!m_showing) m_logic.typeText(text);
    });
    connect(m_cmdNew, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdNew_Click", [&] { m_logic.New(); }); });
    connect(m_cmdUpdate, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdUpdate_Click", [&] { m_logic.Update(); }); });
    connect(m_cmdDelete, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdDelete_Click", [&] { m_logic.Delete(); }); });
    m_logic.changed = [this] { showState(); };
    m_logic.waitCursor = [](bool on) {
        // Qt keeps override cursors on a stack, so each call with true needs exactly one with
        // false.
        if (on) QApplication::setOverrideCursor(Qt::WaitCursor);
        else QApplication::restoreOverrideCursor();
    };
    // Nothing has called changed yet, so the starting state is shown by hand.
    showState();
    ArrangeControls();
}

void ctlTipPaste::showState()
{
    m_showing = true;
    (m_logic.tipOn() ? m_optTip : m_optPaste)->setChecked(true);
    showList(m_cmbName, m_logic.names());
    setControlEnabled(m_cmdNew, m_logic.newEnabled());
    setControlEnabled(m_cmdUpdate, m_logic.updateEnabled());
    setControlEnabled(m_cmdDelete, m_logic.deleteEnabled());
    m_showing = false;
}

void ctlTipPaste::ArrangeControls()
{
    // Each group is guarded separately, so a failure in one does not keep the later ones from
    // being placed.
    const auto step = [](auto&& body) { ignoringFailure(body); };
    step([&] {
        place(m_frTipPaste, 0, 0, widthOf(this), kHeight);
        // Resizing brings a new resizeEvent and so another call of this method; the comparison
        // ends that loop once the height is right.
        if (height() != twipsToPixelsY(kHeight)) resize(width(), twipsToPixelsY(kHeight));
    });
    step([&] {
        moveTo(m_optTip, 120, 240);
        moveTo(m_optPaste, leftOf(m_optTip) + widthOf(m_optTip) + kStep, 240);
    });
    step([&] {
        moveTo(m_lblName, 120, topOf(m_optPaste) + heightOf(m_optPaste) + kStep);
        moveTo(m_cmbName, leftOf(m_lblName) + widthOf(m_lblName) + kStep, topOf(m_lblName));
    });
    step([&] {
        const double top = topOf(m_cmbName) + heightOf(m_cmbName) + kStep;
        // Placed from right to left, each button measured from the one before. In a frame 5475
        // wide, Delete starts at about 5475 - 360 - 1215 = 3900, Update at 2565 and New at 1230.
        moveTo(m_cmdDelete, widthOf(m_frTipPaste) - 360 - widthOf(m_cmdDelete), top);
        moveTo(m_cmdUpdate, leftOf(m_cmdDelete) - kStep - widthOf(m_cmdUpdate), top);
        moveTo(m_cmdNew, leftOf(m_cmdUpdate) - kStep - widthOf(m_cmdNew), top);
    });
}

void ctlTipPaste::resizeEvent(QResizeEvent*)
{
    ArrangeControls();
}

void ctlTipPaste::Enabled(bool enabled)
{
    EnableAllControls(this, enabled);
}

QList<QWidget*> ctlTipPaste::Controls() const
{
    return {m_frTipPaste, m_optTip, m_optPaste, m_lblName, m_cmbName, m_cmdNew, m_cmdUpdate, m_cmdDelete};
}

}  // namespace telvaro
