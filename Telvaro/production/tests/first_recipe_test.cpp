// The first recipe of a new user on the machine as the first start sets it up: the wafer
// table's axes chosen on the machine toolbar and initialised through "System init", the die
// page's wafer buttons usable then, and a wafer pick-up site's teaching that hands the jog
// panel back to the head when it ends; a die from a waffle on a tray, its objects made with
// "New", edited in their grids (lists chosen, names and heights typed, sites added with
// "Add") and saved, its cells aligned, its cells' and application's sites taught through
// their wizards, run to the end of the substrate from "Manual Load/Unload" and "Auto Run";
// and a die from a wafer made the same way, the wafer aligned and its map taught with
// "Teach Map" on the table the jog panel moves, loaded and run to the end the same way.

#include "man_load_fixture.h"

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_item_model.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_view.h"
#include "grids/param_grid_fill.h"
#include "pages/fg_app.h"
#include "pages/fg_carrier.h"
#include "pages/fg_die.h"
#include "pages/fg_mcell.h"
#include "programming/align_panel_form.h"
#include "programming/programming_form.h"
#include "programming/select_dlg_form.h"
#include "shell/save_undo.h"
#include "programming/teach_site_form.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <functional>
#include <tuple>

namespace {

using comrt::Bstr;
using comrt::ComPtr;
using telvarotest::Preset;
using telvarotest::waitUntil;

class LastScreensRepairAcceptanceFirstRecipe : public manloadtest::ManualLoadAcceptance {
protected:
    // The page modules live for the program's run, and a test's server for the test: the
    // pages let go of its objects when the test ends (the next test's server would find
    // them dead).
    void TearDown() override
    {
        telvaro::mdlFGApp::dropServerObjects();
        telvaro::mdlFGMCell::dropServerObjects();
        telvaro::mdlFGCarrier::dropServerObjects();
        manloadtest::ManualLoadAcceptance::TearDown();
    }
    telvaro::ctlProgramming* programming() const { return m_form->findChild<telvaro::ctlProgramming*>("Programming"); }
    // The program started on a new data root, logged in with "Init system"; the operator
    // goes on once the head's init has ended (its end hands the axes back to the head).
    void startFresh()
    {
        ASSERT_NO_FATAL_FAILURE(startScreen(Preset::Fresh));
        ASSERT_TRUE(waitUntil([&] { return logged("The Init was successful"); }, std::chrono::seconds(90)))
            << "the login's init did not end:\n" << logText();
    }
    QAction* toolbarButton(const char* key) const { return m_form->button(telvaro::kMachToolbar, key); }
    // An entry of the machine toolbar's subsystem button, as the operator opens it.
    void chooseSubsystem(const QString& entryKey)
    {
        QAction* head = toolbarButton("Head");
        ASSERT_TRUE(head && head->isEnabled()) << "the subsystem button is usable";
        QMenu* menu = head->menu();
        ASSERT_NE(menu, nullptr);
        for (QAction* entry : menu->actions())
            if (entry->property("key").toString() == entryKey) {
                ASSERT_TRUE(entry->isEnabled()) << entryKey.toStdString();
                entry->trigger();
                return;
            }
        FAIL() << "no entry " << entryKey.toStdString();
    }
    static bool waferAxesInitialised()
    {
        for (const enLLDObj id : {LLD_O_AXIS_WAFER_X, LLD_O_AXIS_WAFER_Y, LLD_O_AXIS_WAFER_T}) {
            VARIANT_BOOL done = VARIANT_FALSE;
            if (telvarotest::machineAxis(id)->isInit(&done) != S_OK || done == VARIANT_FALSE) return false;
        }
        return true;
    }
    QString toggleText() const
    {
        auto* toggle = m_form->findChild<QPushButton*>(QStringLiteral("cmdToggleMoveAxes"));
        return toggle ? toggle->text() : QString();
    }
    QPushButton* wizardButton(const char* name) const
    {
        auto* panel = m_form->findChild<QWidget*>(QStringLiteral("frWizard"));
        return panel ? panel->findChild<QPushButton*>(QString::fromUtf8(name)) : nullptr;
    }
    bool offered(const char* name) const
    {
        QPushButton* b = wizardButton(name);
        return b && b->isVisible() && b->isEnabled();
    }
    static bool controllerIdle()
    {
        VARIANT_BOOL busy = VARIANT_TRUE;
        return g_AppController && g_AppController->get_isBusy(&busy) == S_OK && busy == VARIANT_FALSE;
    }
    static constexpr double kTaughtZ = 10;
    // What a grid shows, for a failure.
    static std::string gridText(grids::ctlFlexGrid& grid)
    {
        std::string text;
        const grids::FlexGridModel& model = grid.FlexGrid();
        for (int32_t r = 0; r < model.Rows(); ++r) {
            for (int32_t c = 0; c < model.Cols(); ++c) text += (c ? " | " : "") + model.TextMatrix(r, c);
            text += "\n";
        }
        return text;
    }
    // A click on a cell opens its editor (a double click where the click only selected it).
    static void openCell(grids::ctlFlexGrid& grid, int32_t row, int32_t col)
    {
        auto& view = grid.view();
        const QModelIndex index = view.itemModel()->index(row, col);
        view.scrollTo(index);
        ASSERT_TRUE(waitUntil([&] { return view.visualRect(index).isValid(); }, std::chrono::seconds(10)))
            << "cell " << row << "," << col << " is not shown:\n" << gridText(grid);
        const QPoint at = view.visualRect(index).center();
        const auto open = [&] { return grid.textEditor().isVisible() || grid.listEditor().isVisible(); };
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
        if (!open()) QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
        ASSERT_TRUE(open()) << "no editor opened over cell " << row << "," << col << ":\n" << gridText(grid);
    }
    // The text typed into a cell's text editor and Enter.
    static void typeInCell(grids::ctlFlexGrid& grid, int32_t row, int32_t col, const QString& text)
    {
        ASSERT_NO_FATAL_FAILURE(openCell(grid, row, col));
        auto& editor = grid.textEditor();
        ASSERT_TRUE(editor.isVisible()) << "cell " << row << "," << col << " opened a list, not a text";
        editor.selectAll();
        QTest::keyClicks(&editor, text);
        QTest::keyClick(&editor, Qt::Key_Return);
        ASSERT_FALSE(editor.isVisible()) << "Enter closed the editor";
        ASSERT_EQ(grid.FlexGrid().TextMatrix(row, col), text.toStdString()) << gridText(grid);
    }
    // The item chosen from a cell's list.
    static void chooseInCell(grids::ctlFlexGrid& grid, int32_t row, int32_t col, const QString& text)
    {
        ASSERT_NO_FATAL_FAILURE(openCell(grid, row, col));
        auto& list = grid.listEditor();
        ASSERT_TRUE(list.isVisible()) << "cell " << row << "," << col << " opened a text, not a list";
        ASSERT_GE(list.findText(text), 0) << text.toStdString() << " is not offered in cell " << row << "," << col;
        ASSERT_NO_FATAL_FAILURE(pickFromList(&list, text));
        ASSERT_FALSE(list.isVisible()) << "the choice closed the list";
        ASSERT_EQ(grid.FlexGrid().TextMatrix(row, col), text.toStdString()) << gridText(grid);
    }
    // The value of a parameter grid's named row chosen from its list.
    static void chooseParameter(grids::ctlFlexGrid& grid, const char* name, const char* value)
    {
        const int32_t row = grids::findNamedRow(grid.FlexGrid(), name);
        ASSERT_GT(row, 0) << name << " is not in the grid:\n" << gridText(grid);
        ASSERT_NO_FATAL_FAILURE(chooseInCell(grid, row, 2, QString::fromUtf8(value)));
    }
    // The object chosen on its programming page (menu entry, page) and an inner tab shown.
    telvaro::ctlProgramming* showTab(const char* menu, int page, int tab)
    {
        menuItem(menu)->trigger();
        telvaro::ctlProgramming* p = programming();
        EXPECT_TRUE(p && p->Initialized());
        if (!p) return nullptr;
        EXPECT_EQ(p->pageTabs()->currentIndex(), page);
        clickTab(p->innerTabs(page), tab);
        return p;
    }
    // "Save", offered after an edit, greyed once stored: the page's (panel < 0) for its
    // parameters, a site panel's for its sites.
    void savePage(int page, int panel, const char* what)
    {
        telvaro::SelectDlgForm* dialog = programming()->GetSelCreateDialog(page);
        ASSERT_TRUE(dialog);
        telvaro::SaveUndoControl* pair = panel < 0 ? dialog->saveUndo() : programming()->teachSite(panel)->saveUndo();
        ASSERT_TRUE(pair);
        ASSERT_NO_FATAL_FAILURE(saveWith(pair->saveButton(), what));
    }
    void saveWith(QPushButton* save, const char* what)
    {
        ASSERT_TRUE(save);
        ASSERT_TRUE(waitUntil([&] { return telvaro::controlEnabled(save) && save->isVisible(); }, std::chrono::seconds(10)))
            << "Save is not offered after the edit of " << what << "; save " << save->isVisible() << save->isEnabled()
            << " log:\n" << logText();
        QTest::mouseClick(save, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !telvaro::controlEnabled(save); }, std::chrono::seconds(10)))
            << "Save of " << what << " stayed offered (refused?):\n" << logText();
    }
    // A site row added with the panel's "Add" ("Insert After"); its row, the one without a name.
    int32_t addSiteRow(int panel, grids::ctlFlexGrid& grid)
    {
        telvaro::ctlTeachSiteNew* sites = programming()->teachSite(panel);
        EXPECT_TRUE(sites);
        if (!sites) return 0;
        const int32_t rows = grid.FlexGrid().Rows();
        QPushButton* add = sites->button(telvaro::TeachSiteButton::Add);
        const bool offeredAdd =
            waitUntil([&] { return telvaro::controlEnabled(add) && add->isVisible(); }, std::chrono::seconds(10));
        EXPECT_TRUE(offeredAdd) << "Add of panel " << panel << " is not offered:\n" << gridText(grid);
        if (!offeredAdd) return 0;
        QTest::mouseClick(add, Qt::LeftButton);
        QMenu* menu = sites->addMenu();
        const bool opened = waitUntil([&] { return menu->isVisible(); }, std::chrono::seconds(10));
        EXPECT_TRUE(opened) << "the Add menu did not open";
        if (!opened) return 0;
        QAction* after = menu->findChild<QAction*>(QStringLiteral("mnuAfter"));
        EXPECT_TRUE(after);
        if (!after) return 0;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(after).center());
        EXPECT_EQ(grid.FlexGrid().Rows(), rows + 1) << "no new row:\n" << gridText(grid);
        for (int32_t r = 1; r < grid.FlexGrid().Rows(); ++r)
            if (grid.FlexGrid().TextMatrix(r, 0).empty()) return r;
        ADD_FAILURE() << "no row without a name:\n" << gridText(grid);
        return 0;
    }
    // A site added on a site tab (menu, page, tab, panel, grid): "Add", its name typed, its
    // device type (app sites) and object chosen; the row a site then; "Save".
    void addSiteThroughScreen(const char* menu, int page, int tab, int panel, const char* alias, const char* deviceType,
                              const char* object)
    {
        telvaro::ctlProgramming* p = showTab(menu, page, tab);
        ASSERT_FALSE(HasFatalFailure());
        grids::ctlFlexGrid* grid = p->siteGridOfPanel(panel);
        ASSERT_TRUE(grid && grid->isVisible());
        const int32_t row = addSiteRow(panel, *grid);
        ASSERT_GT(row, 0);
        ASSERT_NO_FATAL_FAILURE(typeInCell(*grid, row, 0, QString::fromUtf8(alias)));
        int32_t objectCol = 1;
        if (deviceType) {
            ASSERT_NO_FATAL_FAILURE(chooseInCell(*grid, row, 1, QString::fromUtf8(deviceType)));
            objectCol = 2;
        }
        ASSERT_NO_FATAL_FAILURE(chooseInCell(*grid, row, objectCol, QString::fromUtf8(object)));
        ASSERT_EQ(grid->FlexGrid().RowData(row), 0) << "the completed row " << alias << " is no site:\n" << gridText(*grid);
        ASSERT_NO_FATAL_FAILURE(savePage(page, panel, alias));
    }
    // The Z of an application's site typed into its row; "Save".
    void typeSiteHeight(const char* application, int tab, int panel, const char* alias)
    {
        telvaro::ctlProgramming* p = showTab("mnuApp", 4, tab);
        ASSERT_FALSE(HasFatalFailure());
        grids::ctlFlexGrid* grid = p->siteGridOfPanel(panel);
        ASSERT_TRUE(grid && grid->isVisible());
        int32_t row = 0;
        for (int32_t r = 1; r < grid->FlexGrid().Rows(); ++r)
            if (grid->FlexGrid().TextMatrix(r, 0) == alias) row = r;
        ASSERT_GT(row, 0) << alias << " is not listed:\n" << gridText(*grid);
        ASSERT_NO_FATAL_FAILURE(typeInCell(*grid, row, 5, QString::number(kTaughtZ)));
        ASSERT_NO_FATAL_FAILURE(savePage(4, panel, alias));
        // The server holds the height typed.
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr(application).get(), app.put()), S_OK);
        ComPtr<ISiteParams> sites;
        ASSERT_EQ(tab == 1 ? app->get_PUSites(sites.put()) : app->get_BondSites(sites.put()), S_OK);
        comrt::Variant item;
        ASSERT_EQ(sites->Item(0, item.put()), S_OK);
        ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
        ASSERT_TRUE(site);
        double z = 0;
        ASSERT_EQ(site->get_Z(&z), S_OK);
        EXPECT_DOUBLE_EQ(z, kTaughtZ) << alias << "'s height as stored";
    }
    // Die name made with "New" and its "Get Die From" chosen on its "General" tab, saved.
    void newDieThroughScreen(const char* name, const char* source)
    {
        ASSERT_NO_FATAL_FAILURE(newThroughScreen("mnuDie", 0, name));
        telvaro::ctlProgramming* p = showTab("mnuDie", 0, telvaro::kDieTabGeneral);
        ASSERT_FALSE(HasFatalFailure());
        grids::ctlFlexGrid& general = *p->GetDieFlexGrid(0);
        const int32_t row = grids::findNamedRow(general.FlexGrid(), "Get Die From");
        ASSERT_GT(row, 0) << gridText(general);
        // A new die comes from a waffle already: that choice then changes nothing to save.
        const bool change = general.FlexGrid().TextMatrix(row, 2) != source;
        ASSERT_NO_FATAL_FAILURE(chooseParameter(general, "Get Die From", source));
        if (change) {
            ASSERT_NO_FATAL_FAILURE(savePage(0, -1, "the die"));
        }
        ComPtr<IDie> die;
        ASSERT_EQ(g_Bonder->getDieByName(Bstr(name).get(), die.put()), S_OK);
        Bstr carrierType;
        ASSERT_EQ(die->get_CarrierType(carrierType.put()), S_OK);
        ASSERT_EQ(carrierType.utf8(), source) << "the die's source as stored";
    }
    // Single cell sc of two sites "S1" and "S2" of the die, multi cell mc of sc once ("M1"),
    // both with their eye points disabled.
    void cellsThroughScreens(const char* die, const char* sc, const char* mc)
    {
        for (const auto& [menu, page, name] : {std::tuple{"mnuSC", 1, sc}, std::tuple{"mnuMC", 2, mc}}) {
            ASSERT_NO_FATAL_FAILURE(newThroughScreen(menu, page, name));
            telvaro::ctlProgramming* p = showTab(menu, page, 0);
            ASSERT_FALSE(HasFatalFailure());
            grids::ctlFlexGrid* grid = page == 1 ? p->GetSCellFlexGrid(0) : p->GetMCellFlexGrid(0);
            ASSERT_NO_FATAL_FAILURE(chooseParameter(*grid, "Eyepoints", "Disable"));
            ASSERT_NO_FATAL_FAILURE(savePage(page, -1, name));
        }
        for (const char* alias : {"S1", "S2"})
            ASSERT_NO_FATAL_FAILURE(addSiteThroughScreen("mnuSC", 1, 1, 0, alias, nullptr, die));
        ASSERT_NO_FATAL_FAILURE(addSiteThroughScreen("mnuMC", 2, 1, 1, "M1", nullptr, sc));
    }
    // Application app picking at "P1" (its device type, carrier) and bonding at "B1" (its
    // device type, the multi cell); both sites' heights typed.
    void applicationThroughScreens(const char* app, const char* pickType, const char* carrier, const char* bondType,
                                   const char* mc)
    {
        ASSERT_NO_FATAL_FAILURE(newThroughScreen("mnuApp", 4, app));
        ASSERT_NO_FATAL_FAILURE(addSiteThroughScreen("mnuApp", 4, 1, 2, "P1", pickType, carrier));
        ASSERT_NO_FATAL_FAILURE(addSiteThroughScreen("mnuApp", 4, 2, 3, "B1", bondType, mc));
        ASSERT_NO_FATAL_FAILURE(typeSiteHeight(app, 1, 2, "P1"));
        ASSERT_NO_FATAL_FAILURE(typeSiteHeight(app, 2, 3, "B1"));
    }
    // A die from a waffle of 2 x 2 as the README's clicks make it: die "D" from a waffle on
    // tray "T1", single cell "SC1" of two of its sites, multi cell "MC1" of SC1 once,
    // application "A1" picking from T1 and bonding MC1; the sites at the taught height.
    void waffleRecipeThroughScreens()
    {
        ASSERT_NO_FATAL_FAILURE(newDieThroughScreen("D", "Waffle"));
        {
            // The carrier tab, named after the die's source: its rows and columns typed; its Save.
            telvaro::ctlProgramming* p = showTab("mnuDie", 0, telvaro::kDieTabCarrier);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(p->innerTabs(0)->tabText(telvaro::kDieTabCarrier), "Waffle");
            grids::ctlFlexGrid& carrierGrid = *p->GetDieFlexGrid(1);
            ASSERT_TRUE(carrierGrid.isVisible());
            for (const char* name : {"Number of Rows", "Number of Columns"}) {
                const int32_t row = grids::findNamedRow(carrierGrid.FlexGrid(), name);
                ASSERT_GT(row, 0) << name << " is not in the grid:\n" << gridText(carrierGrid);
                ASSERT_NO_FATAL_FAILURE(typeInCell(carrierGrid, row, 2, QStringLiteral("2")));
            }
            auto* pair = p->findChild<telvaro::SaveUndoControl*>(QStringLiteral("SaveUndo4"));
            ASSERT_TRUE(pair);
            ASSERT_NO_FATAL_FAILURE(saveWith(pair->saveButton(), "the waffle"));
            ComPtr<IDieCarrier> carrier;
            ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("D").get(), carrier.put()), S_OK);
            ASSERT_TRUE(carrier);
            ComPtr<IParams> general;
            ASSERT_EQ(carrier->get_GeneralParList(general.put()), S_OK);
            for (const char* name : {"Number of Rows", "Number of Columns"})
                EXPECT_EQ(grids::parameterValue(grids::findParameter(general.get(), name).get()), "2") << name;
        }
        ASSERT_NO_FATAL_FAILURE(newThroughScreen("mnuTray", 3, "T1"));
        ASSERT_NO_FATAL_FAILURE(addSiteThroughScreen("mnuTray", 3, 1, 4, "C1", nullptr, "D"));
        ASSERT_NO_FATAL_FAILURE(cellsThroughScreens("D", "SC1", "MC1"));
        ASSERT_NO_FATAL_FAILURE(applicationThroughScreens("A1", "Manual Tray", "T1", "Manual WorkHolder", "MC1"));
    }
    // A die from a wafer as the README's clicks make it: die and wafer "WD", single cell
    // "SW" of two of its sites, multi cell "MW" of SW once, application "AW" picking from
    // the wafer and bonding MW; the sites at the taught height.
    void waferRecipeThroughScreens()
    {
        ASSERT_NO_FATAL_FAILURE(newDieThroughScreen("WD", "Wafer"));
        ASSERT_NO_FATAL_FAILURE(cellsThroughScreens("WD", "SW", "MW"));
        ASSERT_NO_FATAL_FAILURE(applicationThroughScreens("AW", "Wafer", "WD", "Manual WorkHolder", "MW"));
    }
    QPushButton* productionButton(const char* name) const
    {
        return m_production->findChild<QPushButton*>(QString::fromUtf8(name));
    }
    void clickWhenEnabled(QPushButton* b, const char* name)
    {
        ASSERT_TRUE(b) << name;
        ASSERT_TRUE(waitUntil([&] { return telvaro::controlEnabled(b) && b->isVisible(); }, std::chrono::seconds(30)))
            << name << " is not offered";
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // A click opens the list; the arrow keys walk to the item and Enter chooses it.
    static void chooseFromList(QComboBox* combo, const QString& text)
    {
        ASSERT_TRUE(combo && combo->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return combo->findText(text) >= 0; })) << text.toStdString();
        const int index = combo->findText(text);
        QTest::mouseClick(combo, Qt::LeftButton);
        QAbstractItemView* items = combo->view();
        ASSERT_TRUE(waitUntil([&] { return items->isVisible(); })) << "the list opened";
        QTest::keyClick(items, Qt::Key_Home);
        for (int i = 0; i < index; ++i) QTest::keyClick(items, Qt::Key_Down);
        QTest::keyClick(items, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !items->isVisible(); })) << "the list closed";
        ASSERT_EQ(combo->currentIndex(), index);
    }
    // A click opens the list (the arrow of an editable one); the arrow keys walk to the
    // item and Enter chooses it.
    static void pickFromList(QComboBox* combo, const QString& text)
    {
        ASSERT_TRUE(combo && combo->isEnabled());
        ASSERT_TRUE(waitUntil([&] { return combo->findText(text) >= 0; })) << text.toStdString();
        const int index = combo->findText(text);
        if (combo->isEditable()) {
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = true;
            option.subControls = QStyle::SC_All;
            const QRect arrow =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
            QTest::mouseClick(combo, Qt::LeftButton, {}, arrow.center());
        } else {
            QTest::mouseClick(combo, Qt::LeftButton);
        }
        QAbstractItemView* items = combo->view();
        ASSERT_TRUE(waitUntil([&] { return items->isVisible(); }, std::chrono::seconds(10)))
            << "the list did not open: combo " << (combo->isVisible() ? "shown" : "hidden") << ", grabber "
            << (QWidget::mouseGrabber() ? QWidget::mouseGrabber()->objectName().toStdString() : "none") << ", popup "
            << (QApplication::activePopupWidget() ? QApplication::activePopupWidget()->metaObject()->className() : "none")
            << ", modal " << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->objectName().toStdString() : "none")
            << ", focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() + std::string(" ") + QApplication::focusWidget()->objectName().toStdString() + " in " + (QApplication::focusWidget()->parentWidget() ? QApplication::focusWidget()->parentWidget()->objectName().toStdString() : "") : "none");
        QTest::keyClick(items, Qt::Key_Home);
        for (int i = 0; i < index; ++i) QTest::keyClick(items, Qt::Key_Down);
        QTest::keyClick(items, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !items->isVisible(); })) << "the list closed";
        ASSERT_EQ(combo->currentIndex(), index);
    }
    static void clickTab(QTabWidget* tabs, int index)
    {
        ASSERT_TRUE(tabs);
        QTabBar* bar = tabs->tabBar();
        ASSERT_TRUE(waitUntil([&] { return bar->isTabEnabled(index); })) << "tab " << index;
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_EQ(tabs->currentIndex(), index);
    }
    // "New" on the object's programming page (menu entry, page), its name typed and "OK".
    void newThroughScreen(const char* menu, int page, const char* name)
    {
        menuItem(menu)->trigger();
        telvaro::ctlProgramming* p = programming();
        ASSERT_TRUE(p && p->Initialized());
        ASSERT_EQ(p->pageTabs()->currentIndex(), page);
        telvaro::SelectDlgForm* dialog = p->GetSelCreateDialog(page);
        ASSERT_TRUE(dialog);
        auto* create = dialog->findChild<QPushButton*>(QStringLiteral("cmdNew"));
        ASSERT_NO_FATAL_FAILURE(clickWhenEnabled(create, "cmdNew"));
        auto* text = dialog->findChild<QLineEdit*>(QStringLiteral("txtNew"));
        ASSERT_TRUE(text && text->isVisible());
        QTest::mouseClick(text, Qt::LeftButton);
        QTest::keyClicks(text, QString::fromUtf8(name));
        ASSERT_NO_FATAL_FAILURE(clickWhenEnabled(dialog->findChild<QPushButton*>(QStringLiteral("cmdOkNew")), "cmdOkNew"));
        ASSERT_TRUE(waitUntil([&] { return dialog->findChild<QComboBox*>(QStringLiteral("cmbSelect"))->currentText() == name; }))
            << name << " is the page's object";
    }
    // The object chosen in the list of its programming page (menu entry, page).
    telvaro::ctlProgramming* openObject(const char* menu, int page, const char* object)
    {
        menuItem(menu)->trigger();
        telvaro::ctlProgramming* p = programming();
        EXPECT_TRUE(p && p->Initialized());
        if (!p) return nullptr;
        EXPECT_EQ(p->pageTabs()->currentIndex(), page);
        telvaro::SelectDlgForm* dialog = p->GetSelCreateDialog(page);
        EXPECT_TRUE(dialog);
        if (!dialog) return nullptr;
        pickFromList(dialog->findChild<QComboBox*>(QStringLiteral("cmbSelect")), QString::fromUtf8(object));
        return HasFatalFailure() ? nullptr : p;
    }
    // The wizard's pages answered with "Finish" where offered, else "Next", until done;
    // onPage sees each page's text first and answers it itself where it returns true.
    using PageHandler = std::function<bool(const QString&)>;
    void answerWizard(const std::function<bool()>& done, const std::string& what, const PageHandler& onPage = {})
    {
        for (int pages = 0; pages < 20 && !done(); ++pages) {
            ASSERT_TRUE(waitUntil([&] { return done() || offered("cmdFinish") || offered("cmdNext"); },
                                  std::chrono::seconds(60)))
                << what << " stopped on a page: " << state();
            if (done()) break;
            const QString shown = wizardText();
            const bool answered = onPage && onPage(shown);
            if (HasFatalFailure()) return;
            if (!answered) QTest::mouseClick(wizardButton(offered("cmdFinish") ? "cmdFinish" : "cmdNext"), Qt::LeftButton);
            waitUntil([&] { return done() || wizardText() != shown; }, std::chrono::seconds(30));
        }
        ASSERT_TRUE(waitUntil(done, std::chrono::seconds(30))) << what << " did not end: " << state();
    }
    // The wizard's page whose message holds text, waited for until the wizard shows it
    // (a press before that would be dropped), and its button pressed.
    void answerPage(const char* text, const char* button)
    {
        ASSERT_NO_FATAL_FAILURE(waitForPage(text, button, true));
        QTest::mouseClick(wizardButton(button), Qt::LeftButton);
    }
    // The page whose message holds text with its button offered; with shown, once the
    // assistant's last word to the window was its page.
    void waitForPage(const char* text, const char* button, bool shown = false)
    {
        ASSERT_TRUE(waitUntil(
            [&] {
                return wizardMessage().contains(QString::fromUtf8(text)) && offered(button) &&
                       (!shown || lastAssistantEvent() == "m_Assistent.showGUI");
            },
            std::chrono::seconds(60)))
            << "no page \"" << text << "\" with " << button << ": " << state();
    }
    std::string lastAssistantEvent() const
    {
        for (auto call = m_calls.rbegin(); call != m_calls.rend(); ++call)
            if (call->place.rfind("m_Assistent.", 0) == 0) return call->place;
        return {};
    }
    // A popup menu of the programming page opened with its button and an entry clicked.
    void chooseFromPopup(const char* button, const char* menuName, const char* entry)
    {
        auto* b = programming()->findChild<QPushButton*>(QString::fromUtf8(button));
        ASSERT_TRUE(b) << button;
        ASSERT_TRUE(waitUntil([&] { return telvaro::controlEnabled(b) && b->isVisible(); }, std::chrono::seconds(30)))
            << b->text().toStdString() << " is not offered: " << state();
        QTest::mouseClick(b, Qt::LeftButton);
        QMenu* menu = programming()->popupMenu(menuName);
        ASSERT_TRUE(menu);
        ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }, std::chrono::seconds(10)))
            << "the menu of " << b->text().toStdString() << " did not open";
        QAction* item = nullptr;
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String(entry)) item = a;
        ASSERT_TRUE(item && item->isEnabled()) << entry;
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        ASSERT_TRUE(waitUntil([&] { return !menu->isVisible(); }, std::chrono::seconds(10))) << "the menu stayed open";
    }
    // The jog panel's steps made fast ("Slow" on the machine toolbar reads "Fast" then).
    void fastJog()
    {
        QToolButton* speed = m_form->buttonWidget(telvaro::kMachToolbar, "Slow");
        ASSERT_TRUE(speed && speed->isVisible() && speed->isEnabled()) << "the jog's speed button is not offered";
        if (speed->text() == "Fast") return;
        QTest::mouseClick(speed, Qt::LeftButton);
        ASSERT_EQ(speed->text(), "Fast");
    }
    // The jog panel's arrows: 0 up, 1 down, 2 left, 3 right.
    QPushButton* jogArrow(int index) const
    {
        return m_form->findChild<QPushButton*>(QStringLiteral("cmdMove%1").arg(index));
    }
    // A short press of a jog arrow, released while its first step moves: one step.
    void tapArrow(int index)
    {
        QPushButton* arrow = jogArrow(index);
        ASSERT_TRUE(arrow && arrow->isVisible() && arrow->isEnabled()) << "the jog arrow " << index << " is not offered";
        QTimer::singleShot(0, arrow, [arrow] { QTest::mouseRelease(arrow, Qt::LeftButton); });
        QTest::mousePress(arrow, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !arrow->isDown(); }, std::chrono::seconds(10))) << "the arrow stays pressed";
    }
    // Where the jog panel shows the wafer table (X, Y), once it stands still.
    static bool tableStill()
    {
        VARIANT_BOOL moving = VARIANT_TRUE;
        return g_WaferDevice && g_WaferDevice->get_isMoving(&moving) == S_OK && moving == VARIANT_FALSE;
    }
    static double tableAt(char axis)
    {
        double at = 0;
        EXPECT_EQ(axis == 'X' ? g_WaferDevice->get_curPosX(&at) : g_WaferDevice->get_curPosY(&at), S_OK);
        return at;
    }
    // The wafer table jogged with the arrows until its read-out shows (x, y), as the
    // operator taps until the camera is over the die.
    void jogTableTo(double x, double y)
    {
        const auto off = [&](char axis, double to) {
            const double d = to - tableAt(axis);
            return std::abs(d) < kReadTolerance ? 0 : d > 0 ? 1 : -1;
        };
        for (int taps = 0; taps < 400 && (off('X', x) || off('Y', y)); ++taps) {
            ASSERT_TRUE(waitUntil(tableStill, std::chrono::seconds(30))) << "the wafer table does not stop";
            const int dx = off('X', x), dy = off('Y', y);
            ASSERT_NO_FATAL_FAILURE(tapArrow(dx > 0 ? 3 : dx < 0 ? 2 : dy > 0 ? 1 : 0));
        }
        ASSERT_TRUE(waitUntil([&] { return tableStill() && !off('X', x) && !off('Y', y); }, std::chrono::seconds(30)))
            << "the table is not jogged to " << x << ", " << y << ": " << state();
    }
    // A wizard button pressed; its next page (text) waited for, and the table's move to
    // where the wizard expects the die (a move of the table started and ended since).
    void pressForTableMove(const char* button, const char* text)
    {
        ASSERT_TRUE(offered(button)) << button << ": " << state();
        const size_t since = m_calls.size();
        QTest::mouseClick(wizardButton(button), Qt::LeftButton);
        ASSERT_NO_FATAL_FAILURE(waitForPage(text, "cmdNext"));
        const auto moved = [&] {
            bool started = false;
            for (size_t i = since; i < m_calls.size(); ++i) {
                if (m_calls[i].place == "m_WaferDevice.XAxisMoving") started = true;
                if (started && m_calls[i].place == "m_WaferDevice.XAxisStopped") return true;
            }
            return false;
        };
        ASSERT_TRUE(waitUntil([&] { return moved() && tableStill(); }, std::chrono::seconds(60)))
            << "the table did not move for \"" << text << "\": " << state();
    }
    static constexpr double kReadTolerance = 1e-6;
    // "Programming" > "Die", the wafer die's "Wafer" tab, the wafer axes chosen: "Align
    // Wafer" > "Manual Align" answered where the wizard puts the table; then "Teach Map" >
    // "Manual" by the centres of two lines of two dice, the table jogged from die to die
    // (the wafer's pitch of 1 mm). The taught map holds the four dice.
    void teachWaferMapThroughScreens(const char* die)
    {
        telvaro::ctlProgramming* p = openObject("mnuDie", 0, die);
        ASSERT_TRUE(p && !HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(clickTab(p->innerTabs(0), telvaro::kDieTabCarrier));
        ASSERT_EQ(p->innerTabs(0)->tabText(telvaro::kDieTabCarrier), "Wafer");
        auto* teachMap = p->findChild<QPushButton*>(QStringLiteral("cmdTeachMap"));
        ASSERT_TRUE(teachMap);
        EXPECT_FALSE(telvaro::controlEnabled(teachMap)) << "Teach Map waits for the wafer's alignment";
        const int aligned = count("m_AppController.AlignCompleted");
        ASSERT_NO_FATAL_FAILURE(chooseFromPopup("cmdAlignWaffle", "mnuAlignWafer", "mnuManual"));
        ASSERT_NO_FATAL_FAILURE(answerWizard(
            [&] { return count("m_AppController.AlignCompleted") > aligned && controllerIdle(); }, "the wafer's alignment"));

        // The map's dice are a pitch apart: the jog panel's fast steps reach them.
        ASSERT_NO_FATAL_FAILURE(fastJog());
        const int taught = count("m_AppController.TeachingFinished");
        ASSERT_NO_FATAL_FAILURE(chooseFromPopup("cmdTeachMap", "mnuTeachMap", "mnuTeachMapManual"));
        // "Center"; the first line's first die where the wizard puts the table.
        ASSERT_NO_FATAL_FAILURE(waitForPage("Please select", "cmdFinish", true));
        ASSERT_NO_FATAL_FAILURE(pressForTableMove("cmdFinish", "center of first full die in the first line"));
        const double x0 = tableAt('X'), y0 = tableAt('Y');
        // Its last die a pitch right (a little past: the wizard counts whole pitches).
        ASSERT_NO_FATAL_FAILURE(pressForTableMove("cmdNext", "center of last full die in the first line"));
        ASSERT_NO_FATAL_FAILURE(jogTableTo(x0 + kPitch + 0.05, y0));
        const double x1 = tableAt('X');
        QTest::mouseClick(wizardButton("cmdNext"), Qt::LeftButton);
        // The next line a pitch below: its first die under the first line's, its last under
        // the first line's last.
        ASSERT_NO_FATAL_FAILURE(waitForPage("For teaching next line", "cmdNext", true));
        ASSERT_NO_FATAL_FAILURE(pressForTableMove("cmdNext", "center of first full die in the next line"));
        ASSERT_NO_FATAL_FAILURE(jogTableTo(x0, y0 - kPitch));
        ASSERT_NO_FATAL_FAILURE(pressForTableMove("cmdNext", "center of last full die in the line"));
        ASSERT_NO_FATAL_FAILURE(jogTableTo(x1, y0 - kPitch));
        QTest::mouseClick(wizardButton("cmdNext"), Qt::LeftButton);
        ASSERT_NO_FATAL_FAILURE(answerPage("For teaching next line", "cmdFinish"));
        ASSERT_NO_FATAL_FAILURE(answerPage("Wafer Map teaching is finished", "cmdFinish"));  // "OK"
        ASSERT_TRUE(waitUntil([&] { return count("m_AppController.TeachingFinished") > taught && controllerIdle(); },
                              std::chrono::seconds(60)))
            << "the map's teaching did not end: " << state();

        // The server holds a taught map of the four dice, all good.
        ComPtr<IDieCarrier> carrier;
        ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr(die).get(), carrier.put()), S_OK);
        ComPtr<IWafer> wafer = carrier.as<IWafer>();
        ASSERT_TRUE(wafer);
        ASSERT_EQ(wafer->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
        std::vector<int> codes;
        for (int32_t i = 0; i < 10; ++i) {
            ComPtr<IWaferElement> e;
            WaferElementCode code = BIN_CODE_NO_DIE;
            if (wafer->GetElementByIndex(i, e.put()) != S_OK || !e) break;
            ASSERT_EQ(e->get_Code(&code), S_OK);
            codes.push_back(code);
        }
        ASSERT_EQ(wafer->put_CurrentWaferMap(VARIANT_FALSE), S_OK);
        EXPECT_EQ(codes, std::vector<int>(4, BIN_CODE_GOOD_DIE)) << "the taught map";
    }
    static constexpr double kPitch = 1;  // a new wafer's "X Index" and "Y Index"
    // A cell aligned as its "Parameters" tab offers it (menu entry, page, align panel):
    // "Align", then the reference point's "2Pt", their wizards answered; the cell counts
    // aligned then and its sites' "Teach" is offered.
    void alignCellThroughScreen(const char* menu, int page, const char* cell, int alignPanel)
    {
        telvaro::ctlProgramming* p = openObject(menu, page, cell);
        ASSERT_TRUE(p && !HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(clickTab(p->innerTabs(page), 0));
        telvaro::ctlAlign* panel = p->alignPanel(alignPanel);
        ASSERT_TRUE(panel);
        const int aligned = count("m_AppController.AlignCompleted");
        ASSERT_NO_FATAL_FAILURE(clickWhenEnabled(panel->button(telvaro::AlignButton::Align), "Align"));
        ASSERT_NO_FATAL_FAILURE(answerWizard(
            [&] { return count("m_AppController.AlignCompleted") > aligned && controllerIdle(); },
            std::string("the alignment of ") + cell));
        const int referenced = count("m_AppController.RefPointCompleted");
        ASSERT_NO_FATAL_FAILURE(clickWhenEnabled(panel->button(telvaro::AlignButton::TwoPoints), "2Pt"));
        ASSERT_NO_FATAL_FAILURE(answerWizard(
            [&] { return count("m_AppController.RefPointCompleted") > referenced && controllerIdle(); },
            std::string("the reference point of ") + cell));
    }
    // A cell's site (menu entry, page, cell, site panel, grid, row) taught by its centre:
    // "Teach", "Center", the head jogged right by the taps from where the wizard leaves it,
    // "Finish".
    void teachCellSiteByCentre(const char* menu, int page, const char* cell, int panel,
                               grids::ctlFlexGrid* (telvaro::ctlProgramming::*gridOf)(int32_t) const, int row, int taps)
    {
        // Each answer waits for the next page to be shown: a press before it would be dropped.
        const PageHandler centre = [&](const QString& shown) {
            if (shown.contains("to teach bond site by showing its center")) {
                EXPECT_TRUE(offered("cmdBack")) << "no \"Center\": " << state();
                QTest::mouseClick(wizardButton("cmdBack"), Qt::LeftButton);
                waitForPage("Move the head to the bond site's reference point", "cmdFinish", true);
                return true;
            }
            if (shown.contains("Move the head to the bond site's reference point")) {
                EXPECT_EQ(toggleText(), "Head") << "the jog panel moves the head";
                const double to = telvarotest::axisPosition(LLD_O_AXIS_HEAD_X) + taps * kFastStep;
                jogHeadXTo(to);
                if (HasFatalFailure()) return true;
                QTest::mouseClick(wizardButton("cmdFinish"), Qt::LeftButton);
                waitForPage("The bond site's center location is", "cmdFinish", true);
                return true;
            }
            return false;
        };
        ASSERT_NO_FATAL_FAILURE(teachFirstSite(menu, page, cell, 1, panel, gridOf, row, centre));
    }
    static constexpr double kFastStep = 0.05;  // a tap of a jog arrow at "Fast"
    static bool headStill()
    {
        for (const enLLDObj id : {LLD_O_AXIS_HEAD_X, LLD_O_AXIS_HEAD_Y}) {
            VARIANT_BOOL moving = VARIANT_TRUE;
            if (telvarotest::machineAxis(id)->isMoving(&moving) != S_OK || moving != VARIANT_FALSE) return false;
        }
        return true;
    }
    // The head's X jogged with the arrows until its read-out shows x.
    void jogHeadXTo(double x)
    {
        const auto off = [&] {
            const double d = x - telvarotest::axisPosition(LLD_O_AXIS_HEAD_X);
            return std::abs(d) < kReadTolerance ? 0 : d > 0 ? 1 : -1;
        };
        for (int taps = 0; taps < 400 && off(); ++taps) {
            ASSERT_TRUE(waitUntil(headStill, std::chrono::seconds(30))) << "the head does not stop";
            ASSERT_NO_FATAL_FAILURE(tapArrow(off() > 0 ? 3 : 2));
        }
        ASSERT_TRUE(waitUntil([&] { return headStill() && !off(); }, std::chrono::seconds(30)))
            << "the head is not jogged to X " << x << ": " << state();
    }
    // The distance between two sites of a cell as stored.
    static double siteDistance(ISiteParams* sites, int32_t a, int32_t b)
    {
        double xy[2][2] = {};
        for (int i = 0; i < 2; ++i) {
            comrt::Variant item;
            EXPECT_EQ(sites->Item(i == 0 ? a : b, item.put()), S_OK);
            ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
            if (!site) return -1;
            EXPECT_EQ(site->get_X(&xy[i][0]), S_OK);
            EXPECT_EQ(site->get_Y(&xy[i][1]), S_OK);
        }
        return std::hypot(xy[1][0] - xy[0][0], xy[1][1] - xy[0][1]);
    }
    // The object chosen on its programming page (menu entry, page), a row of a site grid
    // selected and its panel's "Teach" pressed; the wizard's pages answered with "Next"
    // and "Finish" until the teaching ends; then "Save".
    void teachFirstSite(const char* menu, int page, const char* object, int tab, int panel,
                        grids::ctlFlexGrid* (telvaro::ctlProgramming::*gridOf)(int32_t) const, int row = 0,
                        const PageHandler& onPage = {})
    {
        telvaro::ctlProgramming* p = openObject(menu, page, object);
        ASSERT_TRUE(p && !HasFatalFailure());
        ASSERT_NO_FATAL_FAILURE(clickTab(p->innerTabs(page), tab));
        grids::ctlFlexGrid* grid = (p->*gridOf)(tab);
        ASSERT_TRUE(grid);
        auto& view = grid->view();
        const QModelIndex cell = view.itemModel()->index(row + 1, 0);
        ASSERT_TRUE(waitUntil([&] { return view.visualRect(cell).isValid(); }));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(cell).center());
        ASSERT_EQ(grid->SelectedRow(), row);
        QPushButton* teach = p->teachSite(panel)->button(telvaro::TeachSiteButton::Teach);
        // The operator presses Teach once the machine has ended what the last teaching left
        // running (the head's return, the store of its sites).
        ASSERT_TRUE(waitUntil([&] { return telvaro::controlEnabled(teach) && controllerIdle(); })) << "Teach of " << object;
        const int before = count("m_AppController.TeachingFinished");
        QTest::mouseClick(teach, Qt::LeftButton);
        ASSERT_NO_FATAL_FAILURE(answerWizard(
            [&] { return count("m_AppController.TeachingFinished") > before && controllerIdle(); },
            std::string("the teaching of ") + object, onPage));
        QPushButton* save = p->GetSelCreateDialog(page)->saveUndo()->saveButton();
        if (telvaro::controlEnabled(save)) QTest::mouseClick(save, Qt::LeftButton);
    }
    // The camera jogged over the wafer die's upper left corner where the run's wafer
    // alignment asks for it: the alignment put the first die under the camera and meant
    // to move the head half a die left and up, which the head at the ejector (its home
    // corner on this machine) cannot; the jog panel, on the wafer table then, moves the
    // table the half die instead.
    void jogToFirstDieCorner(const char* die)
    {
        // The die's size as its "General" tab shows it.
        ComPtr<IDie> d;
        ASSERT_EQ(g_Bonder->getDieByName(Bstr(die).get(), d.put()), S_OK);
        ComPtr<IParams> general;
        ASSERT_EQ(d->get_GeneralParList(general.put()), S_OK);
        const double w = std::stod(grids::parameterValue(grids::findParameter(general.get(), "Width (X Dimension)").get()));
        const double h = std::stod(grids::parameterValue(grids::findParameter(general.get(), "Height (Y Dimension)").get()));
        ASSERT_EQ(toggleText(), "Wafer") << "the jog panel moves the wafer table";
        ASSERT_NO_FATAL_FAILURE(fastJog());
        ASSERT_TRUE(waitUntil(tableStill, std::chrono::seconds(30))) << "the wafer table does not stop: " << state();
        ASSERT_NO_FATAL_FAILURE(jogTableTo(tableAt('X') - w / 2, tableAt('Y') + h / 2));

    }
    // What the operator sees of a teaching, and the events the screen had, for a failure.
    std::string state() const
    {
        std::string text = "wizard '" + wizardText().toStdString() + "', controller " + (controllerIdle() ? "idle" : "busy");
        for (const char* name : {"cmdBack", "cmdNext", "cmdFinish", "cmdCancel"})
            if (QPushButton* b = wizardButton(name))
                text += std::string(", ") + name + (b->isHidden() ? " hidden" : b->isEnabled() ? " enabled" : " grey");
        if (g_WaferDevice)
            text += "\ntable " + std::to_string(tableAt('X')) + ", " + std::to_string(tableAt('Y')) + ", head " +
                    std::to_string(telvarotest::axisPosition(LLD_O_AXIS_HEAD_X)) + ", " +
                    std::to_string(telvarotest::axisPosition(LLD_O_AXIS_HEAD_Y));
        text += "\nevents:";
        for (const auto& call : m_calls) text += " " + call.place;
        return text + "\nlog:\n" + logText();
    }
    std::string logText() const
    {
        std::string all;
        telvaro::LogPane& log = m_form->logPane();
        for (int i = 0; i < log.rowCount(); ++i) all += log.text(i) + "\n";
        return all;
    }
    // "Production" > "Manual Load/Unload": the substrate's Load, then "Select All" and the
    // carriers' Load; then "Auto Run": the application chosen and "Run", to the end of the
    // substrate. Every bond site is bonded once and none failed.
    void runToTheEnd(const char* application, int sites, const char* waferDie = nullptr)
    {
        menuItem("mnuAuto")->trigger();
        ASSERT_TRUE(m_production->runApp()->isVisible()) << "Production > Auto Run shows the run screen";
        ASSERT_NO_FATAL_FAILURE(chooseFromList(m_production->findChild<QComboBox*>(QStringLiteral("cmbApplication")),
                                               QString::fromUtf8(application)));
        ASSERT_EQ(g_AppController->Wt(20000), S_OK);

        // The manual load screen lists the pick-up carriers of the application chosen.
        menuItem("mnuManLoad")->trigger();
        ASSERT_TRUE(m_man->isVisible()) << "the manual load screen shows";
        ASSERT_NO_FATAL_FAILURE(clickWhenEnabled(child<QPushButton>("cmdLoadSubstrate"), "cmdLoadSubstrate"));
        ASSERT_EQ(g_AppController->Wt(20000), S_OK);
        ASSERT_NO_FATAL_FAILURE(clickWhenEnabled(child<QPushButton>("cmdSelectAll"), "cmdSelectAll"));
        ASSERT_NO_FATAL_FAILURE(clickWhenEnabled(child<QPushButton>("cmdLoadCarriers"), "cmdLoadCarriers"));
        ASSERT_EQ(g_AppController->Wt(20000), S_OK);
        menuItem("mnuAuto")->trigger();
        m_calls.clear();
        ASSERT_NO_FATAL_FAILURE(clickWhenEnabled(productionButton("cmdRun"), "cmdRun"));
        ASSERT_TRUE(waitUntil([&] { return reached("m_AppController.ApplicationStarted"); })) << logText();
        // A wizard the run opens (the manual alignment of a wafer the vision does not align)
        // is answered with "Next" and "Finish", the camera jogged where it asks for it.
        const auto ended = [&] {
            return reached("m_AppController.LoadSubstrates") || reached("m_AppController.ApplicationStopped");
        };
        for (int pages = 0; pages < 20 && !ended(); ++pages) {
            waitUntil([&] { return ended() || offered("cmdFinish") || offered("cmdNext"); }, std::chrono::seconds(60));
            if (ended() || !(offered("cmdFinish") || offered("cmdNext"))) break;
            const QString shown = wizardText();
            if (waferDie && shown.contains("Move Camera to the left upper corner of the First Die")) {
                ASSERT_NO_FATAL_FAILURE(jogToFirstDieCorner(waferDie));
            }
            QTest::mouseClick(wizardButton(offered("cmdFinish") ? "cmdFinish" : "cmdNext"), Qt::LeftButton);
            waitUntil([&] { return ended() || wizardText() != shown; }, std::chrono::seconds(30));
        }
        ASSERT_TRUE(waitUntil(ended, std::chrono::seconds(30))) << wizardText().toStdString() << "\n" << logText();
        ASSERT_EQ(g_AppController->Wt(30000), S_OK);
        const std::string log = logText();
        EXPECT_EQ(log.find("Failed site"), std::string::npos) << log;
        EXPECT_TRUE(reached("m_AppController.LoadSubstrates")) << "the substrate ended: " << log;
        EXPECT_EQ(count("m_AppController.NewCycleStarts"), sites) << log;
        // One die taken per site, and the substrate finished.
        size_t taken = 0;
        for (size_t at = log.find("advanceDieIndex"); at != std::string::npos; at = log.find("advanceDieIndex", at + 1))
            ++taken;
        EXPECT_EQ(taken, size_t(sites)) << log;
        EXPECT_NE(log.find("Substrate is finished and new substrate has to be loaded"), std::string::npos) << log;
    }
    // Die "W" from a wafer; application "AW" picking it from its wafer pick-up site.
    static void waferRecipe()
    {
        ASSERT_EQ(g_Bonder->addNewDie(Bstr("W").get()), S_OK);
        ComPtr<IDie> die;
        ASSERT_EQ(g_Bonder->getDieByName(Bstr("W").get(), die.put()), S_OK);
        ComPtr<IParams> general;
        ASSERT_EQ(die->get_GeneralParList(general.put()), S_OK);
        grids::setParameterValue(grids::findParameter(general.get(), "Get Die From").get(), "Wafer");
        ASSERT_EQ(die->Save(), S_OK);
        ASSERT_EQ(g_Bonder->addNewDieCarrier(Bstr("W").get()), S_OK);
        ASSERT_EQ(g_Bonder->addNewApplication(Bstr("AW").get()), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(Bstr("AW").get(), app.put()), S_OK);
        ASSERT_EQ(app->addPUSite(Bstr("W").get()), S_OK);
        ComPtr<ISiteParams> sites;
        ASSERT_EQ(app->get_PUSites(sites.put()), S_OK);
        comrt::Variant item;
        ASSERT_EQ(sites->Item(0, item.put()), S_OK);
        ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
        ASSERT_TRUE(site);
        ASSERT_EQ(site->put_devType(Bstr("Wafer").get()), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
    }
};

