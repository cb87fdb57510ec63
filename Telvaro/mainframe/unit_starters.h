#pragma once
// The starting and closing sides of the server's calibration, inspection, height-teaching
// and alignment-test wizards (mdlCalibrate, mdlInspect, mdlTeachZHeight,
// mdlTeachResetHight, mdlAlignTest). A starter asks the application controller to begin a
// wizard and remembers what it started; the wizard runs on the server and talks through
// the wizard panel; its end event reaches the handler here through the main window, which
// refreshes the grids the wizard changed.
//
//   frame.starters().StartCalibration(CT_DISPENSER);   // "Offsets 1"
//   ... CalibrationCompleted ...  -> frame.starters().CalibrationCompleted();   // offsets refilled
//
// The calibration and inspection starters refuse while a wizard runs (g_WizardRunning)
// with a two-line message and call nothing. Every procedure shows its errors in the error
// box; a start that fails before the server call remembers nothing.

#include "com/devoziv_lib.h"

#include <cstdint>
#include <string>

namespace telvaro {

class MainFrame;

// The refusal while a wizard runs, its two lines joined by CR LF.
inline constexpr const char* kWizardBusyMessage =
    "The wizard is used by another proccess.\r\nYou must to end privious session of wizard before use of it.";

// The name an alignment test sends: the selected object's name, and for a site with a site
// name the single cell's name, "|" and the site's ("SC1|S1").
std::string alignTestName(ObjectType kind, const std::string& selected, const std::string& extra);

class UnitStarters {
public:
    explicit UnitStarters(MainFrame& frame) : m_frame(frame) {}
    UnitStarters(const UnitStarters&) = delete;
    UnitStarters& operator=(const UnitStarters&) = delete;

    // mdlCalibrate
    void StartCalibration(CalibrationType type);
    void CalibrationCompleted();
    void CalibrationCancelled();
    // mdlInspect
    void StartInspection(InspectionType type);
    void InspectionCompleted();
    void InspectionCancelled();
    // mdlTeachZHeight: site list 0 pick-up sites, 1 bond sites, 2 sinter sites.
    void TeachZHeight(int32_t siteList, int32_t siteIndex);
    void ZHeightTeachingFinished();
    // mdlTeachResetHight
    void TeachResetHeight(ObjectType type);
    std::string GetObjectName(ObjectType type);
    void ResetHeightTeachingFinished();
    // mdlAlignTest
    void TestAlignSelected(ObjectType kind, const std::string& functionName, const std::string& extra);
    std::string GetSelectedObjectName(ObjectType kind);

    // What each module remembers of its last start (0 before any).
    int32_t calibrationType() const { return m_calibration; }
    int32_t inspectionType() const { return m_inspection; }
    int32_t zHeightSiteList() const { return m_zHeightList; }
    int32_t resetHeightType() const { return m_resetHeightType; }

private:
    // True (and the refusal shown) while a wizard runs.
    bool refusedWhileWizardRuns();
    void putJogPanelOnTheHead();
    IAppController& controller();

    MainFrame& m_frame;
    int32_t m_calibration = 0;
    int32_t m_inspection = 0;
    int32_t m_zHeightList = 0;
    int32_t m_resetHeightType = 0;
};

}  // namespace telvaro
