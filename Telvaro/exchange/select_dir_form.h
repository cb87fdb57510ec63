#pragma once
// frmSelectDir: the small modal dialog over SelectDir. Caption "Import" until the caller
// sets another; a list (sorted, a click toggles an entry), "Select All", "Clear Selection",
// "OK" (stays open while nothing is chosen) and "Cancel".
//
//   telvaro::SelectDirForm form(owner);
//   form.Init(kind, folder, operation);
//   form.setWindowTitle("Export Dice");
//   telvaro::dialogs().execDialog(form);
//   const QStringList names = form.GetObjName();

#include "exchange/select_dir.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QPushButton;

namespace telvaro {

class SelectDirForm final : public QDialog {
    Q_OBJECT
public:
    explicit SelectDirForm(QWidget* parent = nullptr);

    // Fills the list (errors reach the caller).
    void Init(int32_t& nObjType, QString& sPath, int32_t& nOperation);
    QStringList GetObjName() const { return m_list.GetObjName(); }

    SelectDir& list() { return m_list; }
    QListWidget* listWidget() const { return m_lstObj; }
    QPushButton* okButton() const { return m_cmdOk; }

private:
    void refill();
    void cmdOk_Click();
    void cmdCancel_Click();

    SelectDir m_list;
    QLabel* m_lblSelObj;
    QListWidget* m_lstObj;
    QPushButton* m_cmdSelectAll;
    QPushButton* m_cmdUnselectAll;
    QPushButton* m_cmdOk;
    QPushButton* m_cmdCancel;
};

}  // namespace telvaro
