// The application page's two small lists: the dice to align by hand (one check box per die
// held by the carriers of the edited application's pick-up sites, written to the server when
// the application is saved) and the carriers of the chosen pick-up site.

#include "programming/programming_form.h"

#include "programming/page_hooks.h"
#include "programming/select_dlg_form.h"
#include "programming/teach_site_form.h"

#include "config/param_grid_binding.h"
#include "grids/ctl_flex_grid.h"
#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/slot_guard.h"

#include "comrt/variant.h"

#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>

namespace telvaro {

namespace {

// Fills, shows and stores two tree lists that share page space with the grids above them. For the
// dice, cmdManual_Click opens the frame through ShowDieList and loads it through FillDice; the
// check boxes themselves hold the state until SaveManualAlignDice walks the rows, and any change
// enables save and undo on m_selCreate[4]. For the carriers, cmdCarriers_Click toggles a
// display-only list: placeCarrierList makes room for it, then InitCarriers builds its rows from
// the site selected in m_appGrid[1].
constexpr const char* kManualTray = "Manual Tray";
constexpr const char* kCarriersCaption = "Die Carriers";

QString dieListText(const comrt::Bstr& text)
{
    return QString::fromStdString(text.utf8());
}

// Unpacks one collection element, which arrives as a VARIANT, and asks its IDispatch for
// ISiteParameter. An element that is no object, or a null one, raises an error here, so callers
// use the result without a null test. The index counts from 0.
comrt::ComPtr<ISiteParameter> siteOf(ISiteParams* sites, int32_t index)
{
    comrt::Variant item;
    check(sites->Item(index, item.get()), "ISiteParams.Item");
    comrt::ComPtr<ISiteParameter> site;
    if (item.get()->vt == VT_DISPATCH && item.get()->pdispVal)
        check(item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid()), "ISiteParameter");
    if (!site) throw objectNotSet("ISiteParams.Item");
    return site;
}

}  // namespace

// Looks the control up by object name among all descendants and raises an error carrying that name
// when it is absent, so callers can chain on the result.
QWidget* ctlProgramming::appControl(const char* name) const
{
    auto* w = findChild<QWidget*>(QString::fromUtf8(name));
    if (!w) throw objectNotSet(name);
    return w;
}

QTreeWidget* ctlProgramming::lvDieList() const
{
    return findChild<QTreeWidget*>(QStringLiteral("lvDie"));
}

void ctlProgramming::connectDieList()
{
    QTreeWidget* lv = lvDieList();
    lv->setColumnCount(2);
    lv->setHeaderLabels({QString(), QStringLiteral("Die Name")});
    lv->setRootIsDecorated(false);
    lv->setColumnWidth(0, twipsToPixelsX(400));
    // The list's frame and its buttons as designed (twips).
    const auto place = [](QWidget* w, double left, double top, double width, double height) {
        // Positions are relative to each widget's own parent, so frDie is placed on the page while
        // the list and its buttons are placed inside the frame.
        w->setGeometry(twipsToPixelsX(left), twipsToPixelsY(top), twipsToPixelsX(width), twipsToPixelsY(height));
    };
    place(appControl("frDie"), 240, 1320, 5655, 1695);
    place(lv, 120, 180, 3735, 1395);
    place(appControl("cmdCloseDieList"), 4260, 240, 1275, 375);
    place(appControl("cmdSelectAll"), 4260, 720, 1275, 375);
    place(appControl("cmdClearAll"), 4260, 1200, 1275, 375);
    const auto onClick = [this](const char* name, const char* call, std::function<void()> body) {
        auto* b = findChild<QPushButton*>(QString::fromUtf8(name));
        // A button the page lacks is skipped without an error.
        if (!b) return;
        // The name and body are captured by value because the connection outlives this call;
        // guardSlot runs the body under the given procedure name.
        connect(b, &QPushButton::clicked, this, [this, call, body] { guardSlot(this, call, body); });
    };
    onClick("cmdManualAlignDieList", "ctlProgramming.cmdManual_Click", [this] { cmdManual_Click(); });
    onClick("cmdCloseDieList", "ctlProgramming.cmdCloseList_Click", [this] { ShowDieList(false); });
    onClick("cmdSelectAll", "ctlProgramming.cmdSelectAll_Click", [this] { checkAllDice(true); });
    onClick("cmdClearAll", "ctlProgramming.cmdClear_Click", [this] { checkAllDice(false); });
    onClick("cmdDieCarriers", "ctlProgramming.cmdCarriers_Click", [this] { cmdCarriers_Click(); });
    connect(lv, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        // itemChanged fires for a change in any column, but only column 0 carries the check box.
        // Code that sets check states itself has to block the list's signals, or it would be taken
        // for an edit by the user.
        if (column != 0) return;
        guardSlot(this, "ctlProgramming.lvDie_ItemCheck", [&] { m_selCreate[4]->SaveUndoEnable(true); });
    });
}

