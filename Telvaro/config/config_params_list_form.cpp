/*
 * Builds and drives the device parameters screen: a tab strip, one frame per tab, and in the grid
 * tabs two grids with Save and Undo buttons. User actions go to m_logic first, and showPair then
 * copies that tab's state onto the widgets, so the state and not the widget is what counts.
 * m_showing is raised while the code itself sets widgets, so that their signals are not taken for
 * user input. The constructor hands the grids to m_logic and registers it with mdlFGConfig. Layout
 * does nothing until Init has run, and Init lays out before it fills.
 */
#include "config/config_params_list_form.h"

#include "config/param_grid_binding.h"
#include "config/tabbed_layout.h"
#include "grids/ctl_flex_grid.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>

#include <algorithm>

namespace telvaro {

namespace {

// Places and sizes, twips.
constexpr double kButtonWidth = 1215, kButtonHeight = 375;
constexpr double kListWidth = 3615, kListHeight = 315;
constexpr double kFrameLeft = 120, kFrameTop = 550;

// A null label marks a tab without a device list; buildPair then makes neither the label nor the
// combo box, and w.name and w.list stay null.
struct PairNames {
    const char* label;
    const char* labelCaption;
    const char* list;
    const char* upper;
    const char* upperGrid;
    const char* lower;
    const char* lowerGrid;
    const char* save;
    const char* undo;
};
// Indexed by tab number, so the order has to match kConfigAxes to kConfigBondForce and the first
// four entries of kTabCaptions.
constexpr PairNames kNames[kGridPairs] = {
    {"lblAxes", "Axes Name", "cmbAxes", "frAxAdditional", "fgAxesAdd", "frAxGeneral", "fgAxes", "cmdSaveAx",
     "cmdUndoAx"},
    {"lblSensor", "Sensor Name:", "cmbSensors", "frSenAdd", "fgSenAdd", "frSenGeneral", "fgSensors", "cmdSaveSen",
     "cmdUndoSen"},
    {"lblEffector", "Effector Name:", "cmbEffectors", "frEffAdditional", "fgEffAdd", "frEffGeneral", "fgEffectors",
     "cmdSaveEff", "cmdUndoEff"},
    {nullptr, nullptr, nullptr, "frBFAdditional", "fgBFAdd", "frBFGeneral", "fgBF", "cmdSaveForce", "cmdUndoForce"},
};
constexpr const char* kTabCaptions[kConfigTabs] = {"Axes", "Sensors", "Effectors", "Bond Force", "Special functions"};

QString qs(const char* text)
{
    return QString::fromUtf8(text);
}

void place(QWidget* w, const TwipsRect& r)
{
    // The qualification is needed: inside the unnamed namespace the plain name finds this overload
    // first, which hides the one taking four numbers.
    telvaro::place(w, r.left, r.top, r.width, r.height);
}

// The button starts disabled; showPair enables it when the tab state's buttonsEnabled says so.
QPushButton* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(qs(caption), parent);
    b->setObjectName(qs(name));
    b->resize(twipsToPixelsX(kButtonWidth), twipsToPixelsY(kButtonHeight));
    b->setEnabled(false);
    return b;
}

}  // namespace

ctlConfigParamsList::ctlConfigParamsList(QWidget* parent) : QWidget(parent)
{
    markUserControl(this);
    const TabbedLayout made =
        buildTabbedLayout(this, QStringLiteral("Parameters"), QStringLiteral("ParametersTab"),
                          {kTabCaptions[0], kTabCaptions[1], kTabCaptions[2], kTabCaptions[3], kTabCaptions[4]});
    m_frameConfig = static_cast<QFrame*>(made.frame);
    m_title = made.title;
    m_tabBody = static_cast<QFrame*>(made.body);
    m_tabs = made.tabs;
    // The frames are siblings that take turns: only the current tab's frame is visible, at first
    // the one with index 0.
    for (int i = 0; i < kConfigTabs; ++i) {
        auto* frame = new QGroupBox(qs(kTabCaptions[i]), m_frameConfig);
        frame->setObjectName(QStringLiteral("frameDev%1").arg(i));
        frame->setVisible(i == 0);
        m_frames[size_t(i)] = frame;
    }
    std::array<grids::ctlFlexGrid*, kGridPairs> property{};
    std::array<grids::ctlFlexGrid*, kGridPairs> list{};
    for (int32_t tab = 0; tab < kGridPairs; ++tab) {
        buildPair(tab);
        property[size_t(tab)] = m_pairs[size_t(tab)].propertyGrid;
        list[size_t(tab)] = m_pairs[size_t(tab)].listGrid;
    }
    m_logic.setGrids(property, list);
    m_disable = new QCheckBox(QStringLiteral("Disable head timeout"), m_frames[4]);
    m_disable->setObjectName(QStringLiteral("chkDisable"));
    m_disable->adjustSize();
    // adjustSize has to run first, because widthOf then gives the caption's own width; 3000 twips
    // is the least, and a longer caption widens the box.
    place(m_disable, 360, 480, std::max(3000.0, widthOf(m_disable)), 315);
    // clicked comes from the user and not from setChecked, so the value that showAll puts in does
    // not travel back to m_logic.
    connect(m_disable, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_showing) return;
        m_logic.setHeadTimeoutDisabled(checked);
    });
    connect(m_tabs, &QTabBar::currentChanged, this, &ctlConfigParamsList::selectTab);
    // Registered after setGrids, so the module finds the grids as soon as it asks the screen for
    // them.
    mdlFGConfig::setScreen(&m_logic);
    setVisible(false);
}

