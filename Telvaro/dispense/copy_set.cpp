/*
 * Carries the state and rules of a panel that creates a dispense set, changes the tip and paste of
 * the current one, or names one to copy. InitControls picks the mode and fills its lists, each
 * choice recomputes whether OK is enabled, and cmdOK acts by the mode. New and Update work
 * directly on the edited die, and New replaces the shared g_CurDispenseSet; Copy only fills a
 * request and passes it to the host. The form follows through notify(), which the methods call
 * once their state is ready to be shown.
 */
#include "dispense/copy_set.h"

#include "dispense/dispense_set.h"

#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

constexpr const char* kNewTitle = "New DispenseSet";
constexpr const char* kUpdateTitle = "Update DispenseSet";

[[noreturn]] void notSet(const char* source)
{
    throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), QString::fromUtf8(source));
}

// Tests the global before it is dereferenced, so a missing bonder becomes a RuntimeError that
// names its source.
IBonder& bonder()
{
    if (!g_Bonder) notSet("g_Bonder");
    return *g_Bonder;
}

comrt::ComPtr<IDie> requiredEditedDie()
{
    comrt::ComPtr<IDie> die = pageEditedDie();
    if (!die) notSet("mdlFGDie.GetEditedDie");
    return die;
}

comrt::ComPtr<ITip> tipNamed(const QString& name)
{
    comrt::ComPtr<ITip> tip;
    check(bonder().getTipByName(comrt::Bstr(name.toStdString()).get(), tip.put()), "IBonder.getTipByName");
    return tip;
}

comrt::ComPtr<IPaste> pasteNamed(const QString& name)
{
    comrt::ComPtr<IPaste> paste;
    check(bonder().getPasteByName(comrt::Bstr(name.toStdString()).get(), paste.put()), "IBonder.getPasteByName");
    return paste;
}

comrt::ComPtr<ISetEnumeration> setsOf(IDie* die)
{
    comrt::ComPtr<ISetEnumeration> sets;
    check(die->getAllDispenseSets(sets.put()), "IDie.getAllDispenseSets");
    return sets;
}

// The names as the program's combo fill shows them: "Ultrasonic" only while the bonder
// has ultrasonic bonding on.
QStringList shownNames(const QStringList& names)
{
    QStringList shown;
    for (const QString& name : names) {
        if (name == QLatin1String("Ultrasonic")) {
            // Asked only when the name turns up, so other lists cost no bonder call. With the
            // option off, "A", "Ultrasonic", "B" becomes "A", "B".
            VARIANT_BOOL on = VARIANT_FALSE;
            check(bonder().get_UltrasonicEnable(&on), "IBonder.UltrasonicEnable");
            if (on == VARIANT_FALSE) continue;
        }
        shown << name;
    }
    return shown;
}

}  // namespace

void CopySetPanel::InitControls(int32_t action)
{
    // Off before anything is filled; in New and Update, filling the lists can turn it on again
    // when the current set's tip and paste are found.
    m_okEnabled = false;
    // Stored even for an unknown value, for which cmdOK then does nothing.
    m_mode = action;
    if (action == kCopySetNew || action == kCopySetUpdate) {
        m_copyListsShown = false;
        if (action == kCopySetUpdate) {
            showCurrentName();
        } else {
            m_newSetName.clear();
            m_nameLocked = false;
        }
        // Lets the form switch to the right lists and name before the bonder is asked for their
        // contents.
        notify();
        FillTipCombo();
        FillPasteCombo();
    } else if (action == kCopySetCopy) {
        m_copyListsShown = true;
        // A copy goes under the current set's name, so that name is shown locked; without a
        // current set the field is empty and open.
        if (g_CurDispenseSet) {
            showCurrentName();
        } else {
            m_newSetName.clear();
            m_nameLocked = false;
        }
        notify();
        SetDiceItems();
    }
    notify();
}

void CopySetPanel::showCurrentName()
{
    m_nameLocked = true;
    // Emptied before the read, so a name that cannot be read does not leave an earlier set's name
    // on show.
    m_newSetName.clear();
    trapErrors("ctlCopySet.InitControls", [&] { m_newSetName = nameOf(g_CurDispenseSet.get()); });
}

