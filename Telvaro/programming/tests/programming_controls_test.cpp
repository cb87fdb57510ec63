// The programming screen's control arrays and a site panel's menus, offscreen and without
// the server.

#include "programming/programming_form.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"

#include "grids/ctl_flex_grid.h"
#include "shell/forms.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using telvaro::ctlProgramming;
using telvaro::ctlTeachSiteNew;
using telvaro::TeachSiteButton;

// An offscreen application for each test, gone before the process's static objects (Qt's
// per-thread font caches among them), so nothing is left to free after them.
class OffscreenWidgets : public ::testing::Test {
protected:
    // Members are built in the order of declaration, so this sets the platform variable before
    // m_app reads it. Moving it below m_app would make Qt start on the default platform.
    struct Offscreen {
        Offscreen() { qputenv("QT_QPA_PLATFORM", "offscreen"); }
    } m_platform;
    // QApplication keeps a reference to argc and uses argv for its whole life, so both are members
    // declared before m_app and destroyed after it. The array holds the seven letters and the
    // closing zero, and argv ends with a null pointer.
    int m_argc = 1;
    char m_arg0[8] = "Telvaro";
    char* m_argv[2] = {m_arg0, nullptr};
    QApplication m_app{m_argc, m_argv};
};

class ProgrammingFrameAcceptanceGetters : public OffscreenWidgets {};

TEST_F(ProgrammingFrameAcceptanceGetters, EveryIndexReachesItsControl)
{
    // Catches a getter that hands a page module the wrong grid or panel.
    ctlProgramming screen;
    using Getter = grids::ctlFlexGrid* (ctlProgramming::*)(int32_t) const;
    // One getter and what it should reach: grid and frame are name prefixes completed by the
    // index, and count is also the first index out of range.
    struct Row {
        const char* name;
        Getter get;
        int count;
        const char* grid;
        const char* frame;
    };
    const Row rows[] = {
        {"GetDieFlexGrid", &ctlProgramming::GetDieFlexGrid, 13, "DieParamsTable", "frameDiePar"},
        {"GetSCellFlexGrid", &ctlProgramming::GetSCellFlexGrid, 3, "ctlSCellFG", "frameSCell"},
        {"GetMCellFlexGrid", &ctlProgramming::GetMCellFlexGrid, 3, "ctlMCellFG", "frameMCell"},
        {"GetTrayFlexGrid", &ctlProgramming::GetTrayFlexGrid, 2, "TrayParamsTable", "frameTray"},
        {"GetAppFlexGrid", &ctlProgramming::GetAppFlexGrid, 4, "AppParamsTable", "frameApp"},
    };
    for (const Row& row : rows) {
        for (int i = 0; i < row.count; ++i) {
            SCOPED_TRACE(std::string(row.name) + " " + std::to_string(i));
            grids::ctlFlexGrid* grid = (screen.*row.get)(i);
            ASSERT_NE(grid, nullptr);
            // For the die row and i = 3 this expects the grid "DieParamsTable3" inside
            // "frameDiePar3".
            EXPECT_EQ(grid->objectName(), QString::fromUtf8(row.grid) + QString::number(i));
            EXPECT_EQ(grid->parentWidget()->objectName(), QString::fromUtf8(row.frame) + QString::number(i));
        }
        // Both ends of the range are tried: for the die grids, 13 and -1 must give null instead of
        // a neighbouring control.
        EXPECT_EQ((screen.*row.get)(row.count), nullptr) << row.name;
        EXPECT_EQ((screen.*row.get)(-1), nullptr) << row.name;
    }
    // The die page's tabs 10 and 11 show frames 11 and 12; frame 10 lies on the carrier tab.
    EXPECT_EQ(screen.innerTabs(0)->widget(10)->objectName(), "frameDiePar11");
    EXPECT_EQ(screen.innerTabs(0)->widget(11)->objectName(), "frameDiePar12");
    // Goes up two levels, from the grid to its own frame 10 and from there to frame 1, the carrier
    // tab's.
    EXPECT_EQ(screen.GetDieFlexGrid(10)->parentWidget()->parentWidget()->objectName(), "frameDiePar1");

    for (int i = 0; i < telvaro::kSelCreateCount; ++i)
        EXPECT_EQ(screen.GetSelCreateDialog(i)->objectName(),
                  QStringLiteral("SelCreateObj%1").arg(i));
    for (int i = 0; i < telvaro::kProgrammingPageCount; ++i) {
        EXPECT_EQ(screen.GetObjNameCntr(i)->objectName(), QStringLiteral("CurrentObjName%1").arg(i));
        EXPECT_EQ(screen.GetObjNameCntr(i)->parentWidget()->objectName(), QStringLiteral("frameProg%1").arg(i));
    }
    for (int i = 0; i < telvaro::kAlignCount; ++i)
        EXPECT_EQ(screen.GetAlignControl(i)->objectName(), QStringLiteral("AlignObj%1").arg(i));
    for (int i = 0; i < telvaro::kVisionCount; ++i)
        EXPECT_EQ(screen.GetVisionControl(i)->objectName(), QStringLiteral("VisionObj%1").arg(i));
}