ctlConfigParamsList::~ctlConfigParamsList()
{
    // The module drops its listeners, commanders and devices while the grids still exist. The
    // grids are child widgets, which QWidget's destructor deletes later, after m_logic is gone.
    mdlFGConfig::setScreen(nullptr);
    m_logic.release();
}

// Makes one tab's widgets and keeps the pointers in m_pairs; the grids get their places later,
// from showPair. The signal handlers capture tab by value because they outlive this call.
void ctlConfigParamsList::buildPair(int32_t tab)
{
    const PairNames& names = kNames[tab];
    PairWidgets& w = m_pairs[size_t(tab)];
    w.page = m_frames[size_t(tab)];
    if (names.label) {
        w.name = new QLabel(qs(names.labelCaption), w.page);
        w.name->setObjectName(qs(names.label));
        w.name->adjustSize();
        place(w.name, 120, 240, widthOf(w.name), kListHeight);
        w.list = new QComboBox(w.page);
        w.list->setObjectName(qs(names.list));
        // A provisional spot; ArrangeControls moves the list to the right edge of the frame.
        place(w.list, 0, 240, kListWidth, kListHeight);
        connect(w.list, &QComboBox::activated, this, [this, tab](int index) {
            if (m_showing) return;
            // The choice goes to m_logic first, since showPair reads the state that choose leaves.
            // The items stay as they are, as a choice does not change the device list.
            m_logic.choose(tab, index);
            showPair(tab, false);
        });
    }
    // The grid parameter is a reference to a field of PairWidgets, so the helper returns the box
    // and stores the grid in one go. Both grids of a tab report to the same gridChanged(tab).
    const auto frame = [&](const char* name, const char* caption, const char* gridName, grids::ctlFlexGrid*& grid) {
        auto* box = new QGroupBox(qs(caption), w.page);
        box->setObjectName(qs(name));
        box->setVisible(false);
        grid = new grids::ctlFlexGrid(box);
        grid->setObjectName(qs(gridName));
        connect(grid, &grids::ctlFlexGrid::DataChanged, this, [this, tab] {
            m_logic.gridChanged(tab);
            showPair(tab, false);
        });
        return box;
    };
    w.upper = frame(names.upper, "General Parameters List", names.upperGrid, w.propertyGrid);
    w.lower = frame(names.lower, "Additional Parameters", names.lowerGrid, w.listGrid);
    w.save = button(w.page, names.save, "Save");
    w.undo = button(w.page, names.undo, "Undo");
    connect(w.save, &QPushButton::clicked, this, [this, tab] {
        m_logic.save(tab);
        showPair(tab, false);
    });
    connect(w.undo, &QPushButton::clicked, this, [this, tab] {
        m_logic.undo(tab);
        showPair(tab, false);
    });
}

// Copies the tab's state onto its widgets in one direction only; call it after each change to the
// state.
void ctlConfigParamsList::showPair(int32_t tab, bool withItems)
{
    PairWidgets& w = m_pairs[size_t(tab)];
    const DeviceTabState& state = m_logic.tab(tab);
    m_showing = true;
    if (w.list) {
        if (withItems) {
            w.list->clear();
            for (const DeviceItem& item : state.items)
                w.list->addItem(item.name, item.id);
        }
        // Set after the fill, because adding the first item to an empty combo box selects index 0
        // by itself; a state.selected of -1 leaves nothing selected.
        w.list->setCurrentIndex(state.selected);
    }
    const GridPairPlace& p = state.place;
    place(w.upper, p.propertyFrame);
    place(w.lower, p.listFrame);
    place(w.propertyGrid, p.propertyGrid);
    place(w.listGrid, p.listGrid);
    w.upper->setVisible(p.propertyVisible);
    w.lower->setVisible(p.listVisible);
    w.save->setEnabled(state.buttonsEnabled);
    w.undo->setEnabled(state.buttonsEnabled);
    m_showing = false;
}

void ctlConfigParamsList::showAll(bool withItems)
{
    for (int32_t tab = 0; tab < kGridPairs; ++tab)
        showPair(tab, withItems);
    // showPair lowers the flag when it ends, so it has to be raised again here.
    m_showing = true;
    m_disable->setChecked(m_logic.headTimeoutDisabled());
    m_showing = false;
}

