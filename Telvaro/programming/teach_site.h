#pragma once
// The rules of the site teaching panel (ctlTeachSiteNew) without widgets: which buttons an
// identifier addresses, the wizard lock and the guard of "Remove Selected". The buttons'
// Enabled flags stay the one record of their state; the rules read and set them through
// TeachSiteButtonStates.
//
// Wizard lock: the first SetWizardsButtonsEnabled(false) takes a snapshot of Teach, Verify
// and GoTo and disables them; further locks are only counted. While locked, a caller that
// sets one of the three (a page refreshing its buttons, a user category denying them)
// changes the snapshot, not the button. The last release restores the snapshot and forgets
// it, so a release never re-enables a button that was disabled at the lock or denied
// during it.
//
//   TeachSiteRules rules(buttons);
//   rules.SetWizardsButtonsEnabled(false);      // wizard starts
//   rules.SetAllButtonsStatusToTS(false);       // a user who may not edit sites logs in
//   rules.SetWizardsButtonsEnabled(true);       // wizard ends: Verify stays disabled

#include "com/devoziv_lib.h"

#include <array>
#include <cstdint>
#include <optional>

namespace telvaro {

// The panel's buttons, in the order SetAllButtonsStatusToTS sets them.
enum class TeachSiteButton : int { Add, Teach, Verify, Remove, Enable, Disable, Invert, GoTo };
inline constexpr int kTeachSiteButtonCount = 8;
inline constexpr std::array<const char*, kTeachSiteButtonCount> kTeachSiteButtonNames = {
    "cmdAdd", "cmdTeach", "cmdVerify", "cmdRemove", "cmdEnable", "cmdDisable", "cmdInvert", "cmdGoTo"};
inline constexpr std::array<const char*, kTeachSiteButtonCount> kTeachSiteButtonCaptions = {
    "Add", "Teach", "Verify", "Remove", "Enable", "Disable", "Invert", "GoTo"};

// Button identifiers of SetButtonEnabled and IsButtonEnabled (TeachSiteButtonId).
inline constexpr int32_t kSiteButtonAdd = 1;
inline constexpr int32_t kSiteButtonTeachVerifyGoTo = 4;
inline constexpr int32_t kSiteButtonVerifyGoTo = 5;
inline constexpr int32_t kSiteButtonRemove = 6;

// Where a new site row goes (SitePlaceState).
inline constexpr int32_t kSiteAppend = 0;
inline constexpr int32_t kSiteInsertBefore = 1;
inline constexpr int32_t kSiteInsertAfter = 2;

inline constexpr const char* kPleaseSaveFirst = "Please save first!";

class TeachSiteButtonStates {
public:
    virtual bool buttonEnabled(TeachSiteButton button) const = 0;
    virtual void setButtonEnabled(TeachSiteButton button, bool enabled) = 0;

protected:
    ~TeachSiteButtonStates() = default;
};

class TeachSiteRules {
public:
    explicit TeachSiteRules(TeachSiteButtonStates& buttons) : m_buttons(buttons) {}

    void EnableButtons();
    void DisableButtons();
    // Identifier 1 reads False whatever Add's state; unknown identifiers read False.
    [[nodiscard]] bool IsButtonEnabled(int32_t btnID) const;
    // Unknown identifiers (2, 3, 7, ...) change nothing.
    void SetButtonEnabled(int32_t btnID, bool enabled);
    void SetAllButtonsStatusToTS(bool value);
    void SetWizardsButtonsEnabled(bool enabled);

    [[nodiscard]] bool locked() const { return m_locks > 0; }

private:
    static constexpr std::array<TeachSiteButton, 3> kWizardButtons = {TeachSiteButton::Teach, TeachSiteButton::Verify,
                                                                       TeachSiteButton::GoTo};
    // The snapshot slot of a wizard button; -1 for the others.
    static int wizardSlot(TeachSiteButton button);
    void set(TeachSiteButton button, bool enabled);

    TeachSiteButtonStates& m_buttons;
    int m_locks = 0;
    std::array<bool, 3> m_snapshot{};
};

// What "Remove Selected" does.
enum class RemoveSelectedAction {
    Raise,         // raise RemoveSiteRequest
    AskSaveFirst,  // show "Please save first!" and raise nothing
};

// The guard of "Remove Selected": the edited object's site list holds unsaved changes
// (ISiteParams.IsChanged). Without a list (no object edited) the request goes on. A failing
// call throws RuntimeError.
RemoveSelectedAction removeSelectedAction(ISiteParams* sites);

}  // namespace telvaro
