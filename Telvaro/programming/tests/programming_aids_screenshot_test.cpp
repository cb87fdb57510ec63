// The programming aids as the operator sees them, under an X server of the test's own: the
// application page with the integrity tree open (the check run by its "Integrity Check"
// button), and the bonding cycle list with its search form.

#include "main_window_fixture.h"
#include "programming_aids_support.h"

#include "programming/ctl_cycles_list.h"
#include "programming/ctl_integrity.h"
#include "programming/frm_search.h"
#include "programming/page_hooks.h"
#include "programming/programming_form.h"

#include "grids/flex_grid_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

#include <iostream>

namespace {

using aidstest::Bstr;
using aidstest::ComPtr;
using telvarotest::Preset;

// How many pixels of a region are pure-ish red (the integrity tree's finding colour).
int redPixels(const QImage& image, const QRect& region)
{
    // The region is clipped to the image first, so pixelColor() is not asked for a point outside
    // it. A region wholly outside leaves an empty rectangle and the count stays 0. QRect's
    // bottom() and right() are the last row and column inside it, hence <= in both loops.
    int n = 0;
    const QRect r = region.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The bool adds 1 or 0. A pixel of (220, 40, 40) counts, while (220, 100, 40) does
            // not, because its green is not below 90.
            n += c.red() > 200 && c.green() < 90 && c.blue() < 90;
        }
    return n;
}

// Every visible named child of parent lies inside it, apart from its siblings, and a
// button's caption fits.
void expectTidy(QWidget* parent)
{
    // Collects the checked children for the pairwise comparison below. Hidden or unnamed children
    // are left out of both checks, so a new control needs an object name to be covered.
    std::vector<QWidget*> shown;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible() || child->objectName().isEmpty()) continue;
        const std::string name = child->objectName().toStdString();
        EXPECT_TRUE(parent->rect().contains(child->geometry())) << name << " inside " << parent->objectName().toStdString();
        if (auto* b = qobject_cast<QAbstractButton*>(child)) {
            // Compares the width with the bare text only: the button's border and padding are not
            // added to what the caption needs.
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << name << " fits";
        }
        shown.push_back(child);
    }
    // Starting j at i + 1 compares each pair once. Controls that merely touch pass: one at x 0
    // with width 10 covers columns 0 to 9, and its neighbour at x 10 starts on the next column.
    for (size_t i = 0; i < shown.size(); ++i)
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " overlaps " << shown[j]->objectName().toStdString();
}

// Runs the real main window on a logged-in session, with the recipe helpers inherited so that
// tests call die() or application() directly. A test must call logIn() before any of these, then
// build its recipe, open the screen and capture it.
class ProgrammingAidsAcceptanceScreenshot : public telvarotest::TelvaroScreenTest, protected aidstest::RecipeHelpers {
protected:
    void SetUp() override
    {
        TelvaroScreenTest::SetUp();
        // The hooks are shared by the whole process and the tests replace GetEditedApp in them, so
        // a copy is kept to put back.
        m_savedHooks = telvaro::screenPageHooks();
    }
    void TearDown() override
    {
        // Restoring the hooks drops a test's lambda together with the application reference it
        // captured, before the base class tears down. The global link is cleared before the
        // objects it leads to are destroyed.
        telvaro::screenPageHooks() = m_savedHooks;
        telvaro::setMainFrameLink(nullptr);
        m_form.reset();
        m_link.reset();
        TelvaroScreenTest::TearDown();
    }
    void logIn()
    {
        usePreset(Preset::Standard);
        m_form = std::make_unique<telvaro::MainFrameForm>();
        m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
        telvaro::setMainFrameLink(m_link.get());
        ASSERT_TRUE(telvarotest::logInThroughSplash(*m_form));
    }
    QString shoot(QWidget* widget, const char* name, QImage& image)
    {
        // Waits before either capture, so both are taken after the same delay. The caller gets the
        // path of the first picture, while image receives the widget's own grab, whose coordinates
        // start at the widget's corner; the region checks rely on that.
        telvarotest::runFor(std::chrono::milliseconds(400));
        const QString png = telvarotest::saveScreenshot(QString::fromUtf8(name));
        image = widget->grab().toImage();
        const QString grabbed = QFileInfo(png).dir().filePath(QString::fromUtf8(name) + "-grab.png");
        EXPECT_TRUE(image.save(grabbed));
        std::cout << "grab: " << grabbed.toStdString() << std::endl;
        return png;
    }

