// The die page's "Test Actions" buttons and their menus, the end of a die action and of a
// cancelled height measurement, and the screen's other buttons that only start a server
// wizard ("Measure Z Height", "Teach Reset Hight", the pick-up tab's hidden "Refresh ").
// The menus' states are kept by TestActions; this file makes the server calls and shows
// the states.

#include "programming/programming_form.h"

#include "programming/page_hooks.h"
#include "programming/test_actions.h"
#include "programming/vision_panel.h"

#include "dispense/dispense_set_form.h"

#include "config/param_grid_binding.h"
#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/slot_guard.h"

#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>

namespace telvaro {

namespace {

constexpr int32_t kNoDieLevel = 4;  // COMMON_ERROR
// Tab positions in m_inner[0]. testItemClicked picks the die action by them, so they have to
// follow when the tabs are reordered.
constexpr int kDispensingTab = 2, kStampingTab = 3;

// Asks the head at each call instead of remembering an answer. A missing head raises an error and
// isn't taken for an empty one.
bool headHoldsDie()
{
    if (!g_BHead) throw objectNotSet("g_BHead");
    VARIANT_BOOL held = VARIANT_FALSE;
    check(g_BHead->get_isDiePicked(&held), "IBHead.isDiePicked");
    return held != VARIANT_FALSE;
}

// Saves callers the null test by raising an error instead. The reference is borrowed from
// g_AppController and holds as long as that object does.
IAppController& appController()
{
    if (!g_AppController) throw objectNotSet("g_AppController");
    return *g_AppController.get();
}

// The die's cycle parameters the menus read; a parameter the list lacks stays empty.
DieCycleValues cycleValuesOf(IDie* die)
{
    comrt::ComPtr<IParams> list;
    check(die->get_CycleParList(list.put()), "IDie.CycleParList");
    if (!list) throw objectNotSet("IDie.CycleParList");
    // optional keeps a parameter the list lacks apart from one whose value is an empty text.
    std::array<std::optional<std::string>, kDieCycleNames.size()> values;
    for (size_t i = 0; i < kDieCycleNames.size(); ++i)
        if (const comrt::ComPtr<IParameter> p = grids::findParameter(list.get(), kDieCycleNames[i]))
            values[i] = grids::parameterValue(p.get());
    // Goes by position: values[i] belongs to kDieCycleNames[i] and fills the field of
    // DieCycleValues at the same place, so names and fields have to be changed together.
    return {values[0], values[1], values[2], values[3], values[4], values[5], values[6]};
}

}  // namespace

// Buttons are wired by index, menu items by object name. The call at the end shows the initial
// states before the first click.
void ctlProgramming::connectTestActions()
{
    for (int i = 0; i < kTestActionCount; ++i)
        connect(m_cmdTestAction[size_t(i)], &QPushButton::clicked, this,
                [this, i] { guardSlot(this, "ctlProgramming.cmdTestAction_Click", [&] { cmdTestAction_Click(i); }); });
    for (int i = 0; i < kMeasureCount; ++i)
        connect(m_cmdMeasure[size_t(i)], &QPushButton::clicked, this,
                [this, i] { guardSlot(this, "ctlProgramming.cmdMeasure_Click", [&] { cmdMeasure_Click(i); }); });
    for (int i = 0; i < kResetHeightCount; ++i)
        connect(m_cmdTeachResetHight[size_t(i)], &QPushButton::clicked, this, [this, i] {
            guardSlot(this, "ctlProgramming.cmdTeachResetHight_Click", [&] { cmdTeachResetHight_Click(i); });
        });
    if (auto* refresh = findChild<QPushButton*>(QStringLiteral("cmdRefresh")))
        connect(refresh, &QPushButton::clicked, this, [this] {
            guardSlot(this, "ctlProgramming.btntest_Click", [] {
                if (const auto& undo = screenPageHooks().UndoDiePage) undo(2);
            });
        });
    for (int k = 0; k < kTestItemCount; ++k) {
        const auto item = TestItem(k);
        if (item == TestItem::AlignBond || item == TestItem::Inspect) continue;  // no action
        auto* action = findChild<QAction*>(QString::fromUtf8(testItemName(item)));
        if (!action) continue;
        // Kept as a string and captured by value, so the text behind c_str() still exists when the
        // click comes.
        const std::string call = std::string("ctlProgramming.") + testItemName(item) + "_Click";
        connect(action, &QAction::triggered, this, [this, item, call] {
            guardSlot(this, call.c_str(), [&] { testItemClicked(item); });
        });
    }
    applyTestActions();
}

// Copies the states and the two changing captions from m_testActions to the menu items, so it has
// to follow each change made there. A missing item raises an error, so even the items that
// connectTestActions leaves without an action need their QAction.
void ctlProgramming::applyTestActions()
{
    for (int k = 0; k < kTestItemCount; ++k) {
        const auto item = TestItem(k);
        auto* action = findChild<QAction*>(QString::fromUtf8(testItemName(item)));
        if (!action) throw objectNotSet(testItemName(item));
        setControlEnabled(action, m_testActions.enabled(item));
        if (item == TestItem::Measure) action->setText(QString::fromStdString(m_testActions.measureCaption()));
        if (item == TestItem::Describer) action->setText(QString::fromStdString(m_testActions.describerCaption()));
    }
}

// Button 0 opens mnuTest; the dispensing and stamping buttons share mnuActions and differ in how
// its states are worked out. The cycle values are read at each click, so the menu follows the
// parameters as they are now.
void ctlProgramming::cmdTestAction_Click(int32_t index)
{
    const comrt::ComPtr<IDie> die = editedDie();
    if (!die) {
        AddLogMessage("Please Select a Die first!", kNoDieLevel);
        return;
    }
    if (index < 0 || index >= kTestActionCount || !controlEnabled(m_cmdTestAction[size_t(index)])) return;
    const DieCycleValues values = cycleValuesOf(die.get());
    const char* menu = "mnuActions";
    switch (index) {
    case 0:
        m_testActions.openGeneral(values);
        menu = "mnuTest";
        break;
    case 1: m_testActions.openDispensing(values); break;
    default: m_testActions.openStamping(values); break;
    }
    // The states have to be on the items before the menu appears, or it would open with those of
    // the previous click.
    applyTestActions();
    if (QMenu* m = popupMenu(menu)) m->popup(QCursor::pos());
}

// Sends the command first and changes m_testActions afterwards, so a call that fails leaves the
// states alone. The commands are just started here; their end arrives through
// OnDiePickupReturnFinished or OnMeasureHightCancel.
void ctlProgramming::testItemClicked(TestItem item)
{
    IAppController& controller = appController();
    const auto measure = [&](int32_t type) {
        check(controller.measureZHeight(static_cast<HeightMeasuringType>(type)), "IAppController.measureZHeight");
        // For the pick-up and dispense heights the head isn't asked and false is passed; for the
        // bond and sinter heights its present state counts.
        m_testActions.measureStarted(type, type == kMeasurePickup || type == kMeasureDispense ? false : headHoldsDie());
    };
    // A die action on the edited die; false when the controller refused it (busy).
    const auto act = [&](DieActionType type, const QString& set = {}) {
        const comrt::ComPtr<IDie> die = editedDie();
        if (!die) throw objectNotSet("mdlFGDie.GetEditedDie");
        VARIANT_BOOL accepted = VARIANT_FALSE;
        check(controller.DieAction(die.get(), type, comrt::Bstr(set.toStdString()).get(), &accepted),
              "IAppController.DieAction");
        return accepted != VARIANT_FALSE;
    };
    switch (item) {
    case TestItem::PickupHeight: measure(kMeasurePickup); break;
    case TestItem::BondHeight: measure(kMeasureBond); break;
    case TestItem::SinterHeight: measure(kMeasureSinter); break;
    case TestItem::Measure: measure(kMeasureDispense); break;
    case TestItem::Pick:
    case TestItem::AlignPick:
    case TestItem::Flip:
    case TestItem::Flux:
    case TestItem::Ulc: {
        const DieActionType type = item == TestItem::Pick        ? DA_PU
                                   : item == TestItem::AlignPick ? DA_ALIGN_PICK
                                   : item == TestItem::Flip      ? DA_PU_FLIP
                                   : item == TestItem::Flux      ? DA_PU_FLUX
                                                                 : DA_PU_ULC;
        // A refused action skips this, so the menus don't show a pick that never began. The head
        // is read at the start of the action; OnDiePickupReturnFinished reads it again at the end.
        if (act(type)) m_testActions.pickStarted(headHoldsDie());
        break;
    }
    case TestItem::Return:
        check(controller.returnDieFromULC(), "IAppController.returnDieFromULC");
        m_testActions.returnStarted();
        break;
    case TestItem::Reject:
        if (!g_BHead) throw objectNotSet("g_BHead");
        check(g_BHead->ThrowDie(), "IBHead.ThrowDie");
        m_testActions.rejectStarted();
        break;
    case TestItem::Bond:
        if (act(DA_BOND)) m_testActions.bondStarted();
        break;
    case TestItem::Sinter:
        if (act(DA_SINTER)) m_testActions.sinterStarted();
        break;
    case TestItem::Describer: {
        // The code follows the die tab on show; any other tab starts nothing.
        const int tab = m_inner[0]->currentIndex();
        // Tab 2 sends DA_DISP_SHAPE and tab 3 DA_STAMP, both with the chosen dispense set, or an
        // empty name without m_ctlSet. The controller's answer is dropped, because this item
        // starts no state in m_testActions.
        if (tab != kDispensingTab && tab != kStampingTab) break;
        (void)act(tab == kDispensingTab ? DA_DISP_SHAPE : DA_STAMP, m_ctlSet ? m_ctlSet->SelDispenseSet() : QString());
        break;
    }
    default: break;
    }
    applyTestActions();
}

// Asks the head afresh, since the die may have been picked or given back since the action began,
// and passes the answer on before the menus are redrawn.
void ctlProgramming::OnDiePickupReturnFinished()
{
    trapErrors("ctlProgramming.OnDiePickupReturnFinished", [&] {
        if (ctlVision* panel = visionPanel(0)) panel->OnDiePickupReturnFinished();
        m_testActions.dieActionFinished(headHoldsDie());
        applyTestActions();
    });
}

// Ends the state that measureStarted began, then redraws the items; the head plays no part in it.
void ctlProgramming::OnMeasureHightCancel()
{
    trapErrors("ctlProgramming.OnMeasureHightCancel", [&] {
        m_testActions.measureCancelled();
        applyTestActions();
    });
}

// Has no trapErrors of its own, unlike the two handlers above, so an error such as a missing head
// goes to the caller.
void ctlProgramming::UpdateReturnRejectItems()
{
    m_testActions.updateReturnReject(headHoldsDie());
    applyTestActions();
}

// Site grids start at 1, because grid 0 belongs to the selection dialog: button 0 asks for grid 1.
// The host gets the button's own index, without the added 1.
void ctlProgramming::cmdMeasure_Click(int32_t index)
{
    trapErrors("ctlProgramming.cmdMeasure_Click", [&] {
        grids::ctlFlexGrid* grid = GetAppFlexGrid(index + 1);
        if (!grid || !m_host) return;
        m_host->TeachZHeight(index, grid->SelectedRow());
    });
}

void ctlProgramming::cmdTeachResetHight_Click(int32_t index)
{
    trapErrors("ctlProgramming.cmdTeachResetHight_Click", [&] {
        // In the order of the buttons, tray first, which isn't the order of the site panels. The
        // range test below has to come before the table is read.
        constexpr int32_t kTypes[kResetHeightCount] = {TRAY_TYPE, SCELL_TYPE, MCELL_TYPE};
        if (index < 0 || index >= kResetHeightCount || !m_host) return;
        m_host->TeachResetHeight(kTypes[index]);
    });
}

}  // namespace telvaro
