/*
 * Keeps the panel's choice between tips and pastes in one flag, m_tipOn, and runs listing,
 * creating, renaming and deleting on whichever kind it selects. Filling or clicking the list puts
 * a name in m_names, and takeCurrent turns that name into the server object which Update and
 * Delete then act on. Because the text can be edited after an object was chosen, the name in the
 * box and the name of the current object are separate things here. New, Update and Delete that get
 * past their early checks finish by refreshing the die page.
 */
#include "dispense/tip_paste.h"

#include "dispense/dispense_set.h"

#include "shell/error_box.h"
#include "shell/globals.h"

#include "comrt/variant.h"

#include <QStringList>

#include <vector>

namespace telvaro {

namespace {

constexpr const char* kTitle = "Tip and Paste";

// Raises error 91 while no bonder is set, so callers can use the reference without a null test of
// their own.
IBonder& bonder()
{
    if (!g_Bonder)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                           QStringLiteral("g_Bonder"));
    return *g_Bonder;
}

// Callers pass .get() of the returned temporary straight into a call. That temporary lives until
// the end of the full expression, so the pointer must not be stored for later use.
comrt::Bstr bstr(const QString& text)
{
    return comrt::Bstr(text.toStdString());
}

// The usage question of a tip or paste: the dice and applications using it, or nothing.
template <class I>
bool askRemoval(I* object, const char* kind, const char* lower,
                HRESULT (IBonder::*dice)(I*, BSTR*, VARIANT_BOOL*),
                HRESULT (IBonder::*applications)(I*, BSTR*, VARIANT_BOOL*))
{
    // Built before it is known whether the question is needed, and dropped if it is not. For a tip
    // T9 used by die D1 and application A1 it grows to "The Tip T9 is used by dice: D1 and by
    // applications: A1. Press 'OK' to remove the tip along with all the dispense sets containing
    // it, ...".
    QString text = QStringLiteral("The %1 ").arg(QString::fromUtf8(kind)) + nameOf(object) + QStringLiteral(" is used by ");
    comrt::Bstr diceNames;
    VARIANT_BOOL diceFound = VARIANT_FALSE;
    // The member pointer picks the tip or the paste query, so one body serves both kinds. The
    // found flag, not the returned text, decides whether the dice are mentioned.
    check((bonder().*dice)(object, diceNames.put(), &diceFound), "IBonder.diceContaining");
    if (diceFound != VARIANT_FALSE) text += QStringLiteral("dice: ") + QString::fromStdString(diceNames.utf8());
    comrt::Bstr appNames;
    VARIANT_BOOL appsFound = VARIANT_FALSE;
    check((bonder().*applications)(object, appNames.put(), &appsFound), "IBonder.applicationsContaining");
    if (appsFound != VARIANT_FALSE) {
        // The joining words are needed only when a dice part was written; otherwise the sentence
        // goes straight on to the applications.
        if (diceFound != VARIANT_FALSE) text += QStringLiteral(" and by ");
        text += QStringLiteral("applications: ") + QString::fromStdString(appNames.utf8());
    }
    // An object in no use is removed without a question.
    if (diceFound == VARIANT_FALSE && appsFound == VARIANT_FALSE) return true;
    text += QStringLiteral(". Press 'OK' to remove the %1 along with all ").arg(QString::fromUtf8(lower));
    text += QStringLiteral("the dispense sets containing it, press 'Cancel' to abort deletion.");
    // Cancel is the one answer that stops the deletion.
    return editorMessage(text, kStyleOkCancelInformation, QString()) != kAnswerCancel;
}

// An application's parameter that names the tip or paste being renamed.
struct NamingParameter {
    // The list is kept beside the parameter because the edit check and the saving are done on the
    // list, while the value is set on the parameter. One application can own two entries, one for
    // each dispenser.
    QString application;
    comrt::ComPtr<IParams> list;
    comrt::ComPtr<IParameter> parameter;
};

// The applications' parameters (of the first and the second dispenser) whose value is the
// name: a renamed tip or paste is carried into them.
std::vector<NamingParameter> parametersNaming(bool tip, const QString& name)
{
    std::vector<NamingParameter> found;
    int32_t count = 0;
    check(bonder().get_ApplicationsNumber(&count), "IBonder.ApplicationsNumber");
    for (int32_t i = 0; i < count; ++i) {
        comrt::ComPtr<IApplication> app;
        check(bonder().getApplicationByIndex(i, app.put()), "IBonder.getApplicationByIndex");
        // An application that comes back null, or has no general list, is passed over and the
        // search goes on.
        if (!app) continue;
        comrt::ComPtr<IParams> list;
        check(app->get_GeneralParList(list.put()), "IApplication.GeneralParList");
        if (!list) continue;
        comrt::Bstr appName;
        check(app->get_Name(appName.put()), "IApplication.Name");
        static constexpr const char* kTipParameters[] = {"Tip", "Tip Disp2"};
        static constexpr const char* kPasteParameters[] = {"Paste", "Paste Disp2"};
        // Both arrays must keep the same length: the conditional then yields an array to loop
        // over, while different lengths would decay to plain pointers and not compile.
        for (const char* parameterName : tip ? kTipParameters : kPasteParameters) {
            comrt::ComPtr<IParameter> parameter;
            // Deliberately not wrapped in check(): a list without the parameter, for instance one
            // with no second dispenser entry, is skipped and not treated as an error.
            if (list->Find(bstr(QString::fromUtf8(parameterName)).get(), parameter.put()) != S_OK || !parameter)
                continue;
            comrt::Bstr value;
            check(parameter->get_Val(value.put()), "IParameter.Val");
            // The comparison is exact and case-sensitive, so a parameter holding "t9" does not
            // count as naming "T9".
            if (QString::fromStdString(value.utf8()) == name)
                found.push_back({QString::fromStdString(appName.utf8()), list, parameter});
        }
    }
    return found;
}

}  // namespace

