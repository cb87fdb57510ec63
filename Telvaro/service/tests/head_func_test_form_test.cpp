// The head function test and the stopwatch, opened by the test as no screen opens them:
// the lookups against the real server, the calls the head receives, the boxes, and the
// stopwatch on the program's clock.

#include "test_kit.h"

#include "service/head_func_test.h"
#include "service/head_func_test_form.h"
#include "service/stopwatch.h"
#include "service/timer_form.h"
#include "shell/clock.h"
#include "shell/globals.h"

#include "comrt/variant.h"

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using telvaro::CoordinateTexts;
using telvaro::HeadFuncTest;

std::string nameOf(IUnknown* object)
{
    if (!object) return "none";
    comrt::Bstr name;
    comrt::ComPtr<IDie> die;
    comrt::ComPtr<ITray> tray;
    comrt::ComPtr<IMC> mc;
    if (object->QueryInterface(IDie::iid, die.putVoid()) == S_OK) die->get_Name(name.put());
    else if (object->QueryInterface(ITray::iid, tray.putVoid()) == S_OK) tray->get_Name(name.put());
    else if (object->QueryInterface(IMC::iid, mc.putVoid()) == S_OK) mc->get_Name(name.put());
    return name.utf8();
}

std::string num(double v)
{
    std::string s = std::to_string(v);
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// The head as the test sees it: each call it receives, as one line.
class RecordingHead final : public telvaro::BondHeadCalls {
public:
    explicit RecordingHead(std::vector<std::string>& calls) : m_calls(calls) {}
    void pick(double x, double y, double z, double t, IDie* die, ITray* tray) override
    {
        m_calls.push_back("pick " + num(x) + " " + num(y) + " " + num(z) + " " + num(t) + " " + nameOf(die) + " " +
                          nameOf(tray));
    }
    void bond(double x, double y, double z, double t, IDie* die, IMC* mc) override
    {
        m_calls.push_back("bond " + num(x) + " " + num(y) + " " + num(z) + " " + num(t) + " " + nameOf(die) + " " +
                          nameOf(mc));
    }
    void detectSurface(double x, double y, double z, IMC* mc, bool useTool) override
    {
        m_calls.push_back("detect " + num(x) + " " + num(y) + " " + num(z) + " " + nameOf(mc) + (useTool ? " tool" : ""));
    }

private:
    std::vector<std::string>& m_calls;
};

class ServiceCommandsAcceptanceHeadFunctionTest : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        ASSERT_EQ(g_Equipment->get_AppController(g_AppController.put()), S_OK);
    }
    static void addRecipeObjects()
    {
        ASSERT_EQ(g_Bonder->addNewDie(comrt::Bstr("die1").get()), S_OK);
        ASSERT_EQ(g_Bonder->addNewTray(comrt::Bstr("tray1").get()), S_OK);
        ASSERT_EQ(g_Bonder->addNewMultiCell(comrt::Bstr("mc1").get()), S_OK);
    }
};

