// The Application page's parameter and bond-site grids as the operator sees them: every
// value whole in its column.

#include "app_page_fixture.h"

#include "programming/select_dlg_form.h"
#include "grids/tests/grid_text_fit.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QImage>
#include <QStyle>
#include <QScrollBar>
#include <QTableView>

#include <iostream>
#include <string>

namespace {

using namespace apptest;

using OperatorProgramRepairAcceptanceGridValues = AppPageTest;

using gridtest::cutCells;

// Catches value and unit columns kept at their narrow design width while the grid has room
// ("0....", "Dispense,P..."), and a grid that opens scrolled below its first row.
TEST_F(OperatorProgramRepairAcceptanceGridValues, ParameterAndBondSiteGridsShowEveryValueWhole)
{
    start();
    addMultiCell("MC1", {});
    loadWithSites("A1", Kind::Bond, {{"B1", "MC1", true, "Manual WorkHolder"}});
    app::FillAppBondSitesGrid();
    screen().resize(1200, 800);
    showSitesTab(Kind::Bond);
    telvarotest::runFor(std::chrono::milliseconds(300));

    for (int32_t index : {0, gridIndex(Kind::Bond)}) {
        SCOPED_TRACE("grid " + std::to_string(index));
        grids::ctlFlexGrid* control = screen().GetAppFlexGrid(index);
        ASSERT_NE(control, nullptr);
        ASSERT_GT(control->FlexGrid().Rows(), 1) << "filled";
        screen().innerTabs(4)->setCurrentIndex(index == 0 ? 0 : gridIndex(Kind::Bond));
        telvarotest::runFor(std::chrono::milliseconds(200));
        const QImage image = screen().grab().toImage();
        const QString png = QDir::temp().filePath(QStringLiteral("app-grid-values-%1.png").arg(index));
        ASSERT_TRUE(image.save(png));
        std::cout << "screenshot: " << png.toStdString() << std::endl;
        EXPECT_EQ(cutCells(*control), "");
        auto* view = control->findChild<QTableView*>();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->rowAt(0), 0) << "opens at its first row";
        EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    }

    // The name shown above the page follows a longer name whole.
    QLabel* name = screen().GetObjNameCntr(4);
    ASSERT_NE(name, nullptr);
    app::CreateAppFrom("A1", "A rather longer application name");
    telvarotest::runFor(std::chrono::milliseconds(200));
    ASSERT_EQ(name->text(), "A rather longer application name");
    EXPECT_GE(name->width(), name->fontMetrics().horizontalAdvance(name->text())) << "the name is whole";

    // "New": the caption of the new name is whole and beside the name box.
    telvaro::SelectDlgForm* select = screen().GetSelCreateDialog(4);
    ASSERT_NE(select, nullptr);
    select->setObjectType("Application");  // as the screen's Init names it
    screen().innerTabs(4)->setCurrentIndex(0);
    telvarotest::runFor(std::chrono::milliseconds(100));
    ASSERT_TRUE(select->isVisible());
    select->findChild<QPushButton*>("cmdNew")->click();
    telvarotest::runFor(std::chrono::milliseconds(200));
    auto* caption = select->findChild<QLabel*>("lblNewObjName");
    auto* box = select->findChild<QWidget*>("txtNew");
    ASSERT_TRUE(caption && box && caption->isVisible());
    EXPECT_EQ(caption->text(), "New Application name:");
    EXPECT_GE(caption->height(), caption->heightForWidth(caption->width())) << "every line of the caption shows";
    EXPECT_FALSE(caption->geometry().intersects(box->geometry()));
    const QImage image = select->grab().toImage();
    const QString png = QDir::temp().filePath(QStringLiteral("app-new-name.png"));
    EXPECT_TRUE(image.save(png));
    std::cout << "screenshot: " << png.toStdString() << std::endl;
}

}  // namespace