// Gives true at once when the current tip is unused, otherwise the user's answer. Delete calls it
// only after hasCurrent() has confirmed that there is a tip.
bool TipPasteEditor::OnRemoveTip()
{
    return askRemoval<ITip>(m_tip.get(), "Tip", "tip", &IBonder::diceContainingTip, &IBonder::applicationsContainingTip);
}

bool TipPasteEditor::OnRemovePaste()
{
    return askRemoval<IPaste>(m_paste.get(), "Paste", "paste", &IBonder::diceContainingPaste,
                              &IBonder::applicationsContainingPaste);
}

void TipPasteEditor::Init()
{
    // Must be set before the fill: FillTipList calls takeCurrent, which reads this flag and would
    // otherwise look the tip's name up among the pastes.
    m_tipOn = true;
    FillTipList();
    UpdateButtons();
}

// The flag is switched before fillList, which uses it to pick the list to load. The object of the
// other kind stays in its own member; hasCurrent and currentName simply stop looking at it.
void TipPasteEditor::chooseKind(bool tip)
{
    m_tipOn = tip;
    fillList();
    UpdateButtons();
}

// Fills a local pointer first and hands it to the member after the check. A lookup that yields
// null leaves no current object, so hasCurrent() turns false and Update and Delete do nothing.
void TipPasteEditor::takeCurrent(const QString& name)
{
    if (m_tipOn) {
        comrt::ComPtr<ITip> tip;
        check(bonder().getTipByName(bstr(name).get(), tip.put()), "IBonder.getTipByName");
        m_tip = tip;
    } else {
        comrt::ComPtr<IPaste> paste;
        check(bonder().getPasteByName(bstr(name).get(), paste.put()), "IBonder.getPasteByName");
        m_paste = paste;
    }
}

QString TipPasteEditor::currentName() const
{
    return m_tipOn ? nameOf(m_tip.get()) : nameOf(m_paste.get());
}

void TipPasteEditor::FillTipList()
{
    m_names.clear();
    comrt::ComPtr<ISetEnumeration> tips;
    check(bonder().getTips(tips.put()), "IBonder.getTips");
    forEachItem<ITip>(tips.get(), [&](ITip* tip) { m_names.add(nameOf(tip)); });
    // The first entry becomes current, and the index is set first because takeCurrent works from
    // the text that goes with it. With no tips there is nothing to look up, but notify still lets
    // the form show the empty list.
    if (m_names.count() > 0) {
        m_names.setIndex(0);
        takeCurrent(m_names.text);
    }
    notify();
}

