#pragma once
// ctlSelectDlg's logic: the select dialog of a programming page. It lists object names in a
// sorted combo, selects one (selection mode) or takes a new name with an optional object to
// copy from (creation mode), and turns every action into a call of its ISCDlgListener; the
// changes the screen follows come out as signals (ObjectSelected, ObjectAdded, ObjectSave,
// ObjectUndo). The combo's state is modelled here: setting its text or its list index from
// code runs the same handling as the user's change or choice. The form (SelectDlgForm)
// mirrors this state into widgets and forwards the user's actions.
//
//   dlg.setHost(&screen);                     // answers DeinitializeControls(page)
//   dlg.InitListener(listener);
//   dlg.SetSelectOptions({"D1", "D2"});
//   dlg.chooseItem(dlg.indexOf("D2"));        // as a click in the list: SelectObject("D2")

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

namespace telvaro {

class ISCDlgListener;

// What the dialog needs of the screen that holds it.
class SelectDlgHost {
public:
    // Empties and disables the page (the screen's DeinitializeControls).
    virtual void DeinitializeControls(int32_t page) = 0;

protected:
    ~SelectDlgHost() = default;
};

// SelectDialogMode.
inline constexpr int32_t kSelectModeSelecting = 0;
inline constexpr int32_t kSelectModeNewName = 1;

// Combo places (twips): the selection row and the "Copy from:" row of the creation part.
inline constexpr double kSelectComboTop = 240;
inline constexpr double kSelectComboCopyTop = 735;

// The duplicate name's message.
inline constexpr const char* kSameNameText = "The object with same name is already defined in the system";

class SelectDlg final : public QObject {
    Q_OBJECT
public:
    explicit SelectDlg(QObject* parent = nullptr);

    // The screen answering DeinitializeControls (may be null: nothing is asked).
    void setHost(SelectDlgHost* host) { m_host = host; }

    // --- public members of the control ---
    void InitListener(std::shared_ptr<ISCDlgListener> listener);
    void SetSelectOptions(const QStringList& names);
    void AddSelectOption(const QString& name);
    void SaveUndoEnable(bool enable);
    void setObjectType(const QString& text);  // ObjectType (write)
    void setSelectorVisible(bool visible);    // SelectorVisible (write)
    bool SelectorVisible() const { return m_selectionVisible; }
    bool SaveParams();
    void UndoParams();
    void RefreshButtons();
    void UpdateButtonsStatus(bool enabled);
    bool GetNewDie() const { return m_bNewDie; }
    void SetNewDie(bool value) { m_bNewDie = value; }

    // --- the user's actions (the form forwards them; tests call them) ---
    // A choice in the combo's list (its click handling).
    void chooseItem(int index);
    void cmdNew_Click();
    void cmdOkNew_Click();
    void cmdCancNew_Click();
    void cmdRemove_Click();
    // The name box's text changed.
    void setNewName(const QString& text);
    // The embedded pair's buttons.
    void saveUndo_Save(bool& cancel);
    void saveUndo_Undo();

    // --- the combo as code sets it (runs the change or the choice handling) ---
    void setComboText(const QString& text);
    void setListIndex(int index);

    // --- state the form shows ---
    const QStringList& items() const { return m_items; }
    int indexOf(const QString& name) const;  // exact item, -1 when none
    const QString& comboText() const { return m_text; }
    int listIndex() const { return m_listIndex; }
    double comboTop() const { return m_comboTop; }
    const QString& newName() const { return m_newName; }
    const QString& newNameCaption() const { return m_newNameCaption; }
    bool selectionVisible() const { return m_selectionVisible; }
    bool createVisible() const { return m_createVisible; }
    int32_t mode() const { return m_nMode; }
    bool newEnabled() const { return m_newEnabled; }
    bool removeEnabled() const { return m_removeEnabled; }
    bool okEnabled() const { return m_okEnabled; }
    bool cancelEnabled() const { return m_cancelEnabled; }
    bool hasListener() const { return m_bHasListener; }
    bool initialized() const { return m_bInitialized; }
    // Whether an item of the combo equals the name ignoring case.
    bool ContainsName(const QString& name) const;

signals:
    void ObjectSelected();
    void ObjectAdded();
    void ObjectSave();
    void ObjectUndo();
    // For the form: the shown state changed; the pair's buttons; the hourglass pointer.
    void stateChanged();
    void saveUndoEnableRequested(bool enable);
    void busyPointer(bool busy);

private:
    void comboChanged();  // the text-change rule
    void comboClicked();  // the choice rule
    void SelectCurrent();
    void deinitializePage();
    int insertSorted(const QString& name);

    SelectDlgHost* m_host = nullptr;
    std::shared_ptr<ISCDlgListener> m_Listener;
    bool m_bHasListener = false;
    int32_t m_nMode = kSelectModeSelecting;
    bool m_bNewDie = false;
    QString m_sSavedText;
    int m_nSavedIndex = -1;
    bool m_bInitialized = false;

    QStringList m_items;
    QString m_text;
    int m_listIndex = -1;
    double m_comboTop = kSelectComboTop;
    QString m_newName;
    QString m_newNameCaption = QStringLiteral("Label1");
    bool m_selectionVisible = true;
    bool m_createVisible = false;
    bool m_newEnabled = true;
    bool m_removeEnabled = true;
    bool m_okEnabled = false;
    bool m_cancelEnabled = false;
    bool m_inClick = false;
};

}  // namespace telvaro