// Rebuilds the die rows from the application the server holds under the edited application's name,
// then sets which of the page's buttons are enabled. Check marks not yet saved are lost, since the
// rows are cleared first.
void ctlProgramming::FillDice()
{
    trapErrors("ctlProgramming.FillDice", [&] {
        const comrt::ComPtr<IApplication> edited = editedApp();
        if (!edited) throw objectNotSet("mdlFGApp.GetEditedApp");
        comrt::Bstr name;
        check(edited->get_Name(name.put()), "IApplication.Name");
        if (!g_Bonder) throw objectNotSet("g_Bonder");
        comrt::ComPtr<IApplication> app;
        check(g_Bonder->getApplicationByName(name.get(), app.put()), "IBonder.getApplicationByName");
        QWidget* integrity = appControl("Integrity");
        // The server knowing no application of this name is a normal case, not an error: the list
        // closes and the buttons that need a server application are disabled. ShowDieList comes
        // first because it shows those buttons again.
        if (!app) {
            ShowDieList(false);
            for (const char* control : {"cmdManualAlignDieList", "cmdIntegrity", "cmdParameters"})
                setControlEnabled(appControl(control), false);
            integrity->hide();
            return;
        }
        comrt::Bstr dice;
        check(app->getDice(dice.put()), "IApplication.getDice");
        QTreeWidget* lv = lvDieList();
        lv->show();
        {
            // Adding rows and setting their check states would otherwise raise itemChanged and
            // enable save and undo although nobody edited anything. The block ends with this
            // scope.
            const QSignalBlocker quiet(lv);
            lv->clear();
            // The names come as one string split at the bar, with empty parts dropped: "D1||D2|"
            // gives the two rows D1 and D2, and an empty string gives none.
            for (const QString& die : dieListText(dice).split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
                VARIANT_BOOL on = VARIANT_FALSE;
                check(app->getDieManualAlignEnabled(comrt::Bstr(die.toStdString()).get(), &on),
                      "IApplication.getDieManualAlignEnabled");
                auto* row = new QTreeWidgetItem(lv, {QString(), die});
                // Compared with VARIANT_FALSE because VARIANT_TRUE is -1, not 1.
                row->setCheckState(0, on != VARIANT_FALSE ? Qt::Checked : Qt::Unchecked);
            }
        }
        QWidget* manual = appControl("cmdManualAlignDieList");
        if (lv->topLevelItemCount() > 0) {
            setControlEnabled(manual, true);
        } else {
            // Without dice there is nothing to align, so a frame that cmdManual_Click has just
            // opened is closed again.
            ShowDieList(false);
            setControlEnabled(manual, false);
        }
        // isHidden tells whether the panel itself was hidden; isVisible would also be false while
        // a parent, such as an inactive tab page, is not showing. The two buttons below are
        // enabled in opposition, so only the one leading to the other view can be pressed.
        const bool integrityShown = !integrity->isHidden();
        setControlEnabled(appControl("cmdIntegrity"), !integrityShown);
        setControlEnabled(appControl("cmdParameters"), integrityShown);
    });
}

void ctlProgramming::cmdManual_Click()
{
    // The frame opens before the fill because FillDice may close it again when there are no dice,
    // and because opening hides the Integrity panel, whose state FillDice reads.
    ShowDieList(true);
    FillDice();
}