void TipPasteEditor::FillPasteList()
{
    m_names.clear();
    comrt::ComPtr<ISetEnumeration> pastes;
    check(bonder().getPastes(pastes.put()), "IBonder.getPastes");
    forEachItem<IPaste>(pastes.get(), [&](IPaste* paste) { m_names.add(nameOf(paste)); });
    if (m_names.count() > 0) {
        m_names.setIndex(0);
        takeCurrent(m_names.text);
    }
    notify();
}

void TipPasteEditor::UpdateButtons()
{
    m_newEnabled = true;
    if (hasCurrent()) m_deleteEnabled = m_updateEnabled = true;
    notify();
}

void TipPasteEditor::clickEntry(int index)
{
    // With three entries, indexes 0 to 2 pass; -1 and 3 are ignored and the current object stays.
    if (index < 0 || index >= m_names.count()) return;
    m_names.setIndex(index);
    takeCurrent(m_names.text);
    notify();
}

void TipPasteEditor::New()
{
    trapErrors("ctlTipPaste.cmdNew_Click", [&] {
        // Tested before the wait cursor goes on, so the message appears with the normal cursor.
        if (m_names.text.isEmpty()) {
            editorMessage(QStringLiteral("Please type name."), kStyleOkExclamation, QString::fromUtf8(kTitle));
            return;
        }
        // The wait cursor while the object is made; off again before an error is shown.
        struct Wait {
            // Refers to the editor's own callback, which outlives this local object. The
            // destructor runs on a normal return and on an exception alike, so the cursor is
            // switched off on both ways out.
            const std::function<void(bool)>& cursor;
            ~Wait()
            {
                if (cursor) cursor(false);
            }
        } wait{waitCursor};
        if (waitCursor) waitCursor(true);
        createNamed();
    });
}

// New's work once a name is typed: the object of the kind made, listed and chosen (a name
// in use makes none and changes nothing), then the buttons and the die page.
void TipPasteEditor::createNamed()
{
    // A call that succeeds but returns a null object is how a name in use shows itself; the list,
    // the choice and the current object are then left alone.
    if (m_tipOn) {
        comrt::ComPtr<ITip> tip;
        check(bonder().createTip(bstr(m_names.text).get(), tip.put()), "IBonder.createTip");
        if (tip) {
            m_tip = tip;
            // The entry takes the name as the object reports it, not the typed text. Choosing
            // count - 1 relies on add putting the entry last: a fourth entry gets index 3.
            m_names.add(nameOf(tip.get()));
            m_names.setIndex(m_names.count() - 1);
        }
    } else {
        comrt::ComPtr<IPaste> paste;
        check(bonder().createPaste(bstr(m_names.text).get(), paste.put()), "IBonder.createPaste");
        if (paste) {
            m_paste = paste;
            m_names.add(nameOf(paste.get()));
            m_names.setIndex(m_names.count() - 1);
        }
    }
    notify();
    UpdateButtons();
    RefreshDieDispenseSets();
}

