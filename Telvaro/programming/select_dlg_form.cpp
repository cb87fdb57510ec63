/*
 * Builds the select dialog's widgets, forwards the user's actions to the SelectDlg logic and shows
 * the state that logic holds. An action runs under guardSlot into m_dlg, which changes its state
 * and emits stateChanged; sync then copies the state back into the widgets. The m_syncing flag and
 * the signal blockers keep those writes from returning as user actions. Positions are given in
 * twips, and ArrangeControls computes them from a fixed form size.
 */
#include "programming/select_dlg_form.h"

#include "shell/forms.h"
#include "shell/save_undo.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include <algorithm>

namespace telvaro {

namespace {

// The parent owns the button and deletes it; the object name lets findChild reach it.
QPushButton* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    return b;
}

QLabel* label(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QString::fromUtf8(name));
    return l;
}

// Size of the Save/Undo pair in twips. The height also serves as the height of the whole form.
constexpr double kSaveUndoWidth = 1695;
constexpr double kSaveUndoHeight = 1350;

}  // namespace

// The widgets are created before ArrangeControls and sync run, because both reach through the
// member pointers without testing them.
SelectDlgForm::SelectDlgForm(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ctlSelectDlg"));
    markUserControl(this);

    m_frmSelection = new QGroupBox(this);
    m_frmSelection->setObjectName(QStringLiteral("frmSelection"));
    m_lblSelect = label(m_frmSelection, "lblSelect", "Select:");
    m_cmdNew = button(m_frmSelection, "cmdNew", "New");
    m_cmdRemove = button(m_frmSelection, "cmdRemove", "Remove");

    m_frmCreate = new QGroupBox(this);
    m_frmCreate->setObjectName(QStringLiteral("frmCreate"));
    m_frmCreate->setAutoFillBackground(true);  // covers the Save/Undo pair while it is shown
    m_lblNewObjName = label(m_frmCreate, "lblNewObjName", "Label1");
    m_lblNewObjName->setWordWrap(true);
    m_txtNew = new QLineEdit(m_frmCreate);
    m_txtNew->setObjectName(QStringLiteral("txtNew"));
    m_lblCopyFrom = label(m_frmCreate, "lblCopyFrom", "Copy from:");
    m_cmdOkNew = button(m_frmCreate, "cmdOkNew", "OK");
    m_cmdCancNew = button(m_frmCreate, "cmdCancNew", "Cancel");

    m_saveUndo = new SaveUndoControl(this);
    m_saveUndo->setObjectName(QStringLiteral("ctlSaveUndo"));

    // The combo stands outside both frames and moves between their rows. Names cannot be
    // typed into it: its text changes only by a choice in the list or from code.
    m_cmbSelect = new QComboBox(this);
    m_cmbSelect->setObjectName(QStringLiteral("cmbSelect"));
    m_cmbSelect->setEditable(true);
    m_cmbSelect->lineEdit()->setReadOnly(true);
    m_cmbSelect->setInsertPolicy(QComboBox::NoInsert);

    // Place the controls as designed, then lay them out.
    place(m_lblSelect, 120, 240, 975, 255);
    place(m_cmdNew, 120, 720, 1215, 375);
    place(m_cmdRemove, 1440, 720, 1215, 375);
    // The caption wraps beside the name box rather than running under it.
    place(m_lblNewObjName, 120, 180, 1335 - 60, 480);
    place(m_txtNew, 1680, 240, 2175, 375);
    place(m_lblCopyFrom, 120, 720, 1455, 255);
    place(m_cmdOkNew, 4560, 240, 1215, 375);
    place(m_cmdCancNew, 4560, 720, 1215, 375);
    // While the form has another size, this call just sets the size and returns; the places given
    // above stand until resizeEvent lays the controls out.
    ArrangeControls();

    // The activated signal comes from a user's choice and also when the current item is chosen
    // again, so picking the same name selects the object once more.
    connect(m_cmbSelect, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        if (m_syncing) return;
        guardSlot(this, "cmbSelect_Click", [&] { m_dlg.chooseItem(index); });
    });
    connect(m_cmdNew, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdNew_Click", [&] { m_dlg.cmdNew_Click(); }); });
    connect(m_cmdOkNew, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdOkNew_Click", [&] { m_dlg.cmdOkNew_Click(); }); });
    connect(m_cmdCancNew, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdCancNew_Click", [&] { m_dlg.cmdCancNew_Click(); }); });
    connect(m_cmdRemove, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdRemove_Click", [&] { m_dlg.cmdRemove_Click(); }); });
    // Unlike textEdited, textChanged also fires when code sets the text, hence the test of
    // m_syncing.
    connect(m_txtNew, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_syncing) return;
        guardSlot(this, "txtNew_Change", [&] { m_dlg.setNewName(text); });
    });
    // The flag is passed on by reference, so a refused save gets back to the control that emitted
    // the signal.
    connect(m_saveUndo, &SaveUndoControl::Save, this,
            [this](bool& cancel) { guardSlot(this, "ctlSaveUndo_Save", [&] { m_dlg.saveUndo_Save(cancel); }); });
    connect(m_saveUndo, &SaveUndoControl::Undo, this,
            [this] { guardSlot(this, "ctlSaveUndo_Undo", [&] { m_dlg.saveUndo_Undo(); }); });

    connect(&m_dlg, &SelectDlg::stateChanged, this, [this] { sync(); });
    connect(&m_dlg, &SelectDlg::saveUndoEnableRequested, this, [this](bool enable) { m_saveUndo->SetButtonsEnable(enable); });
    connect(&m_dlg, &SelectDlg::busyPointer, this, [this](bool busy) { setBusy(busy); });
    // The logic object was constructed before these connections, so its first stateChanged reached
    // nobody; this call shows the starting state.
    sync();
}

void SelectDlgForm::setAllEnabled(bool enabled)
{
    EnableAllControls(this, enabled);
}

void SelectDlgForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

void SelectDlgForm::ArrangeControls()
{
    const double width = kSelectDlgWidth;
    const double height = kSaveUndoHeight;
    const QSize size(twipsToPixelsX(width), twipsToPixelsY(height));
    // Ends the recursion: setFixedSize leads back here through resizeEvent, and with the sizes
    // equal the layout below runs.
    if (this->size() != size) {
        setFixedSize(size);  // resizes once more through resizeEvent, then stays
        return;
    }
    place(m_saveUndo, width - kSaveUndoWidth, 0, kSaveUndoWidth, kSaveUndoHeight);
    place(m_frmSelection, 120, 0, width - kSaveUndoWidth - 120, height - 120);
    // The creation frame spans the form less 120 twips on either side, so it reaches over the
    // Save/Undo pair, while the selection frame stops at the pair's left edge.
    const double createWidth = width - 240;
    place(m_frmCreate, 120, 0, createWidth, height - 120);
    // OK and Cancel are set from the right: 1215 wide with 120 left free before the frame's edge.
    place(m_cmdOkNew, createWidth - 120 - 1215, 240, 1215, 375);
    place(m_cmdCancNew, createWidth - 120 - 1215, 735, 1215, 375);
    arrangeNameRow();
    place(m_cmbSelect, 1575, m_dlg.comboTop(), 2175, 315);
}

// The caption of the new name as wide as its text (one line where the row has room, else
// wrapped to the height it needs), the name box after it up to the OK button.
void SelectDlgForm::arrangeNameRow()
{
    // Must equal the left edge that ArrangeControls gives the OK button: the form's width less 240
    // for the frame, 120 for the margin and 1215 for the button.
    const double okLeft = kSelectDlgWidth - 240 - 120 - 1215;
    const double minBox = 1455;
    const double text = pixelsToTwipsX(m_lblNewObjName->fontMetrics().horizontalAdvance(m_lblNewObjName->text()) + 4);
    // The upper bound leaves the name box at least 1455: 240 covers the margin and the gap beside
    // the caption, 120 the gap before OK. std::clamp needs its bounds in order, so okLeft must be
    // 3030 or more, which means a form width of at least 4605.
    const double labelWidth = std::clamp(text, 1215.0, okLeft - 120 - minBox - 240);
    const int pixels = twipsToPixelsX(labelWidth);
    const double labelHeight = std::max(255.0, pixelsToTwipsY(m_lblNewObjName->heightForWidth(pixels)));
    // Centres the caption on the middle of the name box, at 427.5. A height of 255 puts the top at
    // 300; a caption higher than 855 would start above the frame and is held at 0.
    place(m_lblNewObjName, 120, std::max(0.0, 240 + 375.0 / 2 - labelHeight / 2), labelWidth, labelHeight);
    const double boxLeft = 120 + labelWidth + 120;
    // With the narrowest caption, 1215, the box starts at 1455. It is 2175 wide, or less where the
    // OK button is nearer.
    place(m_txtNew, boxLeft, 240, std::min(2175.0, okLeft - 120 - boxLeft), 375);
}

void SelectDlgForm::sync()
{
    m_syncing = true;
    {
        const QSignalBlocker blockCombo(m_cmbSelect);
        QStringList shown;
        for (int i = 0; i < m_cmbSelect->count(); ++i) shown.append(m_cmbSelect->itemText(i));
        // The list is rebuilt when it differs, which spares the combo a clear and refill on each
        // change of state.
        if (shown != m_dlg.items()) {
            m_cmbSelect->clear();
            m_cmbSelect->addItems(m_dlg.items());
        }
        // The index goes first because setting it can write the item's text into the edit field.
        // The text set afterwards then stands, even for a name that is not listed and has index
        // -1.
        m_cmbSelect->setCurrentIndex(m_dlg.listIndex());
        m_cmbSelect->lineEdit()->setText(m_dlg.comboText());
    }
    {
        const QSignalBlocker blockName(m_txtNew);
        // Setting the text moves the cursor to the end, so an equal text is left alone while the
        // user types in the middle of a name.
        if (m_txtNew->text() != m_dlg.newName()) m_txtNew->setText(m_dlg.newName());
    }
    if (m_lblNewObjName->text() != m_dlg.newNameCaption()) {
        m_lblNewObjName->setText(m_dlg.newNameCaption());
        // The name row's layout depends on the caption's width, so a new caption needs it computed
        // again.
        arrangeNameRow();
    }
    m_frmSelection->setVisible(m_dlg.selectionVisible());
    m_frmCreate->setVisible(m_dlg.createVisible());
    // The order matters: the creation frame rises over the Save/Undo pair, then the combo over the
    // frame, where it would otherwise be hidden in the "Copy from:" row.
    m_frmCreate->raise();
    m_cmbSelect->raise();
    setControlEnabled(m_cmdNew, m_dlg.newEnabled());
    setControlEnabled(m_cmdRemove, m_dlg.removeEnabled());
    setControlEnabled(m_cmdOkNew, m_dlg.okEnabled());
    setControlEnabled(m_cmdCancNew, m_dlg.cancelEnabled());
    place(m_cmbSelect, 1575, m_dlg.comboTop(), 2175, 315);
    m_syncing = false;
}

// Busy calls are not counted: two calls with true set one wait cursor, and a single false ends it.
// That false empties the application's whole cursor stack, including overrides set elsewhere.
void SelectDlgForm::setBusy(bool busy)
{
    if (busy) {
        if (!QApplication::overrideCursor()) QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }
}

}  // namespace telvaro