// Shared by both lists, with tips selecting the server calls and name readers. Entries keep the
// order of the enumeration, and the current set's own tip or paste is preselected, in New mode as
// well as in Update.
void CopySetPanel::fillNames(ListState& list, bool tips)
{
    list.clear();
    notify();
    trapErrors(tips ? "ctlCopySet.FillTipCombo" : "ctlCopySet.FillPasteCombo", [&] {
        comrt::ComPtr<ISetEnumeration> items;
        if (tips) check(bonder().getTips(items.put()), "IBonder.getTips");
        else check(bonder().getPastes(items.put()), "IBonder.getPastes");
        const QString current = !g_CurDispenseSet ? QString()
                                : tips           ? tipNameOf(g_CurDispenseSet.get())
                                                 : pasteNameOf(g_CurDispenseSet.get());
        // Position of the current set's entry, noted during the walk and applied after it. With
        // "A", "B", "C" and current "B" it ends as 1; if no name matches it stays -1 and nothing
        // is chosen.
        int remembered = -1;
        const auto add = [&](const QString& name) {
            list.add(name);
            // The test for a current set is needed because current is empty without one, and would
            // otherwise match an entry with an empty name.
            if (g_CurDispenseSet && name == current) remembered = list.count() - 1;
        };
        if (tips) forEachItem<ITip>(items.get(), [&](ITip* tip) { add(nameOf(tip)); });
        else forEachItem<IPaste>(items.get(), [&](IPaste* paste) { add(nameOf(paste)); });
        if (remembered >= 0) {
            list.setIndex(remembered);
            tipOrPasteChosen();
        }
        notify();
    });
}

void CopySetPanel::FillTipCombo()
{
    fillNames(m_tips, true);
}

void CopySetPanel::FillPasteCombo()
{
    fillNames(m_pastes, false);
}

void CopySetPanel::SetDiceItems()
{
    // Read before the list is cleared, while shownNames below works on this finished copy.
    const QStringList names = GetDiceWithSets();
    m_dice.clear();
    trapErrors("ctlCopySet.SetDiceItems", [&] { m_dice.items = shownNames(names); });
    m_dice.add(QString());
    m_dice.setIndex(-1);
    // Drops a set chosen for an earlier die; the set list stays disabled until SetSetsItems finds
    // sets for a newly chosen one.
    m_sets.setIndex(-1);
    m_sets.enabled = false;
    m_okEnabled = false;
    notify();
}

// Lists the dice, other than the edited one, that have at least one set whose tip and paste pair
// the edited die lacks. If the edited die has T1/P1, a die with T1/P1 and T2/P1 is listed, and a
// die with only T1/P1 is not.
QStringList CopySetPanel::GetDiceWithSets()
{
    QStringList names;
    trapErrors("ctlCopySet.GetDiceWithSets", [&] {
        const QString edited = nameOf(requiredEditedDie().get());
        int32_t count = 0;
        check(bonder().get_DieNumber(&count), "IBonder.DieNumber");
        for (int32_t i = 0; i < count; ++i) {
            comrt::ComPtr<IDie> die;
            check(bonder().getDieByIndex(i, die.put()), "IBonder.getDieByIndex");
            if (!die) continue;
            const comrt::ComPtr<ISetEnumeration> sets = setsOf(die.get());
            if (itemCount(sets.get()) == 0) continue;
            bool anyFree = false;
            // Once a free pair is found the short circuit skips further IsTipPasteFree calls, each
            // of which walks the edited die's sets again.
            forEachItem<IDispenseSet>(sets.get(), [&](IDispenseSet* set) { anyFree = anyFree || IsTipPasteFree(set); });
            const QString name = nameOf(die.get());
            if (anyFree && name != edited) names << name;
        }
    });
    // The result has at least one entry: an empty name stands for no die to copy from.
    if (names.isEmpty()) names << QString();
    return names;
}

// Compares names and not objects, and both must match for a pair to be taken: T1/P2 is free beside
// T1/P1.
bool CopySetPanel::IsTipPasteFree(IDispenseSet* set)
{
    bool free = false;
    trapErrors("ctlCopySet.IsTipPasteFree", [&] {
        const QString tip = tipNameOf(set);
        const QString paste = pasteNameOf(set);
        bool taken = false;
        forEachItem<IDispenseSet>(setsOf(requiredEditedDie().get()).get(), [&](IDispenseSet* own) {
            taken = taken || (tipNameOf(own) == tip && pasteNameOf(own) == paste);
        });
        // Set only after the whole walk, so a pair that could not be fully compared is reported as
        // not free.
        free = !taken;
    });
    return free;
}

