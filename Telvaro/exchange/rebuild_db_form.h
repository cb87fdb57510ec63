#pragma once
// The "Rebuild Data Base" dialog over RebuildDB: the saved-path label, the check boxes
// "Machine" and "Programs", and the buttons "Rebuild DB" (disabled until a box is checked;
// "Finish" after a rebuild) and "Cancel".

#include "exchange/rebuild_db.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace telvaro {

class RebuildDBForm final : public QDialog {
    Q_OBJECT
public:
    explicit RebuildDBForm(QWidget* parent = nullptr);

    RebuildDB& logic() { return m_logic; }
    QCheckBox* checkMachine() const { return m_checkMachine; }
    QCheckBox* checkProgramming() const { return m_checkProgramming; }
    QPushButton* rebuildButton() const { return m_cmdRebuild; }
    QPushButton* cancelButton() const { return m_cmdCancel; }

protected:
    void reject() override;

private:
    void refresh();

    RebuildDB m_logic;
    QLabel* m_lblSavedPath;
    QCheckBox* m_checkMachine;
    QCheckBox* m_checkProgramming;
    QPushButton* m_cmdRebuild;
    QPushButton* m_cmdCancel;
    bool m_closing = false;
};

}  // namespace telvaro
