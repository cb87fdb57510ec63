#pragma once
// The dispense set chooser's rules without widgets (the form is ctlDispenseSet in
// dispense_set_form.h): the sets of the edited die listed by name in the server's order,
// the tip and paste of the chosen set, the program-wide current dispense set kept in step
// with the choice, and the deletion of a set. New, Copy and Update only raise events.
//
//   DispenseSetChooser chooser;
//   chooser.OnChangeSet = [](const QString& name) { ... the host shows that set ... };
//   chooser.Init(die);          // lists the die's sets
//   chooser.clickEntry(2);      // the user chooses the third
//   chooser.Delete();           // deletes it; the last set is chosen
//
// Also here: the die page's hooks the editor's panels reach. The current set is
// g_CurDispenseSet (shell/globals.h).

#include "dispense/set_lists.h"
#include "shell/globals.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace telvaro {

class DispenseSetChooser;

// What the dispense editor's panels reach of the die page: the edited die, the page's
// dispense set chooser and the refill of the page's dispense-set parameter grid. The die
// page installs them; until then there is no edited die and nothing is refilled.
struct DiePageHooks {
    std::function<comrt::ComPtr<IDie>()> GetEditedDie;
    std::function<DispenseSetChooser*()> getDispenseSetCtl;
    std::function<void()> FillDispenseSetGrid;
};
// Installs the hooks; returns the ones they replace.
DiePageHooks setDiePageHooks(DiePageHooks hooks);
// The edited die through the hook; none without it.
comrt::ComPtr<IDie> pageEditedDie();
const DiePageHooks& diePageHooks();

class DispenseSetChooser {
public:
    // Keeps the die, then Refresh.
    void Init(comrt::ComPtr<IDie> die);
    // Empties the list, fills it from the die's sets, then RefreshButtons.
    void Refresh();
    // The text of the list box; a write puts the text in the box and runs the choice as a
    // click does.
    QString SelDispenseSet() const { return m_sets.text; }
    void SelDispenseSet(const QString& name);

    // The user chooses an entry (an index outside the list chooses none and does nothing).
    void clickEntry(int index);
    // The user types into the box (the box already shows it): an edited text chooses no entry.
    void typeText(const QString& text)
    {
        if (m_sets.index >= 0 && m_sets.items[m_sets.index] != text) m_sets.index = -1;
        m_sets.text = text;
    }
    // "Delete": deletes the chosen set on the server (no question); the last entry is
    // chosen next. Errors end in the error box.
    void Delete();
    // "New", "Copy", "Update": events only. An error of the host's answer to "New" or
    // "Update" ends in the error box; one of "Copy" goes to the caller.
    void cmdNew();
    void cmdCopy() { if (OnCopySet) OnCopySet(); }
    void cmdUpdate();
    // "New" on, "Delete" and "Update" on exactly when there is a current dispense set;
    // "Copy" is left as it is.
    void RefreshButtons();

    const comrt::ComPtr<IDie>& CurDie() const { return m_die; }
    const ListState& sets() const { return m_sets; }
    const QString& tipText() const { return m_tip; }
    const QString& pasteText() const { return m_paste; }
    bool newEnabled() const { return m_newEnabled; }
    bool copyEnabled() const { return m_copyEnabled; }
    bool deleteEnabled() const { return m_deleteEnabled; }
    bool updateEnabled() const { return m_updateEnabled; }

    // Events.
    std::function<void(const QString& name)> OnChangeSet;
    std::function<void()> OnCopySet;
    std::function<void()> OnEditSet;
    std::function<void()> OnNewSet;
    // The state changed: the form shows it again.
    std::function<void()> changed;

private:
    void FillSetList();
    // Selection handling of the list: a click, a choice in code, a write of SelDispenseSet.
    void selectionChanged();
    void selectInCode(int index);
    comrt::ComPtr<IDispenseSet> setNamed(const QString& name) const;
    void notify() { if (changed) changed(); }

    comrt::ComPtr<IDie> m_die;
    ListState m_sets;
    QString m_tip;
    QString m_paste;
    bool m_newEnabled = true;
    bool m_copyEnabled = true;
    bool m_deleteEnabled = true;
    bool m_updateEnabled = true;
};

}  // namespace telvaro
