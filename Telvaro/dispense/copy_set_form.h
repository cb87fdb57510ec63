#pragma once
// ctlCopySet: the dispense set copy and update panel, shown by the die page in the place
// of the set chooser while it works: "New Set Name", the tip and paste lists (New,
// Update) or the die and set lists (Copy), "OK" and "Cancel". The rules are CopySetPanel
// (copy_set.h); its events are the panel's (logic().OnClose, logic().CopyShape).
//
//   auto* panel = new ctlCopySet(page);
//   panel->logic().OnClose = [](bool& bCancel) { ... };
//   panel->InitControls(kCopySetUpdate);

#include "dispense/copy_set.h"

#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace telvaro {

class ctlCopySet final : public QWidget {
    Q_OBJECT
public:
    explicit ctlCopySet(QWidget* parent = nullptr);

    void SetDiceItems() { m_logic.SetDiceItems(); }
    void SetSetsItems(comrt::ComPtr<IDie> die) { m_logic.SetSetsItems(std::move(die)); }
    void InitControls(int32_t action) { m_logic.InitControls(action); }
    void SetButtonEnable(bool bEnabled) { m_logic.SetButtonEnable(bEnabled); }
    // Fits the panel to its frame.
    void FitToFrame();

    CopySetPanel& logic() { return m_logic; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showState();

    CopySetPanel m_logic;
    QGroupBox* m_frSet;
    QLabel* m_lblSetName;
    QLineEdit* m_txtNewSet;
    QLabel* m_lblTip;
    QComboBox* m_cmbTip;
    QLabel* m_lblPaste;
    QComboBox* m_cmbPaste;
    QLabel* m_lblDie;
    QComboBox* m_cmbDie;
    QLabel* m_lblSet;
    QComboBox* m_cmbSet;
    QPushButton* m_cmdCopyShape;
    QPushButton* m_cmdCancelCopy;
};

}  // namespace telvaro