// Catches a lookup of the wrong kind or name, a message without the name, a call made after
// a missing object or a coordinate that is no number, and coordinates passed in the wrong
// order.
TEST_F(ServiceCommandsAcceptanceHeadFunctionTest, EachExecuteLooksUpItsObjectsAndCallsTheHeadOnce)
{
    addRecipeObjects();
    const CoordinateTexts zero = {"0.0", "0.0", "0.0", "0.0"};
    const CoordinateTexts typed = {"1.5", "-2", "3.25", "90"};
    struct Row {
        const char* name;
        std::function<QString(HeadFuncTest&)> run;
        const char* message;  // the missing object's box, or ""
        int error;            // the error raised, or 0
        const char* call;     // the call the head received, or ""
    };
    const Row rows[] = {
        {"PickAtStart", [&](HeadFuncTest& t) { return t.pick(zero, "die1", "tray1"); }, "", 0, "pick 0 0 0 0 die1 tray1"},
        {"PickTyped", [&](HeadFuncTest& t) { return t.pick(typed, "die1", "tray1"); }, "", 0, "pick 1.5 -2 3.25 90 die1 tray1"},
        {"PickNoTray", [&](HeadFuncTest& t) { return t.pick(zero, "die1", "tray9"); }, "Can't find the tray tray9", 0, ""},
        // The die is looked up first: an unknown multi cell is not reached.
        {"BondUnknownDie", [&](HeadFuncTest& t) { return t.bond(zero, "nodie", "nomc"); }, "Can't find the die nodie", 0, ""},
        {"BondNoMC", [&](HeadFuncTest& t) { return t.bond(zero, "die1", "mc9"); }, "Can't find the MC mc9", 0, ""},
        {"Bond", [&](HeadFuncTest& t) { return t.bond(typed, "die1", "mc1"); }, "", 0, "bond 1.5 -2 3.25 90 die1 mc1"},
        {"PickXNotANumber", [&](HeadFuncTest& t) { return t.pick({"abc", "0", "0", "0"}, "die1", "tray1"); }, "", 13, ""},
        {"DetectSurface", [&](HeadFuncTest& t) { return t.detectSurface(typed, "mc1", true); }, "", 0, "detect 1.5 -2 3.25 mc1 tool"},
        {"DetectNoMC", [&](HeadFuncTest& t) { return t.detectSurface(typed, "mc2", false); }, "Can't find the MC mc2", 0, ""},
        {"DispenseReachesNothing", [&](HeadFuncTest& t) { return t.dispense(zero, "die1", "mc1", true); }, "", 438, ""},
        {"DispenseUnknownDie", [&](HeadFuncTest& t) { return t.dispense(zero, "x", "mc1", true); }, "Can't find the die x", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> calls;
        HeadFuncTest test(std::make_unique<RecordingHead>(calls));
        int error = 0;
        QString message;
        try {
            message = row.run(test);
        } catch (const telvaro::RuntimeError& e) {
            error = e.number;
        }
        EXPECT_EQ(message.toStdString(), row.message);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(calls, row.call[0] ? std::vector<std::string>{row.call} : std::vector<std::string>{});
    }
    EXPECT_EQ(HeadFuncTest::siteKind(-1), MCELL_TYPE) << "no option on";
    EXPECT_EQ(HeadFuncTest::siteKind(0), DIE_TYPE);
    EXPECT_EQ(HeadFuncTest::siteKind(1), SCELL_TYPE);
    EXPECT_EQ(HeadFuncTest::siteKind(2), MCELL_TYPE);
}

// Catches boxes of the wrong kind or text, a failure that leaves the form changed, frames
// that do not follow the tabs, and an Exit that drops the inputs.
TEST_F(ServiceCommandsAcceptanceHeadFunctionTest, TheFormShowsMissingObjectsAndErrorsAndKeepsItsState)
{
    telvaro::frmHeadFuncTest form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "The Head functions test area");
    const auto frame = [&](int k) { return form.findChild<QFrame*>(QStringLiteral("frameFunctions%1").arg(k)); };
    const auto box = [&](const char* name) { return form.findChild<QLineEdit*>(name); };
    const auto click = [&](const char* name) { form.findChild<QPushButton*>(name)->click(); };
    ASSERT_TRUE(frame(0)->isVisible());
    for (int k = 1; k < 5; ++k)
        EXPECT_FALSE(frame(k)->isVisible()) << k;
    EXPECT_EQ(box("txtPickDie")->text(), "die1");
    EXPECT_EQ(box("txtPickTray")->text(), "tray1");
    EXPECT_EQ(box("txtBondMC")->text(), "mc1");
    EXPECT_EQ(box("txtPickX")->alignment() & Qt::AlignRight, Qt::AlignRight);

    script().expectMessage("Can't find the die die1", telvaro::MsgAnswer::Ok);
    click("cmdStart0");
    ASSERT_TRUE(script().finished());
    EXPECT_EQ(script().asked().back().icon, telvaro::MsgIcon::Exclamation);
    EXPECT_EQ(script().asked().back().title, "Telvaro");

    addRecipeObjects();
    click("cmdStart0");  // the real head takes the pick: no box
    EXPECT_EQ(script().asked().size(), 1u);

    box("txtPickX")->setText("abc");
    script().expectMessage("Type mismatch", telvaro::MsgAnswer::Ok);
    click("cmdStart0");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(script().asked().back().icon, telvaro::MsgIcon::Critical) << "the error box";

    form.tabs()->setCurrentIndex(1);
    EXPECT_FALSE(frame(0)->isVisible());
    EXPECT_TRUE(frame(1)->isVisible());
    box("txtBondDie")->setText("zz");
    script().expectMessage("Can't find the die zz", telvaro::MsgAnswer::Ok);
    click("cmdStart1");
    EXPECT_TRUE(script().finished());

    form.tabs()->setCurrentIndex(2);
    script().expectMessage("The bond head offers no dispense", telvaro::MsgAnswer::Ok);
    click("cmdStart2");
    EXPECT_TRUE(script().finished());

    form.tabs()->setCurrentIndex(4);
    EXPECT_TRUE(frame(4)->isVisible());
    form.findChild<QLineEdit*>("txtSite")->setText("site1");
    const size_t asked = script().asked().size();
    click("cmdTestAlign");  // the controller takes the test and reports through its log
    EXPECT_EQ(script().asked().size(), asked);

    click("cmdExit");
    EXPECT_FALSE(form.isVisible());
    form.show();
    EXPECT_EQ(form.tabs()->currentIndex(), 4);
    EXPECT_TRUE(frame(4)->isVisible());
    EXPECT_EQ(box("txtPickX")->text(), "abc");
    EXPECT_EQ(box("txtBondDie")->text(), "zz");
}

