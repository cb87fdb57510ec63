// The die page's carrier tab beyond the carrier grid: the teach buttons' states by the
// wafer's alignment and the jog panel's axes, the wafer cassette's slot buttons, the wafer
// layout editor on the map control, the "Teach Map" and "AlignWafer" menus and the wafer
// map read from a die-coordinate file.

#include "programming/programming_form.h"

#include "programming/die_coordinate_file.h"
#include "programming/page_hooks.h"
#include "programming/vision_panel.h"

#include "production/ctl_map.h"
#include "shell/dialog_service.h"
#include "config/param_grid_binding.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"

#include "comrt/variant.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <optional>

namespace telvaro {

namespace {

constexpr int32_t kWaferAxes = 1;  // the jog panel's axes mode for the wafer device

// Tests the type before asking for IWafer, so a null carrier or one of another type gives an empty
// pointer, while a failed call goes to check. Callers can take an empty result as "no wafer here".
comrt::ComPtr<IWafer> waferOf(IDieCarrier* carrier)
{
    if (!carrier) return {};
    DIE_CARRIERS_TYPE type = DIE_CARRIER_UNKNOWN_TYPE;
    check(carrier->get_Type(&type), "IDieCarrier.Type");
    if (type != DIE_CARRIER_WAFER) return {};
    comrt::ComPtr<IWafer> wafer;
    check(carrier->QueryInterface(IWafer::iid, wafer.putVoid()), "IDieCarrier.QueryInterface");
    return wafer;
}

comrt::ComPtr<IWafer> currentWafer() { return waferOf(currentCarrier().get()); }

bool flagOf(HRESULT hr, VARIANT_BOOL value, const char* call)
{
    check(hr, call);
    return value != VARIANT_FALSE;
}

}  // namespace

// For controls the caller can't do without: a missing one throws, where the onClick helper of
// connectCarrierTab passes over a missing button silently.
QWidget* ctlProgramming::carrierControl(const char* name) const
{
    QWidget* w = findChild<QWidget*>(QString::fromUtf8(name));
    if (!w) throw objectNotSet(name);
    return w;
}

// Connects the carrier tab's buttons and menu items by object name. The menus in m_menus must be
// filled before this runs, since only actions present now are found, and only those directly in a
// menu, not in its submenus.
void ctlProgramming::connectCarrierTab()
{
    const auto onClick = [this](const char* name, const char* call, std::function<void()> body) {
        auto* b = findChild<QPushButton*>(QString::fromUtf8(name));
        if (!b) return;
        connect(b, &QPushButton::clicked, this, [this, call, body] { guardSlot(this, call, body); });
    };
    const auto onItem = [this](const char* name, const char* call, std::function<void()> body) {
        for (QMenu* menu : m_menus)
            for (QAction* item : menu->actions())
                if (item->objectName() == QLatin1String(name))
                    connect(item, &QAction::triggered, this, [this, call, body] { guardSlot(this, call, body); });
    };
    // Builds the click body for one slot move from a pointer to an IWafer method, so the three
    // buttons share one path. The wafer is looked up on the click, not here, and without a wafer
    // the click does nothing.
    const auto slot = [](HRESULT (IWafer::*move)(VARIANT_BOOL*), const char* call) {
        return [move, call] {
            trapErrors(call, [&] {
                // The server refuses a move past the cassette's ends and says so in its log.
                if (const comrt::ComPtr<IWafer> wafer = currentWafer()) {
                    VARIANT_BOOL moved = VARIANT_FALSE;
                    check((wafer.get()->*move)(&moved), call);
                }
            });
        };
    };
    onClick("cmdFirstSlot", "ctlProgramming.cmdFirstSlot_Click", slot(&IWafer::moveToFirstSlot, "IWafer.moveToFirstSlot"));
    onClick("cmdNextSlot", "ctlProgramming.cmdNextSlot_Click", slot(&IWafer::moveToNextSlot, "IWafer.moveToNextSlot"));
    onClick("cmdPrevSlot", "ctlProgramming.cmdPrevSlot_Click", slot(&IWafer::moveToPrevSlot, "IWafer.moveToPrevSlot"));
    // The wafer's vision frame covers the carrier tab while it is open.
    m_frameDie[kCarrierVisionFrame]->setAutoFillBackground(true);
    // Raised as well as shown, so that the frame lies above its siblings; cmdCarrierParameters
    // hides it again and so uncovers the carrier's controls.
    onClick("cmdCarrierVision", "ctlProgramming.cmdWaferVision_Click", [this] {
        m_frameDie[kCarrierVisionFrame]->raise();
        m_frameDie[kCarrierVisionFrame]->show();
    });
    onClick("cmdCarrierParameters", "ctlProgramming.cmdParams_Click",
            [this] { m_frameDie[kCarrierVisionFrame]->hide(); });
    onClick("cmdEditWaferLayout", "ctlProgramming.cmdEditLayout_Click", [this] { cmdEditLayout_Click(); });
    onClick("cmdCopyFrom", "ctlProgramming.cmdCopyWaffle_Click", [this] { cmdCopyWaffle_Click(); });
    // QComboBox emits activated only for a choice by the user, so filling the list from code
    // doesn't run this. An empty entry gives nothing to copy from and disables the button.
    connect(m_cmbWafles, qOverload<int>(&QComboBox::activated), this, [this] {
        guardSlot(this, "ctlProgramming.cmbWafles_Click",
                  [&] { SetButtonEnabledKeepState(carrierControl("cmdCopyFrom"), !m_cmbWafles->currentText().isEmpty()); });
    });
    onItem("mnuTeachMapFile", "ctlProgramming.mnuTeachMapFile_Click", [this] {
        TeachMapFromFile();
        SetButtonEnabledKeepState(carrierControl("cmdTeachMap"), false);
    });
    const auto notByFile = [] {
        trapErrors("ctlProgramming.mnuTeachMap_Click", [] {
            if (const comrt::ComPtr<IDieCarrier> carrier = currentCarrier())
                check(carrier->put_TaughtByFile(VARIANT_FALSE), "IDieCarrier.TaughtByFile");
        });
    };
    onItem("mnuTeachMapAuto", "ctlProgramming.mnuTeachMapAuto_Click", [this, notByFile] {
        SetButtonEnabledKeepState(carrierControl("cmdTeachMap"), false);
        notByFile();
    });
    onItem("mnuTeachMapManual", "ctlProgramming.mnuTeachMapManual_Click", [this, notByFile] {
        SetButtonEnabledKeepState(carrierControl("cmdTeachMap"), false);
        notByFile();
    });
    constexpr int32_t kWaferAlign = 6;
    // The two align items differ only in the controller method they start. The host's align type
    // is set before that start. A missing host is passed over, but a missing controller is an
    // error.
    const auto dieAlign = [this](HRESULT (IAppController::*start)(IDie*), const char* call) {
        return [this, start, call] {
            trapErrors(call, [&] {
                if (m_host) m_host->SetAlignType(kWaferAlign);
                if (!g_AppController) throw objectNotSet("g_AppController");
                const comrt::ComPtr<IDie> die = editedDie();
                check((g_AppController.get()->*start)(die.get()), call);
            });
        };
    };
    onItem("mnuTestDice", "ctlProgramming.mnuTestDice_Click",
           dieAlign(&IAppController::WaferTestDieAlign, "IAppController.WaferTestDieAlign"));
    onItem("mnuDiceEyepoints", "ctlProgramming.mnuDiceEyepoints_Click",
           dieAlign(&IAppController::WaferStreetAlign, "IAppController.WaferStreetAlign"));
}

// Copies the chosen waffle over the current carrier through the CopyWaffle hook. The current
// carrier's own name is refused, by exact text, before the cursor or a control is changed.
void ctlProgramming::cmdCopyWaffle_Click()
{
    const comrt::ComPtr<IDieCarrier> carrier = currentCarrier();
    if (!carrier) return;
    comrt::Bstr name;
    check(carrier->get_Name(name.put()), "IDieCarrier.Name");
    const QString target = QString::fromStdString(name.utf8());
    if (m_cmbWafles->currentText() == target) {
        dialogs().message(QStringLiteral("Can't copy the waffle from itself."), MsgButtons::OkOnly, {},
                          MsgIcon::Exclamation, this);
        return;
    }
    QWidget* copy = carrierControl("cmdCopyFrom");
    QWidget* align = carrierControl("cmdAlignWaffle");
    QWidget* teach = carrierControl("cmdTeachMap");
    QWidget* centre = carrierControl("cmdTeachCenter");
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    for (QWidget* w : {copy, align, teach, centre})
        setControlEnabled(w, false);
    // cmdTeachMap is not in this list and stays disabled after the copy; SetAlignTaughtRef,
    // TeachWaffleButton and CheckAxesMode set its state anew. The cursor call must pair with
    // setOverrideCursor above, because Qt keeps override cursors on a stack.
    const auto restore = [&] {
        for (QWidget* w : {copy, align, centre})
            setControlEnabled(w, true);
        QGuiApplication::restoreOverrideCursor();
    };
    try {
        // Here copy is the hook, hiding the button of the same name. When the hook is empty
        // nothing is copied, and restore still runs.
        if (const auto& copy = screenPageHooks().CopyWaffle) copy(m_cmbWafles->currentText(), target);
    } catch (...) {
        // Without this a failed copy would leave the wait cursor and the disabled buttons behind;
        // the error then goes on to the caller.
        restore();
        throw;
    }
    restore();
}

// isTaught goes both ways: for anything but a wafer it becomes true for the caller as well. With
// no carrier the type stays DIE_CARRIER_UNKNOWN_TYPE, so a false passed in comes back true.
void ctlProgramming::SetAlignTaughtRef(bool& isTaught)
{
    DIE_CARRIERS_TYPE type = DIE_CARRIER_UNKNOWN_TYPE;
    if (const comrt::ComPtr<IDieCarrier> carrier = currentCarrier())
        check(carrier->get_Type(&type), "IDieCarrier.Type");
    if (type != DIE_CARRIER_WAFER) isTaught = true;
    SetButtonEnabledKeepState(carrierControl("cmdTeachMap"), isTaught);
    SetButtonEnabledKeepState(carrierControl("cmdTeachXY"), isTaught);
    // Must be stored before CheckAxesMode runs, which disables both teach buttons and then sets
    // them from this flag.
    m_bCarrierTeachEnabled = isTaught;
    CheckAxesMode();
}

void ctlProgramming::TeachWaffleButton()
{
    SetButtonEnabledKeepState(carrierControl("cmdTeachMap"), true);
    SetButtonEnabledKeepState(carrierControl("cmdTeachXY"), true);
    m_bCarrierTeachEnabled = true;
    CheckAxesMode();
}

void ctlProgramming::WaferAlignCompleted()
{
    if (ctlVision* panel = visionPanel(3)) panel->setObjectAligned(true);
}

// Works the states out from nothing: all ten listed controls are disabled, then those that fit the
// edited die's carrier type and the jog panel's axes are enabled. A wafer die needs the wafer
// axes, another die needs any other mode; in a mismatch, such as a wafer die with axes mode 0,
// just the two teach buttons can come on. Without an edited die all ten stay disabled.
void ctlProgramming::CheckAxesMode()
{
    try {
        const char* all[] = {"lblMoveTo",  "cmdNextSlot", "cmdPrevSlot",  "cmdFirstSlot",   "cmdEditWaferLayout",
                             "cmdCarrierVision", "cmdTeachXY", "cmdTeachMap", "cmdAlignWaffle", "cmdTeachCenter"};
        for (const char* name : all)
            SetButtonEnabledKeepState(carrierControl(name), false);
        const comrt::ComPtr<IDie> die = editedDie();
        if (!die) return;
        comrt::Bstr type;
        check(die->get_CarrierType(type.put()), "IDie.CarrierType");
        const bool wafer = type.utf8() == "Wafer";
        const int32_t axes = m_host ? m_host->AxesMode() : 0;
        if (wafer && axes == kWaferAxes) {
            for (const char* name : {"cmdEditWaferLayout", "cmdCarrierVision", "cmdAlignWaffle", "cmdTeachCenter"})
                SetButtonEnabledKeepState(carrierControl(name), true);
            // cmdEditLayout_Click hides these buttons, and they must stay hidden while its map is
            // marked as shown.
            if (!m_waferMapShown)
                for (const char* name : {"cmdFirstSlot", "cmdNextSlot", "cmdPrevSlot"})
                    carrierControl(name)->show();
            if (const comrt::ComPtr<IWafer> w = currentWafer(); w && g_WCH) {
                VARIANT_BOOL waferEnabled = VARIANT_FALSE, handlerEnabled = VARIANT_FALSE;
                if (flagOf(w->get_WCHEnabled(&waferEnabled), waferEnabled, "IWafer.WCHEnabled") &&
                    flagOf(g_WCH->get_WCHEnabled(&handlerEnabled), handlerEnabled, "IWCH.WCHEnabled"))
                    for (const char* name : {"lblMoveTo", "cmdFirstSlot", "cmdNextSlot", "cmdPrevSlot"})
                        SetButtonEnabledKeepState(carrierControl(name), true);
            }
        }
        if (!wafer && axes != kWaferAxes)
            for (const char* name : {"cmdAlignWaffle", "cmdTeachCenter"})
                SetButtonEnabledKeepState(carrierControl(name), true);
        SetButtonEnabledKeepState(carrierControl("cmdTeachMap"), m_bCarrierTeachEnabled);
        SetButtonEnabledKeepState(carrierControl("cmdTeachXY"), m_bCarrierTeachEnabled);
    } catch (const RuntimeError& e) {
        dialogs().message(QStringLiteral("Error %1 (%2) in procedure CheckAxesMode of User Control ctlProgramming")
                              .arg(e.number)
                              .arg(e.description),
                          MsgButtons::OkOnly, {}, MsgIcon::None, this);
    }
}

// While the wafer map is marked as shown the request is dropped and not remembered; CheckAxesMode
// works the states out again when Map_ShowParameters closes the editor.
void ctlProgramming::SetMoveSlotsButtonsEnable(bool enabled)
{
    if (m_waferMapShown) return;
    for (const char* name : {"lblMoveTo", "cmdFirstSlot", "cmdNextSlot", "cmdPrevSlot"})
        SetButtonEnabledKeepState(carrierControl(name), enabled);
}

// Opens the wafer's map in the layout editor. The map must exist, hold elements and match rows x
// cols before the editor receives the carrier; each of these tests logs its own line when it
// fails.
void ctlProgramming::cmdEditLayout_Click()
{
    trapErrors("ctlProgramming.cmdEditLayout_Click", [&] {
        const comrt::ComPtr<IDieCarrier> carrier = currentCarrier();
        const comrt::ComPtr<IWafer> wafer = waferOf(carrier.get());
        if (!wafer) throw objectNotSet("IWafer");
        m_waferMapShown = true;
        for (const char* name : {"cmdPrevSlot", "cmdNextSlot", "cmdFirstSlot"})
            carrierControl(name)->hide();
        check(wafer->put_CurrentWaferMap(VARIANT_TRUE), "IWafer.CurrentWaferMap");
        comrt::ComPtr<ISetEnumeration> map;
        check(wafer->get_map(map.put()), "IWafer.map");
        if (!map) {
            AddLogMessage("Wafer map not tought", 2);
            return;
        }
        int32_t count = 0, rows = 0, cols = 0;
        check(map->get_Count(&count), "ISetEnumeration.Count");
        if (count == 0) {
            AddLogMessage("Wafer map elements count is 0", 2);
            return;
        }
        check(wafer->get_rows(&rows), "IWafer.rows");
        check(wafer->get_cols(&cols), "IWafer.cols");
        // Widened to 64 bits because the product of two 32-bit numbers can overflow: 50000 x 50000
        // is 2500000000, above the limit of 2147483647. A map of 12 elements passes with 3 rows
        // and 4 columns and is turned away with 3 and 5.
        if (int64_t(rows) * int64_t(cols) != count) {
            AddLogMessage("Wrong number of elements in wafer map", 2);
            return;
        }
        ctlMap* editor = findChild<ctlMap*>(QStringLiteral("Map"));
        if (!editor) throw objectNotSet("Map");
        if (!editor->SetDieCarrier(std::string(), carrier.get(), 0, 0)) return;
        AddLogMessage("after SetDieCarrier=true", 2);
        editor->SetStartFrom(false);
        AddLogMessage("after SMap.SetStartFrom", 2);
        editor->EditLayout(false);
        AddLogMessage("after SMap.EditLayout", 2);
        editor->show();
    });
}

// Closes the editor that cmdEditLayout_Click opened. The flag must be cleared before
// CheckAxesMode, which would otherwise leave the slot buttons hidden.
void ctlProgramming::Map_ShowParameters()
{
    if (ctlMap* editor = findChild<ctlMap*>(QStringLiteral("Map"))) {
        editor->hide();
        editor->UnloadWaferMap();
    }
    m_waferMapShown = false;
    CheckAxesMode();
}

namespace {

// The current wafer's cassette and the elevator's position, or nothing without a wafer or
// an elevator axis.
struct CassetteAt {
    double position = 0;
    double first = 0;
    double index = 0;
    int32_t wafers = 0;
};

// Missing equipment or a missing configuration also gives nothing. A failed call is raised by
// check instead, so the callers set their flag to false before asking, and it stays false after an
// error.
std::optional<CassetteAt> cassetteAt()
{
    const comrt::ComPtr<IWafer> wafer = currentWafer();
    if (!wafer || !g_Equipment) return std::nullopt;
    comrt::ComPtr<ILLDConfigurator> config;
    check(g_Equipment->get_LLDConfig(config.put()), "IEquipment.LLDConfig");
    comrt::ComPtr<IAxis> elevator;
    if (config) check(config->getAxis(LLD_O_AXIS_ELEVATOR, elevator.put()), "ILLDConfigurator.getAxis");
    if (!elevator) return std::nullopt;
    CassetteAt at;
    int32_t first = 0;
    check(wafer->get_firstSlotLocation(&first), "IWafer.firstSlotLocation");
    check(wafer->getNumberOfWafersPerCassette(&at.wafers), "IWafer.getNumberOfWafersPerCassette");
    check(wafer->getIndex(&at.index), "IWafer.getIndex");
    check(elevator->get_curPos(&at.position), "IAxis.curPos");
    at.first = first;
    return at;
}

}  // namespace

// The bounds are those of the wafer's own slot moves: a step up may reach the top slot
// position (first + wafers x index), a step down the first slot.
void ctlProgramming::checkNextCassetteEdge()
{
    m_bNextSlotAvailable = false;
    // The limit itself can still be reached. With first 100, index 10 and 25 wafers it is 350:
    // from 340 a step ends at 350 and is allowed, from 341 it would end at 351 and is not.
    if (const std::optional<CassetteAt> at = cassetteAt())
        m_bNextSlotAvailable = at->position + at->index <= at->first + at->wafers * at->index;
}

void ctlProgramming::checkPrevCassetteEdge()
{
    m_bPrevSlotAvailable = false;
    // With first 100 and index 10, a step down from 110 ends at 100 and is allowed; from 105 it
    // would end at 95 and is not.
    if (const std::optional<CassetteAt> at = cassetteAt())
        m_bPrevSlotAvailable = at->position - at->index >= at->first;
}

// Works on CarrierMap, a different control from the editor's Map, and puts the caption kept in
// m_sAppCaption back into its label. The flag is cleared before UpdateControls, so the update runs
// with the map marked as closed.
void ctlProgramming::HideWaferMap()
{
    if (ctlMap* map = findChild<ctlMap*>(QStringLiteral("CarrierMap"))) {
        map->hide();
        map->UnloadWaferMap();
    }
    if (m_objName[4]) m_objName[4]->setText(m_sAppCaption);
    m_waferMapShown = false;
    UpdateControls(DIE_CARRIER_WAFER);
}

void ctlProgramming::TeachMapFromFile()
{
    try {
        const QString path = dialogs().openFileName(
            QStringLiteral("Open"), {},
            QStringLiteral("Text Files (*.txt);;All Files (*);;Batch Files (*.bat)"), this);
        // An empty path means that no file was chosen, and the map stays as it is.
        if (path.isEmpty()) return;
        ReadDieCoordinateFile(path);
    } catch (...) {
        // The file choice ends silently; the reading reports its own errors.
    }
}

void ctlProgramming::ReadDieCoordinateFile(const QString& path)
{
    trapErrors("ctlProgramming.ReadDieCoordinateFile", [&] {
        // The whole file is read and checked, and the wafer found, before the map is touched.
        const DieCoordinates dice = readDieCoordinates(path);
        const comrt::ComPtr<IDieCarrier> carrier = currentCarrier();
        const comrt::ComPtr<IWafer> wafer = waferOf(carrier.get());
        if (!wafer)
            throw RuntimeError(13, QStringLiteral("The current carrier is not a wafer"),
                               QStringLiteral("ctlProgramming.ReadDieCoordinateFile"));
        // These four values and the file's coordinates give the wafer's grid. waferGridOf finishes
        // before fillWaferMap is called, so an error in it also leaves the map untouched.
        double bindX = 0, bindY = 0, xIndex = 0, yIndex = 0;
        check(wafer->GetBindCoordinates(&bindX, &bindY), "IWafer.GetBindCoordinates");
        check(wafer->get_XIndex(&xIndex), "IWafer.XIndex");
        check(wafer->get_YIndex(&yIndex), "IWafer.YIndex");
        fillWaferMap(wafer.get(), waferGridOf(dice, bindX, bindY, xIndex, yIndex), m_waferMapCalls);
    });
}

}  // namespace telvaro
