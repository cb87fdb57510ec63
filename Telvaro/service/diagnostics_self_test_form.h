#pragma once
// The "Self Test" tab of the diagnostics screen: the inner tabs "Axes" and "Effectors"
// (tabST) with the grids fgAxST0 and fgAxST1 and their hidden cell editors txtEdit0 and
// txtEdit1, and the buttons cmdStartTest, cmdSelect, cmdClear and cmdCamTest, all placed on
// the tab's frame. The rules live in DiagnosticsSelfTest; this form forwards the
// operator's clicks and keys to it, asks the safety question and shows its errors.
//
//   auto* page = new DiagnosticsSelfTestForm(frTab12, changeGuard);
//   page->BuildSelfTestGrids(config);   // the screen's refresh of the tab

#include "service/diagnostics_self_test.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class QFrame;
class QLineEdit;
class QPushButton;
class QTabBar;

namespace grids {
class FlexGridView;
}

namespace telvaro {

class DiagnosticsSelfTestForm final : public QObject {
    Q_OBJECT
public:
    // frame: the tab's frame; changeGuard: the screen's guard, set while a scroll commits.
    DiagnosticsSelfTestForm(QFrame* frame, bool& changeGuard);
    ~DiagnosticsSelfTestForm() override;

    // Lays the tab out and fills the grids from the configurator; nothing while built.
    void BuildSelfTestGrids(const comrt::ComPtr<ILLDConfigurator>& config);
    void clearBuilt() { m_test.clearBuilt(); }
    void setCameras(SelfTestCameras cameras) { m_cameras = std::move(cameras); }

    DiagnosticsSelfTest& logic() { return m_test; }
    grids::FlexGridView* grid(int index) const { return m_views[size_t(index)]; }
    QLineEdit* editor(int index) const { return m_editors[size_t(index)]; }
    QTabBar* tabs() const { return m_tabST; }
    QPushButton* startButton() const { return m_cmdStartTest; }
    QPushButton* camButton() const { return m_cmdCamTest; }

    void cmdStartTest_Click();
    void cmdCamTest_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int visibleGrid() const;
    void showButtons();
    void layout();
    void tabST_Click(int index);
    void fgAxST_DblClick(int index);
    void fgAxST_KeyPress(int index, int key, QEvent* keyEvent);
    void fgAxST_MouseDown(int index);
    void fgAxST_Scroll(int index);
    void openEditor(int index);
    void commitEditor(int index);
    // The screen's box for a trapped error of procedure.
    template <class Body>
    void boxErrors(const char* procedure, Body&& body);
    // One pass of a wait: the buttons shown as they stand, the events run.
    void yieldOnce();

    QFrame* m_frame;
    bool& m_changeGuard;
    DiagnosticsSelfTest m_test;
    comrt::ComPtr<ILLDConfigurator> m_config;
    SelfTestCameras m_cameras;
    QTabBar* m_tabST;
    QFrame* m_tabBody;
    std::array<grids::FlexGridView*, 2> m_views{};
    std::array<QLineEdit*, 2> m_editors{};
    QPushButton* m_cmdStartTest;
    QPushButton* m_cmdSelect;
    QPushButton* m_cmdClear;
    QPushButton* m_cmdCamTest;
    bool m_waitCursor = false;
};

}  // namespace telvaro