TEST_F(ProgrammingFrameAcceptanceGetters, SiteListKindsReachTheirPanels)
{
    // Catches a site list kind mapped to another list's panel, or a panel for an unknown kind.
    ctlProgramming screen;
    // The mapping is not a plain offset. Kinds 1, 2, 4 and 6 lead to the panel numbered one less,
    // but 3 and 5 are crossed, to panels 4 and 2. A null name marks the kinds on either side of
    // the range, which must have no panel.
    const std::pair<int32_t, const char*> rows[] = {{0, nullptr},         {1, "TeachSite0"}, {2, "TeachSite1"},
                                                    {3, "TeachSite4"},    {4, "TeachSite3"}, {5, "TeachSite2"},
                                                    {6, "TeachSite5"},    {7, nullptr}};
    for (const auto& [kind, name] : rows) {
        ctlTeachSiteNew* panel = screen.GetTeachSiteCntrl(kind);
        if (!name) {
            EXPECT_EQ(panel, nullptr) << kind;
            continue;
        }
        ASSERT_NE(panel, nullptr) << kind;
        EXPECT_EQ(panel->objectName(), name) << kind;
    }
    // Each panel lies under its site grid.
    const std::pair<const char*, grids::ctlFlexGrid*> under[] = {
        {"TeachSite0", screen.GetSCellFlexGrid(1)}, {"TeachSite1", screen.GetMCellFlexGrid(1)},
        {"TeachSite2", screen.GetAppFlexGrid(1)},   {"TeachSite3", screen.GetAppFlexGrid(2)},
        {"TeachSite4", screen.GetTrayFlexGrid(1)},  {"TeachSite5", screen.GetAppFlexGrid(3)}};
    // Finds the panel by name, independently of GetTeachSiteCntrl(), and compares parents: panel
    // and grid must share a frame, while their positions in it are not checked.
    for (const auto& [name, grid] : under)
        EXPECT_EQ(screen.findChild<ctlTeachSiteNew*>(name)->parentWidget(), grid->parentWidget()) << name;
}

class ProgrammingFrameAcceptanceSitePanelMenus : public OffscreenWidgets {
protected:
    // findChild() searches all levels, so an item is found wherever the panel's menus keep it.
    static QAction* item(ctlTeachSiteNew& panel, const char* name) { return panel.findChild<QAction*>(name); }
};

TEST_F(ProgrammingFrameAcceptanceSitePanelMenus, InsertMenuDisablesAddBeforeRequestingTheRow)
{
    // Catches Add still enabled when the page adds the new row, and a wrong place given.
    ctlTeachSiteNew panel;
    std::vector<std::pair<int32_t, bool>> requests;
    // The lambda runs inside trigger(), so it records Add's state at the moment of the request and
    // not after the menu action has finished.
    QObject::connect(&panel, &ctlTeachSiteNew::AddNewSiteRequest, [&](int32_t& place) {
        requests.emplace_back(place, telvaro::controlEnabled(panel.button(TeachSiteButton::Add)));
    });
    ASSERT_TRUE(telvaro::controlEnabled(panel.button(TeachSiteButton::Add)));
    item(panel, "mnuBefore")->trigger();
    // Without this, Add would still be disabled from the first request, and the second would
    // record false even if its own menu item had not disabled it.
    panel.SetButtonEnabled(1, true);  // the page committed the row
    item(panel, "mnuAfter")->trigger();
    ASSERT_EQ(requests.size(), 2u);
    // "Before" asks for place 1 and "After" for place 2, each with Add already disabled.
    EXPECT_EQ(requests[0], std::make_pair(1, false));
    EXPECT_EQ(requests[1], std::make_pair(2, false));
    EXPECT_FALSE(telvaro::controlEnabled(panel.button(TeachSiteButton::Add))) << "nobody enabled it again";
    EXPECT_FALSE(panel.IsButtonEnabled(1));
    // Turns Add back on, which the loop below needs since it expects each button enabled.
    // IsButtonEnabled(1) cannot show the change, so Add's state has to be read from the button
    // itself.
    panel.SetButtonEnabled(1, true);
    EXPECT_FALSE(panel.IsButtonEnabled(1)) << "identifier 1 always reads False";
    // Disabling through these identifiers must change no button, so all of them are checked after
    // each call.
    for (int32_t id : {2, 3, 7}) {
        panel.SetButtonEnabled(id, false);
        for (int b = 0; b < telvaro::kTeachSiteButtonCount; ++b)
            EXPECT_TRUE(telvaro::controlEnabled(panel.button(TeachSiteButton(b)))) << id << " " << b;
    }
}

}  // namespace
