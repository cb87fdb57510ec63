// The Application page's "Bond Sites" tab with three bond sites, drawn under the offscreen
// platform as the operator would see it.

#include "app_page_fixture.h"
#include "programming/tests/programming_test_support.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QStyle>
#include <QTabBar>
#include <QTableView>

#include <iostream>

namespace {

using namespace apptest;

using ApplicationPageAcceptanceScreenshot = AppPageTest;

// Catches a bond-site grid drawn blank or without its rows, a column title, tab caption or
// panel button cut short, and controls of the tab lying over one another.
TEST_F(ApplicationPageAcceptanceScreenshot, BondSitesTabShowsTheSites)
{
    start();
    addMultiCell("MC1", {});
    addMultiCell("MC2", {});
    loadWithSites("Board & Chip", Kind::Bond,
                  {{"B1", "MC1", true, "Manual WorkHolder"},
                   {"B2", "MC2", false, "Manual WorkHolder"},
                   {"B3", "MC1", true, "Manual WorkHolder"}});
    const auto sites = sitesOf(app::GetEditedApp().get(), Kind::Bond);
    for (int32_t i = 0; i < 3; ++i) {
        const auto site = siteAt(sites.get(), i);
        ASSERT_EQ(site->put_X(12.5 + 20 * i), S_OK);
        ASSERT_EQ(site->put_Y(7.25), S_OK);
    }
    app::FillAppBondSitesGrid();

    // Initialised as the main window does: the screen lays itself out from then on.
    programmingtest::RecordingWorkArea workArea;
    screen().Init();
    screen().resize(1000, 700);
    showSitesTab(Kind::Bond);
    telvarotest::runFor(std::chrono::milliseconds(300));
    grids::ctlFlexGrid& control = sitesGrid(Kind::Bond);
    ASSERT_EQ(grid(Kind::Bond).Rows(), 4);
    ASSERT_EQ(rowCells(Kind::Bond, 2)[7], "Disabled");
    ASSERT_EQ(screen().innerTabs(4)->tabText(2), "Bond Sites");

    const QImage image = screen().grab().toImage();
    const QString png = QDir::temp().filePath("app-page-bond-sites.png");
    ASSERT_TRUE(image.save(png));
    std::cout << "screenshot: " << png.toStdString() << std::endl;

    const auto inScreen = [&](const QWidget* w) { return QRect(w->mapTo(&screen(), QPoint(0, 0)), w->size()); };
    EXPECT_GT(telvarotest::regionColours(image, inScreen(&control)), 3) << "grid rows drawn";
    telvaro::ctlTeachSiteNew* sitePanel = panel(Kind::Bond);
    ASSERT_TRUE(sitePanel && sitePanel->isVisible());
    EXPECT_GT(telvarotest::regionColours(image, inScreen(sitePanel)), 3) << "site panel drawn";

    // The tab's own controls lie inside it and apart from one another.
    QWidget* tab = control.parentWidget();
    std::vector<QWidget*> shown;
    for (QWidget* child : tab->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->isVisible()) shown.push_back(child);
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(shown[i]->objectName().toStdString());
        EXPECT_TRUE(tab->rect().contains(shown[i]->geometry()));
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry())) << shown[j]->objectName().toStdString();
    }

    // Every caption fits its place: column titles, the page's tabs, the panel's buttons.
    auto* view = control.findChild<QTableView*>();
    ASSERT_TRUE(view);
    // A cell's text keeps the item margin on either side.
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    for (int32_t c = 0; c < grid(Kind::Bond).Cols(); ++c) {
        if (view->isColumnHidden(c)) continue;
        const QString title = QString::fromStdString(grid(Kind::Bond).TextMatrix(0, c));
        EXPECT_GE(view->columnWidth(c), view->fontMetrics().horizontalAdvance(title) + margins) << title.toStdString();
    }
    QTabBar* tabs = screen().innerTabs(4)->tabBar();
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i)) continue;  // the sinter sites' tab without sintering
        EXPECT_TRUE(tabs->rect().contains(tabs->tabRect(i))) << tabs->tabText(i).toStdString();
        EXPECT_GE(tabs->tabRect(i).width(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(i)))
            << tabs->tabText(i).toStdString();
    }
    for (QAbstractButton* button : sitePanel->findChildren<QAbstractButton*>()) {
        if (!button->isVisible()) continue;
        const QString caption = QString(button->text()).remove(QLatin1Char('&'));
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(caption)) << caption.toStdString();
    }
}

}  // namespace