TEST_F(LastScreensRepairAcceptanceFirstRecipe, TheDefaultMachineReachesTheWaferAndAWaferTeachGivesTheJogBack)
{
    // Catches, on the machine the first start sets up, a wafer axis set that cannot be
    // chosen (and with it the die page's wafer buttons), wafer axes the operator is not
    // told to initialise, and a wafer pick-up site's teaching that leaves the jog panel on
    // the wafer table once cancelled.
    ASSERT_NO_FATAL_FAILURE(startFresh());
    VARIANT_BOOL pelsira = VARIANT_FALSE;
    ASSERT_EQ(g_Equipment->get_TPelsiraMachine(&pelsira), S_OK);
    ASSERT_NE(pelsira, VARIANT_FALSE) << "the first start's machine model";
    ASSERT_FALSE(waferAxesInitialised()) << "the login leaves the wafer table alone on this model";
    ASSERT_NO_FATAL_FAILURE(waferRecipe());

    // The wafer axis set: the log says how its axes are initialised, and the menu does it.
    ASSERT_NO_FATAL_FAILURE(chooseSubsystem("Wafer"));
    EXPECT_EQ(toolbarButton("Head")->text(), "Wafer");
    EXPECT_EQ(toggleText(), "Wafer");
    EXPECT_TRUE(logged("The wafer axes are not initialised: choose \"System init\" > \"Wafer\" in the \"User\" menu."));
    QAction* init = menuItem("mnuWaferAxes");
    ASSERT_TRUE(init && init->isEnabled());
    init->trigger();
    EXPECT_TRUE(waitUntil([] { return waferAxesInitialised(); }));

    // The die page of a wafer die offers its wafer buttons with the wafer axes chosen.
    menuItem("mnuDie")->trigger();
    ASSERT_TRUE(programming() && programming()->Initialized());
    telvaro::mdlFGDie::LoadDie(QStringLiteral("W"));
    programming()->SelCreateObj_ObjectSelected(0);
    programming()->CheckAxesMode();
    for (const char* name : {"cmdAlignWaffle", "cmdTeachCenter", "cmdEditWaferLayout"}) {
        auto* b = programming()->findChild<QPushButton*>(QString::fromUtf8(name));
        ASSERT_TRUE(b) << name;
        EXPECT_TRUE(telvaro::controlEnabled(b)) << name;
    }

    // Back on the head, the wafer pick-up site's Teach turns the jog panel to the wafer;
    // Cancel gives it back to the head.
    ASSERT_NO_FATAL_FAILURE(chooseSubsystem("Head"));
    ASSERT_EQ(m_form->frame().AxesMode, 0);
    menuItem("mnuApp")->trigger();
    telvaro::mdlFGApp::LoadApp(QStringLiteral("AW"));
    telvaro::ctlProgramming& p = *programming();
    p.pageTabs()->setCurrentIndex(4);
    p.innerTabs(4)->setTabEnabled(1, true);
    p.innerTabs(4)->setCurrentIndex(1);
    grids::ctlFlexGrid* grid = p.GetAppFlexGrid(1);
    ASSERT_TRUE(grid);
    auto& view = grid->view();
    ASSERT_TRUE(waitUntil([&] { return view.visualRect(view.itemModel()->index(1, 0)).isValid(); }));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.itemModel()->index(1, 0)).center());
    ASSERT_EQ(grid->SelectedRow(), 0);
    QPushButton* teach = p.teachSite(2)->button(telvaro::TeachSiteButton::Teach);
    ASSERT_TRUE(waitUntil([&] { return telvaro::controlEnabled(teach); })) << "Teach of the pick-up site";
    QTest::mouseClick(teach, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_form->frame().AxesMode == 1; })) << "the teaching takes the wafer axes";
    EXPECT_EQ(toolbarButton("Head")->text(), "Wafer");
    ASSERT_TRUE(waitUntil([&] { return offered("cmdCancel"); }, std::chrono::seconds(30)));
    QTest::mouseClick(wizardButton("cmdCancel"), Qt::LeftButton);
    // The axes, the toolbar's button and the jog panel's toggle turn back one after the other.
    EXPECT_TRUE(waitUntil(
        [&] {
            return controllerIdle() && m_form->frame().AxesMode == 0 && toolbarButton("Head")->text() == "Head" &&
                   toggleText() == "Head";
        },
        std::chrono::seconds(30)))
        << "the jog panel stays on the wafer table: axes mode " << m_form->frame().AxesMode << ", toolbar "
        << toolbarButton("Head")->text().toStdString() << ", toggle " << toggleText().toStdString() << ", controller "
        << (controllerIdle() ? "idle" : "busy");
}

}  // namespace

