/*
 * Keeps the list of the edited die's dispense sets, the tip and paste texts and the program-wide
 * g_CurDispenseSet in step with the chosen entry. Init stores the die and Refresh rebuilds the
 * list; after that a click, a written name or a choice in code ends in selectionChanged, which
 * fetches the set from the server by name and raises OnChangeSet. Changes of state reach the form
 * through notify. The die page's hooks are held here too, so panels can reach the edited die
 * without knowing the page.
 */
#include "dispense/dispense_set.h"

#include "shell/error_box.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

DiePageHooks& hooks()
{
    // Built on the first call, so installing hooks does not depend on the order in which static
    // objects are set up.
    static DiePageHooks installed;
    return installed;
}

[[noreturn]] void noDie(const char* source)
{
    throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), QString::fromUtf8(source));
}

}  // namespace

DiePageHooks setDiePageHooks(DiePageHooks replacement)
{
    // The old hooks are moved out before the new ones go in, so the caller can put them back
    // later.
    DiePageHooks old = std::move(hooks());
    hooks() = std::move(replacement);
    return old;
}

const DiePageHooks& diePageHooks()
{
    return hooks();
}

comrt::ComPtr<IDie> pageEditedDie()
{
    return hooks().GetEditedDie ? hooks().GetEditedDie() : comrt::ComPtr<IDie>();
}

void DispenseSetChooser::Init(comrt::ComPtr<IDie> die)
{
    m_die = std::move(die);
    Refresh();
}

void DispenseSetChooser::Refresh()
{
    // Emptied here, outside FillSetList's error trap, so a failed fill leaves no names of the
    // previous die behind.
    m_sets.clear();
    notify();
    FillSetList();
    RefreshButtons();
}

comrt::ComPtr<IDispenseSet> DispenseSetChooser::setNamed(const QString& name) const
{
    if (!m_die) noDie("ctlDispenseSet.CurDie");
    comrt::ComPtr<IDispenseSet> set;
    check(m_die->getDispenseSetByName(comrt::Bstr(name.toStdString()).get(), set.put()), "IDie.getDispenseSetByName");
    return set;
}

void DispenseSetChooser::FillSetList()
{
    trapErrors("ctlDispenseSet.FillSetList", [&] {
        if (!m_die) noDie("ctlDispenseSet.FillSetList");
        comrt::ComPtr<ISetEnumeration> sets;
        check(m_die->getAllDispenseSets(sets.put()), "IDie.getAllDispenseSets");
        if (itemCount(sets.get()) == 0) {
            // A set left from another die must not stay current when this die has none.
            g_CurDispenseSet = nullptr;
            m_sets.setIndex(-1);
            notify();
            return;
        }
        const bool hasCurrent = bool(g_CurDispenseSet);
        const QString current = hasCurrent ? nameOf(g_CurDispenseSet.get()) : QString();
        int remembered = -1;
        forEachItem<IDispenseSet>(sets.get(), [&](IDispenseSet* set) {
            const QString name = nameOf(set);
            m_sets.add(name);
            // If a name occurs twice, its last position is remembered.
            if (hasCurrent && name == current) remembered = m_sets.count() - 1;
        });
        notify();
        if (!hasCurrent) {
            // No choice shown; the die's first set becomes current without an event.
            m_sets.setIndex(-1);
            if (m_sets.count() > 0) g_CurDispenseSet = setNamed(m_sets.items.front());
            notify();
            return;
        }
        if (remembered < 0) {
            // The current set is no longer the die's (deleted with its tip or paste): the
            // die's first set takes its place, announced as a choice so the page follows.
            g_CurDispenseSet = nullptr;
            m_sets.setIndex(0);
            notify();
            selectionChanged();
            return;
        }
        selectInCode(remembered);
    });
}

void DispenseSetChooser::selectInCode(int index)
{
    const int before = m_sets.index;
    m_sets.setIndex(index);
    notify();
    // Choosing the entry that is already chosen raises no event.
    if (m_sets.index >= 0 && m_sets.index != before) selectionChanged();
}

void DispenseSetChooser::clickEntry(int index)
{
    if (index < 0 || index >= m_sets.count()) return;
    m_sets.setIndex(index);
    notify();
    selectionChanged();
}

void DispenseSetChooser::SelDispenseSet(const QString& name)
{
    m_sets.text = name;
    m_sets.index = m_sets.find(name);
    notify();
    selectionChanged();
}

void DispenseSetChooser::selectionChanged()
{
    trapErrors("ctlDispenseSet.cmbSet_Click", [&] {
        // Looked up by text, not by index, since SelDispenseSet may write a name the list does not
        // hold. If the die returns no set, no OnChangeSet follows.
        g_CurDispenseSet = setNamed(m_sets.text);
        if (!g_CurDispenseSet) return;
        m_tip = tipNameOf(g_CurDispenseSet.get());
        m_paste = pasteNameOf(g_CurDispenseSet.get());
        notify();
        if (OnChangeSet) OnChangeSet(m_sets.text);
        RefreshButtons();
    });
}

void DispenseSetChooser::cmdNew()
{
    trapErrors("ctlDispenseSet.cmdNew_Click", [&] {
        if (OnNewSet) OnNewSet();
    });
}

void DispenseSetChooser::cmdUpdate()
{
    trapErrors("ctlDispenseSet.cmdUpdate_Click", [&] {
        if (OnEditSet) OnEditSet();
    });
}

void DispenseSetChooser::RefreshButtons()
{
    m_newEnabled = true;
    m_deleteEnabled = m_updateEnabled = bool(g_CurDispenseSet);
    notify();
}

void DispenseSetChooser::Delete()
{
    trapErrors("ctlDispenseSet.cmdDelete_Click", [&] {
        // Without a chosen entry (text typed into the box) no set is deleted.
        if (m_sets.index >= 0) {
            g_CurDispenseSet = setNamed(m_sets.items[m_sets.index]);
            if (g_CurDispenseSet) {
                VARIANT_BOOL deleted = VARIANT_FALSE;
                // m_die needs no test: setNamed above has already thrown if it is missing.
                check(m_die->deleteDispenseSet(g_CurDispenseSet.get(), &deleted), "IDie.deleteDispenseSet");
                if (deleted != VARIANT_FALSE) {
                    m_sets.removeAt(m_sets.index);
                    // With three sets and the second deleted, two remain and index 1 is chosen;
                    // after the last deletion the index is -1.
                    selectInCode(m_sets.count() - 1);
                    if (m_sets.index >= 0) {
                        // Repeated by hand because selectInCode stays silent when the index number
                        // is unchanged, and the deleted set would then remain current.
                        g_CurDispenseSet = setNamed(m_sets.items[m_sets.index]);
                        m_tip = tipNameOf(g_CurDispenseSet.get());
                        m_paste = pasteNameOf(g_CurDispenseSet.get());
                    } else {
                        g_CurDispenseSet = nullptr;
                        m_sets.text.clear();
                        m_tip.clear();
                        m_paste.clear();
                    }
                    notify();
                }
            }
        }
        // Raised even if nothing was deleted, and possibly again after selectInCode, so a handler
        // must bear repeated calls.
        if (OnChangeSet) OnChangeSet(m_sets.text);
        RefreshButtons();
    });
}

}  // namespace telvaro
