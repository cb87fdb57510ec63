/*
 * Builds the programming screen: five outer pages, each with an inner tab widget whose tabs hold a
 * parameter grid and its buttons, dialogs and panels. The constructor creates the widgets,
 * connects their signals through guardSlot or directly to handlers, and then publishes the screen
 * through one global pointer. Init runs later: it reads the equipment's options, turns them into a
 * plan and applies that plan to tabs, menus and buttons. Other code reaches the screen through
 * bounds-checked getters or by member name through callMember and readFlag. Controls sit in
 * numbered arrays, and the same number goes into their object names, so array index and name must
 * stay in step.
 */
#include "programming/programming_form.h"

#include "programming/ctl_integrity.h"
#include "production/ctl_map.h"
#include "programming/vision_panel.h"

#include "programming/align_panel_form.h"
#include "programming/page_hooks.h"
#include "programming/programming_layout.h"
#include "programming/select_dlg_form.h"
#include "programming/site_matrix_form.h"
#include "programming/teach_site_form.h"

#include "pages/page_module.h"

#include "dispense/copy_set_form.h"
#include "dispense/dispense_set_form.h"
#include "dispense/dispensing_form.h"
#include "dispense/shape_control.h"
#include "dispense/shape_props_form.h"

#include "config/listener_hooks.h"
#include "grids/ctl_flex_grid.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/save_undo.h"
#include "shell/slot_guard.h"

#include "com/devoziv_lib.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <charconv>

namespace telvaro {

namespace {

// Points at the screen currently in use, or null when there is none. It doesn't own the screen:
// the constructor sets it and the destructor clears it.
IProgrammingScreen* g_programmingScreen = nullptr;

// Sizes are in twips, 1440 to the inch, and go through px and py before use. At 96 dpi 15 twips
// make one pixel, so a button is 375 / 15 = 25 pixels high and a gap is 120 / 15 = 8 pixels wide.
constexpr double kButtonHeight = 375;
constexpr double kGapTwips = 120;
constexpr double kPlaceWidth = 2775, kPlaceHeight = 1350;

int px(double twips) { return twipsToPixelsX(twips); }
int py(double twips) { return twipsToPixelsY(twips); }

// Joins name and number without a separator, so ("SaveUndo", 2) gives "SaveUndo2". Renumbering a
// control therefore changes its object name too.
QString indexed(const char* name, int index)
{
    return QString::fromUtf8(name) + QString::number(index);
}

QFrame* borderless(QWidget* parent, const QString& name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

// Takes the getter as a member pointer so that Init can read several flags with the same null test
// and error check. The call text only names the getter for check.
bool equipmentFlag(HRESULT (IEquipment::*get)(VARIANT_BOOL*), const char* call)
{
    // Without this test the dereference below would run on an empty pointer. The number and text
    // are those Visual Basic gives for an unset object.
    if (!g_Equipment) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                         QStringLiteral("g_Equipment"));
    VARIANT_BOOL value = VARIANT_FALSE;
    check((g_Equipment.get()->*get)(&value), call);
    // VARIANT_TRUE is -1, not 1, so the value is compared with VARIANT_FALSE and anything other
    // than 0 counts as true.
    return value != VARIANT_FALSE;
}

// Runs a function whenever a frame changes size (the tab controls size their pages) and,
// when asked, whenever a control on it wants another size (a caption changed) or it shows.
class ResizeHook final : public QObject {
public:
    // The watched widget becomes the parent of the hook, which therefore lives exactly as long as
    // the frame and needs no pointer kept elsewhere.
    ResizeHook(QWidget* watched, std::function<void()> onResize, bool onContent = false)
        : QObject(watched), m_onResize(std::move(onResize)), m_onContent(onContent)
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        const auto type = event->type();
        // Qt has already stored the new geometry when it delivers Resize, so the function can read
        // the final width. A hidden frame gets no LayoutRequest for a changed child, which is why
        // Show counts as well: it catches captions written while the page was out of sight.
        if (type == QEvent::Resize || (m_onContent && (type == QEvent::LayoutRequest || type == QEvent::Show)))
            m_onResize();
        // False lets the event go on to the frame itself; true would swallow its own resize and
        // show handling.
        return false;
    }

private:
    std::function<void()> m_onResize;
    bool m_onContent;
};

// A combo that runs a function before its list drops down.
class DropDownCombo final : public QComboBox {
public:
    DropDownCombo(QWidget* parent, std::function<void()> onDropDown) : QComboBox(parent), m_onDropDown(std::move(onDropDown))
    {
    }
    // The function has to run before the base call, because the base lays out the popup from the
    // items present at that moment. Items added afterwards would miss the opening list.
    void showPopup() override
    {
        m_onDropDown();
        QComboBox::showPopup();
    }

private:
    std::function<void()> m_onDropDown;
};

}  // namespace

IProgrammingScreen* programmingScreen()
{
    return g_programmingScreen;
}

void setProgrammingScreen(IProgrammingScreen* screen)
{
    g_programmingScreen = screen;
}

