// The single-cell page's sites tab with three sites, as the operator sees it, under an X
// server of the test's own.

#include "main_window_fixture.h"

#include "pages/fg_cell.h"
#include "pages/site_page.h"
#include "pages/sites_fg_listener.h"
#include "programming/programming_form.h"
#include "programming/teach_site_form.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_model.h"

#include "comrt/variant.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTabWidget>

#include <iostream>

namespace {

using telvaro::mdlFGCell;

// Drives the real main window from login to the single-cell sites tab, enters three sites through
// the grid and its listener, and then checks the drawn result. The sites are saved before the tab
// changes. The colour and overlap checks use a grab of the programming screen, so widget positions
// and image pixels share one origin.
class SitePagesAcceptanceCellScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches a sites tab drawn blank, a grid without its rows, and a site panel missing or
// lying over the grid.
TEST_F(SitePagesAcceptanceCellScreenshot, SitesTabWithThreeSites)
{
    usePreset(telvarotest::Preset::Standard);
    telvaro::MainFrameForm form;
    // Declared after the form it is built from, so it is destroyed first.
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    form.findChild<QAction*>("mnuSC")->trigger();
    auto* screen = form.findChild<telvaro::ctlProgramming*>("Programming");
    ASSERT_TRUE(screen && screen->isVisible());

    for (const char* die : {"Die1", "Die2"}) ASSERT_EQ(g_Bonder->addNewDie(comrt::Bstr(die).get()), S_OK);
    mdlFGCell::CreateSC("Cell & Co");
    grids::ctlFlexGrid* control = screen->GetSCellFlexGrid(1);
    grids::FlexGridModel& grid = control->FlexGrid();
    const char* rows[][4] = {{"S1", "Die1", "1.25", "2.5"}, {"S2", "Die2", "3.75", "2.5"}, {"S3", "Die1", "6.25", "2.5"}};
    for (const auto& row : rows) {
        // Row 0 is the header, so a grid of one row has no site to select. Later passes select the
        // last row, which makes the insertion an append: with S1 in row 1, S2 lands in row 2.
        if (grid.Rows() > 1) grid.setRowSel(grid.Rows() - 1);
        mdlFGCell::AddSCSiteRow(telvaro::kSiteInsertAfter);
        const int32_t r = grid.Rows() - 1;
        // The name goes in last: a row is committed once it has both die and name, so the
        // coordinates must already be there.
        for (int c : {2, 3, 1, 0}) {
            grid.setRowCol(r, c);
            grid.setText(row[c]);
            mdlFGCell::page().sitesListener().OnDataChanged(grid);
        }
    }
    mdlFGCell::SetSCSitesEnabled("S2", false);
    // The header and three sites.
    ASSERT_EQ(grid.Rows(), 4);
    ASSERT_EQ(grid.TextMatrix(3, 0), "S3");
    mdlFGCell::FillSCSitesGrid();
    ASSERT_TRUE(mdlFGCell::SaveSC("Cell & Co"));  // nothing to ask about when the tab changes

    QTabWidget* inner = screen->innerTabs(1);
    inner->setTabEnabled(1, true);  // as a chosen single cell enables it
    inner->setCurrentIndex(1);
    // Layout and painting run through the event loop, so it must turn before the pictures are
    // taken.
    telvarotest::runFor(std::chrono::milliseconds(400));

    const QString png = telvarotest::saveScreenshot("single-cell-sites");
    ASSERT_FALSE(png.isEmpty());
    const QImage image = screen->grab().toImage();
    const QString grabbed = QFileInfo(png).dir().filePath("single-cell-sites-grab.png");
    ASSERT_TRUE(image.save(grabbed));
    std::cout << "grab: " << grabbed.toStdString() << std::endl;

    // Maps a widget's rectangle into the coordinates of the screen, which are those of the grabbed
    // image.
    const auto inScreen = [&](QWidget* w) { return QRect(w->mapTo(screen, QPoint(0, 0)), w->size()); };
    telvaro::ctlTeachSiteNew* panel = screen->GetTeachSiteCntrl(1);
    ASSERT_TRUE(panel && panel->isVisible());
    // A blank area would show a single colour.
    EXPECT_GT(telvarotest::regionColours(image, inScreen(control)), 3) << "grid rows drawn";
    EXPECT_GT(telvarotest::regionColours(image, inScreen(panel)), 3) << "site panel drawn";
    EXPECT_FALSE(inScreen(control).intersects(inScreen(panel))) << "panel beside the grid";
    QLabel* name = screen->GetObjNameCntr(1);
    // A label takes a single "&" as an access key mark, so the text holds two and one is drawn;
    // the width below is therefore measured with one.
    EXPECT_EQ(name->text(), "Cell && Co");
    EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance("Cell & Co")) << "the caption fits";
    EXPECT_GT(telvarotest::regionColours(image, inScreen(name)), 1) << "caption drawn";
}

}  // namespace
