/*
 * Shows the run parameters in a grid, with an editor below it for the chain of applications, which
 * the bonder object stores as one text. FillChainApps loads that text into the list; the picker,
 * Up, Down and Delete then change the list alone. Save writes the parameters first and the chain
 * after them, while Undo loads both again and drops the edits. The list starts empty, so
 * FillChainApps has to run before a Save, or an empty chain would be stored.
 */
#include "production/run_params.h"

#include "production/production_server.h"
#include "production/run_rules.h"

#include "config/run_params_grid.h"
#include "grids/ctl_flex_grid.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/save_undo.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include "comrt/variant.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace telvaro {

using namespace production;

ctlRunParams::ctlRunParams(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RunParams"));
    markUserControl(this);
    // The widget is not visible yet, so Qt holds the resize event back until it is shown.
    // ArrangeControls would otherwise meet controls that do not exist yet.
    resize(twipsToPixelsX(6825), twipsToPixelsY(5670));
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("frameRunParams"));
    place(m_frame, 240, 360, 5895, 4695);
    m_grid = new grids::ctlFlexGrid(m_frame);
    m_grid->setObjectName(QStringLiteral("RunParamsGrid"));
    m_frChain = new QGroupBox(m_frame);
    m_frChain->setObjectName(QStringLiteral("frChain"));
    place(m_frChain, 2520, 480, 3615, 2175);
    // The chain editor stays disabled until FillChainApps runs or a grid change finds chaining set
    // to "Yes".
    m_frChain->setEnabled(false);
    m_lstChain = new QListWidget(m_frChain);
    m_lstChain->setObjectName(QStringLiteral("lstChain"));
    place(m_lstChain, 120, 240, 2295, 1815);
    const auto button = [](QWidget* parent, const char* name, const char* caption, double l, double t, double w, double h) {
        auto* b = new QPushButton(QString::fromUtf8(caption), parent);
        b->setObjectName(QString::fromUtf8(name));
        place(b, l, t, w, h);
        return b;
    };
    m_cmdAddApp = button(m_frChain, "cmdAddApp", "Add", 2520, 240, 975, 375);
    m_cmdUp = button(m_frChain, "cmdUp", "Up", 2520, 720, 975, 375);
    m_cmdDown = button(m_frChain, "cmdDown", "Down", 2520, 1200, 975, 375);
    m_cmdDelete = button(m_frChain, "cmdDelete", "Delete", 2520, 1680, 975, 375);
    m_frmSelectApp = new QGroupBox(m_frame);
    m_frmSelectApp->setObjectName(QStringLiteral("frmSelectApp"));
    place(m_frmSelectApp, 2520, 0, 3255, 2895);
    m_frmSelectApp->hide();
    m_lstApp = new QListWidget(m_frmSelectApp);
    m_lstApp->setObjectName(QStringLiteral("lstApp"));
    // Each click toggles one entry, so several applications can be picked before OK.
    m_lstApp->setSelectionMode(QAbstractItemView::MultiSelection);
    place(m_lstApp, 120, 240, 3015, 1815);
    m_cmdOK = button(m_frmSelectApp, "cmdOK", "OK", 960, 2160, 1215, 495);
    m_SaveUndo = new SaveUndoControl(m_frame);
    m_SaveUndo->setObjectName(QStringLiteral("SaveUndo"));
    m_TracePath = new QLabel(QStringLiteral("Trace Path :"), m_frame);
    m_TracePath->setObjectName(QStringLiteral("TracePath"));
    place(m_TracePath, 120, 4200, 1215, 375);
    m_path = new QLabel(m_frame);
    m_path->setObjectName(QStringLiteral("path"));
    place(m_path, 1200, 4200, 2295, 375);

    connect(m_cmdAddApp, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdAddApp_Click", [&] { ShowAppPicker(); }); });
    connect(m_cmdOK, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdOK_Click", [&] { cmdOK_Click(); }); });
    connect(m_cmdUp, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdUp_Click", [&] { cmdUp_Click(); }); });
    connect(m_cmdDown, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdDown_Click", [&] { cmdDown_Click(); }); });
    connect(m_cmdDelete, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdDelete_Click", [&] { cmdDelete_Click(); }); });
    connect(m_SaveUndo, &SaveUndoControl::Save, this,
            [this](bool& cancel) { guardSlot(this, "SaveUndo_Save", [&] { SaveUndo_Save(cancel); }); });
    connect(m_SaveUndo, &SaveUndoControl::Undo, this, [this] { guardSlot(this, "SaveUndo_Undo", [&] { SaveUndo_Undo(); }); });
    connect(m_grid, &grids::ctlFlexGrid::DataChanged, this,
            [this] { guardSlot(this, "RunParamsGrid_DataChanged", [&] { RunParamsGrid_DataChanged(); }); });
    // Has to come after every control is created, since it reads the sizes of the list, the
    // buttons and the labels.
    ArrangeControls();
    m_SaveUndo->SetButtonsEnable(false);
}

void ctlRunParams::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

// Works in twips throughout. The frame fills the widget, the chain editor and Save/Undo keep their
// size at the bottom, and the grid gets the height that is left.
void ctlRunParams::ArrangeControls()
{
    const double W = pixelsToTwipsX(width());
    const double H = pixelsToTwipsY(height());
    place(m_frame, 0, 0, W, H);
    const double FW = widthOf(m_frame);
    const double FH = heightOf(m_frame);
    // For a frame 5670 high this gives about 5670 - 600 - 1815 - 375 - 50 = 2830.
    const double gridHeight = FH - 600 - heightOf(m_lstChain) - heightOf(m_cmdAddApp) - 50;
    // In a window too small for it the grid keeps its last place instead of getting a negative
    // size.
    if (FW - 240 > 0 && gridHeight > 0) place(m_grid, 120, 240, FW - 240, gridHeight);
    moveTo(m_frChain, 120, FH - heightOf(m_frChain) - 50);
    moveTo(m_SaveUndo, FW - widthOf(m_SaveUndo) - 120 + 50, FH - heightOf(m_SaveUndo) - 50);
    moveTo(m_frmSelectApp, 120, topOf(m_cmdAddApp) - heightOf(m_frmSelectApp));
    // The trace path stands on the bottom line, left of the chain editor's right edge.
    moveTo(m_TracePath, leftOf(m_frChain) + widthOf(m_frChain) + 120, FH - heightOf(m_TracePath) - 50 - 400);
    // Follows the caption, so it must come after the caption has been moved.
    moveTo(m_path, leftOf(m_TracePath) + widthOf(m_TracePath), topOf(m_TracePath));
}

// Replaces the list with the stored chain, dropping unsaved edits. An empty store leaves the list
// empty; otherwise the first row becomes current, so Up, Down and Delete have a row to work on.
void ctlRunParams::FillChainApps()
{
    m_frChain->setEnabled(true);
    m_lstChain->clear();
    required(g_Bonder, "g_Bonder");
    comrt::Bstr stored;
    check(g_Bonder->get_ChainApps(stored.put()), "IBonder::ChainApps");
    if (stored.utf8().empty()) return;
    m_lstChain->addItems(chainEntries(QString::fromStdString(stored.utf8())));
    if (m_lstChain->count() > 0) m_lstChain->setCurrentRow(0);
}

// Reads the stored chain and not the list on the screen, so edits show up here only after a Save.
QStringList ctlRunParams::GetChain() const
{
    required(g_Bonder, "g_Bonder");
    comrt::Bstr stored;
    check(g_Bonder->get_ChainApps(stored.put()), "IBonder::ChainApps");
    return chainParts(QString::fromStdString(stored.utf8()));
}

void ctlRunParams::set_path(const QString& text)
{
    m_path->setText(text);
}

void ctlRunParams::unfreezeMyself(bool value)
{
    m_grid->setEnabled(value);
    setTabEnabled(value);
}

void ctlRunParams::setTabEnabled(bool value)
{
    EnableAllControls(this, value);
}

void ctlRunParams::SaveUndoEnable(bool value)
{
    m_SaveUndo->SetButtonsEnable(value);
}

void ctlRunParams::RunParamsGrid_DataChanged()
{
    required(g_AppController, "g_AppController");
    // Asks the controller for the parameter instead of reading the grid, and any value but "Yes"
    // disables the chain editor.
    m_frChain->setEnabled(controllerParameter(g_AppController.get(), "Chain Applications") == QLatin1String("Yes"));
    m_SaveUndo->SetButtonsEnable(true);
}

void ctlRunParams::SaveUndo_Save(bool& cancel)
{
    // A refused store (the parameters' or the chain's) keeps Save and Undo, so the operator
    // can try again; only a Save that stored both greys them.
    cancel = true;
    // When the parameters are refused the chain is not written. When the chain fails, the
    // parameters are already stored, and a second Save writes both again.
    if (!mdlFGRunParams::SaveRunParams()) return;
    QStringList entries;
    for (int i = 0; i < m_lstChain->count(); ++i) entries << m_lstChain->item(i)->text();
    required(g_Bonder, "g_Bonder");
    check(g_Bonder->put_ChainApps(comrt::Bstr(chainText(entries).toStdString()).get()), "IBonder::ChainApps");
    cancel = false;
}

void ctlRunParams::SaveUndo_Undo()
{
    mdlFGRunParams::RefreshRunParams();
    FillChainApps();
}

void ctlRunParams::ShowAppPicker()
{
    m_frmSelectApp->show();
    m_frmSelectApp->raise();
    // Sets the picker's lower edge on the chain editor's top edge: in a frame 5670 high the editor
    // stands at 3445, so the picker, 2895 high, goes to 550.
    moveTo(m_frmSelectApp, leftOf(m_frChain), topOf(m_frChain) - heightOf(m_frmSelectApp));
    // Filled anew at each opening, so newly made applications appear and earlier selections are
    // gone.
    m_lstApp->clear();
    required(g_Bonder, "g_Bonder");
    int32_t count = 0;
    check(g_Bonder->get_ApplicationsNumber(&count), "IBonder::ApplicationsNumber");
    for (int32_t i = 0; i < count; ++i) {
        comrt::ComPtr<IApplication> app;
        check(g_Bonder->getApplicationByIndex(i, app.put()), "IBonder::getApplicationByIndex");
        m_lstApp->addItem(applicationName(app.get()));
    }
    // Save and Undo are enabled as soon as the picker opens, which is why cmdOK_Click does not do
    // it.
    m_SaveUndo->SetButtonsEnable(true);
}

void ctlRunParams::cmdOK_Click()
{
    m_frmSelectApp->hide();
    // Picked applications go to the end of the chain in the picker's order, not in the order of
    // the clicks. Nothing checks for duplicates, so an application can stand in the chain more
    // than once.
    for (int i = 0; i < m_lstApp->count(); ++i)
        if (m_lstApp->item(i)->isSelected()) m_lstChain->addItem(m_lstApp->item(i)->text());
    if (m_lstChain->count() > 0) m_lstChain->setCurrentRow(0);
}

void ctlRunParams::cmdUp_Click()
{
    const int row = m_lstChain->currentRow();
    // A row can be current without being selected; such a row is not moved.
    if (row < 0 || !m_lstChain->item(row)->isSelected()) return;
    if (row > 0 && m_lstChain->count() >= 2) {
        // takeItem hands the item over and insertItem takes it back, so nothing is freed. From A,
        // B, C with C current, taking C leaves A, B, and inserting at 1 gives A, C, B.
        m_lstChain->insertItem(row - 1, m_lstChain->takeItem(row));
        m_lstChain->setCurrentRow(row - 1);
    } else {
        return;
    }
    m_SaveUndo->SetButtonsEnable(true);
}

void ctlRunParams::cmdDown_Click()
{
    const int row = m_lstChain->currentRow();
    if (row < 0 || !m_lstChain->item(row)->isSelected()) return;
    if (row < m_lstChain->count() - 1 && m_lstChain->count() >= 2) {
        // The target row counts in the list already shortened by takeItem: from A, B, C with A
        // current, B, C remains and inserting at 1 gives B, A, C.
        m_lstChain->insertItem(row + 1, m_lstChain->takeItem(row));
        m_lstChain->setCurrentRow(row + 1);
    } else {
        return;
    }
    m_SaveUndo->SetButtonsEnable(true);
}

void ctlRunParams::cmdDelete_Click()
{
    const int row = m_lstChain->currentRow();
    if (row < 0 || !m_lstChain->item(row)->isSelected()) return;
    // takeItem gives up ownership of the item, so it is deleted here.
    delete m_lstChain->takeItem(row);
    // The row that moved up becomes current, or the new last one: deleting row 2 of three gives
    // min(2, 1) = 1. An emptied list has no current row.
    if (m_lstChain->count() > 0)
        m_lstChain->setCurrentRow(std::min(row, m_lstChain->count() - 1));
    else
        m_lstChain->setCurrentRow(-1);
    m_SaveUndo->SetButtonsEnable(true);
}

}  // namespace telvaro
