#pragma once
// ctlRunParams: the "Run Parameters" tab. The controller's general parameters in a grid
// (filled and saved by the run-parameter grid module), the chain of applications that a
// chained run works through (stored by the bonder as one text, names joined by "|"), the
// application picker that appends to the chain, Save and Undo of both together, and the
// trace path.

#include <QString>
#include <QStringList>
#include <QWidget>

class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace grids {
class ctlFlexGrid;
}

namespace telvaro {

class SaveUndoControl;

class ctlRunParams final : public QWidget {
    Q_OBJECT
public:
    explicit ctlRunParams(QWidget* parent = nullptr);

    grids::ctlFlexGrid* FlexGridControl() const { return m_grid; }
    void FillChainApps();
    QStringList GetChain() const;
    void set_path(const QString& text);
    void unfreezeMyself(bool value);
    void setTabEnabled(bool value);
    void SaveUndoEnable(bool value);
    void RunParamsGrid_DataChanged();
    void SaveUndo_Save(bool& cancel);
    void SaveUndo_Undo();

    // The chain editor's buttons.
    void ShowAppPicker();
    void cmdOK_Click();
    void cmdUp_Click();
    void cmdDown_Click();
    void cmdDelete_Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeControls();

    QFrame* m_frame;
    grids::ctlFlexGrid* m_grid;
    QGroupBox* m_frChain;
    QListWidget* m_lstChain;
    QPushButton* m_cmdAddApp;
    QPushButton* m_cmdUp;
    QPushButton* m_cmdDown;
    QPushButton* m_cmdDelete;
    QGroupBox* m_frmSelectApp;
    QListWidget* m_lstApp;
    QPushButton* m_cmdOK;
    SaveUndoControl* m_SaveUndo;
    QLabel* m_TracePath;
    QLabel* m_path;
};

}  // namespace telvaro