void ctlProgramming::ShowDieList(bool show)
{
    // Heights in twips as the page is laid out (ArrangeControls).
    QWidget* grid = m_appGrid[0];
    QWidget* frDie = appControl("frDie");
    QWidget* manual = appControl("cmdManualAlignDieList");
    const int frameHeight = m_frameApp[0]->height();
    const int dialogHeight = m_selCreate[4]->height();
    std::vector<QWidget*> buttons = {manual, appControl("cmdIntegrity"), appControl("cmdParameters"), m_cmdFile[0]};
    if (show) {
        // The grid gives up the height the die frame needs. At 15 twips to the pixel, a 500 pixel
        // page with a 60 pixel dialog and a 113 pixel frame leaves 500 - 60 - 24 - 113 = 303
        // pixels. The grid is resized before frDie is moved, as the new position is taken from its
        // bottom edge.
        grid->resize(grid->width(),
                     std::max(0, frameHeight - dialogHeight - twipsToPixelsY(360) - frDie->height()));
        frDie->move(grid->x(), grid->y() + grid->height() + twipsToPixelsY(120));
        frDie->show();
        frDie->raise();
        for (QWidget* b : buttons)
            b->hide();
        appControl("Integrity")->hide();
    } else {
        grid->resize(grid->width(), std::max(0, frameHeight - dialogHeight - twipsToPixelsY(240) - manual->height() -
                                                    twipsToPixelsY(120)));
        manual->move(grid->x(), grid->y() + grid->height() + twipsToPixelsY(120));
        frDie->hide();
        for (QWidget* b : buttons)
            b->show();
    }
}

