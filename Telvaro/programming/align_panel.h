#pragma once
// The rules of the alignment panel (ctlAlign) without widgets: which of its four buttons
// are usable, in the order the panel enforces (align the object, then define its
// reference point by two points or a box, then go to the reference point or an eye
// point), and the wizard lock.
//
// Each button has the state the panel's calls gave it ("wanted"); what it shows is that
// state, except that while a wizard runs Align, 2Pt and Box read disabled. The first
// SetWizardsButtonsEnabled(false) starts the lock, further locks are counted, the last
// release shows the wanted states again. A call during the lock (an alignment completing
// before the wizard panel lets go) changes the wanted state, so the release shows it.
//
//   AlignPanelRules rules;
//   rules.Reset();                         // Align usable, the reference point not
//   rules.AlignCompleted();                // 2Pt and Box usable
//   rules.SetWizardsButtonsEnabled(false); // a wizard runs: Align, 2Pt, Box read disabled

#include <array>
#include <cstdint>

namespace telvaro {

enum class AlignButton : int { Align, TwoPoints, Box, GoTo };
inline constexpr int kAlignButtonCount = 4;
inline constexpr std::array<const char*, kAlignButtonCount> kAlignButtonNames = {"cmdAlign", "cmd2Points", "cmdBox",
                                                                                 "cmdGoTo"};
inline constexpr std::array<const char*, kAlignButtonCount> kAlignButtonCaptions = {"Align", "2Pt", "Box", "Go To"};
inline constexpr const char* kTrayBoxCaption = "Refpoint";

// What a click of Go To does.
enum class AlignGoTo {
    ReferencePoint,  // raise GotoReferencePoint(False) at once
    Menu,            // open the menu "Reference Point" / "Eyepoint"
};

class AlignPanelRules {
public:
    AlignPanelRules() { Reset(); }

    void Reset();
    void SetAlignTaught(bool isTaught);
    void SetRefPointTaught(bool isTaught);
    void AlignCompleted();
    void AlignCancelled();
    // The caller raises ObjectAlignedAndReadyToUse afterwards.
    void RefpointCompleted();
    // Only Box ("Refpoint") and Go To are shown, Box usable.
    void PrepareForTray();
    void Refpoint2ptOnly() { m_refpoint2ptOnly = true; }
    void SetOnVision(bool onVision) { m_onVision = onVision; }
    void SetGoToEnable(bool enable) { want(AlignButton::GoTo, enable); }
    // The panel's Enabled property.
    void SetEnabled(bool enabled);
    [[nodiscard]] bool Enabled() const { return m_wanted[0]; }
    void SetWizardsButtonsEnabled(bool enabled);

    // The clicks: Box and 2Pt remember that a reference point was asked for.
    void BoxClicked() { m_boxRequested = true; }
    void TwoPointsClicked() { m_twoPtRequested = true; }
    [[nodiscard]] AlignGoTo GoToClicked() const { return m_onVision ? AlignGoTo::Menu : AlignGoTo::ReferencePoint; }

    // What a button shows.
    [[nodiscard]] bool enabled(AlignButton button) const;
    [[nodiscard]] bool shown(AlignButton button) const;
    [[nodiscard]] bool locked() const { return m_locks > 0; }
    [[nodiscard]] bool trayShape() const { return m_tray; }
    [[nodiscard]] bool refpoint2ptOnly() const { return m_refpoint2ptOnly; }

    // An eye point is chosen in the vision panel beside (enables "Eyepoint" of the menu).
    bool IsEPSelected = false;
    // The object counts as having its reference point.
    bool IsRefpointCompleted = false;

private:
    void want(AlignButton button, bool enabled) { m_wanted[size_t(button)] = enabled; }
    // Box after an alignment taught or completed: usable unless two-point only, and then
    // the object counts as having its reference point.
    void boxAfterAlign(bool completesRefpoint);

    std::array<bool, kAlignButtonCount> m_wanted{};
    int m_locks = 0;
    bool m_boxRequested = false;
    bool m_twoPtRequested = false;
    bool m_refpoint2ptOnly = false;
    bool m_onVision = false;
    bool m_tray = false;
};

}  // namespace telvaro