namespace {

TEST_F(LastScreensRepairAcceptanceFirstRecipe, AWaffleRecipeRunsFromTheStartWindowToTheEnd)
{
    // Catches a first recipe that does not run to its end on a new data root: a site the
    // teaching in the same session leaves failed ("Failed sites of the substrate"), a site
    // bonded twice or not at all, carriers the manual load screen does not offer, a grid
    // cell, "Add", alignment, teaching or Save the screens refuse, a cell's site "Teach"
    // not offered once the cell is aligned, or an edit the server does not hold.
    ASSERT_NO_FATAL_FAILURE(startFresh());
    ASSERT_NO_FATAL_FAILURE(waffleRecipeThroughScreens());
    using P = telvaro::ctlProgramming;
    // The cells aligned and their sites taught through their own wizards.
    ASSERT_NO_FATAL_FAILURE(alignCellThroughScreen("mnuSC", 1, "SC1", 1));
    // The second die place a millimetre right of the first: the head jogged there with
    // the arrows' fast steps.
    ASSERT_NO_FATAL_FAILURE(fastJog());
    ASSERT_NO_FATAL_FAILURE(teachCellSiteByCentre("mnuSC", 1, "SC1", 0, &P::GetSCellFlexGrid, 0, 0));
    ASSERT_NO_FATAL_FAILURE(teachCellSiteByCentre("mnuSC", 1, "SC1", 0, &P::GetSCellFlexGrid, 1, 20));
    {
        ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(Bstr("SC1").get(), sc.put()), S_OK);
        ComPtr<ISiteParams> sites;
        ASSERT_EQ(sc->get_SitesList(sites.put()), S_OK);
        EXPECT_NEAR(siteDistance(sites.get(), 0, 1), 20 * kFastStep, 1e-6) << "the sites as taught";
    }
    ASSERT_NO_FATAL_FAILURE(alignCellThroughScreen("mnuMC", 2, "MC1", 2));
    ASSERT_NO_FATAL_FAILURE(teachCellSiteByCentre("mnuMC", 2, "MC1", 1, &P::GetMCellFlexGrid, 0, 0));
    ASSERT_NO_FATAL_FAILURE(teachFirstSite("mnuApp", 4, "A1", 1, 2, &P::GetAppFlexGrid));
    ASSERT_NO_FATAL_FAILURE(teachFirstSite("mnuApp", 4, "A1", 2, 3, &P::GetAppFlexGrid));
    ASSERT_NO_FATAL_FAILURE(runToTheEnd("A1", 2));
}

