/*
 * Builds a tool window of five tabs and passes what is typed there to HeadFuncTest. The tab bar
 * holds no pages: the frames below it are shown and hidden by hand, and m_shownTab remembers which
 * one is visible. Text boxes are not kept in members but found again by object name, so the names
 * in the input table tie the layout to the click handlers. The constructor creates all the widgets
 * before it loads, because loading sets the tab and frames and fetches the bonder's head.
 */
#include "service/head_func_test_form.h"

#include "config/param_grid_binding.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "shell/slot_guard.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>

namespace telvaro {

namespace {

// The position here is the tab index, and the same index picks the frame, the row of kInputs and
// the case in cmdStart_Click, so the orders must stay in step.
constexpr const char* kTabCaptions[] = {"Pick", "Bond", "Dispense", "Detect Surface", "Align"};

// The inputs of the four Execute tabs: label, text box and its start text, row by row.
struct Input {
    const char* label;
    const char* name;
    const char* start;
};
// Coordinate names are a prefix plus the axis letter, which coordinates() puts together again. A
// box renamed only here would be read as empty text, without an error.
const std::vector<Input> kInputs[] = {
    {{"X", "txtPickX", "0.0"}, {"Y", "txtPickY", "0.0"}, {"Z", "txtPickZ", "0.0"}, {"T", "txtPickT", "0.0"},
     {"Die", "txtPickDie", "die1"}, {"Tray", "txtPickTray", "tray1"}},
    {{"X", "txtBondX", "0.0"}, {"Y", "txtBondY", "0.0"}, {"Z", "txtBondZ", "0.0"}, {"T", "txtBondT", "0.0"},
     {"Die", "txtBondDie", "die1"}, {"MC", "txtBondMC", "mc1"}},
    {{"X", "txtDispX", "0.0"}, {"Y", "txtDispY", "0.0"}, {"Z", "txtDispZ", "0.0"}, {"Die", "txtDispDie", "die1"},
     {"MC", "txtDispMC", "mc1"}},
    {{"X", "txtDSX", "0.0"}, {"Y", "txtDSY", "0.0"}, {"Z", "txtDSZ", "0.0"}, {"MC", "txtDSMC", "mc1"}},
};

}  // namespace

frmHeadFuncTest::frmHeadFuncTest(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmHeadFuncTest"));
    setWindowTitle(QStringLiteral("The Head functions test area"));
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("tabFunctions"));
    m_tabs->setExpanding(false);
    for (const char* caption : kTabCaptions)
        m_tabs->addTab(QString::fromUtf8(caption));
    layout->addWidget(m_tabs);
    auto* body = new QFrame(this);
    body->setFrameShape(QFrame::StyledPanel);
    auto* bodyLayout = new QVBoxLayout(body);
    layout->addWidget(body, 1);

