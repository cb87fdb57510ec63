/*
 * Decides which buttons of the site panel are enabled, keeping no state beyond a lock count and a
 * three-slot snapshot. The other setters go through set(), which diverts changes of wizard buttons
 * to the snapshot during a lock, while SetWizardsButtonsEnabled writes to the buttons directly.
 * Each lock needs its own release, since the buttons come back only with the last one.
 */
#include "programming/teach_site.h"

#include "shell/error_box.h"

namespace telvaro {

int TeachSiteRules::wizardSlot(TeachSiteButton button)
{
    for (size_t i = 0; i < kWizardButtons.size(); ++i)
        if (kWizardButtons[i] == button) return int(i);
    return -1;
}

void TeachSiteRules::set(TeachSiteButton button, bool enabled)
{
    const int slot = wizardSlot(button);
    if (locked() && slot >= 0)
        m_snapshot[size_t(slot)] = enabled;
    else
        m_buttons.setButtonEnabled(button, enabled);
}

void TeachSiteRules::EnableButtons()
{
    for (TeachSiteButton b : kWizardButtons)
        set(b, true);
}

void TeachSiteRules::DisableButtons()
{
    for (TeachSiteButton b : kWizardButtons)
        set(b, false);
}

bool TeachSiteRules::IsButtonEnabled(int32_t btnID) const
{
    switch (btnID) {
    case kSiteButtonTeachVerifyGoTo:
        // Reads the button, not the snapshot, so a change made through set() during a lock shows
        // only after the last release.
        return m_buttons.buttonEnabled(TeachSiteButton::Teach);
    case kSiteButtonVerifyGoTo:
        return m_buttons.buttonEnabled(TeachSiteButton::Verify);
    case kSiteButtonRemove:
        return m_buttons.buttonEnabled(TeachSiteButton::Remove);
    default:
        return false;
    }
}

void TeachSiteRules::SetButtonEnabled(int32_t btnID, bool enabled)
{
    switch (btnID) {
    case kSiteButtonAdd:
        set(TeachSiteButton::Add, enabled);
        break;
    case kSiteButtonTeachVerifyGoTo:
        set(TeachSiteButton::Teach, enabled);
        // Teach takes Verify and GoTo along: identifier 4 sets three buttons, identifier 5 only
        // the last two.
        [[fallthrough]];
    case kSiteButtonVerifyGoTo:
        set(TeachSiteButton::Verify, enabled);
        set(TeachSiteButton::GoTo, enabled);
        break;
    case kSiteButtonRemove:
        set(TeachSiteButton::Remove, enabled);
        break;
    default:
        break;
    }
}

void TeachSiteRules::SetAllButtonsStatusToTS(bool value)
{
    // The cast relies on the enumerators running from 0 to kTeachSiteButtonCount - 1 without gaps.
    for (int i = 0; i < kTeachSiteButtonCount; ++i)
        set(TeachSiteButton(i), value);
}

void TeachSiteRules::SetWizardsButtonsEnabled(bool enabled)
{
    if (!enabled) {
        // Only the lock that finds the count at 0 goes on; a second snapshot would record the
        // buttons as already disabled.
        if (m_locks++ > 0) return;
        for (size_t i = 0; i < kWizardButtons.size(); ++i) {
            m_snapshot[i] = m_buttons.buttonEnabled(kWizardButtons[i]);
            // Written directly, because the count is already 1 and set() would change the snapshot
            // instead of the button.
            m_buttons.setButtonEnabled(kWizardButtons[i], false);
        }
        return;
    }
    // A release without a lock changes nothing.
    if (m_locks == 0 || --m_locks > 0) return;
    // Reached when the count drops to 0: after two locks the first release leaves 1 and returns,
    // the second restores.
    for (size_t i = 0; i < kWizardButtons.size(); ++i)
        m_buttons.setButtonEnabled(kWizardButtons[i], m_snapshot[i]);
    m_snapshot = {};
}

RemoveSelectedAction removeSelectedAction(ISiteParams* sites)
{
    if (!sites) return RemoveSelectedAction::Raise;
    VARIANT_BOOL changed = VARIANT_FALSE;
    check(sites->IsChanged(&changed), "ISiteParams.IsChanged");
    return changed != VARIANT_FALSE ? RemoveSelectedAction::AskSaveFirst : RemoveSelectedAction::Raise;
}

}  // namespace telvaro