void ctlProgramming::checkAllDice(bool checked)
{
    QTreeWidget* lv = lvDieList();
    {
        // Setting the rows silently replaces one itemChanged per die with the single
        // SaveUndoEnable call below.
        const QSignalBlocker quiet(lv);
        for (int i = 0; i < lv->topLevelItemCount(); ++i)
            lv->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
    m_selCreate[4]->SaveUndoEnable(true);
}

// Writes one flag per row to the edited application, keyed by the die name in column 1, so row
// order does not matter. It stores what the list held since the last FillDice; an empty list
// writes nothing, yet an edited application is still required.
void ctlProgramming::SaveManualAlignDice()
{
    const comrt::ComPtr<IApplication> app = editedApp();
    if (!app) throw objectNotSet("mdlFGApp.GetEditedApp");
    QTreeWidget* lv = lvDieList();
    for (int i = 0; i < lv->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lv->topLevelItem(i);
        check(app->setDieManualAlignEnabled(comrt::Bstr(row->text(1).toStdString()).get(),
                                            row->checkState(0) == Qt::Checked ? VARIANT_TRUE : VARIANT_FALSE),
              "IApplication.setDieManualAlignEnabled");
    }
}

void ctlProgramming::cmdCarriers_Click()
{
    auto* button = findChild<QPushButton*>(QStringLiteral("cmdDieCarriers"));
    auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvCarriers"));
    QFrame* frame = m_frameApp[1];
    grids::ctlFlexGrid* grid = m_appGrid[1];
    QWidget* sites = m_teachSite[2];
    QWidget* measure = m_cmdMeasure[0];
    // The caption is the toggle's state: any text other than kCarriersCaption means the list is
    // open, so this click closes it and gives the grid its height back.
    if (button->text() != QLatin1String(kCarriersCaption)) {
        button->setText(QString::fromUtf8(kCarriersCaption));
        lv->hide();
        grid->resize(grid->width(),
                     std::max(0, frame->height() - sites->height() - measure->height() - twipsToPixelsY(240)));
        return;
    }
    // Row 0 of the grid is its heading, so fewer than two rows means there is no site to show
    // carriers for.
    if (grid->FlexGrid().Rows() < 2) return;
    // Placement comes first because InitCarriers derives its second column's width from the list's
    // final width.
    placeCarrierList();
    InitCarriers();
    button->setText(QString::fromUtf8(kCarriersCloseCaption));
}

void ctlProgramming::placeCarrierList()
{
    auto* button = findChild<QPushButton*>(QStringLiteral("cmdDieCarriers"));
    auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvCarriers"));
    if (!button || !lv) return;
    QFrame* frame = m_frameApp[1];
    grids::ctlFlexGrid* grid = m_appGrid[1];
    QWidget* sites = m_teachSite[2];
    QWidget* measure = m_cmdMeasure[0];
    grid->resize(grid->width(), std::max(0, frame->height() - sites->height() - lv->height() - twipsToPixelsY(240)));
    // The list sits beneath the resized grid and leaves the width of both buttons free beside it.
    lv->setGeometry(grid->x(), grid->y() + grid->height() + twipsToPixelsY(60),
                    std::max(0, grid->width() - button->width() - measure->width() - twipsToPixelsX(360)), lv->height());
    lv->show();
}

void ctlProgramming::InitCarriers()
{
    auto* lv = findChild<QTreeWidget*>(QStringLiteral("lvCarriers"));
    try {
        lv->clear();
        lv->setColumnCount(0);
        lv->setColumnCount(2);
        lv->setHeaderLabels({QString(), QString()});
        lv->setRootIsDecorated(false);
        lv->setColumnWidth(0, twipsToPixelsX(400));
        lv->setColumnWidth(1, std::max(0, lv->width() - twipsToPixelsX(500)));
        grids::ctlFlexGrid* grid = m_appGrid[1];
        if (grid->FlexGrid().Rows() > 1) {
            const comrt::ComPtr<IApplication> app = editedApp();
            if (!app) throw objectNotSet("mdlFGApp.GetEditedApp");
            comrt::ComPtr<ISiteParams> sites;
            check(app->get_PUSites(sites.put()), "IApplication.PUSites");
            if (!sites) throw objectNotSet("IApplication.PUSites");
            // Grid row 1 is site 0, hence the subtraction.
            const comrt::ComPtr<ISiteParameter> site = siteOf(sites.get(), grid->FlexGrid().Row() - 1);
            comrt::Bstr siteName, devType;
            check(site->get_Name(siteName.put()), "ISiteParameter.Name");
            check(site->get_devType(devType.put()), "ISiteParameter.devType");
            const QString name = dieListText(siteName), type = dieListText(devType);
            const auto addRow = [lv](const QString& text, const QString& tip) {
                auto* row = new QTreeWidgetItem(lv, {QString(), text});
                row->setToolTip(1, tip);
            };
            // Any type but a manual tray gives a single row, the site itself: type "Wafer" and
            // name "A1" give the tip "Wafer : 0 A1".
            if (type != QLatin1String(kManualTray)) {
                addRow(name, type + QStringLiteral(" : 0 ") + name);
            } else {
                if (!g_Bonder) throw objectNotSet("g_Bonder");
                comrt::ComPtr<ITray> tray;
                check(g_Bonder->getTrayByName(siteName.get(), tray.put()), "IBonder.getTrayByName");
                if (!tray) throw objectNotSet("IBonder.getTrayByName");
                comrt::ComPtr<ISiteParams> traySites;
                check(tray->get_SitesList(traySites.put()), "ITray.SitesList");
                if (!traySites) throw objectNotSet("ITray.SitesList");
                int32_t count = 0;
                check(traySites->Count(&count), "ISiteParams.Count");
                // A manual tray gives one row per site of the tray with the same name. For tray
                // "T1", the site at index 2 named "W3" shows as "W3" with the tip "Tray : 0 T1 |
                // Waffle : 2 W3".
                for (int32_t i = 0; i < count; ++i) {
                    comrt::Bstr traySite;
                    check(siteOf(traySites.get(), i)->get_Name(traySite.put()), "ISiteParameter.Name");
                    const QString n = dieListText(traySite);
                    addRow(n, QStringLiteral("Tray : 0 ") + name + QStringLiteral(" | Waffle : ") + QString::number(i) +
                                  QStringLiteral(" ") + n);
                }
            }
            if (lv->topLevelItemCount() > 0) lv->setCurrentItem(lv->topLevelItem(0));
        }
        // Done for an empty grid as well, but skipped when an error above leaves the try block.
        // The tab's own caption decides whether it can be opened.
        m_inner[0]->setTabEnabled(kDieTabCarrier, m_inner[0]->tabText(kDieTabCarrier) != QLatin1String(kNoCarrierCaption));
    } catch (const RuntimeError& e) {
        dialogs().message(QStringLiteral("Error %1 (%2) in procedure InitCarriers of User Control ctlProgramming")
                              .arg(e.number)
                              .arg(e.description),
                          MsgButtons::OkOnly, {}, MsgIcon::None, this);
    }
}

}  // namespace telvaro
