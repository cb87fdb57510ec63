#pragma once
// mdlTeach: the operator program's one entry to the server's teaching, alignment and
// reference-point wizards. A starter works out the server name of the edited object, puts
// the main window's jog panel on the axes the wizard moves, remembers what to refresh when
// the wizard ends (CurrentAlignType, CurrentTeachType) and calls one member of the
// application controller. The wizard's end comes back as a controller event; the window's
// handlers call the end handlers here, which call the programming screen's panels back.
//
//   frame.teach().StartAlign(SITE_TYPE, 4, "S1");   // sends "SC1|S1" for the edited cell
//   ... AlignCompleted ...  -> frame.teach().OnAlignCompleted();
//
// The edited objects come from the programming screen's pages unless a TeachEditors is
// set; without an edited object the name is empty and the starters end silently. The end
// handlers refill the grids the wizard changed and tell the alignment panels.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace telvaro {

class MainFrame;
class ctlAlign;

// What the teach module reads of the programming screen: the objects being edited and the
// vision panels' current function and eye point (panel 0 die, 1 single cell, 2 multi cell,
// 3 carrier). Any of them may be empty.
class TeachEditors {
public:
    virtual comrt::ComPtr<IDie> GetEditedDie() = 0;
    virtual comrt::ComPtr<ISC> GetEditedSC() = 0;
    virtual comrt::ComPtr<IMC> GetEditedMC() = 0;
    virtual comrt::ComPtr<IDieCarrier> GetCurrentCarrier() = 0;
    virtual comrt::ComPtr<ITray> GetEditedTray() = 0;
    virtual comrt::ComPtr<IApplication> GetEditedApp() = 0;
    virtual std::string GetCurrentFunctionName(int visionPanel) = 0;
    virtual comrt::ComPtr<IEP> GetCurrentEP(int visionPanel) = 0;

protected:
    ~TeachEditors() = default;
};

class TeachModule {
public:
    explicit TeachModule(MainFrame& frame) : m_frame(frame) {}
    TeachModule(const TeachModule&) = delete;
    TeachModule& operator=(const TeachModule&) = delete;

    void setEditors(TeachEditors* editors) { m_editors = editors; }
    // The objects being edited: the set editors, else the programming screen's pages.
    TeachEditors& editedObjects() { return editors(); }

    // The server name of the edited object of the type; empty without one (errors shown).
    std::string GetTeachObjectName(ObjectType objType);
    // Puts the jog panel on the axes the object type's wizard moves.
    void SelectJogAxes(ObjectType objType);
    void SetAlignType(int32_t alignType) { CurrentAlignType = alignType; }

    void StartAlign(ObjectType objType, int32_t alignType, std::string_view siteName);
    void StartRefPoint2Pt(ObjectType objType, int32_t alignType, std::string_view siteName);
    void StartRefPointBox(ObjectType objType, int32_t alignType, std::string_view siteName);
    void MoveToRefPoint(ObjectType objType, bool useEyePoint, std::string_view siteName);
    void StartSiteTeach(int16_t siteIndex, ObjectType objType);
    void StartTeach(ObjectType objType, bool autoTeach);
    void StartTeachWaferCenter(int32_t teachType);
    void StartTeachWaferIndexes(int32_t teachType);
    // These three pass their errors to the caller (RuntimeError).
    void StartStamperDipHeightTeach();
    void StartOriginalZeroPositionTeach();
    void StartPUOffsetPointTeach();
    // The head's Y axis to half its travel; the GUI waits up to 20 s for the move.
    void MoveHeadYToMidTravel();

    // End handlers, called by the window's controller-event handlers.
    void OnTeachingFinished();
    void OnTeachingCancelled();
    void OnAlignCompleted();
    void OnAlignCancelled();
    void OnRefPointCompleted();
    void ShowWizardAlreadyStarted();

    // The alignment panel whose wizard runs and the object type of the running teach
    // wizard; only the latest start is remembered.
    int32_t CurrentAlignType = 0;
    int32_t CurrentTeachType = 0;

private:
    std::string nameOf(ObjectType objType);
    TeachEditors& editors();
    std::string visionFunction(ObjectType objType);
    comrt::ComPtr<IDieCarrier> currentCarrier();
    // The current carrier's name; no current carrier is an error.
    std::string currentCarrierName();
    DIE_CARRIERS_TYPE carrierType(IDieCarrier* carrier);
    void enableToggleUnlessPelsira();
    // Calls a member of the alignment panel of an index, when the screen has it.
    void panel(void (ctlAlign::*member)(), int index);
    IAppController* controller();

    MainFrame& m_frame;
    TeachEditors* m_editors = nullptr;
};

}  // namespace telvaro