    telvaro::ScreenPageHooks m_savedHooks;
    std::unique_ptr<telvaro::MainFrameForm> m_form;
    std::unique_ptr<telvaro::MainWindowLink> m_link;
};

TEST_F(ProgrammingAidsAcceptanceScreenshot, ApplicationPageIntegrityTree)
{
    // Catches "Integrity Check" that shows an empty panel or the tree of another
    // application, and a tree drawn without its red findings or cut by its frame.
    logIn();
    // The edited application: a die without cycle control on a bond chain.
    ComPtr<IDie> d = die("D1");
    clearCycleControl(d.get());
    // Built from the bottom up, because each level names the one below it: D1 in SC1, SC1 in MC1,
    // and MC1 as the bond site of A1.
    singleCell("SC1", {"D1"});
    multiCell("MC1", {"SC1"});
    ComPtr<IApplication> app = application("A1");
    ASSERT_EQ(app->addBondSite(Bstr("MC1").get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);
    // Created last and not referred to again, so a check that picks the wrong application does not
    // start its tree with "A1".
    application("Other");
    telvaro::screenPageHooks().GetEditedApp = [app] { return app; };

    m_form->findChild<QAction*>("mnuApp")->trigger();
    auto* screen = m_form->findChild<telvaro::ctlProgramming*>("Programming");
    ASSERT_NE(screen, nullptr);
    auto* check = screen->findChild<QPushButton*>("cmdIntegrity");
    // No object was chosen through the screen, so the button is enabled by hand; click() does
    // nothing on a disabled button.
    telvaro::setControlEnabled(check, true);
    check->click();
    auto* integrity = screen->findChild<telvaro::ctlIntegrity*>("Integrity");
    ASSERT_NE(integrity, nullptr);
    ASSERT_TRUE(integrity->isVisible());
    const telvaro::IntegrityTree& tree = integrity->check().tree();
    // Must stop the test here, since front() on an empty list is undefined.
    ASSERT_FALSE(tree.nodes().empty());
    EXPECT_EQ(tree.nodes().front().text.toStdString(), "A1");
    ASSERT_GE(tree.indexOf("BondSite_1_1_1"), 0);
    // Children of collapsed nodes are not painted, so without this the red count would miss
    // findings deeper in the tree.
    integrity->tree()->expandAll();

    QImage image;
    ASSERT_FALSE(shoot(screen, "programming-integrity", image).isEmpty());
    QTreeWidget* view = integrity->tree();
    // The image is a grab of the whole screen widget, so the tree's corner is converted from its
    // own coordinates to the screen's.
    const QRect inScreen(view->mapTo(screen, QPoint(0, 0)), view->size());
    EXPECT_GT(telvarotest::regionColours(image, inScreen), 3) << "the tree is drawn";
    EXPECT_GT(redPixels(image, inScreen), 20) << "red nodes are drawn";
    expectTidy(integrity->findChild<QWidget*>("frIntegrity"));
}

TEST_F(ProgrammingAidsAcceptanceScreenshot, CycleListAndSearchForm)
{
    // Catches a cycle list whose grid, arrow or buttons are cut or overlap, and a search
    // form whose controls do not fit.
    logIn();
    std::vector<std::string> names;
    for (int i = 1; i <= 3; ++i) {
        const std::string name = "D" + std::to_string(i);
        // The temporary die and list pointers live until the end of the full statement, so the raw
        // pointers from get() stay valid throughout put().
        put(list(die(name.c_str()).get(), &IDie::get_CycleParList).get(), "Dispensing", "Enable");
        names.push_back(name);
    }
    singleCell("SC", names);
    multiCell("MC", {"SC"});
    ComPtr<IApplication> app = application("C");
    ASSERT_EQ(app->addBondSite(Bstr("MC").get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);
    put(list(app.get(), &IApplication::get_GeneralParList).get(), "Dispense Cycle", "Dispense Segment, then Pick & Bond");
    ASSERT_EQ(g_AppController->setCurrentApplication(Bstr("C").get()), S_OK);
    // Starts as false so that a call returning S_OK without reporting a built sequence still fails
    // the test. The list shown below needs that sequence.
    VARIANT_BOOL built = VARIANT_FALSE;
    ASSERT_EQ(g_AppController->BuildCycleSequence(&built), S_OK);
    ASSERT_NE(built, VARIANT_FALSE);

    telvaro::ctlCyclesList cycles;
    cycles.setObjectName("CyclesList");
    cycles.Init(g_AppController.get(), true);
    cycles.list().SelectAll();
    cycles.list().ClearMarks();
    // press() is called directly, without a mouse event, so the current cell and the mouse cell
    // are first placed on the same row 2.
    cycles.grid().setRowCol(2, 1);
    cycles.grid().setMouseCell(2, 1);
    cycles.list().press(2, false, false);
    cycles.list().SelectRow(3);
    cycles.move(40, 40);
    cycles.show();
    QImage image;
    ASSERT_FALSE(shoot(&cycles, "programming-cycle-list", image).isEmpty());
    // The view's geometry is relative to its frame, so the frame's position is added: a view at
    // (5, 20) in a frame at (10, 10) starts at (15, 30) in the grab.
    EXPECT_GT(telvarotest::regionColours(image, cycles.view()->geometry().translated(cycles.view()->parentWidget()->pos())), 3);
    expectTidy(cycles.findChild<QWidget*>("frCyclesList"));

    // Works on the grid of cycles, so it is declared after it and is destroyed first.
    telvaro::frmSearch form(&cycles);
    form.Init(&cycles.grid());
    auto* object = form.findChild<QComboBox*>("cmbObject");
    object->setCurrentIndex(3);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's choice, so the
    // signal is raised by hand.
    emit object->activated(3);
    form.move(500, 40);
    form.show();
    QImage searchImage;
    ASSERT_FALSE(shoot(&form, "programming-cycle-search", searchImage).isEmpty());
    expectTidy(&form);
    // expectTidy() looks at direct children only, so the controls inside the two boxes need calls
    // of their own.
    for (const char* box : {"frSearchBy", "frDirection"})
        expectTidy(form.findChild<QWidget*>(box));
    form.hide();
}

TEST_F(ProgrammingAidsAcceptanceScreenshot, ParametersHidesTheTreeAgain)
{
    // Catches a panel that stays over the parameters after "Parameters".
    logIn();
    ComPtr<IApplication> app = application("A1");
    telvaro::screenPageHooks().GetEditedApp = [app] { return app; };
    m_form->findChild<QAction*>("mnuApp")->trigger();
    auto* screen = m_form->findChild<telvaro::ctlProgramming*>("Programming");
    auto* check = screen->findChild<QPushButton*>("cmdIntegrity");
    telvaro::setControlEnabled(check, true);
    check->click();
    auto* integrity = screen->findChild<telvaro::ctlIntegrity*>("Integrity");
    // Proves that the panel was open; otherwise the last check would pass even if it had never
    // been shown.
    ASSERT_TRUE(integrity->isVisible());
    EXPECT_EQ(integrity->check().appName().toStdString(), "A1");
    screen->findChild<QPushButton*>("cmdParameters")->click();
    EXPECT_FALSE(integrity->isVisible());
}

}  // namespace
