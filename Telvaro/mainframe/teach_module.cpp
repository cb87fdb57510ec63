/*
 * Starts the server's teach, alignment and reference-point wizards for the object being edited and
 * brings the screens up to date when they end. A typical starter asks the editors for the object's
 * name, puts the jog panel on matching axes, stores a type number and then calls the application
 * controller. That stored number, CurrentAlignType or CurrentTeachType, is the only link between a
 * start and its end: the end handlers switch on it to choose the panels or grids to update. It
 * must therefore be set before the controller call. An empty name generally means there is nothing
 * to work on.
 */
#include "mainframe/teach_module.h"

#include "comrt/variant.h"
#include "config/tool_station_grids.h"
#include "pages/fg_app.h"
#include "pages/fg_carrier.h"
#include "pages/fg_cell.h"
#include "pages/fg_mcell.h"
#include "pages/fg_tray.h"
#include "programming/align_panel_form.h"
#include "programming/page_hooks.h"
#include "programming/programming_faces.h"
#include "programming/select_dlg_form.h"
#include "mainframe/machine_controls.h"
#include "mainframe/main_frame.h"
#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "motion/movement.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/globals.h"

namespace telvaro {

namespace {

constexpr const char* kTeachToggle = "cmdToggleMoveAxes";
constexpr int32_t kMidTravelWait = 20000;  // ms

// Runs body; any error goes to the error box and ends the call there.
template <class Body>
void trappedTeach(const char* procedure, Body&& body)
{
    // The name given to trapErrors becomes, for example, "mdlTeach.StartAlign". The body is a
    // lambda, so a return inside it leaves only the body, which is how the starters stop early.
    trapErrors(std::string("mdlTeach.").append(procedure), std::forward<Body>(body));
}

// A null object gives an empty string without a server call, so "nothing is being edited" is an
// ordinary result and not an error. A failing get_Name goes through check instead.
template <class I>
std::string objectName(const comrt::ComPtr<I>& object, std::string_view call)
{
    if (!object) return {};
    comrt::Bstr name;
    check(object->get_Name(name.put()), call);
    return name.utf8();
}

bool pelsira()
{
    return flag(g_Equipment.get(), &IEquipment::get_TPelsiraMachine, "IEquipment::TPelsiraMachine");
}

// The vision panel whose eye point a "Go To" uses; -1 for a type without one.
int eyePointPanel(ObjectType objType)
{
    switch (objType) {
    case DIE_TYPE: return 0;
    // A site belongs to a single cell and so shares the cell's panel.
    case SCELL_TYPE:
    case SITE_TYPE: return 1;
    case MCELL_TYPE: return 2;
    case DIE_CARRIER_TYPE: return 3;
    // With -1, MoveToRefPoint leaves its eye point null even when the caller asked for one; a tray
    // is such a type.
    default: return -1;
    }
}

// The objects edited on the programming screen's pages, and the carrier of the die page.
// The vision panels have no function or eye point to give yet.
class PageEditors final : public TeachEditors {
public:
    comrt::ComPtr<IDie> GetEditedDie() override { return editedDie(); }
    comrt::ComPtr<ISC> GetEditedSC() override { return editedSC(); }
    comrt::ComPtr<IMC> GetEditedMC() override { return editedMC(); }
    comrt::ComPtr<IDieCarrier> GetCurrentCarrier() override { return mdlFGCarrier::GetCurrentCarrier(); }
    comrt::ComPtr<ITray> GetEditedTray() override { return editedTray(); }
    comrt::ComPtr<IApplication> GetEditedApp() override { return editedApp(); }
    std::string GetCurrentFunctionName(int) override { return {}; }
    comrt::ComPtr<IEP> GetCurrentEP(int) override { return {}; }
};

// One stateless object serves as the fallback, and because it lives as long as the program,
// editors() can hand out a reference to it.
PageEditors g_pageEditors;

}  // namespace

// The set editors are a borrowed pointer that this class does not delete, so whoever calls
// setEditors must keep the object alive until another one, or null, is set. Null brings the page
// editors back.
TeachEditors& TeachModule::editors()
{
    return m_editors ? *m_editors : g_pageEditors;
}

// The pointer is borrowed from the frame's own reference and is fetched again for each call. Use
// it at once and do not store it.
IAppController* TeachModule::controller()
{
    required(m_frame.m_AppController, "m_AppController");
    return m_frame.m_AppController.get();
}

// Reads the name without trapping errors, so a failing read reaches the caller. OnTeachingFinished
// relies on that, while the starters go through GetTeachObjectName, which adds the trap.
std::string TeachModule::nameOf(ObjectType objType)
{
    TeachEditors& edited = editors();
    switch (objType) {
    case DIE_TYPE:
    case SINTER_SITE_TYPE: return objectName(edited.GetEditedDie(), "IDie::Name");
    case SCELL_TYPE:
    // A site has no name of its own here: it gets the cell's name, and the starters that take a
    // siteName append it after a bar.
    case SITE_TYPE: return objectName(edited.GetEditedSC(), "ISC::Name");
    case MCELL_TYPE: return objectName(edited.GetEditedMC(), "IMC::Name");
    case DIE_CARRIER_TYPE: return objectName(edited.GetCurrentCarrier(), "IDieCarrier::Name");
    case TRAY_TYPE: return objectName(edited.GetEditedTray(), "ITray::Name");
    case APP_BS_TYPE:
    case APP_PUS_TYPE:
    case APP_SINTER_TYPE: return objectName(edited.GetEditedApp(), "IApplication::Name");
    default: return {};
    }
}

// The trap here is its own, so a failing read is reported under this procedure and comes back as
// an empty name. The starter's outer trap does not see the error, and its test for an empty name
// covers both a missing object and a failed read.
std::string TeachModule::GetTeachObjectName(ObjectType objType)
{
    std::string name;
    trappedTeach("GetTeachObjectName", [&] { name = nameOf(objType); });
    return name;
}

// Only a die has a vision function, taken from panel 0; the other types send an empty string to
// the controller.
std::string TeachModule::visionFunction(ObjectType objType)
{
    if (objType != DIE_TYPE) return {};
    return editors().GetCurrentFunctionName(0);
}

comrt::ComPtr<IDieCarrier> TeachModule::currentCarrier()
{
    return editors().GetCurrentCarrier();
}

// The carrier itself must exist, but its name may still be empty, so callers test the result
// before using it.
std::string TeachModule::currentCarrierName()
{
    comrt::ComPtr<IDieCarrier> carrier = currentCarrier();
    required(carrier, "GetCurrentCarrier");
    return objectName(carrier, "IDieCarrier::Name");
}

// The carrier must not be null, since it is used without a test; callers check it first.
DIE_CARRIERS_TYPE TeachModule::carrierType(IDieCarrier* carrier)
{
    DIE_CARRIERS_TYPE type = DIE_CARRIER_UNKNOWN_TYPE;
    check(carrier->get_Type(&type), "IDieCarrier::Type");
    return type;
}

// The machine kind is tested before the object type. A dispensing machine gets Ywh whatever the
// object is, a Pelsira machine gets the head's Y unless its axes mode is 1, and only the remaining
// machines choose by objType.
void TeachModule::SelectJogAxes(ObjectType objType)
{
    // The machine screen may be absent. The captions are then skipped, but the current axis is
    // still set.
    MachineControls* machine = m_frame.m_machine;
    if (flag(g_Equipment.get(), &IEquipment::get_DispensingMachine, "IEquipment::DispensingMachine")) {
        if (machine) machine->setButtonText(kTeachToggle, QStringLiteral("Ywh"));
        m_frame.SetCurAxisName(AX_YWH);
        return;
    }
    if (pelsira()) {
        // The wafer set keeps its axes: the toggle only stands for the head's Y here.
        if (m_frame.AxesMode != 1) {
            if (machine) machine->setButtonText(kTeachToggle, QStringLiteral("Head"));
            m_frame.SetCurAxisName(AX_Y);
        }
        // The toggle is locked in every axes mode on this machine, and enableToggleUnlessPelsira
        // keeps it locked when a wizard ends.
        m_frame.m_controls.setEnabled(kTeachToggle, false);
        return;
    }
    const char* first = nullptr;
    AxisName axis = AX_Y;
    switch (objType) {
    case DIE_TYPE:
        first = "Head";
        break;
    case SCELL_TYPE:
    case MCELL_TYPE:
    case APP_BS_TYPE:
        first = "Ywh";
        axis = AX_YWH;
        break;
    case DIE_CARRIER_TYPE:
    case TRAY_TYPE:
    case APP_PUS_TYPE:
        first = "Ypu";
        axis = AX_YPU;
        break;
    // Types not listed, SITE_TYPE among them, leave both the toggle and the current axis as they
    // were.
    default:
        return;
    }
    // Reads the caption afresh at each use, because a press changes it. Without a machine screen
    // it is empty and matches nothing.
    const auto caption = [&] { return machine ? machine->buttonText(kTeachToggle) : QString(); };
    // Each press moves the toggle one step round its three head sets; "Wafer" stays.
    for (int press = 0; press < 4; ++press) {
        const QString now = caption();
        // The test comes before the press, so a toggle already in place is not moved. For a tray
        // with the toggle two steps before "Ypu", passes 0 and 1 press it, and pass 2 reads "Ypu"
        // and stops. The limit of four passes ends the loop even if the wanted caption never
        // appears.
        if (now == QLatin1String(first) || now == QLatin1String("Wafer")) break;
        m_frame.cmdToggleMoveAxes_Click();
    }
    // Only a die follows the toggle onto the wafer axis. With "Wafer" showing, a cell still gets
    // AX_YWH and a tray AX_YPU.
    if (objType == DIE_TYPE && caption() == QLatin1String("Wafer")) axis = AX_WAFER;
    m_frame.SetCurAxisName(axis);
}

// Prepares the wafer device and the jog axes before the wizard starts. A wafer carrier switches
// the wafer device on and leaves the axes alone; another kind of carrier, or another object type,
// switches it off and selects the jog axes.
void TeachModule::StartAlign(ObjectType objType, int32_t alignType, std::string_view siteName)
{
    trappedTeach("StartAlign", [&] {
        std::string name = GetTeachObjectName(objType);
        if (name.empty()) return;
        const std::string function = visionFunction(objType);
        // The site is added only after the test for an empty name; added earlier, a missing cell
        // would give "|S1", which passes that test.
        if (objType == SITE_TYPE) name += "|" + std::string(siteName);
        if (objType == DIE_CARRIER_TYPE) {
            if (comrt::ComPtr<IDieCarrier> carrier = currentCarrier()) {
                if (carrierType(carrier.get()) == DIE_CARRIER_WAFER) {
                    m_frame.WaferDeviceOn();
                } else {
                    m_frame.WaferDeviceOff();
                    SelectJogAxes(objType);
                }
            }
        } else {
            m_frame.WaferDeviceOff();
            SelectJogAxes(objType);
        }
        // Stored before the call, so that an end event finds the right type even if it arrives
        // while Align is still running.
        CurrentAlignType = alignType;
        // The Bstr temporaries live until the whole call expression is finished, so their pointers
        // are valid for the call but not after it. AX_Y is passed whichever axis the jog panel was
        // given.
        check(controller()->Align(comrt::Bstr(name).get(), comrt::Bstr(function).get(), objType, AX_Y),
              "IAppController::Align");
    });
}

// Differs from StartAlign for a carrier: the wafer device is not switched either way, and the jog
// axes change only when the carrier is not a wafer.
void TeachModule::StartRefPoint2Pt(ObjectType objType, int32_t alignType, std::string_view siteName)
{
    trappedTeach("StartRefPoint2Pt", [&] {
        std::string name = GetTeachObjectName(objType);
        CurrentAlignType = alignType;
        if (name.empty()) return;
        if (objType == SITE_TYPE) name += "|" + std::string(siteName);
        if (objType == DIE_CARRIER_TYPE) {
            comrt::ComPtr<IDieCarrier> carrier = currentCarrier();
            if (carrier && carrierType(carrier.get()) != DIE_CARRIER_WAFER) SelectJogAxes(objType);
        } else {
            m_frame.WaferDeviceOff();
            SelectJogAxes(objType);
        }
        check(controller()->DefineRefPoint2Pt(comrt::Bstr(name).get(), comrt::Bstr(visionFunction(objType)).get(),
                                              objType, AX_Y),
              "IAppController::DefineRefPoint2Pt");
    });
}

// Touches neither the wafer device nor the jog axes; it only stores the align type and starts the
// wizard.
void TeachModule::StartRefPointBox(ObjectType objType, int32_t alignType, std::string_view siteName)
{
    trappedTeach("StartRefPointBox", [&] {
        std::string name = GetTeachObjectName(objType);
        if (name.empty()) return;
        CurrentAlignType = alignType;
        if (objType == SITE_TYPE) name += "|" + std::string(siteName);
        check(controller()->DefineRefPointBox(comrt::Bstr(name).get(), comrt::Bstr(visionFunction(objType)).get(),
                                              objType),
              "IAppController::DefineRefPointBox");
    });
}

// This is a single move and not a wizard, so CurrentAlignType stays as the last start left it.
void TeachModule::MoveToRefPoint(ObjectType objType, bool useEyePoint, std::string_view siteName)
{
    trappedTeach("MoveToRefPoint", [&] {
        std::string name = GetTeachObjectName(objType);
        if (name.empty()) return;
        if (objType == SITE_TYPE) name += "|" + std::string(siteName);
        comrt::ComPtr<IEP> eyePoint;
        const int panel = eyePointPanel(objType);
        // The editors may return no eye point either; in both cases the controller receives a null
        // pointer. For a multi cell with useEyePoint set, panel 2 is asked.
        if (useEyePoint && panel >= 0) eyePoint = editors().GetCurrentEP(panel);
        check(controller()->MoveToReferensePoint(comrt::Bstr(name).get(), comrt::Bstr(visionFunction(objType)).get(),
                                                 objType, eyePoint.get()),
              "IAppController::MoveToReferensePoint");
    });
}

// Works in two stages: the jog axes and CurrentTeachType are set first, then the wizard starts for
// the one site.
void TeachModule::StartSiteTeach(int16_t siteIndex, ObjectType objType)
{
    trappedTeach("StartSiteTeach", [&] {
        switch (objType) {
        case DIE_CARRIER_TYPE: {
            comrt::ComPtr<IDieCarrier> carrier = currentCarrier();
            if (carrier && carrierType(carrier.get()) != DIE_CARRIER_WAFER) SelectJogAxes(objType);
            break;
        }
        // Application sites keep the jog axes the operator has now.
        case APP_BS_TYPE:
        case APP_PUS_TYPE:
        case APP_SINTER_TYPE:
            break;
        default:
            SelectJogAxes(objType);
            break;
        }
        CurrentTeachType = objType;
        // An index of -1 asks for the preparation only: the axes and the type are set, but no
        // wizard starts.
        if (siteIndex == -1) return;
        const std::string name = GetTeachObjectName(objType);
        if (name.empty()) return;
        check(controller()->teach(comrt::Bstr(name).get(), objType, siteIndex, VARIANT_TRUE), "IAppController::teach");
    });
}

void TeachModule::StartTeach(ObjectType objType, bool autoTeach)
{
    trappedTeach("StartTeach", [&] {
        // COM's true is -1, not 1, so the bool is translated explicitly.
        const VARIANT_BOOL automatic = autoTeach ? VARIANT_TRUE : VARIANT_FALSE;
        // A sinter site is handled apart because it needs neither the carrier nor a change of jog
        // axes.
        if (objType == SINTER_SITE_TYPE) {
            const std::string name = GetTeachObjectName(objType);
            if (name.empty()) return;
            CurrentTeachType = SINTER_SITE_TYPE;
            check(controller()->teach(comrt::Bstr(name).get(), SINTER_SITE_TYPE, 0, automatic),
                  "IAppController::teach");
            return;
        }
        comrt::ComPtr<IDieCarrier> carrier = currentCarrier();
        const std::string name = GetTeachObjectName(objType);
        if (name.empty()) return;
        // The jog axes depend on the current carrier even when the object taught is something
        // else. A reel feeder selects the die's axes, a wafer or no carrier leaves them unchanged,
        // and other carriers select those of objType.
        if (carrier) {
            const DIE_CARRIERS_TYPE type = carrierType(carrier.get());
            if (type == DIE_CARRIER_REEL_FEEDER)
                SelectJogAxes(DIE_TYPE);
            else if (type != DIE_CARRIER_WAFER)
                SelectJogAxes(objType);
        }
        CurrentTeachType = objType;
        check(controller()->teach(comrt::Bstr(name).get(), objType, 0, automatic), "IAppController::teach");
    });
}

// The caller chooses the teachType that OnTeachingFinished will switch on. It is stored before the
// carrier is read, so it changes even when a missing carrier ends the call with an error.
void TeachModule::StartTeachWaferCenter(int32_t teachType)
{
    trappedTeach("StartTeachWaferCenter", [&] {
        CurrentTeachType = teachType;
        const std::string name = currentCarrierName();
        if (!name.empty())
            check(controller()->teachWaferCenter(comrt::Bstr(name).get()), "IAppController::teachWaferCenter");
    });
}

void TeachModule::StartTeachWaferIndexes(int32_t teachType)
{
    trappedTeach("StartTeachWaferIndexes", [&] {
        CurrentTeachType = teachType;
        const std::string name = currentCarrierName();
        if (!name.empty())
            check(controller()->teachWaferXYIndexes(comrt::Bstr(name).get()), "IAppController::teachWaferXYIndexes");
    });
}

// This wizard is not tied to an edited object, so the name sent is empty and no editors are asked.
void TeachModule::StartStamperDipHeightTeach()
{
    CurrentTeachType = STAMPER_DIP_HEIGHT_TYPE;
    check(controller()->teach(comrt::Bstr("").get(), STAMPER_DIP_HEIGHT_TYPE, 0, VARIANT_TRUE),
          "IAppController::teach");
}

// Sends the edited cell's name but its own type number, so that OnTeachingFinished adds the select
// option instead of refilling the cell's sites grid. Reading the name is still trapped inside
// GetTeachObjectName; only errors from the controller reach the caller.
void TeachModule::StartOriginalZeroPositionTeach()
{
    CurrentTeachType = ORIGINAL_ZERO_POS_TYPE;
    check(controller()->teach(comrt::Bstr(GetTeachObjectName(SCELL_TYPE)).get(), ORIGINAL_ZERO_POS_TYPE, 0,
                              VARIANT_TRUE),
          "IAppController::teach");
}

// The head is toggled before the wizard starts. OnTeachingFinished has no case for this type, so
// its end runs only the common steps.
void TeachModule::StartPUOffsetPointTeach()
{
    CurrentTeachType = PU_OFFSET_POINT_TYPE;
    m_frame.ToggleHead();
    check(controller()->teach(comrt::Bstr(GetTeachObjectName(DIE_TYPE)).get(), PU_OFFSET_POINT_TYPE, 0, VARIANT_TRUE),
          "IAppController::teach");
}

// Works on the axis directly, without the controller or a wizard. A travel of 300, for example,
// gives an absolute target of 150. Nothing is trapped here, so errors pass to the caller.
void TeachModule::MoveHeadYToMidTravel()
{
    comrt::ComPtr<IAxis> axis = g_Movement().GetAxisInfo(1)->Axis;
    required(axis, "IAxis");
    double travel = 0.0;
    check(axis->get_travel(&travel), "IAxis::travel");
    VARIANT_BOOL moved = VARIANT_FALSE;
    check(axis->absMove(travel / 2, &moved), "IAxis::absMove");
    check(axis->Wt(kMidTravelWait), "IAxis::Wt");
}

// The end handlers call this first, so the toggle is already set when one of their later steps
// fails.
void TeachModule::enableToggleUnlessPelsira()
{
    m_frame.m_controls.setEnabled(kTeachToggle, !pelsira());
}

// Taking the member as a pointer lets one lookup serve completed, cancelled and reference-point
// notices. No screen, no control at the index or a control of another class all end in a null
// pointer, and the call is skipped.
void TeachModule::panel(void (ctlAlign::*member)(), int index)
{
    IProgrammingScreen* screen = programmingScreen();
    if (auto* align = screen ? qobject_cast<ctlAlign*>(screen->GetAlignControl(index)) : nullptr) (align->*member)();
}

void TeachModule::OnAlignCompleted()
{
    trappedTeach("OnAlignCompleted", [&] {
        enableToggleUnlessPelsira();
        m_frame.ReturnJogFromTeachWafer();
        m_frame.callProgramming("TeachWaffleButton", "");
        // Types 1 and 4 form a pair, as do 2 and 5: whichever of the two started the wizard, both
        // panels are told. Type 4 thus notifies panel 4 and then panel 1. Types 7 and -1 notify
        // none, and an unlisted type notifies the panel of its own number.
        switch (CurrentAlignType) {
        case 1:
        case 4:
            panel(&ctlAlign::AlignCompleted, 4);
            panel(&ctlAlign::AlignCompleted, 1);
            break;
        case 2:
        case 5:
            panel(&ctlAlign::AlignCompleted, 5);
            panel(&ctlAlign::AlignCompleted, 2);
            break;
        // Type 6 is reported to the programming screen as a whole and not to an alignment panel.
        case 6:
            m_frame.callProgramming("WaferAlignCompleted", "");
            break;
        case 7:
        case -1:
            break;
        default:
            panel(&ctlAlign::AlignCompleted, CurrentAlignType);
            break;
        }
    });
}

// Only the panel that started the wizard is told, not its partner: type 4 notifies panel 4 alone.
// Types -1 and 6 stop before any panel is looked up.
void TeachModule::OnAlignCancelled()
{
    trappedTeach("OnAlignCancelled", [&] {
        enableToggleUnlessPelsira();
        m_frame.ReturnJogFromTeachWafer();
        if (CurrentAlignType == -1 || CurrentAlignType == 6) return;
        panel(&ctlAlign::AlignCancelled, CurrentAlignType);
    });
}

// Uses the same pairs as OnAlignCompleted, but the types that notify no panel are 8 and 9 here.
void TeachModule::OnRefPointCompleted()
{
    trappedTeach("OnRefPointCompleted", [&] {
        enableToggleUnlessPelsira();
        m_frame.ReturnJogFromTeachWafer();
        switch (CurrentAlignType) {
        case 1:
        case 4:
            panel(&ctlAlign::RefpointCompleted, 4);
            panel(&ctlAlign::RefpointCompleted, 1);
            break;
        case 2:
        case 5:
            panel(&ctlAlign::RefpointCompleted, 5);
            panel(&ctlAlign::RefpointCompleted, 2);
            // The pair 2 and 5 also unlocks adding a matrix, once its reference point is defined.
            if (IProgrammingScreen* screen = programmingScreen()) screen->SetAddMatrixEnabled(true);
            break;
        case 8:
        case 9:
            break;
        default:
            panel(&ctlAlign::RefpointCompleted, CurrentAlignType);
            break;
        }
    });
}

// Refills what the wizard changed, chosen by CurrentTeachType. That value is not cleared
// afterwards, so it describes the last start and not a wizard that is still running.
void TeachModule::OnTeachingFinished()
{
    trappedTeach("OnTeachingFinished", [&] {
        enableToggleUnlessPelsira();
        m_frame.ReturnJogFromTeachWafer();
        // The programming screen's page grids are there once the screen was set up.
        IProgrammingScreen* screen = programmingScreen();
        // Guards the grids on the programming pages. The carrier and stamper cases do not use it
        // and run without an initialized screen.
        const bool pages = screen && screen->Initialized();
        switch (CurrentTeachType) {
        case SCELL_TYPE:
            m_frame.place("FillSCSitesGrid");
            if (pages) mdlFGCell::FillSCSitesGrid();
            break;
        case MCELL_TYPE:
            m_frame.place("FillMCSitesGrid");
            if (pages) mdlFGMCell::FillMCSitesGrid();
            break;
        case DIE_CARRIER_TYPE: {
            const std::string name = currentCarrierName();
            m_frame.place("UndoCarrier(" + name + ")");
            mdlFGCarrier::UndoCarrier(QString::fromStdString(name));
            break;
        }
        case TRAY_TYPE:
            m_frame.place("FillTraySitesGrid");
            if (pages) mdlFGTray::FillTraySitesGrid();
            break;
        case APP_BS_TYPE:
            m_frame.place("FillAppBondSitesGrid");
            if (pages) mdlFGApp::FillAppBondSitesGrid();
            break;
        case APP_PUS_TYPE:
            m_frame.place("FillAppPUSitesGrid");
            if (pages) mdlFGApp::FillAppPUSitesGrid();
            break;
        case STAMPER_DIP_HEIGHT_TYPE:
            m_frame.place("RefreshStampersGrid");
            mdlSetupToolStation::RefreshStampersGrid();
            break;
        // Calls nameOf directly, so a failing read ends the handler instead of adding an empty
        // option to the dialog.
        case ORIGINAL_ZERO_POS_TYPE: {
            const std::string name = nameOf(SCELL_TYPE);
            m_frame.place("SelCreateDialog(1).AddSelectOption(" + name + ")");
            // Unlike a missing grid, a missing dialog is an error: it is thrown explicitly and the
            // trap shows it. The two panels after it are the same pair that OnAlignCompleted
            // notifies for types 1 and 4.
            SelectDlgForm* dialog = screen ? screen->GetSelCreateDialog(1) : nullptr;
            if (!dialog)
                throw RuntimeError(kObjectNotSet, QStringLiteral("Object variable not set"),
                                   QStringLiteral("ctlProgramming.GetSelCreateDialog"));
            dialog->AddSelectOption(QString::fromStdString(name));
            panel(&ctlAlign::AlignCompleted, 4);
            panel(&ctlAlign::AlignCompleted, 1);
            break;
        }
        case APP_SINTER_TYPE:
            m_frame.place("FillAppSinterSitesGrid");
            if (pages) mdlFGApp::FillAppSinterSitesGrid();
            break;
        // Types without a grid here, such as DIE_TYPE, SINTER_SITE_TYPE and PU_OFFSET_POINT_TYPE,
        // need only the steps before and after the switch.
        default: break;
        }
        m_frame.callProgramming("TeachWaffleButton", "");
    });
}

// Runs only the steps shared with OnTeachingFinished and refills no grid. It has no trap, so an
// error reaches the event handler that called it.
void TeachModule::OnTeachingCancelled()
{
    enableToggleUnlessPelsira();
    m_frame.ReturnJogFromTeachWafer();
    m_frame.callProgramming("TeachWaffleButton", "");
}

// Only informs the operator: the box offers just OK, so its answer is not used, and the stored
// align and teach types stay as they are.
void TeachModule::ShowWizardAlreadyStarted()
{
    MessageRequest request;
    request.text = QStringLiteral("Wizard already started!!!");
    request.title = QStringLiteral("Warning!");
    request.buttons = MsgButtons::OkOnly;
    request.icon = MsgIcon::Critical;
    dialogs().message(request);
}

}  // namespace telvaro