    // The frames share one layout. Qt gives a hidden widget no room there, so the visible frame
    // gets the whole body.
    for (int k = 0; k < 5; ++k) {
        m_frames[k] = new QFrame(body);
        m_frames[k]->setObjectName(QStringLiteral("frameFunctions%1").arg(k));
        bodyLayout->addWidget(m_frames[k]);
    }
    // Only the first four tabs follow the input table; the Align tab is laid out separately below.
    for (int k = 0; k < 4; ++k) {
        auto* grid = new QGridLayout(m_frames[k]);
        int row = 0;
        for (const Input& input : kInputs[k]) {
            grid->addWidget(new QLabel(QString::fromUtf8(input.label), m_frames[k]), row, 0);
            grid->addWidget(text(m_frames[k], input.name, QString::fromUtf8(input.start)), row, 1);
            ++row;
        }
        // The check box takes the row after the inputs and pushes Execute down. On the Dispense
        // tab the five inputs fill rows 0 to 4, the box row 5 and Execute row 6.
        if (k == 2) {
            m_chkDispWithDie = new QCheckBox(QStringLiteral("with die"), m_frames[k]);
            m_chkDispWithDie->setObjectName(QStringLiteral("chkDispWithDie"));
            grid->addWidget(m_chkDispWithDie, row++, 1);
        } else if (k == 3) {
            m_chckDSUseTool = new QCheckBox(QStringLiteral("Use tool"), m_frames[k]);
            m_chckDSUseTool->setObjectName(QStringLiteral("chckDSUseTool"));
            grid->addWidget(m_chckDSUseTool, row++, 1);
        }
        auto* execute = new QPushButton(QStringLiteral("Execute"), m_frames[k]);
        execute->setObjectName(QStringLiteral("cmdStart%1").arg(k));
        grid->addWidget(execute, row, 1, Qt::AlignRight);
        // The empty row after Execute takes the spare height, which keeps the inputs together at
        // the top.
        grid->setRowStretch(row + 1, 1);
        // k is captured by value because the click arrives long after the loop variable is gone.
        connect(execute, &QPushButton::clicked, this, [this, k] { guardSlot(this, "cmdStart_Click", [&] { cmdStart_Click(k); }); });
    }
    {
        QFrame* frame = m_frames[4];
        auto* grid = new QGridLayout(frame);
        grid->addWidget(new QLabel(QStringLiteral("Site name"), frame), 0, 0);
        grid->addWidget(text(frame, "txtSite", QString(), false), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Vision Fiunction"), frame), 1, 0);
        grid->addWidget(text(frame, "txtFunc", QString(), false), 1, 1);
        auto* kinds = new QGroupBox(QStringLiteral("Site type"), frame);
        kinds->setObjectName(QStringLiteral("Frame1"));
        auto* kindsLayout = new QHBoxLayout(kinds);
        const char* captions[] = {"Die", "SC", "MC"};
        // Radio buttons with the same parent exclude each other in Qt. None is checked at the
        // start, so an align test without a choice uses the multi cell kind.
        for (int i = 0; i < 3; ++i) {
            m_optSiteType[i] = new QRadioButton(QString::fromUtf8(captions[i]), kinds);
            m_optSiteType[i]->setObjectName(QStringLiteral("optSiteType%1").arg(i));
            kindsLayout->addWidget(m_optSiteType[i]);
        }
        grid->addWidget(kinds, 2, 0, 1, 2);
        auto* align = new QPushButton(QStringLiteral("Align test"), frame);
        align->setObjectName(QStringLiteral("cmdTestAlign"));
        grid->addWidget(align, 3, 1, Qt::AlignRight);
        grid->setRowStretch(4, 1);
        connect(align, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdTestAlign_Click", [&] { cmdTestAlign_Click(); }); });
    }
    auto* exit = new QPushButton(QStringLiteral("Exit"), this);
    exit->setObjectName(QStringLiteral("cmdExit"));
    layout->addWidget(exit, 0, Qt::AlignRight);
    connect(exit, &QPushButton::clicked, this, [this] { hide(); });
    // The signal carries the new index, which is ignored: the handler gets the tab still shown and
    // reads the new one from the bar. Connecting after the tabs were added keeps the change caused
    // by the first addTab from reaching the handler.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int) {
        guardSlot(this, "tabFunctions_Click", [&] { tabFunctions_Click(m_shownTab); });
    });
    Form_Load();
}

frmHeadFuncTest::~frmHeadFuncTest() = default;

// The frame owns the box as its Qt parent, so the returned pointer needs no delete. The object
// name is the key by which textOf finds it later.
QLineEdit* frmHeadFuncTest::text(QWidget* frame, const char* name, const QString& start, bool right)
{
    auto* box = new QLineEdit(start, frame);
    box->setObjectName(QString::fromUtf8(name));
    if (right) box->setAlignment(Qt::AlignRight);
    return box;
}