void TipPasteEditor::Update()
{
    if (!hasCurrent()) return;
    // Copied because the list, and with it m_names.text, is changed further down while the new
    // name is still needed.
    const QString text = m_names.text;
    if (text.isEmpty()) {
        editorMessage(QStringLiteral("Please type new name."), kStyleOkExclamation, QString::fromUtf8(kTitle));
        return;
    }
    // Asked of the object and not of the box, which by now holds the new name.
    const QString oldName = currentName();
    // A name another tip (paste) has is refused: the server would keep the old name while
    // the list showed the new one.
    if (text != oldName) {
        bool taken = false;
        if (m_tipOn) {
            comrt::ComPtr<ITip> other;
            check(bonder().getTipByName(bstr(text).get(), other.put()), "IBonder.getTipByName");
            taken = bool(other);
        } else {
            comrt::ComPtr<IPaste> other;
            check(bonder().getPasteByName(bstr(text).get(), other.put()), "IBonder.getPasteByName");
            taken = bool(other);
        }
        if (taken) {
            editorMessage(twoLines(QStringLiteral("The %1 %2 already exists.").arg(m_tipOn ? "Tip" : "Paste", text),
                                   QStringLiteral("Please type another name.")),
                          kStyleOkExclamation, QString::fromUtf8(kTitle));
            return;
        }
    }
    // The applications that name the tip (paste) are given the new name too, so that they
    // keep using it. Storing such an application's list would store its other edits as
    // well: while one has edits not saved, the rename is refused.
    std::vector<NamingParameter> naming;
    if (text != oldName) {
        // Collected under the old name before anything is written, since the parameters are found
        // by the value they hold now.
        naming = parametersNaming(m_tipOn, oldName);
        QStringList unsaved;
        for (const NamingParameter& p : naming) {
            VARIANT_BOOL changed = VARIANT_FALSE;
            check(p.list->IsChanged(&changed), "IParams.IsChanged");
            // An application using the name for both dispensers comes up twice; the contains test
            // keeps it from being listed twice in the message.
            if (changed != VARIANT_FALSE && !unsaved.contains(p.application)) unsaved << p.application;
        }
        // All lists are examined before the first write, so a refusal leaves the object and the
        // applications as they were.
        if (!unsaved.isEmpty()) {
            editorMessage(twoLines(QStringLiteral("The %1 %2 is used by applications: %3.")
                                       .arg(m_tipOn ? "Tip" : "Paste", oldName, unsaved.join(QStringLiteral(", "))),
                                   QStringLiteral("Save or undo their changes before renaming it.")),
                          kStyleOkExclamation, QString::fromUtf8(kTitle));
            return;
        }
    }
    // The server stores the new name at once.
    if (m_tipOn) check(m_tip->put_Name(bstr(text).get()), "ITip.Name");
    else check(m_paste->put_Name(bstr(text).get()), "IPaste.Name");
    // Empty when the name is unchanged. Each value is set before its list is saved, since the
    // saving is what stores it.
    for (const NamingParameter& p : naming) {
        check(p.parameter->put_Val(bstr(text).get()), "IParameter.Val");
        check(p.list->Save(), "IParams.Save");
    }
    // The renamed entry moves to the end: renaming T2 to T9 in T1, T2, T3 gives T1, T3, T9 with
    // index 2 chosen.
    m_names.removeAt(IndexOfName(oldName));
    m_names.add(currentName());
    m_names.setIndex(m_names.count() - 1);
    notify();
    RefreshDieDispenseSets();
}

void TipPasteEditor::Delete()
{
    if (!hasCurrent()) return;
    if (!(m_tipOn ? OnRemoveTip() : OnRemovePaste())) return;
    // Read while the object still exists, for finding its entry after the deletion.
    const QString name = currentName();
    VARIANT_BOOL deleted = VARIANT_FALSE;
    if (m_tipOn) check(bonder().deleteTip(m_tip.get(), &deleted), "IBonder.deleteTip");
    else check(bonder().deletePaste(m_paste.get(), &deleted), "IBonder.deletePaste");
    // The server reports a refusal through this flag, apart from a failed call, and a refusal
    // leaves list and current object untouched.
    if (deleted != VARIANT_FALSE) {
        // The deleted object's entry leaves the list even when the box's text was edited
        // after it was chosen.
        m_names.removeAt(m_names.index >= 0 ? m_names.index : IndexOfName(name));
        // The last remaining entry becomes current. When none is left the index is -1, and the
        // pointer is cleared below so that the deleted object is not held on to.
        m_names.setIndex(m_names.count() - 1);
        if (m_names.index >= 0) {
            takeCurrent(m_names.text);
        } else if (m_tipOn) {
            m_tip = nullptr;
        } else {
            m_paste = nullptr;
        }
    } else if (m_tipOn) {
        editorMessage(QStringLiteral("The Tip can't be deleted."), kStyleOkExclamation, QStringLiteral("New DispenseSet"));
    } else {
        editorMessage(QStringLiteral("The Paste can't be deleted."), kStyleOkExclamation,
                      QStringLiteral("Delete current paste"));
    }
    notify();
    UpdateButtons();
    RefreshDieDispenseSets();
}

// Does nothing without an edited die. The page's hooks and the chooser may each be absent, so each
// is tested before use.
void TipPasteEditor::RefreshDieDispenseSets()
{
    const comrt::ComPtr<IDie> die = pageEditedDie();
    if (!die) return;
    const DiePageHooks& page = diePageHooks();
    if (DispenseSetChooser* chooser = page.getDispenseSetCtl ? page.getDispenseSetCtl() : nullptr) chooser->Init(die);
    if (page.FillDispenseSetGrid) page.FillDispenseSetGrid();
}

}  // namespace telvaro
