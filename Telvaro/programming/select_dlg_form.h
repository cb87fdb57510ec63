#pragma once
// ctlSelectDlg: the select dialog control of a programming page, a thin form over
// SelectDlg. Controls keep their names (cmbSelect, frmSelection, lblSelect, cmdNew,
// cmdRemove, frmCreate, lblNewObjName, txtNew, lblCopyFrom, cmdOkNew, cmdCancNew,
// ctlSaveUndo); the control is 5800 twips wide and as high as its Save/Undo pair.
//
//   auto* dlg = new telvaro::SelectDlgForm(page);
//   dlg->setObjectName("SelCreateObj");
//   dlg->dlg().setHost(&screen);
//   dlg->setObjectType("Die");
//   connect(&dlg->dlg(), &telvaro::SelectDlg::ObjectSelected, ...);

#include "programming/select_dlg.h"

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace telvaro {

class SaveUndoControl;

inline constexpr double kSelectDlgWidth = 5800;

class SelectDlgForm final : public QWidget {
    Q_OBJECT
public:
    explicit SelectDlgForm(QWidget* parent = nullptr);

    SelectDlg& dlg() { return m_dlg; }

    // The control's public members, forwarded to the logic.
    void InitListener(std::shared_ptr<ISCDlgListener> listener) { m_dlg.InitListener(std::move(listener)); }
    void SetSelectOptions(const QStringList& names) { m_dlg.SetSelectOptions(names); }
    void AddSelectOption(const QString& name) { m_dlg.AddSelectOption(name); }
    void SaveUndoEnable(bool enable) { m_dlg.SaveUndoEnable(enable); }
    void setObjectType(const QString& text) { m_dlg.setObjectType(text); }
    void setSelectorVisible(bool visible) { m_dlg.setSelectorVisible(visible); }
    bool SelectorVisible() const { return m_dlg.SelectorVisible(); }
    bool SaveParams() { return m_dlg.SaveParams(); }
    void UndoParams() { m_dlg.UndoParams(); }
    void RefreshButtons() { m_dlg.RefreshButtons(); }
    void UpdateButtonsStatus(bool enabled) { m_dlg.UpdateButtonsStatus(enabled); }
    bool GetNewDie() const { return m_dlg.GetNewDie(); }
    void SetNewDie(bool value) { m_dlg.SetNewDie(value); }
    // Enabled (write): every constituent control.
    void setAllEnabled(bool enabled);

    QComboBox* combo() const { return m_cmbSelect; }
    SaveUndoControl* saveUndo() const { return m_saveUndo; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeControls();
    void sync();
    void arrangeNameRow();
    void setBusy(bool busy);

    SelectDlg m_dlg;
    QComboBox* m_cmbSelect;
    QGroupBox* m_frmSelection;
    QLabel* m_lblSelect;
    QPushButton* m_cmdNew;
    QPushButton* m_cmdRemove;
    QGroupBox* m_frmCreate;
    QLabel* m_lblNewObjName;
    QLineEdit* m_txtNew;
    QLabel* m_lblCopyFrom;
    QPushButton* m_cmdOkNew;
    QPushButton* m_cmdCancNew;
    SaveUndoControl* m_saveUndo;
    bool m_syncing = false;
};

}  // namespace telvaro