// A die from a wafer on the default machine: its objects made through the server; the
// wafer aligned and its map taught with "Teach Map" on the jogged table, its bond site
// taught, loaded and run through the screens; the run's manual wafer alignment answered in
// its wizard, the camera jogged to the first die's corner. Every site bonded once from
// the wafer, picked where the taught map has it.
TEST_F(LastScreensRepairAcceptanceFirstRecipe, AWaferRecipeRunsFromTheStartWindowToTheEnd)
{
    ASSERT_NO_FATAL_FAILURE(startFresh());
    ASSERT_NO_FATAL_FAILURE(waferRecipeThroughScreens());
    // The wafer table's axes, chosen on the machine toolbar and initialised from the menu;
    // the wafer's map taught on them; the jog panel back on the head.
    ASSERT_NO_FATAL_FAILURE(chooseSubsystem("Wafer"));
    QAction* init = menuItem("mnuWaferAxes");
    ASSERT_TRUE(init && init->isEnabled());
    init->trigger();
    ASSERT_TRUE(waitUntil([] { return waferAxesInitialised(); }));
    ASSERT_NO_FATAL_FAILURE(teachWaferMapThroughScreens("WD"));
    ASSERT_NO_FATAL_FAILURE(chooseSubsystem("Head"));
    using P = telvaro::ctlProgramming;
    ASSERT_NO_FATAL_FAILURE(teachFirstSite("mnuApp", 4, "AW", 2, 3, &P::GetAppFlexGrid));
    ASSERT_NO_FATAL_FAILURE(runToTheEnd("AW", 2, "WD"));
    // The dice are picked where the taught map has them: the camera was shown the first
    // die's corner where the alignment expected it.
    ComPtr<IDieCarrier> carrier;
    ASSERT_EQ(g_Bonder->getDieCarrierByName(Bstr("WD").get(), carrier.put()), S_OK);
    double dx = 1, dy = 1, dt = 0;
    ASSERT_EQ(carrier.as<IWafer>()->GetBindDieCorrectionCoordinates(&dx, &dy, &dt), S_OK);
    EXPECT_NEAR(dx, 0, 1e-6);
    EXPECT_NEAR(dy, 0, 1e-6);
}

}  // namespace
