#pragma once
// The tips and pastes panel's rules without widgets (the form is ctlTipPaste in
// tip_paste_form.h): the bonder's tips or pastes listed by name, and New, Update (rename)
// and Delete of the one chosen. Delete first asks when dice or applications use it. Every
// change re-initialises the die page's dispense set chooser with the edited die.
//
//   TipPasteEditor editor;
//   editor.Init();                  // Tip on, the bonder's tips listed, the first current
//   editor.typeText("T9");
//   editor.New();                   // a tip T9, listed and chosen
//
// A rename is refused with a message when another object of the kind has the name; an
// accepted one is stored by the server at once.

#include "dispense/set_lists.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>

#include <functional>

namespace telvaro {

class TipPasteEditor {
public:
    // The usage questions: true to go on with the deletion.
    bool OnRemoveTip();
    bool OnRemovePaste();
    // Tip on, the list filled with the bonder's tips.
    void Init();

    // The user's actions.
    void chooseKind(bool tip);
    void clickEntry(int index);
    void typeText(const QString& text)
    {
        if (m_names.index >= 0 && m_names.items[m_names.index] != text) m_names.index = -1;
        m_names.text = text;
    }
    void New();
    void Update();
    void Delete();

    bool tipOn() const { return m_tipOn; }
    const ListState& names() const { return m_names; }
    const comrt::ComPtr<ITip>& currentTip() const { return m_tip; }
    const comrt::ComPtr<IPaste>& currentPaste() const { return m_paste; }
    bool newEnabled() const { return m_newEnabled; }
    bool updateEnabled() const { return m_updateEnabled; }
    bool deleteEnabled() const { return m_deleteEnabled; }

    // The state changed: the form shows it again.
    std::function<void()> changed;
    // New's wait cursor: on once a name is there to create, off again before an error is
    // shown and at the end.
    std::function<void(bool on)> waitCursor;

private:
    void FillTipList();
    void FillPasteList();
    void fillList() { m_tipOn ? FillTipList() : FillPasteList(); }
    void UpdateButtons();
    int IndexOfName(const QString& name) const { return m_names.find(name); }
    void RefreshDieDispenseSets();
    void createNamed();
    bool hasCurrent() const { return m_tipOn ? bool(m_tip) : bool(m_paste); }
    // The current object of the kind becomes the bonder's object of that name.
    void takeCurrent(const QString& name);
    QString currentName() const;
    void notify() { if (changed) changed(); }

    bool m_tipOn = true;
    ListState m_names;
    comrt::ComPtr<ITip> m_tip;
    comrt::ComPtr<IPaste> m_paste;
    bool m_newEnabled = true;
    bool m_updateEnabled = false;
    bool m_deleteEnabled = false;
};

}  // namespace telvaro
