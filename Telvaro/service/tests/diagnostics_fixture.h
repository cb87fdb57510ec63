#pragma once
// The diagnostics screen in the main window on the simulated machine: opened from its
// menu, its tabs and its controls by name.

#include "main_window_fixture.h"

#include "service/diagnostics_form.h"
#include "shell/work_area.h"

#include <QAction>
#include <QTabWidget>

namespace telvarotest {

class DiagnosticsScreenTest : public TelvaroShellAcceptanceMainWindow {
protected:
    telvaro::ctlDiagnostics* screen() const
    {
        return dynamic_cast<telvaro::ctlDiagnostics*>(m_form->workScreen(telvaro::kDiagnostics));
    }
    ::testing::AssertionResult openDiagnostics()
    {
        menuItem("mnuWndMntnDiag")->trigger();
        if (!screen() || !screen()->isVisible()) return ::testing::AssertionFailure() << "the screen is hidden";
        if (!screen()->Initialized()) return ::testing::AssertionFailure() << "not initialised";
        return ::testing::AssertionSuccess();
    }
    void selectTab(int tab) { screen()->tabs()->setCurrentIndex(tab); }
    template <class W = QWidget>
    W* widget(const char* name) const
    {
        W* w = screen()->findChild<W*>(QString::fromUtf8(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
};

}  // namespace telvarotest
