// The configuration control's widgets, offscreen, on the simulated machine: controls found
// by their object names and worked as the operator works them.

#include "config_fixture.h"

#include "config/level_slide.h"
#include "config/lld_configurator_form.h"
#include "shell/forms.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTest>

namespace {

using telvaro::ctlLLDConfigurator;
using telvaro::MsgAnswer;

// Works the configurator control through its child widgets and checks both what the widgets show
// and what reaches the simulated server. Each test begins with open(), which starts the server
// before it builds the control and hands it the factory; the tests then look widgets up by object
// name, click or type, and read the result back. Dialogs are answered by a script, so an answer
// has to be queued before the action that raises the dialog. The control is destroyed before the
// base fixture tears the server side down.
class ParameterGridAcceptanceConfiguratorForm : public telvarotest::ConfigServerTest {
protected:
    void open()
    {
        start();
        m_control = std::make_unique<ctlLLDConfigurator>();
        m_control->resize(telvaro::twipsToPixelsX(8220), telvaro::twipsToPixelsY(7650));
        m_control->show();
        // Showing the control does not initialize it; only Init with the factory does, so the
        // state is checked on both sides of that call.
        ASSERT_FALSE(m_control->Initialized());
        m_control->Init(factory());
        ASSERT_TRUE(m_control->Initialized());
    }
    void TearDown() override
    {
        m_control.reset();
        ConfigServerTest::TearDown();
    }
    template <class T>
    T* find(const QString& name) const
    {
        // The search covers nested children and needs both the name and the type T to match. A
        // miss records a failure and still returns null, because a fatal assertion cannot be used
        // in a function that returns a value.
        T* child = m_control->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name.toStdString();
        return child;
    }
    bool shown(const QString& name) const
    {
        QWidget* w = find<QWidget>(name);
        // Visibility is judged relative to the control, so a widget on a hidden page counts as not
        // shown even if it was never hidden itself.
        return w && w->isVisibleTo(m_control.get());
    }
    std::unique_ptr<ctlLLDConfigurator> m_control;
};

// Catches rows beyond the seventh shown, a scroll bar that does not move the rows into the
// first places, a click that enables another kind's buttons, a Save without the note, and
// tab visibility that does not follow the screen chosen.
TEST_F(ParameterGridAcceptanceConfiguratorForm, DeviceTabsScrollChooseAndSave)
{
    open();
    for (int k = 0; k < 13; ++k)
        EXPECT_EQ(shown(QStringLiteral("lblAxisName%1").arg(k)), k < 7) << k;
    auto* scroll = find<QScrollBar>("ctlAxesScroll");
    ASSERT_TRUE(scroll);
    EXPECT_TRUE(scroll->isVisibleTo(m_control.get()));
    EXPECT_EQ(scroll->minimum(), 0);
    // The range is the row count less the seven places: 13 - 7 = 6 for the axes. The maxima 47 and
    // 59 below stand for 54 and 66 rows in the same way.
    EXPECT_EQ(scroll->maximum(), 6);
    EXPECT_EQ(find<QScrollBar>("ctlSensorsScroll")->maximum(), 47);
    EXPECT_EQ(find<QScrollBar>("ctlEffScroll")->maximum(), 59);
    // The last of 66 rows has index 65; its label exists although it is scrolled out of view.
    EXPECT_TRUE(find<QLabel>("lblEffName65"));

    // Taken before scrolling, since row 6 must later land exactly where row 0 stood.
    const QRect first = find<QLabel>("lblAxisName0")->geometry();
    const QRect firstGroup = find<QWidget>("frameAxisType0")->geometry();
    scroll->setValue(6);
    for (int k = 0; k < 13; ++k)
        EXPECT_EQ(shown(QStringLiteral("lblAxisName%1").arg(k)), k >= 6) << k;
    EXPECT_EQ(find<QLabel>("lblAxisName6")->geometry(), first);
    EXPECT_EQ(find<QWidget>("frameAxisType6")->geometry(), firstGroup);
    scroll->setValue(0);

    // Row 2 is the head X axis: its Hardware button is element 4.
    EXPECT_EQ(find<QLabel>("lblAxisName2")->text().toStdString(), m_control->devices().state(telvaro::DeviceKind::Axes).rows[2].name);
    // Row 2 owns elements 4 and 5, and 5 is checked at the start because the axis is simulated.
    EXPECT_TRUE(find<QRadioButton>("optBtnAx5")->isChecked());
    EXPECT_FALSE(find<QPushButton>("cmdSaveAx")->isEnabled());
    find<QRadioButton>("optBtnAx4")->click();
    EXPECT_TRUE(find<QRadioButton>("optBtnAx4")->isChecked());
    EXPECT_FALSE(find<QRadioButton>("optBtnAx5")->isChecked());
    EXPECT_TRUE(find<QPushButton>("cmdSaveAx")->isEnabled());
    EXPECT_TRUE(find<QPushButton>("cmdUndoAx")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("cmdSaveSen")->isEnabled());
    EXPECT_FALSE(find<QPushButton>("cmdSaveEff")->isEnabled());
    // Queued before the click, because Save raises the note while the click is still being
    // handled.
    script().expectMessage(telvaro::kRestartNoteText, MsgAnswer::Ok);
    find<QPushButton>("cmdSaveAx")->click();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(objectType(LLD_O_AXIS_HEAD_X), LLD_OT_HARDWARE);
    EXPECT_FALSE(find<QPushButton>("cmdSaveAx")->isEnabled());

    auto* tabs = find<QTabBar>("SSTab1");
    m_control->SetLoggerVisible(true);
    EXPECT_EQ(tabs->currentIndex(), 3);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->isTabVisible(i), i == 3) << i;
        EXPECT_EQ(shown(QStringLiteral("frameDev%1").arg(i)), i == 3) << i;
    }
    m_control->SetLoggerVisible(false);
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Three tabs are visible here but only the current tab's frame is shown, so the two conditions
    // differ.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tabs->isTabVisible(i), i < 3) << i;
        EXPECT_EQ(shown(QStringLiteral("frameDev%1").arg(i)), i == 0) << i;
    }
    tabs->setCurrentIndex(2);
    EXPECT_TRUE(shown("frameDev2"));
    EXPECT_FALSE(shown("frameDev0"));

    // Enabled reaches every control but the tabs.
    m_control->Enabled(false);
    EXPECT_FALSE(telvaro::controlEnabled(find<QRadioButton>("optBtnEff0")));
    // This slider lies on the levels page, which is hidden at this point, so the call must reach
    // hidden pages too.
    EXPECT_FALSE(telvaro::controlEnabled(find<QWidget>("logLevel4")));
    EXPECT_TRUE(telvaro::controlEnabled(tabs));
    m_control->Enabled(true);
    EXPECT_TRUE(telvaro::controlEnabled(find<QRadioButton>("optBtnEff0")));
}

