// The programming screen's layout applied to its widgets: the controls' places read into the
// twip model, ProgrammingLayout's arithmetic, and the answer written back in pixels. The
// tab controls place their own pages, so a tab control is put where its page area covers
// the frame the model gives; every other control takes the model's place as it stands.

#include "programming/programming_form.h"

#include "programming/programming_layout.h"
#include "programming/select_dlg_form.h"

#include "dispense/copy_set_form.h"
#include "dispense/dispense_set_form.h"

#include "grids/ctl_flex_grid.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/error_box.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTabWidget>

#include <cmath>
#include <map>
#include <set>

namespace telvaro {

namespace {

// How far the layout anchors panels past their frame's edges (twips).
constexpr double kAnchorOverhang = 50;

// The model's names that the form gives another object name.
struct Alias {
    const char* model;
    const char* widget;
};
constexpr Alias kAliases[] = {
    {"cmdManual", "cmdManualAlignDieList"}, {"cmdCarriers", "cmdDieCarriers"},
    {"cmdMatrix", "cmdAddMatrix"},          {"cmdChangeSiteName", "cmdSCNameChange"},
    {"LabelMoveToSlot", "lblMoveTo"},       {"cmdEditLayout", "cmdEditWaferLayout"},
    {"cmdWaferVision", "cmdCarrierVision"}, {"cmdParams", "cmdCarrierParameters"},
    {"cmdGoTo", "cmdGoToEP"},               {"cmdFileName", "cmdWritePostBond"},
};

// The frames a tab control places itself, by their model names' stems.
constexpr const char* kTabFrames[] = {"frameProg(", "frameDiePar(", "frameApp(", "frameSCell(", "frameMCell(",
                                      "frameTray("};
struct TabOfFrames {
    const char* tabs;
    const char* frame;  // the first frame of its pages
};
constexpr TabOfFrames kTabControls[] = {
    {"tabProgramming", "frameProg(0)"}, {"tabDieParams", "frameDiePar(0)"}, {"tabApplication", "frameApp(0)"},
    {"tabSCell", "frameSCell(0)"},      {"tabMCell", "frameMCell(0)"},      {"tabTray", "frameTray(0)"},
};

// "frameDiePar(3)" -> "frameDiePar3", with the aliases above.
QString widgetName(const std::string& model)
{
    for (const Alias& a : kAliases)
        if (model == a.model) return QString::fromUtf8(a.widget);
    QString name = QString::fromStdString(model);
    name.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    return name;
}

bool tabFrame(const std::string& model)
{
    if (model == "frameDiePar(10)") return false;  // the carrier vision overlay lies on its own
    for (const char* stem : kTabFrames)
        if (model.rfind(stem, 0) == 0) return true;
    return false;
}

// The model's names: every control the layout reads or places.
std::vector<std::string> modelNames()
{
    std::vector<std::string> names = {
        "cmdResize", "tabProgramming", "tabDieParams", "tabApplication", "tabSCell", "tabMCell", "tabTray",
        "ctlSet", "CopySet", "cmdCopySet", "cmbDie", "frameTeachWaffle", "cmdEditLayout", "cmdWaferVision",
        "cmdTeachCenter", "cmdParams", "cmdGoTo", "LabelMoveToSlot", "cmdNextSlot", "cmdPrevSlot", "cmdFirstSlot",
        "Map", "cmdFileName", "Integrity", "cmdManual", "cmdIntegrity", "cmdParameters", "cmdCarriers",
        "cmdOffsetRP", "cmbSCSites", "cmdMatrix", "Matrix", "cmbSCNameChange", "cmdChangeSiteName"};
    const auto add = [&](const char* name, int count) {
        for (int i = 0; i < count; ++i)
            names.push_back(indexedName(name, i));
    };
    add("frameProg", kProgrammingPageCount);
    add("CurrentObjName", kProgrammingPageCount);
    add("frameDiePar", kDieFrameCount);
    add("frameApp", kAppTabCount);
    add("frameSCell", kSCellTabCount);
    add("frameMCell", kMCellTabCount);
    add("frameTray", kTrayTabCount);
    add("DieParamsTable", kDieGridCount);
    add("AppParamsTable", kAppGridCount);
    add("ctlSCellFG", kSCellGridCount);
    add("ctlMCellFG", kMCellGridCount);
    add("TrayParamsTable", kTrayGridCount);
    add("AlignObj", kAlignCount);
    add("VisionObj", kVisionCount);
    add("SelCreateObj", kSelCreateCount);
    add("TeachSite", kTeachSiteCount);
    add("SaveUndo", kSaveUndoCount);
    add("cmdTestAction", kTestActionCount);
    add("cmdFile", kFileButtonCount);
    add("cmdMeasure", kMeasureCount);
    add("ShapeControl", 2);
    add("ctlShapeProps", 2);
    add("ctlDispensing", 2);
    return names;
}

TwipRect twipsOf(const QRect& r)
{
    return {r.x() * twipsPerPixelX(), r.y() * twipsPerPixelY(), r.width() * twipsPerPixelX(),
            r.height() * twipsPerPixelY()};
}

QRect pixelsOf(const TwipRect& r)
{
    const int left = twipsToPixelsX(r.left), top = twipsToPixelsY(r.top);
    return {left, top, std::max(0, twipsToPixelsX(r.right()) - left), std::max(0, twipsToPixelsY(r.bottom()) - top)};
}

// Where a tab control's page area lies inside it (its tab bar above, its frame's lines): as
// the tab control placed its page when it has been laid out, else as its style computes it.
QMargins pageMargins(QTabWidget* tabs)
{
    if (QWidget* page = tabs->currentWidget(); page && tabs->isVisible() && page->isVisible()) {
        const QRect r(page->mapTo(tabs, QPoint(0, 0)), page->size());
        if (r.width() > 0 && r.height() > 0)
            return {r.left(), r.top(), tabs->width() - 1 - r.right(), tabs->height() - 1 - r.bottom()};
    }
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(tabs);
    opt.rect = QRect(0, 0, 1000, 1000);
    opt.shape = tabs->tabBar()->shape();
    opt.lineWidth = tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, tabs);
    opt.tabBarSize = tabs->tabBar()->sizeHint();
    opt.tabBarRect = QRect(QPoint(0, 0), opt.tabBarSize);
    opt.leftCornerWidgetSize = opt.rightCornerWidgetSize = QSize(0, 0);
    const QRect page = tabs->style()->subElementRect(QStyle::SE_TabWidgetTabContents, &opt, tabs);
    return {page.left(), page.top(), 1000 - 1 - page.right(), 1000 - 1 - page.bottom()};
}

}  // namespace

