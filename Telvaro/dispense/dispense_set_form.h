#pragma once
// ctlDispenseSet: the dispense set chooser of the die page: "Dispense Set:" with the list
// of the die's sets, the chosen set's tip and paste, and "Delete", "New", "Copy" and
// "Update". The rules are DispenseSetChooser (dispense_set.h); the form shows its state
// and hands it the user's clicks. Its events are the chooser's (logic().OnChangeSet ...).
//
//   auto* chooser = new ctlDispenseSet(page);
//   chooser->logic().OnChangeSet = [](const QString& name) { ... };
//   chooser->Init(die);

#include "dispense/dispense_set.h"

#include <QList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace telvaro {

class ctlDispenseSet final : public QWidget {
    Q_OBJECT
public:
    explicit ctlDispenseSet(QWidget* parent = nullptr);

    void Init(comrt::ComPtr<IDie> die) { m_logic.Init(std::move(die)); }
    void Refresh() { m_logic.Refresh(); }
    // Fits the control to its frame.
    void Resize();
    // Enabled of every constituent control; the control's own state is left.
    void Enabled(bool enabled);
    QList<QWidget*> Controls() const;
    QString SelDispenseSet() const { return m_logic.SelDispenseSet(); }
    void SelDispenseSet(const QString& name) { m_logic.SelDispenseSet(name); }

    DispenseSetChooser& logic() { return m_logic; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showState();

    DispenseSetChooser m_logic;
    bool m_showing = false;
    QGroupBox* m_frSet;
    QLabel* m_lblSet;
    QComboBox* m_cmbSet;
    QLabel* m_lblTip;
    QLineEdit* m_txtTip;
    QLabel* m_lblPaste;
    QLineEdit* m_txtPaste;
    QPushButton* m_cmdDelete;
    QPushButton* m_cmdNew;
    QPushButton* m_cmdCopy;
    QPushButton* m_cmdUpdate;
};

}  // namespace telvaro
