#pragma once
// The dispense set copy and update panel's rules without widgets (the form is ctlCopySet
// in copy_set_form.h). Three modes: New makes a set of the edited die for a free pair of
// tip and paste, Update gives the current set another pair, Copy names a set of another
// die whose pair is free in the edited die, for the host to copy over the current set.
//
//   CopySetPanel panel;
//   panel.OnClose = [](bool& cancelled) { ... the host shows the chooser again ... };
//   panel.InitControls(kCopySetNew);
//   panel.chooseTip(0); panel.choosePaste(1);
//   panel.cmdOK();              // creates the set, makes it current, raises OnClose(false)
//
// The edited die comes from the die page's hook (pageEditedDie(), dispense_set.h).

#include "dispense/set_lists.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace telvaro {

inline constexpr int32_t kCopySetNew = 0;
inline constexpr int32_t kCopySetCopy = 1;
inline constexpr int32_t kCopySetUpdate = 2;

// What "OK" in Copy mode hands the host: the chosen die and set (the texts of the two
// lists), and where the copy goes: the edited die, under the current set's name (the
// chosen set's name without a current set). The host copies with
// IBonder::createDispenseSetFrom(dieName, SetName, destDieName, destSetName).
struct CopySetRequest {
    QString dieName;
    QString SetName;
    QString destDieName;
    QString destSetName;
};

class CopySetPanel {
public:
    // Prepares the panel for a mode (0 New, 1 Copy, 2 Update); any other value only
    // disables "OK".
    void InitControls(int32_t action);
    // The dice to copy from, an empty entry at the end; nothing chosen, "OK" off.
    void SetDiceItems();
    // Adds to the set list the sets of die that may be copied and chooses the first.
    void SetSetsItems(comrt::ComPtr<IDie> die);
    void SetButtonEnable(bool bEnabled) { m_okEnabled = bEnabled; notify(); }

    // The user's choices (an index outside a list chooses nothing and does nothing).
    void chooseTip(int index);
    void choosePaste(int index);
    void chooseDie(int index);
    void chooseSet(int index);
    void typeName(const QString& text) { m_newSetName = text; }
    // "OK" acts by the mode; "Cancel" raises OnClose(true).
    void cmdOK();
    void cmdCancel();

    // The parts of the modes.
    void FillTipCombo();
    void FillPasteCombo();
    QStringList GetDiceWithSets();
    // True when no set of the edited die has a tip and a paste of the same names.
    bool IsTipPasteFree(IDispenseSet* set);
    void CreateNewSet();
    void UpdateSet();

    int32_t mode() const { return m_mode; }
    // The lists of Copy mode shown (else those of New and Update).
    bool copyListsShown() const { return m_copyListsShown; }
    const ListState& tips() const { return m_tips; }
    const ListState& pastes() const { return m_pastes; }
    const ListState& dice() const { return m_dice; }
    const ListState& sets() const { return m_sets; }
    const QString& newSetName() const { return m_newSetName; }
    bool nameLocked() const { return m_nameLocked; }
    bool okEnabled() const { return m_okEnabled; }

    // Events.
    std::function<void(bool& bCancel)> OnClose;
    std::function<void(CopySetRequest& request)> CopyShape;
    // The state changed: the form shows it again.
    std::function<void()> changed;

private:
    void tipOrPasteChosen() { m_okEnabled = m_tips.hasName() && m_pastes.hasName(); }
    void setChosen() { m_okEnabled = m_dice.hasName() && m_sets.hasName(); }
    void dieChosen();
    void showCurrentName();
    void fillNames(ListState& list, bool tips);
    void notify() { if (changed) changed(); }

    int32_t m_mode = kCopySetNew;
    bool m_copyListsShown = false;
    ListState m_tips;
    ListState m_pastes;
    ListState m_dice;
    ListState m_sets;
    QString m_newSetName;
    bool m_nameLocked = false;
    bool m_okEnabled = false;
};

}  // namespace telvaro