// Widgets come first, connections second, publication last. The connect steps and the lines below
// work on members such as m_tabProgramming that buildPages fills, so they can't move ahead of it.
ctlProgramming::ctlProgramming(QWidget* parent) : QWidget(parent)
{
    markUserControl(this);
    installRecordingPages();
    buildPages();
    buildMenus();
    connectSelectHandlers();
    connectPageHandlers();
    connectTeachButtons();
    connectFileCommands();
    connectTestActions();
    connectDieList();
    connectCarrierTab();
    connectVisionPanels();
    connectAlignPanels();
    connectMatrix();
    connectDataChanged();
    m_cmdResize = addButton(this, QStringLiteral("cmdResize"), ">>");
    setControlTag(m_cmdResize, QStringLiteral("min"));
    connect(m_cmdResize, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdResize_Click", [&] { resizeClicked(); }); });
    // Connected only after the pages are in place: QTabWidget emits currentChanged when its first
    // tab is added, and that early signal would otherwise run pageIndexChanged during
    // construction.
    connect(m_tabProgramming, &QTabWidget::currentChanged, this,
            [this](int page) { guardSlot(this, "tabProgramming_Click", [&] { pageIndexChanged(page); }); });
    // Published near the end, so programmingScreen() doesn't hand out a screen whose pages and
    // connections are still being built.
    setProgrammingScreen(this);
    // An explicit hide also keeps the screen hidden when its parent is shown; Qt shows along with
    // a parent only those children that weren't hidden on purpose. The screen needs its own show
    // call.
    setVisible(false);
    resize(px(9930), py(8460));
}

// Runs while the child widgets still exist, since QWidget deletes them only after this body ends.
// ReleasePages can therefore still touch the grids.
ctlProgramming::~ctlProgramming()
{
    // The page modules drop what they hold of the server and of this screen's grids.
    guardSlot(this, "ReleasePages", [] { runHook(screenPageHooks().ReleasePages); });
    // Clears the pointer only if it still names this screen. If another screen has registered
    // meanwhile, its registration survives this one's end.
    if (programmingScreen() == this) setProgrammingScreen(nullptr);
}

// Makes a button at least 1215 twips wide and wider if its caption needs it, with 16 pixels to
// spare. At 96 dpi the minimum is 81 pixels: a caption 50 pixels long gets 81, one 100 pixels long
// gets 116. Placing the button is left to the caller or the layout.
QPushButton* ctlProgramming::addButton(QWidget* parent, const QString& name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(name);
    const int needed = b->fontMetrics().horizontalAdvance(b->text()) + 16;
    b->resize(std::max(px(1215), needed), py(kButtonHeight));
    return b;
}

QWidget* ctlProgramming::addPlace(QWidget* parent, const QString& name, double width, double height)
{
    // The place of a panel that lands later: a captioned box of its designed size.
    auto* box = new QGroupBox(name, parent);
    box->setObjectName(name);
    box->resize(px(width), py(height));
    return box;
}

ctlAlign* ctlProgramming::addAlign(QWidget* parent, int index)
{
    auto* panel = new ctlAlign(parent);
    panel->setObjectName(indexed("AlignObj", index));
    return panel;
}

// Creates the panel, stores it under index and passes that index to each handler, so one set of
// handlers serves six panels. The index isn't checked here; callers use 0 for the single cell, 1
// for the multi cell, 2, 3 and 5 for the application and 4 for the tray.
ctlTeachSiteNew* ctlProgramming::addTeachSite(QWidget* parent, int index)
{
    auto* panel = new ctlTeachSiteNew(parent);
    panel->setObjectName(indexed("TeachSite", index));
    m_teachSite[size_t(index)] = panel;
    // bCancel is a reference into the emitting panel's call, so the handler's answer is there when
    // the emit returns. That works only with a direct connection, with panel and screen in one
    // thread; the place and enable arguments below rely on the same.
    connect(panel, &ctlTeachSiteNew::OkButtonPressed, this, [this, index](bool& bCancel) {
        TeachSite_OkButtonPressed(index, bCancel);
    });
    connect(panel, &ctlTeachSiteNew::CancelButtonPressed, this, [this, index] { TeachSite_CancelButtonPressed(index); });
    connect(panel, &ctlTeachSiteNew::TeachSiteRequest, this, [this, index] {
        guardSlot(this, "ctlProgramming.TeachSite_TeachSiteRequest", [&] { TeachSite_TeachSiteRequest(index); });
    });
    connect(panel, &ctlTeachSiteNew::AddNewSiteRequest, this, [this, index](int32_t& place) {
        guardSlot(this, "ctlProgramming.TeachSite_AddNewSiteRequest", [&] { TeachSite_AddNewSiteRequest(index, place); });
    });
    connect(panel, &ctlTeachSiteNew::RemoveSiteRequest, this, [this, index] { TeachSite_RemoveSiteRequest(index); });
    connect(panel, &ctlTeachSiteNew::RemoveAllSites, this, [this, index] { TeachSite_RemoveAllSites(index); });
    connect(panel, &ctlTeachSiteNew::SetAllSitesEnable, this,
            [this, index](bool& enable, bool&) { TeachSite_SetAllSitesEnable(index, enable); });
    connect(panel, &ctlTeachSiteNew::InvertSites, this, [this, index](bool&) { TeachSite_InvertSites(index); });
    connect(panel, &ctlTeachSiteNew::VerifySitesRequest, this, [this, index] { TeachSite_VerifySitesRequest(index); });
    connect(panel, &ctlTeachSiteNew::MoveTo, this, [this, index] { TeachSite_MoveTo(index); });
    return panel;
}

// The hook made here belongs to the frame, hence the bare new. The arrange function lives on
// inside it until the frame is deleted, so it must not capture anything that dies sooner.
void ctlProgramming::arrangeOnResize(QWidget* frame, std::function<void()> arrange, bool onContent)
{
    new ResizeHook(
        frame, [frame, arrange = std::move(arrange)] { guardSlot(frame, "ArrangeControls", arrange); }, onContent);
}

// Creates the outer pages and their empty inner tab widgets in one loop, then lets one builder per
// page fill them. The order of the builders matters: buildAppPage comes last because it also sets
// the site list sources of panels made by the single cell, multi cell and tray builders.
void ctlProgramming::buildPages()
{
    m_tabProgramming = new QTabWidget(this);
    m_tabProgramming->setObjectName(QStringLiteral("tabProgramming"));
    // The position in this list is the page number and the index into m_frameProg, m_objName and
    // m_inner: 0 die, 1 single cell, 2 multi cell, 3 tray, 4 application. The builders below use
    // these numbers directly.
    const char* innerNames[kProgrammingPageCount] = {"tabDieParams", "tabSCell", "tabMCell", "tabTray",
                                                     "tabApplication"};
    QFont nameFont(QStringLiteral("Arial"));
    nameFont.setPointSizeF(9.75);
    nameFont.setBold(true);
    nameFont.setUnderline(true);
    for (int page = 0; page < kProgrammingPageCount; ++page) {
        QFrame* frame = borderless(m_tabProgramming, indexed("frameProg", page));
        m_frameProg[size_t(page)] = frame;
        auto* label = new QLabel(frame);
        label->setObjectName(indexed("CurrentObjName", page));
        label->setFont(nameFont);
        label->setAlignment(Qt::AlignCenter);
        // The pages double an "&" of a name; with a buddy the label shows it once.
        label->setBuddy(frame);
        m_objName[size_t(page)] = label;
        auto* inner = new QTabWidget(frame);
        inner->setObjectName(QString::fromUtf8(innerNames[page]));
        m_inner[size_t(page)] = inner;
        // Made while the tab widget is still empty, so it also runs for the change of current tab
        // that comes with the first tab added.
        connect(inner, &QTabWidget::currentChanged, this, [inner] { keepTabsFromTheStart(inner); });
        m_tabProgramming->addTab(frame, QString::fromUtf8(kProgrammingPageCaptions[size_t(page)]));
        // The title sized to the name the page writes into it and centred again (the layout
        // centres it on every pass).
        arrangeOnResize(
            frame,
            [frame, label] {
                // The new size must be set before the move, because the centring uses the label's
                // width: a 100 pixel label in a 500 pixel frame goes to (500 - 100) / 2 = 200. The
                // y position is kept as it is.
                label->adjustSize();
                label->move((frame->width() - label->width()) / 2, label->y());
            },
            true);
    }
    buildDiePage();
    buildSCellPage();
    buildMCellPage();
    buildTrayPage();
    buildAppPage();
}

void ctlProgramming::buildDiePage()
{
    QTabWidget* tabs = m_inner[0];
    for (int k = 0; k < kDieFrameCount; ++k) {
        // The carrier vision frame is not a tab of its own, so it starts without a parent and is
        // put on the carrier frame further down.
        QWidget* owner = k == kCarrierVisionFrame ? nullptr : tabs;
        m_frameDie[size_t(k)] = borderless(owner, indexed("frameDiePar", k));
        m_dieGrid[size_t(k)] = new grids::ctlFlexGrid(m_frameDie[size_t(k)]);
        m_dieGrid[size_t(k)]->setObjectName(indexed("DieParamsTable", k));
    }
    // Tab order and frame numbers are separate things on this page. dieFrameOfTab translates from
    // one to the other, and code that has a tab number must go through it before indexing
    // m_frameDie or m_dieGrid.
    for (int tab = 0; tab < kDieTabCount; ++tab)
        tabs->addTab(m_frameDie[size_t(dieFrameOfTab(tab))], QString::fromUtf8(kDieTabCaptions[size_t(tab)]));
    // Whole captions; where they do not all fit the bar scrolls to the rest (at any width:
    // the twelve captions are wider than the screen's own width).
    tabs->setUsesScrollButtons(true);
    tabs->setElideMode(Qt::ElideNone);
    // The carrier vision overlay lies on the carrier tab, designed hidden.
    QFrame* overlay = m_frameDie[kCarrierVisionFrame];
    overlay->setParent(m_frameDie[kDieTabCarrier]);
    overlay->setFrameShape(QFrame::StyledPanel);
    // A plain child widget paints no background of its own, so without this the carrier grid
    // beneath would show through the overlay.
    overlay->setAutoFillBackground(true);
    overlay->hide();
    // Two translations in a row: the pair's number gives a die tab, and the tab gives the frame
    // that becomes the parent. Moving a pair to another tab means changing kSaveUndoDieTab, not
    // this loop.
    for (int i = 0; i < kSaveUndoCount; ++i) {
        auto* pair = new SaveUndoControl(m_frameDie[size_t(dieFrameOfTab(kSaveUndoDieTab[size_t(i)]))]);
        pair->setObjectName(indexed("SaveUndo", i));
        m_saveUndo[size_t(i)] = pair;
    }

    // "General"
    QFrame* f = m_frameDie[0];
    auto* sel = new SelectDlgForm(f);
    sel->setObjectName(indexed("SelCreateObj", 0));
    m_selCreate[0] = sel;
    m_cmdTestAction[0] = addButton(f, indexed("cmdTestAction", 0), "Test Actions");
    // File buttons are not numbered in page order: 0 belongs to the application, 1 to the die, 2
    // to the single cell, 3 to the multi cell, 4 to the tray and 5 to the carrier tab.
    m_cmdFile[1] = addButton(f, indexed("cmdFile", 1), "File");

    // "Carrier"
    f = m_frameDie[1];
    auto* map = new ctlMap(f);
    map->setObjectName(QStringLiteral("Map"));
    map->resize(px(4500), py(4500));
    map->hide();  // shown while the wafer layout is edited
    connect(map, &ctlMap::ShowParameters, this,
            [this] { guardSlot(this, "ctlProgramming.Map_ShowParameters", [&] { Map_ShowParameters(); }); });
    auto* lblMove = new QLabel(QStringLiteral("Wafer Cassette - Move to : "), f);
    lblMove->setObjectName(QStringLiteral("lblMoveTo"));
    lblMove->adjustSize();
    addButton(f, QStringLiteral("cmdFirstSlot"), "First Slot");
    addButton(f, QStringLiteral("cmdPrevSlot"), "Prev Slot");
    addButton(f, QStringLiteral("cmdNextSlot"), "Next Slot");
    addButton(f, QStringLiteral("cmdCarrierVision"), "Vision");
    QPushButton* editLayout = addButton(f, QStringLiteral("cmdEditWaferLayout"), "Edit Wafer Layout");
    editLayout->hide();
    auto* waffle = new QGroupBox(f);
    waffle->setObjectName(QStringLiteral("frameTeachWaffle"));
    QPushButton* copyFrom = addButton(waffle, QStringLiteral("cmdCopyFrom"), "Copy from");
    m_cmbWafles = new QComboBox(waffle);
    m_cmbWafles->setObjectName(QStringLiteral("cmbWafles"));
    m_cmbWafles->setEditable(true);
    m_cmbWafles->resize(px(1815), copyFrom->height());
    QPushButton* teachMap = addButton(waffle, QStringLiteral("cmdTeachMap"), "Teach Map");
    QPushButton* teachXY = addButton(waffle, QStringLiteral("cmdTeachXY"), "Teach X,Y indexes");
    QPushButton* alignWaffle = addButton(waffle, QStringLiteral("cmdAlignWaffle"), "Align Waffle");
    {
        // The first pass sets the horizontal places. Each control starts one gap after the
        // previous one ends: with a gap of 8 pixels, an 81 pixel button at x = 8 puts the next
        // control at 8 + 81 + 8 = 97. After the loop x lies one gap past the last control, which
        // makes it the width of the box.
        int x = px(kGapTwips);
        const int y = py(240);
        for (QWidget* w : std::initializer_list<QWidget*>{copyFrom, m_cmbWafles, teachMap, teachXY, alignWaffle}) {
            w->move(x, y);
            x += w->width() + px(kGapTwips);
        }
        // As high as the die dialog beside whose place it stands, its buttons in the middle.
        const int height = std::max(y + copyFrom->height() + py(kGapTwips), m_selCreate[0]->height());
        // The second pass replaces the y of the first, now that the height is known. At 96 dpi a
        // box of the smallest height, 16 + 25 + 8 = 49, puts a 25 pixel button at (49 - 25) / 2 +
        // 4 = 16, the same y as before; a higher box moves the row down. The die dialog must exist
        // by now, as its height is read above.
        for (QWidget* w : std::initializer_list<QWidget*>{copyFrom, m_cmbWafles, teachMap, teachXY, alignWaffle})
            w->move(w->x(), (height - w->height()) / 2 + py(60));
        waffle->resize(x, height);
    }
    addButton(f, QStringLiteral("cmdTeachCenter"), "Teach Center");
    m_cmdFile[5] = addButton(f, indexed("cmdFile", 5), "File");
    makeVisionPanel(overlay, 3);
    QPushButton* goToEP = addButton(overlay, QStringLiteral("cmdGoToEP"), "Go To EP");
    setControlEnabled(goToEP, false);
    addButton(overlay, QStringLiteral("cmdCarrierParameters"), "Parameters");

    // "Dispensing": the set chooser (or in its place the copy panel), the set's shape
    // buttons; the shape editor and the shape parameters panel lie over the grid while open.
    f = m_frameDie[2];
    // Gets the stamping frame along with the dispensing frame; both exist already, because the
    // loop at the top made the frames before any tab was filled.
    buildShapeControls(f, m_frameDie[3]);
    m_cmdTestAction[1] = addButton(f, indexed("cmdTestAction", 1), "Test Actions");

    // "Stamping"
    f = m_frameDie[3];
    m_cmdCopySet = addButton(f, QStringLiteral("cmdCopySet"), "Copy Shape From");
    m_cmbDie = new QComboBox(f);
    m_cmbDie->setObjectName(QStringLiteral("cmbDie"));
    m_cmbDie->resize(px(1815), m_cmdCopySet->height());
    // currentIndexChanged also fires when code changes the selection, for instance when the first
    // item goes into an empty list, so cmbDie_Click isn't limited to clicks by the user.
    connect(m_cmbDie, &QComboBox::currentIndexChanged, this,
            [this] { guardSlot(this, "cmbDie_Click", [&] { cmbDie_Click(); }); });
    connect(m_cmdCopySet, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdCopySet_Click", [&] { cmdCopySet_Click(); }); });
    m_cmdTestAction[2] = addButton(f, indexed("cmdTestAction", 2), "Test Actions");

    // "Vision"
    f = m_frameDie[4];
    m_align[0] = addAlign(f, 0);
    makeVisionPanel(f, 0);

    // "PU Parameters"
    f = m_frameDie[5];
    addButton(f, QStringLiteral("cmdPUPointOffset"), "PU Point Offset");
    QPushButton* refresh = addButton(f, QStringLiteral("cmdRefresh"), "Refresh ");
    refresh->hide();

    // "Cycle Control"
    f = m_frameDie[7];
    QPushButton* writePostBond = addButton(f, QStringLiteral("cmdWritePostBond"), "Write Post-Bond Inspection to ...");
    setControlEnabled(writePostBond, false);
}

// Here tab k, frame k and grid k share one number, unlike on the die page. The shared arrays use
// other numbers: align panels 1 and 4, teach site panel 0 and vision panel 1 belong to this page.
void ctlProgramming::buildSCellPage()
{
    QTabWidget* tabs = m_inner[1];
    for (int k = 0; k < kSCellTabCount; ++k) {
        m_frameSCell[size_t(k)] = borderless(tabs, indexed("frameSCell", k));
        m_scGrid[size_t(k)] = new grids::ctlFlexGrid(m_frameSCell[size_t(k)]);
        m_scGrid[size_t(k)]->setObjectName(indexed("ctlSCellFG", k));
        tabs->addTab(m_frameSCell[size_t(k)], QString::fromUtf8(kSCellTabCaptions[size_t(k)]));
    }
    QFrame* f = m_frameSCell[0];
    m_align[1] = addAlign(f, 1);
    m_selCreate[1] = new SelectDlgForm(f);
    m_selCreate[1]->setObjectName(indexed("SelCreateObj", 1));
    m_cmdTeachResetHight[1] = addButton(f, indexed("cmdTeachResetHight", 1), "Teach Reset Hight");
    // Created hidden, and Init disables it as well, so making it usable takes both a show and an
    // enable. The same holds for the multi cell's and the tray's button.
    m_cmdTeachResetHight[1]->hide();
    m_cmdFile[2] = addButton(f, indexed("cmdFile", 2), "File");
    addButton(f, QStringLiteral("cmdOffsetRP"), "Offset RP");
    f = m_frameSCell[1];
    addTeachSite(f, 0);
    f = m_frameSCell[2];
    auto* cmbSites = new QComboBox(f);
    cmbSites->setObjectName(QStringLiteral("cmbSCSites"));
    cmbSites->resize(px(2415), py(kButtonHeight));
    m_align[4] = addAlign(f, 4);
    makeVisionPanel(f, 1);
}

// Follows the single cell page with its own share of the numbered panels: align panels 2 and 5,
// teach site panel 1 and vision panel 2.
void ctlProgramming::buildMCellPage()
{
    QTabWidget* tabs = m_inner[2];
    for (int k = 0; k < kMCellTabCount; ++k) {
        m_frameMCell[size_t(k)] = borderless(tabs, indexed("frameMCell", k));
        m_mcGrid[size_t(k)] = new grids::ctlFlexGrid(m_frameMCell[size_t(k)]);
        m_mcGrid[size_t(k)]->setObjectName(indexed("ctlMCellFG", k));
        tabs->addTab(m_frameMCell[size_t(k)], QString::fromUtf8(kMCellTabCaptions[size_t(k)]));
    }
    QFrame* f = m_frameMCell[0];
    m_align[2] = addAlign(f, 2);
    m_selCreate[2] = new SelectDlgForm(f);
    m_selCreate[2]->setObjectName(indexed("SelCreateObj", 2));
    m_cmdTeachResetHight[2] = addButton(f, indexed("cmdTeachResetHight", 2), "Teach Reset Hight");
    m_cmdTeachResetHight[2]->hide();
    m_cmdFile[3] = addButton(f, indexed("cmdFile", 3), "File");
    f = m_frameMCell[1];
    addTeachSite(f, 1);
    m_matrix = new ctlMatrix(f);
    m_matrix->setObjectName(QStringLiteral("Matrix"));
    m_matrix->hide();
    addButton(f, QStringLiteral("cmdAddMatrix"), "Add Matrix");
    QPushButton* nameChange = addButton(f, QStringLiteral("cmdSCNameChange"), "SC Name Change");
    // An editable combo that starts empty and lists the single cells when dropped down.
    auto* cmbName = new DropDownCombo(f, [this] {
        guardSlot(this, "cmbSCNameChange_DropDown", [&] { cmbSCNameChange_DropDown(); });
    });
    cmbName->setEditable(true);
    cmbName->setObjectName(QStringLiteral("cmbSCNameChange"));
    // Kept as a plain QComboBox pointer, which is enough because showPopup is virtual: the refill
    // still happens when the list is opened through the base type.
    m_cmbSCNameChange = cmbName;
    connect(nameChange, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdChangeSiteName_Click", [&] { cmdChangeSiteName_Click(); }); });
    cmbName->resize(px(1815), py(kButtonHeight));
    f = m_frameMCell[2];
    m_align[5] = addAlign(f, 5);
    makeVisionPanel(f, 2);
}

void ctlProgramming::buildTrayPage()
{
    QTabWidget* tabs = m_inner[3];
    for (int k = 0; k < kTrayTabCount; ++k) {
        m_frameTray[size_t(k)] = borderless(tabs, indexed("frameTray", k));
        m_trayGrid[size_t(k)] = new grids::ctlFlexGrid(m_frameTray[size_t(k)]);
        m_trayGrid[size_t(k)]->setObjectName(indexed("TrayParamsTable", k));
        tabs->addTab(m_frameTray[size_t(k)], QString::fromUtf8(kTrayTabCaptions[size_t(k)]));
    }
    QFrame* f = m_frameTray[0];
    m_selCreate[3] = new SelectDlgForm(f);
    m_selCreate[3]->setObjectName(indexed("SelCreateObj", 3));
    m_cmdTeachResetHight[0] = addButton(f, indexed("cmdTeachResetHight", 0), "Teach Reset Hight");
    m_cmdTeachResetHight[0]->hide();
    m_cmdFile[4] = addButton(f, indexed("cmdFile", 4), "File");
    f = m_frameTray[1];
    // The tray's align panel stands upright.
    m_align[3] = addAlign(f, 3);
    // Teach site panel 4 sits on the second tray tab, which Init leaves disabled.
    addTeachSite(f, 4);
}

void ctlProgramming::buildAppPage()
{
    QTabWidget* tabs = m_inner[4];
    for (int k = 0; k < kAppTabCount; ++k) {
        m_frameApp[size_t(k)] = borderless(tabs, indexed("frameApp", k));
        m_appGrid[size_t(k)] = new grids::ctlFlexGrid(m_frameApp[size_t(k)]);
        m_appGrid[size_t(k)]->setObjectName(indexed("AppParamsTable", k));
        tabs->addTab(m_frameApp[size_t(k)], QString::fromUtf8(kAppTabCaptions[size_t(k)]));
    }
    QFrame* f = m_frameApp[0];
    m_selCreate[4] = new SelectDlgForm(f);
    m_selCreate[4]->setObjectName(indexed("SelCreateObj", 4));
    auto* integrity = new ctlIntegrity(f);
    integrity->setObjectName(QStringLiteral("Integrity"));
    addButton(f, QStringLiteral("cmdIntegrity"), "Integrity Check");
    addButton(f, QStringLiteral("cmdParameters"), "Parameters");
    addButton(f, QStringLiteral("cmdManualAlignDieList"), "Manual Alignment Die List");
    auto* frDie = new QGroupBox(f);
    frDie->setObjectName(QStringLiteral("frDie"));
    auto* lvDie = new QTreeWidget(frDie);
    lvDie->setObjectName(QStringLiteral("lvDie"));
    lvDie->setHeaderLabels({QStringLiteral("Die Name")});
    lvDie->hide();
    addButton(frDie, QStringLiteral("cmdCloseDieList"), "Close Die List");
    addButton(frDie, QStringLiteral("cmdSelectAll"), "Select All");
    addButton(frDie, QStringLiteral("cmdClearAll"), "Clear All");
    frDie->hide();
    m_cmdFile[0] = addButton(f, indexed("cmdFile", 0), "File");
    // Gives the teach site panel of each application tab. The first tab has none, marked by -1, so
    // the loop must start at 1 or addTeachSite would index its array with -1.
    const int sitePanel[kAppTabCount] = {-1, 2, 3, 5};
    for (int k = 1; k < kAppTabCount; ++k) {
        f = m_frameApp[size_t(k)];
        addTeachSite(f, sitePanel[k]);
        // Measure buttons count from 0 while their tabs count from 1: tab 1 gets cmdMeasure0 and
        // tab 3 gets cmdMeasure2.
        m_cmdMeasure[size_t(k - 1)] = addButton(f, indexed("cmdMeasure", k - 1), "Measure Z Height");
        if (k == kAppTabPickupSites) {
            addButton(f, QStringLiteral("cmdDieCarriers"), "Die Carriers");
            auto* lvCarriers = new QTreeWidget(f);
            lvCarriers->setObjectName(QStringLiteral("lvCarriers"));
            lvCarriers->resize(px(1935), py(1695));
            lvCarriers->hide();
            auto* carrierMap = new ctlMap(f);
            carrierMap->setObjectName(QStringLiteral("CarrierMap"));
            carrierMap->resize(px(4500), py(4500));
            carrierMap->hide();
            connect(carrierMap, &ctlMap::ShowParameters, this,
                    [this] { guardSlot(this, "ctlProgramming.CarrierMap_ShowParameters", [&] { HideWaferMap(); }); });
        }
    }
    // The application's site panels ask the edited application's lists for unsaved edits.
    using SitesGetter = HRESULT (IApplication::*)(ISiteParams**);
    const std::pair<int, SitesGetter> lists[] = {
        {2, &IApplication::get_PUSites}, {3, &IApplication::get_BondSites}, {5, &IApplication::get_SinterSites}};
    // Panel numbers and getters are paired by hand and must agree with sitePanel above: 2 pickup,
    // 3 bond, 5 sinter. A swapped pair would compile and make a panel ask about another panel's
    // sites.
    for (const auto& [panel, getter] : lists) {
        // The source is asked anew on every call and holds no application, so it follows whichever
        // one is being edited at that moment. With none being edited it returns an empty pointer,
        // which the panel has to accept. The getter is copied into the lambda because the list of
        // pairs ends with this function.
        m_teachSite[size_t(panel)]->setSiteListSource([getter = getter] {
            comrt::ComPtr<ISiteParams> sites;
            if (comrt::ComPtr<IApplication> app = listenerHooks().GetEditedApp())
                check((app.get()->*getter)(sites.put()), "IApplication sites");
            return sites;
        });
    }
    // So do the single cell's, the multi cell's and the tray's panels.
    const auto sitesOf = [](auto object, const char* call) {
        comrt::ComPtr<ISiteParams> sites;
        // An empty object skips the call and yields an empty list pointer. The parameter is auto
        // because the three callers pass different interface types that share only get_SitesList.
        if (object) check(object->get_SitesList(sites.put()), call);
        return sites;
    };
    // Panels 0, 1 and 4 were created by the builders of the other pages, so these lines would
    // dereference null if buildAppPage ran before them.
    m_teachSite[0]->setSiteListSource([sitesOf] { return sitesOf(editedSC(), "ISC.SitesList"); });
    m_teachSite[1]->setSiteListSource([sitesOf] { return sitesOf(editedMC(), "IMC.SitesList"); });
    m_teachSite[4]->setSiteListSource([sitesOf] { return sitesOf(editedTray(), "ITray.SitesList"); });
}

// Describes each menu as a table of rows and builds them all with one lambda. The menus are
// children of the screen and the actions children of their menu, which is what lets Init find an
// action by name from the screen. A renamed row must be renamed there too.
void ctlProgramming::buildMenus()
{
    struct Item {
        const char* name;
        const char* caption;  // null: a separator
        bool enabled = true;
        bool visible = true;
    };
    const auto menu = [this](const char* name, const char* caption, std::initializer_list<Item> items) {
        auto* m = new QMenu(QString::fromUtf8(caption), this);
        m->setObjectName(QString::fromUtf8(name));
        for (const Item& item : items) {
            // A null caption, not the empty name, marks a separator. Testing it first also keeps
            // the null from reaching fromUtf8 as if it were a caption.
            if (!item.caption) {
                m->addSeparator();
                continue;
            }
            // A doubled "&" in a caption shows as one; a single one is Qt's mark for a shortcut
            // letter.
            QAction* action = m->addAction(QString::fromUtf8(item.caption));
            action->setObjectName(QString::fromUtf8(item.name));
            setControlEnabled(action, item.enabled);
            action->setVisible(item.visible);
        }
        m_menus.push_back(m);
    };
    menu("mnuTest", "Test",
         {{"mnuPickupHeight", "Measure Pickup Height"},
          {"mnuBondHeight", "Measure Bond Height"},
          {"mnuSinterHeight", "Measure Silver Sintering Height"},
          {"", nullptr},
          {"mnuPick", "Pickup", false},
          {"mnuAlign", "Align && Pick", false},
          {"mnuFlip", "Pick && Flip", false},
          {"mnuFlux", "Pick && Flux", false},
          {"mnuULC", "Pickup for ULC", false},
          {"", nullptr},
          {"mnuReturn", "Return Die"},
          {"mnuReject", "Reject Die", false},
          {"", nullptr},
          {"mnuBond", "Bond", false},
          {"mnuAlignBond", "Align & Bond", false},
          {"mnuInspect", "Inspect Bond", false},
          {"mnuSinter", "Silver Sintering ", false}});
    menu("mnuActions", "Actions",
         {{"mnuMeasure", "Measure Stamp Height"}, {"mnuDescriber", "Stamp as Described", false}});
    menu("mnuAlignWafer", "AlignWafer",
         {{"mnuManual", "Manual Align"}, {"mnuTestDice", "Test Die Align"}, {"mnuDiceEyepoints", "Street Align"}});
    menu("mnuFile", "File",
         {{"mnuExport", "Export To..."},
          {"mnuImport", "Import From..."},
          {"mnuPrint", "Print", true, false},
          {"mnuFileCSsites", "Import sites from file", true, false}});
    menu("mnuMatrix", "Matrix",
         {{"mnuMatrixRect", "Rectangle Auto"}, {"mnuMatrixRectManual", "Rectangle Manual"}, {"mnuMatrixCircle", "Circle"}});
    menu("mnuTeachMap", "Teach Map",
         {{"mnuTeachMapAuto", "Auto"}, {"mnuTeachMapManual", "Manual"}, {"mnuTeachMapFile", "File"}});
}

// Compares object names, not captions, and case counts. An unknown name gives null, so callers
// must test the result before showing the menu.
QMenu* ctlProgramming::popupMenu(const char* name) const
{
    for (QMenu* m : m_menus)
        if (m->objectName() == QLatin1String(name)) return m;
    return nullptr;
}

ctlTeachSiteNew* ctlProgramming::teachSite(int index) const
{
    return index >= 0 && index < kTeachSiteCount ? m_teachSite[size_t(index)] : nullptr;
}

// Puts the screen into its starting state: reads the equipment, derives a plan, then goes through
// die, application, tray, single cell and multi cell pages, and finally arranges and shows the
// page. The equipment is read before any control is changed, so a missing g_Equipment throws with
// the controls still as they were.
void ctlProgramming::Init()
{
    // Set before the steps that can throw, so readFlag("Initialized") says that Init has started,
    // not that it reached its end.
    m_initialized = true;
    const auto findButton = [this](const char* name) { return findChild<QPushButton*>(QString::fromUtf8(name)); };
    const auto findAction = [this](const char* name) { return findChild<QAction*>(QString::fromUtf8(name)); };
    ProgrammingOptions options;
    options.silverSintering = equipmentFlag(&IEquipment::get_SilverSinteringEnabled, "IEquipment.SilverSinteringEnabled");
    options.preciser = equipmentFlag(&IEquipment::get_PreciserEnabled, "IEquipment.PreciserEnabled");
    options.dispensing = equipmentFlag(&IEquipment::get_DispensingMachine, "IEquipment.DispensingMachine");
    // What the three flags mean for tabs, menus and captions is decided in programmingInitPlan;
    // the code below only applies the result. A change to which option shows what belongs there.
    const ProgrammingInitPlan plan = programmingInitPlan(options);

    m_selCreate[0]->setObjectType(QString::fromUtf8(kSelectObjectTypes[0]));
    QTabWidget* die = m_inner[0];
    // Selected before the others are switched off: Qt moves the selection by itself when the
    // current tab is disabled or hidden, and starting from the first tab keeps it from wandering
    // through the later ones.
    die->setCurrentIndex(0);
    for (int tab = 0; tab < kDieTabCount; ++tab) {
        die->setTabEnabled(tab, plan.dieTabs[size_t(tab)].enabled);
        die->setTabVisible(tab, plan.dieTabs[size_t(tab)].visible);
    }
    // A null caption means the plan has nothing to change, and the text from kDieTabCaptions
    // stays.
    if (plan.carrierCaption) die->setTabText(kDieTabCarrier, QString::fromUtf8(plan.carrierCaption));
    // The result of the search isn't tested, so both names must exist in the table of buildMenus.
    findAction("mnuSinterHeight")->setVisible(plan.sinterMenuItemsVisible);
    findAction("mnuSinter")->setVisible(plan.sinterMenuItemsVisible);

    m_waferMapShown = false;
    m_cmbWafles->setEditText(QString());
    for (const char* name : {"cmdCopyFrom", "cmdTeachMap", "cmdTeachXY", "cmdManualAlignDieList", "cmdIntegrity",
                             "cmdParameters"})
        setControlEnabled(findButton(name), false);
    findChild<QWidget*>(QStringLiteral("Integrity"))->hide();

    QTabWidget* app = m_inner[4];
    for (int tab = 0; tab < kAppTabCount; ++tab) {
        app->setTabEnabled(tab, plan.appTabs[size_t(tab)].enabled);
        app->setTabVisible(tab, plan.appTabs[size_t(tab)].visible);
    }
    m_tabProgramming->setTabEnabled(kTrayPage, plan.trayPageEnabled);
    // Keeps the plan's decision, since the tab's own enabled state may be changed later and
    // couldn't answer whether the equipment allows the page.
    m_trayPageAllowed = plan.trayPageEnabled;
    // The host is optional here. The menu item is only ever switched off at this place; a plan
    // that allows it leaves the host's menu as it is.
    if (!plan.trayMenuEnabled && m_host) m_host->setMenuItemEnabled("mnuTray", false);

    m_selCreate[4]->setObjectType(QString::fromUtf8(kSelectObjectTypes[4]));
    // Comes after the loop, unlike on the die page, because disabling or hiding tabs there may
    // have moved the selection.
    app->setCurrentIndex(0);

    m_selCreate[3]->setObjectType(QString::fromUtf8(kSelectObjectTypes[3]));
    m_inner[3]->setCurrentIndex(0);
    m_inner[3]->setTabEnabled(1, false);
    setControlEnabled(m_cmdTeachResetHight[0], false);

    m_selCreate[1]->setObjectType(QString::fromUtf8(kSelectObjectTypes[1]));
    m_inner[1]->setCurrentIndex(0);
    // Starts at 1 so that the first tab, which carries the select dialog, stays usable. The multi
    // cell page below does the same.
    for (int tab = 1; tab < kSCellTabCount; ++tab)
        m_inner[1]->setTabEnabled(tab, false);
    m_align[1]->Enabled(false);
    m_align[4]->Enabled(false);
    setControlEnabled(findButton("cmdOffsetRP"), false);
    setControlEnabled(m_cmdTeachResetHight[1], false);

    m_selCreate[2]->setObjectType(QString::fromUtf8(kSelectObjectTypes[2]));
    m_inner[2]->setCurrentIndex(0);
    for (int tab = 1; tab < kMCellTabCount; ++tab)
        m_inner[2]->setTabEnabled(tab, false);
    m_align[2]->Enabled(false);
    m_align[5]->Enabled(false);
    setControlEnabled(m_cmdTeachResetHight[2], false);

    setControlEnabled(findButton("cmdTeachMap"), false);
    setControlEnabled(findButton("cmdTeachXY"), false);
    // Kept after the changes of captions and visible tabs, so the pass works on the state the user
    // will see.
    ArrangeControls();
    ShowProgrammingPage();
}

// Changing the index emits currentChanged at once, so pageIndexChanged runs before
// g_CurrentProgrammingPage has the new value; if the page is already current, no signal comes and
// only the global is written. The page must be a valid index: Qt ignores others, but the global
// takes whatever is passed.
void ctlProgramming::SetActiveTab(int32_t page)
{
    m_tabProgramming->setCurrentIndex(page);
    g_CurrentProgrammingPage = page;
}

// Like the getters below, it answers null for an index outside its array instead of failing, so
// callers must test the result. The negative test comes first, before the cast to size_t would
// turn -1 into a huge number.
SelectDlgForm* ctlProgramming::GetSelCreateDialog(int32_t index) const
{
    return index >= 0 && index < kSelCreateCount ? m_selCreate[size_t(index)] : nullptr;
}

grids::ctlFlexGrid* ctlProgramming::GetDieFlexGrid(int32_t index) const
{
    return index >= 0 && index < kDieGridCount ? m_dieGrid[size_t(index)] : nullptr;
}

grids::ctlFlexGrid* ctlProgramming::GetAppFlexGrid(int32_t index) const
{
    return index >= 0 && index < kAppGridCount ? m_appGrid[size_t(index)] : nullptr;
}

grids::ctlFlexGrid* ctlProgramming::GetSCellFlexGrid(int32_t index) const
{
    return index >= 0 && index < kSCellGridCount ? m_scGrid[size_t(index)] : nullptr;
}

grids::ctlFlexGrid* ctlProgramming::GetMCellFlexGrid(int32_t index) const
{
    return index >= 0 && index < kMCellGridCount ? m_mcGrid[size_t(index)] : nullptr;
}

grids::ctlFlexGrid* ctlProgramming::GetTrayFlexGrid(int32_t index) const
{
    return index >= 0 && index < kTrayGridCount ? m_trayGrid[size_t(index)] : nullptr;
}

QLabel* ctlProgramming::GetObjNameCntr(int32_t index) const
{
    return index >= 0 && index < kProgrammingPageCount ? m_objName[size_t(index)] : nullptr;
}

// Returns the base type, so callers that don't know ctlAlign can still place or show the panel;
// GetVisionControl does the same for vision panels.
QWidget* ctlProgramming::GetAlignControl(int32_t index) const
{
    return index >= 0 && index < kAlignCount ? m_align[size_t(index)] : nullptr;
}

QWidget* ctlProgramming::GetVisionControl(int32_t index) const
{
    return index >= 0 && index < kVisionCount ? m_vision[size_t(index)] : nullptr;
}

// Takes an object kind, not a panel number as teachSite does. A kind without a teach site panel
// has no index and gives null.
ctlTeachSiteNew* ctlProgramming::GetTeachSiteCntrl(int32_t kind) const
{
    const std::optional<int> index = teachSiteIndexOfKind(kind);
    return index ? m_teachSite[size_t(*index)] : nullptr;
}

void ctlProgramming::resizeEvent(QResizeEvent*)
{
    ArrangeControls();
}

// Lets callers that know only names and text run the screen's methods. Names must match exactly,
// including case. A flag is true only for the text "True"; "true", "1" and an empty text all count
// as false.
void ctlProgramming::callMember(std::string_view member, std::string_view argument)
{
    if (member == "Init") {
        Init();
    } else if (member == "SetActiveTab") {
        int32_t page = 0;
        const auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), page);
        // The whole text must be a number. "3" gives page 3, while "3x" stops early and fails on
        // the end test, and an empty text or a leading blank fails on the error code. SetActiveTab
        // isn't reached in those cases.
        if (ec != std::errc() || end != argument.data() + argument.size())
            throw RuntimeError(13, QStringLiteral("Type mismatch"), QStringLiteral("ctlProgramming.SetActiveTab"));
        SetActiveTab(page);
    } else if (member == "MinimizeTab") {
        MinimizeTab();
    } else if (member == "SetWizardsButtonsEnabled") {
        SetWizardsButtonsEnabled(argument == "True");
    } else if (member == "RefreshTable") {
        RefreshTable();
    } else if (member == "TeachWaffleButton") {
        TeachWaffleButton();
    } else if (member == "WaferAlignCompleted") {
        WaferAlignCompleted();
    } else if (member == "CheckAxesMode") {
        CheckAxesMode();
    } else if (member == "SetMoveSlotsButtonsEnable") {
        SetMoveSlotsButtonsEnable(argument == "True");
    } else if (member == "UpdateButtonsStatusOPLUS") {
        UpdateButtonsStatusOPLUS();
    } else if (member == "UpdateUITabsStatusForCategories") {
        bool enabled = argument == "True";
        UpdateUITabsStatusForCategories(enabled);
    } else {
        // The page set-ups, "mdlFGDie.InitDiePage" and the others, by module and procedure.
        for (int32_t kind = kFirstObjectType; kind <= kLastObjectType; ++kind) {
            const PageProcedureNames names = pageProcedureNames(SelCreateObjectType(kind));
            if (member != std::string(names.module) + "." + names.init) continue;
            if (PageModule* module = pagePlaces().module(kind)) module->InitPage();
            return;
        }
    }
}

// The name is tested together with the flag, so an unknown name gives false and can't be told
// apart from a screen on which Init hasn't run.
bool ctlProgramming::readFlag(std::string_view member)
{
    return member == "Initialized" && m_initialized;
}

}  // namespace telvaro
