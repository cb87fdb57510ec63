/*
 * Builds and runs a control with four pages: three device pages of the same make, and one page of
 * log settings. A user's action goes to m_devices or m_log first; then showKind or showLogPage
 * sets the widgets again from what that object now holds. Both raise m_showing meanwhile, so that
 * change signals caused by the program are not taken for user input. Init has to run before
 * ArrangeControls has any effect; after that each resize lays the control out again.
 */
#include "config/lld_configurator_form.h"

#include "config/level_slide.h"
#include "config/tabbed_layout.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabBar>

#include <functional>

namespace telvaro {

namespace {

// Places and sizes, twips.
constexpr double kButtonWidth = 1215, kButtonHeight = 375;
// The headings end where the first choice group starts, each as wide as its text needs.
constexpr double kHeadingTop = 120, kHeadingWidth = 850, kHeadingHeight = 240;
constexpr double kNameLeft = 360, kNameHeight = 375;
constexpr double kGroupWidth = 1815, kGroupHeight = 615;
// The option lefts count from the edge of the row's own group, not of the page. The two buttons
// stand 1080 twips apart (1440 - 360), and ArrangeControls uses the same numbers to centre the
// headings over them.
constexpr double kOptionTop = 240, kHardwareLeft = 360, kSimulatedLeft = 1440, kOptionSize = 255;
constexpr double kScrollWidth = 255, kScrollHeight = 4455, kScrollTop = 480;
// A slide is as high as the pitch between them, so that neighbours do not overlap.
constexpr double kSlideLeft = 2160, kSlideTop = 120, kSlidePitch = 600, kSlideWidth = 3735, kSlideHeight = 600;
constexpr double kPageLeft = 120, kPageTop = 350;

// What differs between the three device pages. The name, group and option texts are stems that get
// a number: row 2 of the axes has lblAxisName2, frameAxisType2, optBtnAx4 and optBtnAx5.
struct KindNames {
    const char* caption;
    const char* page;  // frameDev index as text
    const char* name;
    const char* group;
    const char* option;
    const char* scroll;
    const char* save;
    const char* undo;
    // A least width in twips; placeRow widens the name when the layout leaves more room.
    double nameWidth;
};
// Indexed by the DeviceKind value, which also picks the page in m_pages and the entry in m_kinds,
// so the order here must follow that enum and the tab captions.
constexpr KindNames kNames[3] = {
    {"Axes", "frameDev0", "lblAxisName", "frameAxisType", "optBtnAx", "ctlAxesScroll", "cmdSaveAx", "cmdUndoAx", 2295},
    {"Sensors", "frameDev1", "lblSensorName", "frameSensorType", "optBtnSen", "ctlSensorsScroll", "cmdSaveSen",
     "cmdUndoSen", 1575},
    {"Effectors", "frameDev2", "lblEffName", "frameEffType", "optBtnEff", "ctlEffScroll", "cmdSaveEff", "cmdUndoEff",
     1575},
};

QFrame* borderless(QWidget* parent, const QString& name)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

QLabel* label(QWidget* parent, const QString& name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

QPushButton* button(QWidget* parent, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->resize(twipsToPixelsX(kButtonWidth), twipsToPixelsY(kButtonHeight));
    return b;
}

QString qs(const char* text)
{
    return QString::fromUtf8(text);
}

}  // namespace

// Builds the widget tree once, without any server data. The control stays hidden until its owner
// shows it, and its parts get their final places only after Init.
ctlLLDConfigurator::ctlLLDConfigurator(QWidget* parent) : QWidget(parent)
{
    markUserControl(this);
    const TabbedLayout made = buildTabbedLayout(this, QStringLiteral("Configuration"), QStringLiteral("SSTab1"),
                                                {"Axes", "Sensors", "Effectors", "Log Level"});
    // An unchecked downcast: buildTabbedLayout has to deliver real QFrame objects for the frame
    // and the body.
    m_frameConfig = static_cast<QFrame*>(made.frame);
    m_title = made.title;
    m_tabBody = static_cast<QFrame*>(made.body);
    m_tabs = made.tabs;
    for (size_t i = 0; i < m_pages.size(); ++i) {
        // Indexes 0 to 2 double as DeviceKind values and 3 is the log page; buildLevelsPage,
        // SetLoggerVisible and ArrangeControls rely on that.
        m_pages[i] = borderless(m_frameConfig, QStringLiteral("frameDev%1").arg(i));
        m_pages[i]->setVisible(i == 0);
    }
    for (DeviceKind kind : kDeviceKinds)
        buildDevicePage(kind);
    buildLevelsPage();
    connect(m_tabs, &QTabBar::currentChanged, this, &ctlLLDConfigurator::selectTab);
    setVisible(false);
}

// The body runs before any member or child widget is destroyed, so m_devices lets go while the
// control is still whole.
ctlLLDConfigurator::~ctlLLDConfigurator()
{
    m_devices.release();
}

// Makes the fixed parts of one device page and connects them. The left position 0 given to the
// headings and the scroll bar is provisional: ArrangeControls moves them once the page width is
// known.
void ctlLLDConfigurator::buildDevicePage(DeviceKind kind)
{
    const KindNames& names = kNames[static_cast<size_t>(kind)];
    KindWidgets& w = widgets(kind);
    w.page = m_pages[static_cast<size_t>(kind)];
    w.hardwareHeading = label(w.page, QStringLiteral("lblHardware%1").arg(static_cast<int>(kind)), QStringLiteral("Hardware"));
    w.simulatedHeading =
        label(w.page, QStringLiteral("lblSimulated%1").arg(static_cast<int>(kind)), QStringLiteral("Simulated"));
    for (QLabel* heading : {w.hardwareHeading, w.simulatedHeading}) {
        heading->setAlignment(Qt::AlignCenter);
        place(heading, 0, kHeadingTop, kHeadingWidth, kHeadingHeight);
    }
    w.scroll = new QScrollBar(Qt::Vertical, w.page);
    w.scroll->setObjectName(qs(names.scroll));
    w.scroll->setPageStep(1);
    w.scroll->setRange(0, 0);
    place(w.scroll, 0, kScrollTop, kScrollWidth, kScrollHeight);
    w.scroll->setVisible(false);
    // showKind changes the bar's range and value itself, and either can raise valueChanged.
    // Without the m_showing test that would call scrollTo and showKind again from inside showKind.
    connect(w.scroll, &QScrollBar::valueChanged, this, [this, kind](int position) {
        if (m_showing) return;
        m_devices.scrollTo(kind, position);
        showKind(kind);
    });
    w.save = button(w.page, qs(names.save), QStringLiteral("Save"));
    w.undo = button(w.page, qs(names.undo), QStringLiteral("Undo"));
    w.save->setEnabled(false);
    w.undo->setEnabled(false);
    // The click does not switch the buttons itself; showKind does, from the state that save or
    // undo leaves behind.
    connect(w.save, &QPushButton::clicked, this, [this, kind] {
        m_devices.save(kind);
        showKind(kind);
    });
    connect(w.undo, &QPushButton::clicked, this, [this, kind] {
        m_devices.undo(kind);
        showKind(kind);
    });
    // Row 0 exists from the start; the others come with the fill.
    showKind(kind);
}

// Places a row by its slot, not by its index, so a row can move on the page while keeping its
// widgets. It needs w.rows[k] to exist and w.groupLeft to be current, which is why ArrangeControls
// sets groupLeft first.
void ctlLLDConfigurator::placeRow(DeviceKind kind, size_t k)
{
    KindWidgets& w = widgets(kind);
    const KindNames& names = kNames[static_cast<size_t>(kind)];
    const auto& rows = m_devices.state(kind).rows;
    RowWidgets& r = w.rows[k];
    // A widget row without a state row, such as row 0 before the first fill, takes its own index
    // as its slot.
    const int slot = k < rows.size() ? rows[k].slot : static_cast<int>(k);
    // The name takes the room up to its choice group where the design's width is too small.
    const double nameWidth = std::max(names.nameWidth, w.groupLeft - 120 - kNameLeft);
    // With the starting groupLeft of 2775 the room for the name is 2775 - 120 - 360 = 2295: the
    // axes' own width, while the sensors' 1575 grows to it. With groupLeft 1800 the room is 1320,
    // and the sensors keep 1575.
    place(r.name, kNameLeft, kRowLabelTop + kRowPitch * slot, nameWidth, kNameHeight);
    place(r.group, w.groupLeft, kRowGroupTop + kRowPitch * slot, kGroupWidth, kGroupHeight);
}

// Works in two passes: it first makes the widget rows that are missing, then writes text, choice,
// place and visibility into each row the state has. A row is connected once, when it is made, so
// repeated calls do not double its signals.
void ctlLLDConfigurator::showKind(DeviceKind kind)
{
    KindWidgets& w = widgets(kind);
    const KindNames& names = kNames[static_cast<size_t>(kind)];
    const DeviceKindState& state = m_devices.state(kind);
    m_showing = true;
    // At least one, so an empty state still has row 0; nine state rows ask for nine widget rows,
    // whether they are visible or not.
    const size_t needed = std::max<size_t>(1, state.rows.size());
    while (w.rows.size() < needed) {
        const int k = static_cast<int>(w.rows.size());
        RowWidgets r;
        r.name = label(w.page, QStringLiteral("%1%2").arg(qs(names.name)).arg(k), QString());
        r.name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Each row needs a frame of its own. Radio buttons with the same parent exclude one
        // another, so on a shared parent a choice in one row would clear the choice in another.
        r.group = borderless(w.page, QStringLiteral("%1%2").arg(qs(names.group)).arg(k));
        r.hardware = new QRadioButton(r.group);
        r.hardware->setObjectName(QStringLiteral("%1%2").arg(qs(names.option)).arg(2 * k));
        r.simulated = new QRadioButton(r.group);
        r.simulated->setObjectName(QStringLiteral("%1%2").arg(qs(names.option)).arg(2 * k + 1));
        place(r.hardware, kHardwareLeft, kOptionTop, kOptionSize, kOptionSize);
        place(r.simulated, kSimulatedLeft, kOptionTop, kOptionSize, kOptionSize);
        r.hardware->setChecked(true);
        // The handlers keep the index k and not a reference to the row, since w.rows may move its
        // elements as it grows. setChecked does not raise clicked, so the choices set from the
        // state below do not come back as the user's.
        connect(r.hardware, &QRadioButton::clicked, this, [this, kind, k] {
            m_devices.choose(kind, k, false);
            showKind(kind);
        });
        connect(r.simulated, &QRadioButton::clicked, this, [this, kind, k] {
            m_devices.choose(kind, k, true);
            showKind(kind);
        });
        // Row 0 stands on the page from the start; the rows the fill adds start hidden.
        r.name->setVisible(k == 0);
        r.group->setVisible(k == 0);
        // Stored before it is placed, because placeRow looks the row up in w.rows.
        w.rows.push_back(r);
        placeRow(kind, static_cast<size_t>(k));
    }
    for (size_t k = 0; k < state.rows.size(); ++k) {
        const DeviceRow& row = state.rows[k];
        RowWidgets& r = w.rows[k];
        r.name->setText(QString::fromStdString(row.name));
        (row.simulated ? r.simulated : r.hardware)->setChecked(true);
        placeRow(kind, k);
        r.name->setVisible(row.visible);
        r.group->setVisible(row.visible);
    }
    w.scroll->setVisible(state.scrollVisible);
    // The range goes before the value, since the bar clamps a value to its range: with 0 to 0
    // still set, setValue(3) would give 0.
    w.scroll->setRange(state.scrollMin, state.scrollMax);
    w.scroll->setValue(state.scrollPos);
    w.save->setEnabled(state.buttonsEnabled);
    w.undo->setEnabled(state.buttonsEnabled);
    m_showing = false;
}

void ctlLLDConfigurator::buildLevelsPage()
{
    QFrame* page = m_pages[3];
    QStringList captions;
    // The order of the captions gives the slider positions, which LogSettings counts from 1:
    // "Middle" is the fourth caption, so position 4, and stands for level 2.
    for (const LevelChoice& choice : kLevelChoicesList)
        captions << qs(choice.caption);
    for (int i = 0; i < kLogSegments; ++i) {
        QLabel* caption = label(page, QStringLiteral("lblSegment%1").arg(i), qs(kSegmentCaptions[static_cast<size_t>(i)]));
        place(caption, 240, 240 + kSlidePitch * i, kSlideLeft - 240 - 60, 315);
        auto* slide = new LevelSlide(captions, page);
        slide->setObjectName(QStringLiteral("logLevel%1").arg(i));
        // The last slide, i = 4, spans 2520 to 3120 twips and clears the first box at 3240. One
        // more segment would run into that box.
        place(slide, kSlideLeft, kSlideTop + kSlidePitch * i, kSlideWidth, kSlideHeight);
        connect(slide, &LevelSlide::valueChanged, this, [this, i](int position) {
            if (m_showing) return;
            m_log.moveSlider(i, position);
            showLogPage();
        });
        m_sliders[static_cast<size_t>(i)] = slide;
    }
    const auto box = [&](const char* name, const char* labelName, const char* caption, double top, double width,
                         double labelTop) {
        QLabel* l = label(page, qs(labelName), qs(caption));
        place(l, 240, labelTop, 2280 - 240 - 30, 315);
        auto* edit = new QLineEdit(page);
        edit->setObjectName(qs(name));
        place(edit, 2280, top, width, 315);
        return edit;
    };
    m_logSize = box("txtLogSize", "lblLogSize", "Log Size (lines) :", 3240, 2775, 3240);
    m_fileSize = box("txtFileSize", "lblFileSize", "Log File Size (bytes) :", 3840, 2775, 3840);
    // The name box ends where "..." starts.
    m_fileName = box("txtFileName", "lblFileName", "Log File Name:", 4410, 4800 - 2280, 4440);
    QPushButton* dlg = button(page, QStringLiteral("cmdDlg"), QStringLiteral("..."));
    // Replaces the standard size that button() gave it, so that it fits beside the name box.
    place(dlg, 4800, 4410, 315, 315);
    m_apply = button(page, QStringLiteral("cmdApplyLog"), QStringLiteral("Apply"));
    m_undoLog = button(page, QStringLiteral("cmdUndoLog"), QStringLiteral("Undo"));
    m_apply->setEnabled(false);
    m_undoLog->setEnabled(false);

    connect(m_fileName, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (m_showing) return;
        m_log.editFileName(text);
        showLogPage();
    });
    connect(m_logSize, &QLineEdit::textChanged, this, [this] { sizeEdited(m_logSize, true); });
    connect(m_fileSize, &QLineEdit::textChanged, this, [this] { sizeEdited(m_fileSize, false); });
    connect(dlg, &QPushButton::clicked, this, [this] {
        trapErrors("ctlLLDConfigurator.cmdDlg_Click", [&] {
            if (m_log.chooseFile(this)) showLogPage();
        });
    });
    connect(m_apply, &QPushButton::clicked, this, [this] {
        m_log.apply();
        showLogPage();
    });
    // load lets its errors through, unlike apply, so the trap stands here. The page is shown again
    // in either case.
    connect(m_undoLog, &QPushButton::clicked, this, [this] {
        trapErrors("ctlLLDConfigurator.cmdUndoLog_Click", [&] { m_log.load(); });
        showLogPage();
    });
}

// Runs on each change of text, so an entry is judged while it is being typed. "250" stays as it
// is, but emptying the box or typing "0" brings back the server's number at once. If reading that
// number fails, m_log still has the former text, and showLogPage puts it back.
void ctlLLDConfigurator::sizeEdited(QLineEdit* box, bool lines)
{
    if (m_showing) return;
    trapErrors(lines ? "ctlLLDConfigurator.txtLogSize_Change" : "ctlLLDConfigurator.txtFileSize_Change", [&] {
        const QString text = box->text();
        const QString shown = lines ? m_log.editLogSize(text) : m_log.editFileSize(text);
        // The replacement raises textChanged again; the flag keeps it from being handled as
        // another edit.
        m_showing = true;
        if (shown != text) box->setText(shown);
        m_showing = false;
    });
    showLogPage();
}

void ctlLLDConfigurator::showLogPage()
{
    m_showing = true;
    for (int i = 0; i < kLogSegments; ++i)
        m_sliders[static_cast<size_t>(i)]->setValue(m_log.position(i));
    // Writes only a text that differs, because setText moves the cursor to the end. Someone typing
    // in the middle of a box would otherwise lose the place after each key.
    const auto setText = [](QLineEdit* edit, const QString& text) {
        if (edit->text() != text) edit->setText(text);
    };
    setText(m_logSize, m_log.logSize());
    setText(m_fileSize, m_log.fileSize());
    setText(m_fileName, m_log.fileName());
    m_apply->setEnabled(m_log.buttonsEnabled());
    m_undoLog->setEnabled(m_log.buttonsEnabled());
    m_showing = false;
}

// An index that matches no page, such as -1 for no current tab, hides them all.
void ctlLLDConfigurator::selectTab(int index)
{
    for (size_t i = 0; i < m_pages.size(); ++i)
        m_pages[i]->setVisible(static_cast<int>(i) == index);
}

// The flag comes first because ArrangeControls does nothing without it, and the factory is handed
// over before the kinds are filled. The log settings come last: if load throws, the device pages
// have already been shown.
void ctlLLDConfigurator::Init(comrt::ComPtr<ILLDConfigurator> factory)
{
    m_initialized = true;
    ArrangeControls();
    m_devices.setFactory(std::move(factory));
    for (DeviceKind kind : kDeviceKinds) {
        m_devices.fill(kind);
        showKind(kind);
    }
    m_log.load();
    showLogPage();
}

void ctlLLDConfigurator::SetLoggerVisible(bool visible)
{
    m_tabs->setTabVisible(3, visible);
    for (int i = 0; i < 3; ++i)
        m_tabs->setTabVisible(i, !visible);
    m_tabs->setCurrentIndex(visible ? 3 : 0);
    // Called directly because the tab bar raises currentChanged only when the index really
    // changes; with tab 0 already current, setCurrentIndex(0) would raise nothing.
    selectTab(m_tabs->currentIndex());
}

void ctlLLDConfigurator::Enabled(bool enabled)
{
    EnableAllControls(this, enabled);
}

void ctlLLDConfigurator::resizeEvent(QResizeEvent*)
{
    ArrangeControls();
}

void ctlLLDConfigurator::ArrangeControls()
{
    if (!m_initialized) return;
    // Each step on its own: one that cannot be carried out leaves the others.
    const auto step = [](auto&& body) { ignoringFailure(body); };
    // The pages go through the tabbed layout before their widths and heights are read below.
    arrangeTabbedLayout({this, m_frameConfig, m_title, m_tabs, m_tabBody,
                         std::vector<QWidget*>(m_pages.begin(), m_pages.end()), kPageLeft, kPageTop});
    for (size_t i = 0; i < m_pages.size(); ++i) {
        const double pageWidth = widthOf(m_pages[i]);
        const double pageHeight = heightOf(m_pages[i]);
        QPushButton* first = i < 3 ? m_kinds[i].save : m_apply;
        QPushButton* second = i < 3 ? m_kinds[i].undo : m_undoLog;
        // Both buttons are set from the right and bottom edges with 120 twips to spare. On a page
        // 6000 wide the first starts at 6000 - 2670 = 3330 and the second at 4665, ending at 5880.
        step([&] {
            const double left = pageWidth - (2 * kButtonWidth + 240);
            const double top = pageHeight - (kButtonHeight + 120);
            place(first, left, top, kButtonWidth, kButtonHeight);
            place(second, left + kButtonWidth + 120, top, kButtonWidth, kButtonHeight);
        });
        if (i < 3) {
            KindWidgets& w = m_kinds[i];
            // Works leftwards from the right edge. At a page width of 6000 a bar of 255 starts at
            // 5625, and the groups at 5625 - 120 - 1815 = 3690.
            step([&] {
                const double scrollLeft = pageWidth - 120 - widthOf(w.scroll);
                place(w.scroll, scrollLeft, kScrollTop, widthOf(w.scroll), heightOf(w.scroll));
                w.groupLeft = scrollLeft - 120 - kGroupWidth;
                for (size_t k = 0; k < w.rows.size(); ++k)
                    placeRow(static_cast<DeviceKind>(i), k);
                // Measures the text in the heading's own font and adds two pixels; 850 twips is
                // the least width, so a larger font widens the heading.
                const auto headingWidth = [](QLabel* heading) {
                    return std::max(kHeadingWidth,
                                    pixelsToTwipsX(heading->fontMetrics().horizontalAdvance(heading->text()) + 2));
                };
                const double hardware = headingWidth(w.hardwareHeading);
                const double simulated = headingWidth(w.simulatedHeading);
                // Each heading centred over its column of buttons, so the two never meet.
                const double hardwareCentre = w.groupLeft + kHardwareLeft + kOptionSize / 2;
                const double simulatedCentre = w.groupLeft + kSimulatedLeft + kOptionSize / 2;
                place(w.hardwareHeading, hardwareCentre - hardware / 2, kHeadingTop, hardware, kHeadingHeight);
                place(w.simulatedHeading, simulatedCentre - simulated / 2, kHeadingTop, simulated, kHeadingHeight);
            });
        } else {
            step([&] {
                // Only the left edge changes. The slide's own y comes in pixels and is turned back
                // into twips, which place expects.
                for (LevelSlide* slide : m_sliders)
                    place(slide, pageWidth - 120 - widthOf(slide), pixelsToTwipsY(slide->y()), widthOf(slide),
                          heightOf(slide));
            });
        }
    }
}

// Init with an argument other than "LLDConfig" gets an empty factory, and SetLoggerVisible takes
// any text but "True" as false. An unknown member does nothing.
void ctlLLDConfigurator::callMember(std::string_view member, std::string_view argument)
{
    if (member == "Init") {
        comrt::ComPtr<ILLDConfigurator> factory;
        if (argument == "LLDConfig") {
            if (!g_Equipment) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                                 QStringLiteral("ctlLLDConfigurator.Init"));
            check(g_Equipment->get_LLDConfig(factory.put()), "IEquipment.LLDConfig");
        }
        Init(factory);
    } else if (member == "SetLoggerVisible") {
        SetLoggerVisible(argument == "True");
    }
}

bool ctlLLDConfigurator::readFlag(std::string_view member)
{
    return member == "Initialized" && m_initialized;
}

}  // namespace telvaro
