/*
 * Keeps the combo's items, text and index in step and turns changes to them into listener calls,
 * host requests and signals. Setting the text leads to comboChanged, which announces the selection
 * or has the page cleared; setting the index leads to comboClicked, which also tells the listener.
 * The mode decides the button states through RefreshButtons. Starting a new object stores the
 * current text and index, which cancelling puts back. Saving, undoing, creating and removing do
 * nothing to objects until InitListener has supplied a listener.
 */
#include "programming/select_dlg.h"

#include "pages/page_module.h"
#include "pages/sc_dlg_listener.h"
#include "shell/dialog_service.h"
#include "shell/globals.h"

#include <algorithm>

namespace telvaro {

namespace {

// The name the bonder's ultrasonic option hides from every object list.
const QString kUltrasonic = QStringLiteral("Ultrasonic");

// A missing bonder or a failed read counts as option off, so the name stays hidden when in doubt.
bool ultrasonicEnabled()
{
    if (!g_Bonder) return false;
    VARIANT_BOOL on = VARIANT_FALSE;
    if (FAILED(g_Bonder->get_UltrasonicEnable(&on))) return false;
    return on == VARIANT_TRUE;
}

// The sorted combo's order: by text ignoring case, then exactly.
bool comboOrder(const QString& a, const QString& b)
{
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

}  // namespace

// The initialized flag is set last: until then an empty text in comboChanged does not ask for the
// page to be cleared.
SelectDlg::SelectDlg(QObject* parent) : QObject(parent)
{
    m_newName.clear();
    m_bHasListener = false;
    m_comboTop = kSelectComboTop;
    m_listIndex = -1;
    m_createVisible = false;
    m_nMode = kSelectModeSelecting;
    RefreshButtons();
    m_bInitialized = true;
}

// The flag follows the pointer, so passing null switches the listener's actions off again.
void SelectDlg::InitListener(std::shared_ptr<ISCDlgListener> listener)
{
    m_Listener = std::move(listener);
    m_bHasListener = m_Listener != nullptr;
}

void SelectDlg::SetSelectOptions(const QStringList& names)
{
    // FillComboFromArray: emptied, then every name but "Ultrasonic" unless the bonder has
    // the option (read again for each).
    m_items.clear();
    m_listIndex = -1;
    for (const QString& name : names)
        if (name != kUltrasonic || ultrasonicEnabled()) insertSorted(name);
    // The empty entry sorts before the names and lands at index 0. Choosing it clears the
    // selection, or in creation mode means that nothing is copied.
    insertSorted(QString());
    // Setting the text to empty runs the change rule even when it was empty already.
    m_text.clear();
    m_listIndex = -1;
    comboChanged();
}

// A name already listed in another case is not added twice. The listener is told here because
// setComboText runs the change rule, which does not call it.
void SelectDlg::AddSelectOption(const QString& name)
{
    if (!ContainsName(name)) m_nSavedIndex = insertSorted(name);
    if (m_Listener) m_Listener->SelectObject(name);
    setComboText(name);
    m_nMode = kSelectModeSelecting;
    RefreshButtons();
}

void SelectDlg::SaveUndoEnable(bool enable)
{
    emit saveUndoEnableRequested(enable);
}

void SelectDlg::setObjectType(const QString& text)
{
    m_newNameCaption = QStringLiteral("New ") + text + QStringLiteral(" name:");
    emit stateChanged();
}

void SelectDlg::setSelectorVisible(bool)
{
    // Whatever the value, the selection part goes and a new name is asked for.
    m_selectionVisible = false;
    m_nMode = kSelectModeNewName;
    RefreshButtons();
}

bool SelectDlg::SaveParams()
{
    if (!m_bHasListener) return false;
    return m_Listener->SaveObject(m_text);
}

// The carrier page, if there is one, reloads before the listener refreshes. Unlike saveUndo_Undo,
// no ObjectUndo is emitted.
void SelectDlg::UndoParams()
{
    if (!m_bHasListener || m_text.isEmpty()) return;
    if (PageModule* carrier = pagePlaces().module(SelCreateObjectType::Carrier)) carrier->ReloadObject(m_text);
    m_Listener->RefreshObject(m_text);
}

// A name of blanks alone, such as "  ", is empty once trimmed and keeps OK disabled.
void SelectDlg::RefreshButtons()
{
    if (m_nMode == kSelectModeSelecting) {
        m_newEnabled = true;
        m_removeEnabled = true;
        m_okEnabled = false;
        m_cancelEnabled = false;
    } else if (m_nMode == kSelectModeNewName) {
        m_newEnabled = false;
        m_removeEnabled = false;
        m_okEnabled = !m_newName.trimmed().isEmpty();
        m_cancelEnabled = true;
    }
    emit stateChanged();
}

// Holds until the next RefreshButtons, which sets both flags from the mode again.
void SelectDlg::UpdateButtonsStatus(bool enabled)
{
    m_newEnabled = enabled;
    m_removeEnabled = enabled;
    emit stateChanged();
}

// Ignores case where indexOf does not: with "D1" listed, "d1" is contained here but indexOf gives
// -1.
bool SelectDlg::ContainsName(const QString& name) const
{
    return std::any_of(m_items.begin(), m_items.end(),
                       [&](const QString& item) { return QString::compare(item, name, Qt::CaseInsensitive) == 0; });
}

int SelectDlg::indexOf(const QString& name) const
{
    return int(m_items.indexOf(name));
}

// A text that is not an exact item is kept, with the list index at -1.
void SelectDlg::setComboText(const QString& text)
{
    if (text == m_text) return;  // no change, no change handling
    m_text = text;
    m_listIndex = indexOf(text);
    comboChanged();
}

// An index out of range becomes -1 and empties the text: with three items, 3 is treated as no
// choice.
void SelectDlg::setListIndex(int index)
{
    if (index < -1 || index >= m_items.size()) index = -1;
    m_listIndex = index;
    m_text = index >= 0 ? m_items[index] : QString();
    emit stateChanged();
    if (m_inClick) return;  // the choice rule's own reset does not choose again
    m_inClick = true;
    comboClicked();
    m_inClick = false;
}

void SelectDlg::chooseItem(int index)
{
    setListIndex(index);
}

void SelectDlg::comboChanged()
{
    if (!m_text.isEmpty())
        emit ObjectSelected();
    else if (m_bInitialized)
        deinitializePage();
    RefreshButtons();
}

void SelectDlg::comboClicked()
{
    if (!m_selectionVisible) return;  // creation mode: the choice is only the "Copy from:" name
    if (m_text.trimmed().isEmpty()) {
        setListIndex(-1);
        m_nSavedIndex = -1;
        deinitializePage();
    } else {
        // The listener selects the object before the signal goes out, so receivers of
        // ObjectSelected find it already selected.
        m_nSavedIndex = m_listIndex;
        SelectCurrent();
        emit ObjectSelected();
        m_nMode = kSelectModeSelecting;
    }
    RefreshButtons();
}

void SelectDlg::SelectCurrent()
{
    if (!m_text.isEmpty() && m_bHasListener) m_Listener->SelectObject(m_text);
}

void SelectDlg::deinitializePage()
{
    if (m_host) m_host->DeinitializeControls(g_CurrentProgrammingPage);
}

// Needs the list sorted by comboOrder already. The selection stays on its item: with "", "D1",
// "D3" and index 2, inserting "D2" at 2 moves the index to 3.
int SelectDlg::insertSorted(const QString& name)
{
    const auto at = std::upper_bound(m_items.begin(), m_items.end(), name, comboOrder);
    const int index = int(at - m_items.begin());
    m_items.insert(index, name);
    if (m_listIndex >= index) ++m_listIndex;
    return index;
}

void SelectDlg::cmdNew_Click()
{
    m_createVisible = true;
    m_nMode = kSelectModeNewName;
    RefreshButtons();
    m_selectionVisible = false;
    m_comboTop = kSelectComboCopyTop;
    // Text and index must be stored before the combo is emptied, as setComboText overwrites both.
    // Emptying a text that was set also has the page cleared.
    m_sSavedText = m_text;
    m_nSavedIndex = m_listIndex;
    setComboText(QString());
    emit stateChanged();
}

// Blank text does not lower the unsaved flag, so OK and Cancel lower it themselves before they
// empty the name.
void SelectDlg::setNewName(const QString& text)
{
    m_newName = text;
    RefreshButtons();
    if (!text.trimmed().isEmpty()) g_UnsavedNewObject = true;
}

void SelectDlg::cmdOkNew_Click()
{
    g_UnsavedNewObject = false;
    const QString name = m_newName;
    if (name.trimmed().isEmpty()) {
        // Creation mode stays open; the choice rule finds it shown and does nothing.
        setListIndex(m_nSavedIndex);
        return;
    }
    if (!m_bHasListener) {
        setNewName(QString());
        return;
    }
    emit busyPointer(true);
    QString selected = name;
    // The result equals the item count when nothing matches. With "" and "D1" listed, "d1" gives 1
    // and selects "D1"; "D2" gives 2 and is created.
    const int existing = int(std::find_if(m_items.begin(), m_items.end(),
                                          [&](const QString& item) {
                                              return QString::compare(item, name, Qt::CaseInsensitive) == 0;
                                          }) -
                             m_items.begin());
    if (existing < m_items.size()) {
        dialogs().message(QString::fromUtf8(kSameNameText), MsgButtons::OkOnly, QString(), MsgIcon::Exclamation);
        // The existing object is selected under its own spelling.
        selected = m_items[existing];
    } else {
        // In creation mode the combo's text is the object to copy from; blank means a new object
        // from nothing.
        if (m_text.trimmed().isEmpty())
            m_Listener->CreateObject(name);
        else
            m_Listener->CreateObjectFrom(m_text, name);
        emit ObjectAdded();
        m_bNewDie = true;
    }
    m_Listener->SelectObject(selected);
    // The new name is not inserted by this method. Unless AddSelectOption or SetSelectOptions has
    // listed it meanwhile, the text is set but the list index becomes -1.
    setComboText(selected);
    setNewName(QString());
    m_createVisible = false;
    m_selectionVisible = true;
    m_nMode = kSelectModeSelecting;
    RefreshButtons();
    m_comboTop = kSelectComboTop;
    emit busyPointer(false);
    emit stateChanged();
}

// The selection part must be visible again before setListIndex, since comboClicked returns at once
// without it and the listener would not select the former object. A saved index of -1 ends with no
// selection and a cleared page.
void SelectDlg::cmdCancNew_Click()
{
    g_UnsavedNewObject = false;
    m_selectionVisible = true;
    m_createVisible = false;
    m_comboTop = kSelectComboTop;
    setComboText(m_sSavedText);
    setListIndex(m_nSavedIndex);
    setNewName(QString());
    m_nMode = kSelectModeSelecting;
    RefreshButtons();
}

void SelectDlg::cmdRemove_Click()
{
    if (!m_bHasListener) return;
    bool cancel = false;
    try {
        m_Listener->RemoveObjectList(cancel);
    } catch (...) {
        // Remove passes over every failure of its steps.
    }
    emit busyPointer(false);
    // A failure that left cancel false is treated like a completed removal, so the page is cleared
    // then too.
    if (!cancel) {
        deinitializePage();
        emit busyPointer(false);
    }
    emit stateChanged();
}

// The cancel argument is written just for a refused save; ObjectSave follows a successful one.
void SelectDlg::saveUndo_Save(bool& cancel)
{
    if (!m_bHasListener) return;
    emit busyPointer(true);
    // A refused save (the page said why) stores nothing more and keeps Save and Undo.
    if (!m_Listener->SaveObject(m_text)) {
        cancel = true;
        emit busyPointer(false);
        return;
    }
    emit ObjectSave();
}

void SelectDlg::saveUndo_Undo()
{
    if (!m_bHasListener || m_text.isEmpty()) return;
    m_Listener->RefreshObject(m_text);
    emit ObjectUndo();
}

}  // namespace telvaro