// Appends to the list and empties it only for a missing die or one without sets, so a caller has
// to clear m_sets first, as dieChosen does.
void CopySetPanel::SetSetsItems(comrt::ComPtr<IDie> die)
{
    trapErrors("ctlCopySet.SetSetsItems", [&] {
        if (!die) {
            m_sets.clear();
            m_sets.enabled = false;
            return;
        }
        m_sets.enabled = true;
        const comrt::ComPtr<ISetEnumeration> sets = setsOf(die.get());
        if (itemCount(sets.get()) == 0) {
            m_sets.clear();
            m_sets.enabled = false;
            return;
        }
        forEachItem<IDispenseSet>(sets.get(), [&](IDispenseSet* set) {
            // Without a current set the die's sets are all offered, whatever their pair; with one,
            // only those whose pair is free in the edited die.
            if (!g_CurDispenseSet || IsTipPasteFree(set)) m_sets.add(nameOf(set));
        });
        if (m_sets.count() > 0) {
            m_sets.setIndex(0);
            setChosen();
        } else {
            m_sets.setIndex(-1);
        }
    });
    notify();
}

void CopySetPanel::dieChosen()
{
    // Cleared before the lookup, so choosing the blank entry or failing to find the die leaves no
    // sets of the previous die behind.
    m_sets.clear();
    trapErrors("ctlCopySet.cmbDie_Click", [&] {
        if (m_dice.hasName()) {
            comrt::ComPtr<IDie> die;
            check(bonder().getDieByName(comrt::Bstr(m_dice.text.toStdString()).get(), die.put()), "IBonder.getDieByName");
            SetSetsItems(die);
        }
    });
    // Runs outside the trapped block, so OK is recomputed even when no die was looked up.
    setChosen();
    notify();
}

void CopySetPanel::chooseTip(int index)
{
    if (index < 0 || index >= m_tips.count()) return;
    m_tips.setIndex(index);
    tipOrPasteChosen();
    notify();
}

void CopySetPanel::choosePaste(int index)
{
    if (index < 0 || index >= m_pastes.count()) return;
    m_pastes.setIndex(index);
    tipOrPasteChosen();
    notify();
}

void CopySetPanel::chooseDie(int index)
{
    if (index < 0 || index >= m_dice.count()) return;
    m_dice.setIndex(index);
    // No notify() here, as dieChosen ends with its own.
    dieChosen();
}

void CopySetPanel::chooseSet(int index)
{
    if (index < 0 || index >= m_sets.count()) return;
    m_sets.setIndex(index);
    setChosen();
    notify();
}

void CopySetPanel::cmdCancel()
{
    // A named variable because OnClose takes a reference; what the host writes into it is not read
    // afterwards.
    bool cancel = true;
    if (OnClose) OnClose(cancel);
}

void CopySetPanel::cmdOK()
{
    bool cancel = false;
    switch (m_mode) {
    case kCopySetNew:
        CreateNewSet();
        if (OnClose) OnClose(cancel);
        break;
    case kCopySetCopy: {
        CopySetRequest request{m_dice.text, m_sets.text, {}, {}};
        // Turned on as the last step of the block, so a request without a destination die or set
        // name is not passed to the host.
        bool ready = false;
        trapErrors("ctlCopySet.cmdCopyShape_Click", [&] {
            request.destDieName = nameOf(requiredEditedDie().get());
            request.destSetName = g_CurDispenseSet ? nameOf(g_CurDispenseSet.get()) : request.SetName;
            ready = true;
        });
        // OnClose is not raised in this mode; closing the panel after the copy is left to the
        // host.
        if (ready && CopyShape) CopyShape(request);
        break;
    }
    case kCopySetUpdate:
        UpdateSet();
        if (OnClose) OnClose(cancel);
        break;
    default: break;
    }
}