// Catches a size box left empty, a valid edit that does not enable Apply, a moved slider
// that Undo does not put back, and the layout's right-aligned sliders and bottom-right
// buttons.
TEST_F(ParameterGridAcceptanceConfiguratorForm, LevelsPageEditsApplyAndUndo)
{
    open();
    m_control->SetLoggerVisible(true);
    auto* size = find<QLineEdit>("txtLogSize");
    auto* apply = find<QPushButton>("cmdApplyLog");
    auto* undo = find<QPushButton>("cmdUndoLog");
    EXPECT_EQ(size->text(), "1000");
    EXPECT_EQ(find<QLineEdit>("txtFileSize")->text(), "10000");
    EXPECT_FALSE(apply->isEnabled());

    size->setFocus();
    size->selectAll();
    QTest::keyClick(size, Qt::Key_Backspace);
    EXPECT_EQ(size->text(), "1000") << "an emptied box shows the server's value again";
    size->selectAll();
    // The selected 1000 is replaced by the typing. The box keeps the letters as typed, and Apply
    // stores the leading number, 12, as the read from the log object shows.
    QTest::keyClicks(size, "12abc");
    EXPECT_EQ(size->text(), "12abc");
    EXPECT_TRUE(apply->isEnabled());
    EXPECT_TRUE(undo->isEnabled());
    apply->click();
    int32_t lines = 0;
    ASSERT_EQ(logObject()->get_LoggerSize(&lines), S_OK);
    EXPECT_EQ(lines, 12);
    EXPECT_FALSE(apply->isEnabled());

    auto* slide = find<telvaro::LevelSlide>("logLevel2");
    EXPECT_EQ(slide->Value(), 1);
    slide->slider()->setFocus();
    // One key press moves the slider a single step, from 1 to 2; Undo then returns it to 1.
    QTest::keyClick(slide->slider(), Qt::Key_Right);
    EXPECT_EQ(slide->Value(), 2);
    EXPECT_TRUE(apply->isEnabled());
    undo->click();
    EXPECT_EQ(slide->Value(), 1);
    EXPECT_FALSE(apply->isEnabled());

    script().expectFile(telvaro::kLogFileFilter, "/tmp/cell.log");
    find<QPushButton>("cmdDlg")->click();
    EXPECT_EQ(find<QLineEdit>("txtFileName")->text(), "/tmp/cell.log");
    EXPECT_TRUE(apply->isEnabled());

    auto* page = find<QWidget>("frameDev3");
    const int margin = telvaro::twipsToPixelsX(120);
    for (int i = 0; i < telvaro::kLogSegments; ++i) {
        auto* s = find<QWidget>(QStringLiteral("logLevel%1").arg(i));
        // QRect::right() is left + width - 1, so a widget at 0 with width 100 reports 99; adding 1
        // gives the true edge. The tolerance absorbs pixel rounding.
        EXPECT_NEAR(s->geometry().right() + 1, page->width() - margin, 1) << i;
        EXPECT_FALSE(s->geometry().intersects(find<QWidget>(QStringLiteral("lblSegment%1").arg(i))->geometry())) << i;
    }
    EXPECT_NEAR(undo->geometry().right() + 1, page->width() - margin, 2);
    EXPECT_NEAR(undo->geometry().bottom() + 1, page->height() - telvaro::twipsToPixelsY(120), 2);
    EXPECT_LT(apply->geometry().right(), undo->geometry().left());
}

}  // namespace