void frmHeadFuncTest::Form_Load()
{
    trapErrors("frmHeadFuncTest.Form_Load", [&] {
        if (!g_Bonder) throw objectNotSet("Bonder");
        comrt::ComPtr<IBHead> head;
        check(g_Bonder->get_Head(head.put()), "IBonder.Head");
        // Reached only when the head was fetched without an error; otherwise m_test is still null
        // after the trapped block.
        m_test = std::make_unique<HeadFuncTest>(serverHead(head));
        for (QFrame* frame : m_frames)
            frame->setVisible(false);
        m_tabs->setCurrentIndex(0);
        m_frames[0]->setVisible(true);
        m_shownTab = 0;
    });
    // Guarantees that m_test is set once the constructor ends, so the click handlers can use it
    // without a check. With this null head, a pick whose objects are found raises its error at the
    // head call.
    if (!m_test) m_test = std::make_unique<HeadFuncTest>(serverHead(nullptr));
}

void frmHeadFuncTest::tabFunctions_Click(int previousTab)
{
    trapErrors("frmHeadFuncTest.tabFunctions_Click", [&] {
        // The old frame is hidden before the new one is shown, so the two never share the body.
        // The range tests cover -1, the index QTabBar gives when no tab is current.
        if (previousTab >= 0 && previousTab < 5) m_frames[previousTab]->setVisible(false);
        const int now = m_tabs->currentIndex();
        if (now >= 0 && now < 5) m_frames[now]->setVisible(true);
        // Kept for the next change, which has to hide this frame.
        m_shownTab = now;
    });
}

QString frmHeadFuncTest::textOf(const char* name) const
{
    auto* box = findChild<QLineEdit*>(QString::fromUtf8(name));
    // An unknown name gives empty text instead of an error, which coordinates() relies on for tabs
    // without a T box.
    return box ? box->text() : QString();
}

CoordinateTexts frmHeadFuncTest::coordinates(const char* prefix) const
{
    CoordinateTexts at;
    const char* axes[] = {"X", "Y", "Z", "T"};
    // For "txtDS" this reads txtDSX, txtDSY and txtDSZ; there is no txtDST, so the fourth text
    // stays empty. The surface and dispense functions do not read it.
    for (int k = 0; k < 4; ++k)
        at[size_t(k)] = textOf((std::string(prefix) + axes[k]).c_str());
    return at;
}

void frmHeadFuncTest::cmdStart_Click(int index)
{
    const char* procedures[] = {"frmHeadFuncTest.ExecutePick", "frmHeadFuncTest.ExecuteBond",
                                "frmHeadFuncTest.ExecuteDispense", "frmHeadFuncTest.ExecuteDetectSurface"};
    // The name is taken from the array before the switch runs, so index must be 0 to 3, as the
    // four Execute buttons pass it.
    trapErrors(procedures[index], [&] {
        QString missing;
        switch (index) {
        case 0: missing = m_test->pick(coordinates("txtPick"), textOf("txtPickDie"), textOf("txtPickTray")); break;
        case 1: missing = m_test->bond(coordinates("txtBond"), textOf("txtBondDie"), textOf("txtBondMC")); break;
        case 2:
            missing = m_test->dispense(coordinates("txtDisp"), textOf("txtDispDie"), textOf("txtDispMC"),
                                       m_chkDispWithDie->isChecked());
            break;
        case 3: missing = m_test->detectSurface(coordinates("txtDS"), textOf("txtDSMC"), m_chckDSUseTool->isChecked()); break;
        default: return;
        }
        // The application's title, with the exclamation icon.
        if (!missing.isEmpty()) MsgBox(missing.toStdString(), 48);
    });
}

void frmHeadFuncTest::cmdTestAlign_Click()
{
    trapErrors("frmHeadFuncTest.cmdTestAlign_Click", [&] {
        // Stays -1 when no option is on, a value siteKind accepts.
        int selected = -1;
        for (int i = 0; i < 3; ++i)
            if (m_optSiteType[i]->isChecked()) selected = i;
        // A static call that uses neither m_test nor the head, so a failed load of the head does
        // not affect it.
        HeadFuncTest::testAlign(textOf("txtSite"), HeadFuncTest::siteKind(selected), textOf("txtFunc"));
    });
}

}  // namespace telvaro