// Checks run from cheapest to last: both lists chosen, name unused on the edited die, then
// creation. The name is tested beforehand because it is assigned only after the set exists, when a
// clash would come too late to prevent the creation.
void CopySetPanel::CreateNewSet()
{
    trapErrors("ctlCopySet.CreateNewSet", [&] {
        if (m_tips.index < 0 || m_pastes.index < 0) {
            editorMessage(QStringLiteral("Please select tip and paste for new set."), kStyleOkExclamation,
                          QString::fromUtf8(kNewTitle));
            return;
        }
        const comrt::ComPtr<IDie> die = requiredEditedDie();
        comrt::ComPtr<IDispenseSet> same;
        check(die->getDispenseSetByName(comrt::Bstr(m_newSetName.toStdString()).get(), same.put()),
              "IDie.getDispenseSetByName");
        if (same) {
            editorMessage(twoLines(QStringLiteral("DispenseSet with typed name alredy exists."),
                                   QStringLiteral("Please type another Name")),
                          kStyleOkExclamation, QString::fromUtf8(kNewTitle));
            return;
        }
        const comrt::ComPtr<ITip> tip = tipNamed(m_tips.items[m_tips.index]);
        const comrt::ComPtr<IPaste> paste = pasteNamed(m_pastes.items[m_pastes.index]);
        comrt::ComPtr<IDispenseSet> created;
        check(die->createDispenseSet(tip.get(), paste.get(), created.put()), "IDie.createDispenseSet");
        // The call succeeded but gave no set, which is taken to mean that the die already has this
        // pair.
        if (!created) {
            editorMessage(twoLines(QStringLiteral("DispenseSet with selected Tip and Paste alredy exists."),
                                   QStringLiteral("Please select another Tip and Paste")),
                          kStyleOkExclamation, QString::fromUtf8(kNewTitle));
            return;
        }
        // With nothing typed, the set keeps the name it was created with.
        if (!m_newSetName.isEmpty())
            check(created->put_Name(comrt::Bstr(m_newSetName.toStdString()).get()), "IDispenseSet.Name");
        // Last, so the current set is replaced only by one that has been created and, where a name
        // was typed, named.
        g_CurDispenseSet = created;
    });
}

// Gives the current set the chosen pair and renames it to the tip and paste names joined, so T2
// with P1 becomes "T2P1". The tests for a set with this pair and for a set with this name both
// come before the first write.
void CopySetPanel::UpdateSet()
{
    trapErrors("ctlCopySet.UpdateSet", [&] {
        // A reference of its own, so the same set is used throughout even if the global changes
        // meanwhile.
        const comrt::ComPtr<IDispenseSet> current = g_CurDispenseSet;
        if (!current) return;
        const bool tipChanged = m_tips.text != tipNameOf(current.get());
        const bool pasteChanged = m_pastes.text != pasteNameOf(current.get());
        const comrt::ComPtr<ITip> tip = tipNamed(m_tips.index >= 0 ? m_tips.items[m_tips.index] : QString());
        const comrt::ComPtr<IPaste> paste = pasteNamed(m_pastes.index >= 0 ? m_pastes.items[m_pastes.index] : QString());
        comrt::ComPtr<IDispenseSet> owner;
        // An empty owner means the pair is free on the edited die. Otherwise the pair is taken: by
        // another set if the choice was changed, or by the current set itself if it was not, in
        // which case there is nothing to do.
        check(requiredEditedDie()->getDispenseSet(tip.get(), paste.get(), owner.put()), "IDie.getDispenseSet");
        if (!owner) {
            // The set takes the joined name: another set already named so leaves this one
            // as it is, said in words (the store would refuse the name only after the tip
            // and paste had changed).
            const QString name = m_tips.text + m_pastes.text;
            comrt::ComPtr<IDispenseSet> named;
            check(requiredEditedDie()->getDispenseSetByName(comrt::Bstr(name.toStdString()).get(), named.put()),
                  "IDie.getDispenseSetByName");
            // The set found by name may be the current one. Tip "AB" with paste "C" and tip "A"
            // with paste "BC" both join to "ABC", so moving from one pair to the other finds its
            // own name and must not be refused.
            comrt::Bstr currentName;
            check(current->get_Name(currentName.put()), "IDispenseSet.Name");
            // Names are unique on a die: a set of this name that is not the current one.
            if (named && QString::fromStdString(currentName.utf8()) != name) {
                editorMessage(twoLines(QStringLiteral("Another DispenseSet is already named %1.").arg(name),
                                       QStringLiteral("Please select another tip and paste")),
                              kStyleOkExclamation, QString::fromUtf8(kUpdateTitle));
                return;
            }
            check(current->putref_Tip(tip.get()), "IDispenseSet.Tip");
            check(current->putref_Paste(paste.get()), "IDispenseSet.Paste");
            check(current->put_Name(comrt::Bstr((m_tips.text + m_pastes.text).toStdString()).get()), "IDispenseSet.Name");
        } else if (tipChanged || pasteChanged) {
            // Reached only with a changed choice; pressing OK on the unchanged pair passes without
            // a message.
            editorMessage(twoLines(QStringLiteral("DispenseSet with selected tip and paste alredy exists."),
                                   QStringLiteral("Please select another tip and paste")),
                          kStyleOkExclamation, QString::fromUtf8(kUpdateTitle));
        }
    });
}

}  // namespace telvaro