// Catches days kept in the display, a minute or hour misread, and a clock set back.
TEST(ServiceCommandsAcceptanceStopwatch, TheDisplayKeepsHoursMinutesAndSecondsOfTheDay)
{
    const QDateTime start(QDate(2026, 12, 15), QTime(23, 59, 30));
    const std::pair<qint64, const char*> rows[] = {
        {0, "00:00:00"}, {65, "00:01:05"}, {3599, "00:59:59"}, {3600, "01:00:00"},
        {25 * 3600, "01:00:00"}, {24 * 3600 - 1, "23:59:59"}, {-1, "23:59:59"},
    };
    for (const auto& [seconds, text] : rows)
        EXPECT_EQ(telvaro::stopwatchText(start, start.addSecs(seconds)).toStdString(), text) << seconds;
}

class ServiceCommandsAcceptanceStopwatchForm : public telvarotest::TelvaroTest {
protected:
    void TearDown() override
    {
        telvaro::setClock({});
        TelvaroTest::TearDown();
    }
    QDateTime m_now{QDate(2026, 12, 15), QTime(8, 0, 0)};
};

// Catches a display that moves after Stop, a Start that shows zero before its first tick,
// a Reset that leaves the timer on, and a timer running from the load.
TEST_F(ServiceCommandsAcceptanceStopwatchForm, StartStopAndResetOnTheProgramsClock)
{
    telvaro::setClock([this] { return m_now; });
    telvaro::frmTimer form;
    form.show();
    EXPECT_EQ(form.windowTitle(), "Timer");
    auto* time = form.findChild<QLineEdit*>("txtTime");
    const auto click = [&](const char* name) { form.findChild<QPushButton*>(name)->click(); };
    EXPECT_EQ(time->text(), "");
    EXPECT_FALSE(form.tmrTimer.enabled());
    EXPECT_EQ(form.tmrTimer.interval(), 1000);

    click("cmdStart");
    EXPECT_TRUE(form.tmrTimer.enabled());
    m_now = m_now.addSecs(65);
    emit form.tmrTimer.timer();
    click("cmdStop");
    EXPECT_EQ(time->text(), "00:01:05");
    EXPECT_FALSE(form.tmrTimer.enabled());

    click("cmdStart");
    EXPECT_EQ(time->text(), "00:01:05") << "kept until the first tick";
    m_now = m_now.addSecs(2);
    emit form.tmrTimer.timer();
    EXPECT_EQ(time->text(), "00:00:02");

    click("cmdReset");
    EXPECT_EQ(time->text(), "00:00:00");
    EXPECT_FALSE(form.tmrTimer.enabled());

    click("cmdStart");
    m_now = m_now.addSecs(25 * 3600);
    emit form.tmrTimer.timer();
    EXPECT_EQ(time->text(), "01:00:00");
}

// ---- The two windows as the user sees them ---------------------------------------------

class ServiceCommandsAcceptanceHeadTestScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches captions that do not fit and controls lying over one another on each tab of the
// head test and on the stopwatch.
TEST_F(ServiceCommandsAcceptanceHeadTestScreenshot, HeadFunctionTestAndStopwatch)
{
    usePreset(telvarotest::Preset::Standard);
    ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
    ASSERT_EQ(g_Equipment->Start(), S_OK);
    ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
    telvaro::frmHeadFuncTest test;
    test.move(40, 40);
    test.show();
    QDateTime now(QDate(2026, 12, 15), QTime(8, 0, 0));
    telvaro::setClock([&] { return now; });
    telvaro::frmTimer timer;
    timer.move(600, 40);
    timer.show();
    timer.findChild<QPushButton*>("cmdStart")->click();
    now = now.addSecs(65);
    emit timer.tmrTimer.timer();
    timer.findChild<QPushButton*>("cmdStop")->click();
    telvaro::setClock({});
    const auto checkFits = [](QWidget* root) {
        std::vector<QWidget*> shown;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            if (!w->isVisible() || w->objectName().isEmpty()) continue;
            if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->objectName().toStdString();
            }
            shown.push_back(w);
        }
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j) {
                if (shown[i]->parentWidget() != shown[j]->parentWidget()) continue;
                EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                    << shown[i]->objectName().toStdString() << " over " << shown[j]->objectName().toStdString();
            }
    };
    for (int tab = 0; tab < 5; ++tab) {
        SCOPED_TRACE(tab);
        test.tabs()->setCurrentIndex(tab);
        telvarotest::runFor(std::chrono::milliseconds(200));
        checkFits(&test);
        if (tab != 1 && tab != 3) {
            const QString png = telvarotest::saveScreenshot(QStringLiteral("head-function-test-%1").arg(tab));
            EXPECT_FALSE(png.isEmpty());
        }
    }
    checkFits(&timer);
}

}  // namespace
