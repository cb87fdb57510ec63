#pragma once
// frmHeadFuncTest: "The Head functions test area", a tool window for trying the bond head
// by hand. Five tabs (Pick, Bond, Dispense, Detect Surface, Align), each one frame of
// inputs with its Execute; Exit only hides the window, which keeps its inputs and tab. No
// screen of the program opens it. The calls are in head_func_test.h.
//
//   auto* test = new frmHeadFuncTest(parent);   // takes the bonder's head
//   test->show();

#include "service/head_func_test.h"

#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabBar;

namespace telvaro {

class frmHeadFuncTest final : public QWidget {
    Q_OBJECT
public:
    explicit frmHeadFuncTest(QWidget* parent = nullptr);
    ~frmHeadFuncTest() override;

    QTabBar* tabs() const { return m_tabs; }

private:
    void Form_Load();
    void tabFunctions_Click(int previousTab);
    void cmdStart_Click(int index);
    void cmdTestAlign_Click();
    QLineEdit* text(QWidget* frame, const char* name, const QString& start, bool right = true);
    CoordinateTexts coordinates(const char* prefix) const;
    QString textOf(const char* name) const;

    std::unique_ptr<HeadFuncTest> m_test;
    QTabBar* m_tabs;
    std::array<QFrame*, 5> m_frames{};
    int m_shownTab = 0;
    QCheckBox* m_chkDispWithDie = nullptr;
    QCheckBox* m_chckDSUseTool = nullptr;
    std::array<QRadioButton*, 3> m_optSiteType{};
};

}  // namespace telvaro
