#pragma once
// ctlTipPaste: the tips and pastes panel of the set-up screen's "Dispenser" tab: "Tip" or
// "Paste", "Name:" with the names of that kind, "New", "Update" and "Delete". The rules
// are TipPasteEditor (tip_paste.h); the form shows its state and hands it the user's
// clicks. The panel's height is fixed (1575 twips); its width follows the host.
//
//   auto* panel = new ctlTipPaste(tab);
//   panel->Init();

#include "dispense/tip_paste.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace telvaro {

class ctlTipPaste final : public QWidget {
    Q_OBJECT
public:
    explicit ctlTipPaste(QWidget* parent = nullptr);

    bool OnRemoveTip() { return m_logic.OnRemoveTip(); }
    bool OnRemovePaste() { return m_logic.OnRemovePaste(); }
    void Init() { m_logic.Init(); }
    // Enabled of every constituent control.
    void Enabled(bool enabled);
    QList<QWidget*> Controls() const;

    TipPasteEditor& logic() { return m_logic; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeControls();
    void showState();

    TipPasteEditor m_logic;
    bool m_showing = false;
    QGroupBox* m_frTipPaste;
    QRadioButton* m_optTip;
    QRadioButton* m_optPaste;
    QLabel* m_lblName;
    QComboBox* m_cmbName;
    QPushButton* m_cmdNew;
    QPushButton* m_cmdUpdate;
    QPushButton* m_cmdDelete;
};

}  // namespace telvaro