void ctlProgramming::ArrangeControls()
{
    if (!m_layout) m_layout = std::make_unique<ProgrammingLayout>();
    ProgrammingLayout& layout = *m_layout;
    std::vector<std::pair<std::string, QWidget*>> controls;
    for (const std::string& name : modelNames()) {
        QWidget* w = name == "tabProgramming" ? m_tabProgramming : findChild<QWidget*>(widgetName(name));
        if (!w) continue;
        controls.emplace_back(name, w);
        if (auto* label = qobject_cast<QLabel*>(w); label && name.rfind("CurrentObjName", 0) == 0) label->adjustSize();
        // The tab controls and their frames keep the model's places from one layout to the
        // next (their widgets stand where their page areas fit); the rest is read afresh.
        const bool tabs = name.rfind("tab", 0) == 0;
        if ((tabs || tabFrame(name)) && layout.places().count(name)) continue;
        layout.rect(name) = twipsOf(w->geometry());
    }

    LayoutInputs in;
    in.width = pixelsToTwipsX(width());
    in.height = pixelsToTwipsY(height());
    in.initialized = m_initialized;
    in.resizeByButton = m_bResizeByButton;
    in.carrierCaption = m_inner[0]->tabText(kDieTabCarrier).toStdString();
    in.dieTabs = m_inner[0]->count();
    in.page = m_tabProgramming->currentIndex();
    in.dieTab = m_inner[0]->currentIndex();
    in.scTab = m_inner[1]->currentIndex();
    in.mcTab = m_inner[2]->currentIndex();
    in.trayTab = m_inner[3]->currentIndex();
    in.appTab = m_inner[4]->currentIndex();
    if (g_Equipment && m_initialized) {
        VARIANT_BOOL sinter = VARIANT_FALSE;
        check(g_Equipment->get_SilverSinteringEnabled(&sinter), "IEquipment.SilverSinteringEnabled");
        in.silverSintering = sinter != VARIANT_FALSE;
    }
    const LayoutResult r = layout.arrange(in);
    if (!r.laidOut) return;

    std::map<const QWidget*, std::string> modelOf;
    for (const auto& [name, w] : controls)
        modelOf.emplace(w, name);
    // How far each frame's right-anchored panels stand out (pixels, at most the anchor's 50
    // twips), and what moves back in with them: the panels standing out, what ends where one
    // of them begins and what stands in a column with one. The frame's size is the model's (a
    // hidden tab control sizes its pages later).
    std::map<std::string, int> frameShift;
    std::set<std::string> shifted;
    for (const auto& [name, w] : controls) {
        const auto parent = modelOf.find(w->parentWidget());
        if (parent == modelOf.end()) continue;
        const TwipRect& frame = layout.rect(parent->second);
        const double over = layout.rect(name).right() - frame.width;
        if (over <= 0 || over > kAnchorOverhang) continue;
        int& shift = frameShift[parent->second];
        shift = std::max(shift, twipsToPixelsX(frame.width + over) - twipsToPixelsX(frame.width));
        shifted.insert(name);
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [name, w] : controls) {
            if (shifted.count(name) || !modelOf.count(w->parentWidget())) continue;
            const TwipRect& me = layout.rect(name);
            for (const auto& [other, v] : controls) {
                if (!shifted.count(other) || v->parentWidget() != w->parentWidget()) continue;
                const TwipRect& them = layout.rect(other);
                if (std::abs(me.right() - them.left) <= 1 || std::abs(me.left - them.left) <= 1) {
                    shifted.insert(name);
                    grew = true;
                    break;
                }
            }
        }
    }
    for (const auto& [name, w] : controls) {
        if (tabFrame(name)) continue;
        if (name == "frameDiePar(10)") {
            w->setGeometry(m_frameDie[kDieTabCarrier]->rect());
            continue;
        }
        TwipRect place = layout.rect(name);
        if (name.rfind("tab", 0) == 0) {
            // The tab control around the page area the model's frame asks for.
            for (const TabOfFrames& t : kTabControls) {
                if (name != t.tabs) continue;
                const TwipRect frame = layout.rect(t.frame);
                const QRect page = pixelsOf({place.left + frame.left, place.top + frame.top, frame.width, frame.height});
                w->setGeometry(page.marginsAdded(pageMargins(static_cast<QTabWidget*>(w))));
            }
            continue;
        }
        // Panels anchored 50 twips past their frame's right edge (the designed panels carry
        // that much blank border; ours have none) move back in with their neighbours.
        QRect r = pixelsOf(place);
        if (const auto parent = modelOf.find(w->parentWidget()); parent != modelOf.end()) {
            const auto shift = frameShift.find(parent->second);
            if (shift != frameShift.end() && shifted.count(name))
                r.translate(-shift->second, 0);
        }
        w->setGeometry(r);
        // A panel that keeps its own width (the dispense set panel) is moved back inside its
        // frame when it fits there.
        if (w->width() != r.width()) {
            if (const auto parent = modelOf.find(w->parentWidget()); parent != modelOf.end()) {
                const int room = twipsToPixelsX(layout.rect(parent->second).width);
                if (w->x() + w->width() > room && w->width() <= room) w->move(room - w->width(), w->y());
            }
        }
    }
    // The pick-up tab's own buttons stand under its grid, left, as the post-bond file button
    // stands on the cycle tab.
    if (auto* puOffset = findChild<QWidget*>(QStringLiteral("cmdPUPointOffset")))
        puOffset->move(twipsToPixelsX(120), twipsToPixelsY(layout.rect("SaveUndo(2)").top + 120));

    for (const auto& [name, shown] : r.visible) {
        if (tabFrame(name)) continue;
        if (QWidget* w = findChild<QWidget*>(widgetName(name))) w->setVisible(shown);
    }
    if (m_copySet && m_ctlSet && m_copySet->isHidden()) m_ctlSet->show();
    for (QTabWidget* tabs : m_inner)
        keepTabsFromTheStart(tabs);
    m_cmdResize->raise();
    // What the operator has open stays open, in its place after the new layout: the
    // carrier list (its button reads "Close") and the die list under the application grid.
    if (auto* carriers = findChild<QPushButton*>(QStringLiteral("cmdDieCarriers"));
        carriers && carriers->text() == QLatin1String(kCarriersCloseCaption))
        placeCarrierList();
    if (auto* dice = findChild<QWidget*>(QStringLiteral("frDie")); dice && !dice->isHidden()) ShowDieList(true);
    // "Add Matrix" follows the edited multi cell: taught, it stays offered.
    if (r.disableMatrix) SetAddMatrixEnabled(multiCellTaughtForMatrix());
    if (r.hideCarrierTab) m_inner[0]->setTabVisible(kDieTabCarrier, false);
    if (r.enableCarrierTab) m_inner[0]->setTabEnabled(kDieTabCarrier, true);
    SetSiteColumnTypes();
    m_bResizeByButton = false;
}

void ctlProgramming::keepTabsFromTheStart(QTabWidget* tabs)
{
    // While the bar's last tab is hidden, Qt's tab bar scrolls its current tab to the bar's
    // right end even where that leaves blank before the first tab. Showing and hiding a
    // hidden tab lays the bar out again from its start, where the current tab fits then.
    QTabBar* bar = tabs->tabBar();
    int first = 0;
    while (first < bar->count() && !bar->isTabVisible(first))
        ++first;
    if (first == bar->count() || bar->tabRect(first).left() <= 0) return;
    for (int i = bar->count() - 1; i >= 0; --i) {
        if (bar->isTabVisible(i)) continue;
        const QSignalBlocker quiet(bar);
        bar->setTabVisible(i, true);
        bar->setTabVisible(i, false);
        return;
    }
}

}  // namespace telvaro
