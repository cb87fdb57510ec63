/*
 * Keeps one wanted state per alignment button and works out from it, the lock count and the tray
 * flag what each button shows. Calls during a lock still write the wanted states, so nothing has
 * to be replayed on release.
 */
#include "programming/align_panel.h"

namespace telvaro {

void AlignPanelRules::Reset()
{
    want(AlignButton::Align, true);
    want(AlignButton::TwoPoints, false);
    want(AlignButton::Box, false);
    want(AlignButton::GoTo, false);
    IsRefpointCompleted = false;
}

void AlignPanelRules::boxAfterAlign(bool completesRefpoint)
{
    // In two-point mode this leaves both Box and IsRefpointCompleted as they were.
    if (m_refpoint2ptOnly) return;
    want(AlignButton::Box, true);
    if (completesRefpoint) IsRefpointCompleted = true;
}

void AlignPanelRules::SetAlignTaught(bool isTaught)
{
    want(AlignButton::TwoPoints, isTaught);
    if (!isTaught)
        want(AlignButton::Box, false);
    else
        boxAfterAlign(true);
}

void AlignPanelRules::SetRefPointTaught(bool isTaught)
{
    want(AlignButton::GoTo, isTaught);
    IsRefpointCompleted = isTaught;
}

void AlignPanelRules::AlignCompleted()
{
    want(AlignButton::TwoPoints, true);
    boxAfterAlign(false);
}

void AlignPanelRules::AlignCancelled()
{
    // Once Box or 2Pt has been clicked, a cancelled alignment leaves the button states alone.
    if (m_boxRequested || m_twoPtRequested) return;
    want(AlignButton::TwoPoints, false);
    want(AlignButton::Box, false);
}

void AlignPanelRules::RefpointCompleted()
{
    want(AlignButton::GoTo, true);
    IsRefpointCompleted = true;
}

void AlignPanelRules::PrepareForTray()
{
    m_tray = true;
    want(AlignButton::Box, true);
}

void AlignPanelRules::SetEnabled(bool enabled)
{
    want(AlignButton::Align, enabled);
    want(AlignButton::TwoPoints, enabled);
    if (!enabled)
        want(AlignButton::Box, false);
    else
        boxAfterAlign(true);
    want(AlignButton::GoTo, enabled);
}

void AlignPanelRules::SetWizardsButtonsEnabled(bool enabled)
{
    // Locks nest: after two calls with false, one with true leaves the count at 1 and the panel
    // still locked. A release at 0 is ignored, so the count stays non-negative.
    if (!enabled)
        ++m_locks;
    else if (m_locks > 0)
        --m_locks;
}

bool AlignPanelRules::enabled(AlignButton button) const
{
    if (locked() && button != AlignButton::GoTo) return false;
    return m_wanted[size_t(button)];
}

bool AlignPanelRules::shown(AlignButton button) const
{
    return !m_tray || button == AlignButton::Box || button == AlignButton::GoTo;
}

}  // namespace telvaro