void ctlConfigParamsList::selectTab(int index)
{
    if (m_showing) return;
    m_logic.selectTab(index);
    // The visible frame follows m_logic.currentTab() and not index, so the logic has the last word
    // on which tab is current.
    for (int i = 0; i < kConfigTabs; ++i)
        m_frames[size_t(i)]->setVisible(i == m_logic.currentTab());
}

void ctlConfigParamsList::Init(comrt::ComPtr<ILLDConfigurator> config)
{
    // The layout comes before the fill so that the pairs are placed in frames of their size.
    struct ShowAfter {
        ctlConfigParamsList* self;
        // Runs on leaving Init, by exception too, so the widgets show whatever state m_logic has
        // reached.
        ~ShowAfter() { self->showAll(true); }
    } showAfter{this};
    // Has to come before ArrangeControls, which returns at once while Initialized is false.
    m_logic.Init(std::move(config));
    ArrangeControls();
    // The flag holds off selectTab. Its work is done by hand below, because no currentChanged
    // signal comes when tab 0 is already current.
    m_showing = true;
    m_tabs->setCurrentIndex(0);
    m_showing = false;
    m_logic.selectTab(0);
    for (int i = 0; i < kConfigTabs; ++i)
        m_frames[size_t(i)]->setVisible(i == 0);
    m_logic.Reinit();
}

void ctlConfigParamsList::Reinit()
{
    // Before Init there is no configurator to list devices from and no grid is bound.
    if (!m_logic.Initialized()) return;
    // Made after the check above, so a screen without Init is not repainted.
    struct ShowAfter {
        ctlConfigParamsList* self;
        ~ShowAfter() { self->showAll(true); }
    } showAfter{this};
    m_logic.Reinit();
}

void ctlConfigParamsList::Enabled(bool enabled)
{
    EnableAllControls(this, enabled);
}

void ctlConfigParamsList::resizeEvent(QResizeEvent*)
{
    ArrangeControls();
}

void ctlConfigParamsList::ArrangeControls()
{
    if (!m_logic.Initialized()) return;
    // Each step on its own: one that cannot be carried out leaves the others.
    const auto step = [](auto&& body) { ignoringFailure(body); };
    arrangeTabbedLayout({this, m_frameConfig, m_title, m_tabs, m_tabBody,
                         std::vector<QWidget*>(m_frames.begin(), m_frames.end()), kFrameLeft, kFrameTop});
    // Every frame has the size of the first.
    const double pageWidth = widthOf(m_frames[0]);
    const double pageHeight = heightOf(m_frames[0]);
    for (int32_t tab : {kConfigEffectors, kConfigAxes, kConfigSensors, kConfigBondForce}) {
        PairWidgets& w = m_pairs[size_t(tab)];
        if (w.name) step([&] { place(w.name, 120, 240, widthOf(w.name), heightOf(w.name)); });
        // Right-aligned with a margin of 120: on a page 9000 wide, a list of 3615 starts at 9000 -
        // 3615 - 120 = 5265.
        if (w.list) step([&] { place(w.list, pageWidth - widthOf(w.list) - 120, 240, widthOf(w.list), heightOf(w.list)); });
        step([&] {
            const double top = pageHeight - 120 - kButtonHeight;
            // On a page 9000 wide Undo starts at 7665 and Save at 6330. Save then ends at 7545,
            // which leaves a gap of 120 between them.
            place(w.save, pageWidth - 240 - 2 * kButtonWidth, top, kButtonWidth, kButtonHeight);
            place(w.undo, pageWidth - 120 - kButtonWidth, top, kButtonWidth, kButtonHeight);
        });
    }
    // m_logic works out the grid rectangles from the page size, and showPair carries them to the
    // widgets without touching the list items.
    step([&] {
        m_logic.arrangePairs(pageWidth, pageHeight);
        for (int32_t tab = 0; tab < kGridPairs; ++tab)
            showPair(tab, false);
    });
}

// Calls by name; an unknown member is ignored. For Init, an argument other than "LLDConfig" passes
// on a null configurator.
void ctlConfigParamsList::callMember(std::string_view member, std::string_view argument)
{
    if (member == "Init") {
        comrt::ComPtr<ILLDConfigurator> config;
        if (argument == "LLDConfig") {
            if (!g_Equipment) throw objectNotSet("ctlConfigParamsList.Init");
            check(g_Equipment->get_LLDConfig(config.put()), "IEquipment.LLDConfig");
        }
        Init(config);
    } else if (member == "Reinit") {
        Reinit();
    }
}

// A name other than "Initialized" answers false and raises no error.
bool ctlConfigParamsList::readFlag(std::string_view member)
{
    return member == "Initialized" && m_logic.Initialized();
}

}  // namespace telvaro
