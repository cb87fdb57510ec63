/*
 * Drives real axes, effectors and sensors for widget tests. start() fills the g_ globals and the
 * configurator, through which devices are then fetched by id, so it has to run before any lookup.
 * The motion helpers give a command and poll until the axis rests, and the mouse helpers deliver
 * events straight to a widget.
 */
#pragma once
// The device widgets' tests: the real server started on a preset in the test's data root,
// the program's globals set as the main window sets them, a log pane of the test's own,
// and small helpers over axes and effectors.

#include "test_kit.h"

#include "shell/globals.h"
#include "shell/log_pane.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace telvarotest {

class DeviceWidgetTest : public TelvaroTest {
protected:
    // A failed ASSERT leaves only this function, not the test that called it. The previous log
    // pane is kept for TearDown to put back.
    void start(Preset preset)
    {
        usePreset(preset);
        ASSERT_EQ(CoCreateInstance(CLSID_Equipment, nullptr, CLSCTX_ALL, IEquipment::iid, g_Equipment.putVoid()), S_OK);
        ASSERT_EQ(g_Equipment->Start(), S_OK);
        ASSERT_EQ(g_Equipment->get_Bonder(g_Bonder.put()), S_OK);
        ASSERT_EQ(g_Bonder->get_Head(g_BHead.put()), S_OK);
        ASSERT_EQ(g_Bonder->get_WaferDevice(g_WaferDevice.put()), S_OK);
        ASSERT_EQ(g_Equipment->get_LLDConfig(m_config.put()), S_OK);
        m_previousPane = telvaro::setLogPane(&m_log);
    }
    void TearDown() override
    {
        // The pane in use must be switched back before m_log is destroyed with the fixture.
        telvaro::setLogPane(m_previousPane);
        m_config = nullptr;
        TelvaroTest::TearDown();
    }

    // A failed lookup is recorded but the pointer is returned anyway, so a test should check it
    // before use.
    comrt::ComPtr<IAxis> axis(enLLDObj id)
    {
        comrt::ComPtr<IAxis> a;
        EXPECT_EQ(m_config->getAxis(id, a.put()), S_OK);
        return a;
    }
    comrt::ComPtr<IEff> effector(enLLDObj id)
    {
        comrt::ComPtr<IEff> e;
        EXPECT_EQ(m_config->getEffector(id, e.put()), S_OK);
        return e;
    }
    comrt::ComPtr<ISen> sensor(enLLDObj id)
    {
        comrt::ComPtr<ISen> s;
        EXPECT_EQ(m_config->getSensor(id, s.put()), S_OK);
        return s;
    }
    static double pos(IAxis* a)
    {
        // NaN equals no position, so a reading that was never filled in cannot pass a comparison.
        double v = std::nan("");
        EXPECT_EQ(a->get_curPos(&v), S_OK);
        return v;
    }
    static bool moving(IAxis* a)
    {
        // Starts as moving, so a value left unset keeps a wait going and does not end it early.
        VARIANT_BOOL v = VARIANT_TRUE;
        EXPECT_EQ(a->isMoving(&v), S_OK);
        return v != VARIANT_FALSE;
    }
    static void initialise(IAxis* a)
    {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(a->init(&ok), S_OK);
        ASSERT_EQ(a->Wt(-1), S_OK);
        // Both conditions are polled together: the axis must report itself initialised and also
        // stand still.
        ASSERT_TRUE(waitUntil([&] {
            VARIANT_BOOL init = VARIANT_FALSE;
            return a->isInit(&init) == S_OK && init != VARIANT_FALSE && !moving(a);
        }));
    }
    // Needs an initialised axis. The call's status and the server's answer in ok are checked
    // separately, since a call can succeed while the move is refused.
    static void place(IAxis* a, double target)
    {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(a->absMove(target, &ok), S_OK);
        ASSERT_NE(ok, VARIANT_FALSE) << "no move to " << target;
        ASSERT_TRUE(waitUntil([&] { return !moving(a); }));
        ASSERT_NEAR(pos(a), target, 1e-9);
    }
    // The rows of the test's log pane with a text.
    int logRows(const std::string& text, int32_t level) const
    {
        int n = 0;
        // Counts rows that contain the text at exactly this level; tests compare the count before
        // and after an action.
        for (int i = 0; i < m_log.rowCount(); ++i)
            n += m_log.text(i).find(text) != std::string::npos && m_log.level(i) == level;
        return n;
    }

    comrt::ComPtr<ILLDConfigurator> m_config;
    // The pane gets a function, not a logger, because g_Equipment is not set until start() runs;
    // without equipment it returns an empty pointer.
    telvaro::LogPane m_log{[] {
        comrt::ComPtr<ILog> log;
        if (g_Equipment) (void)g_Equipment->get_Logger(log.put());
        return log;
    }};
    telvaro::LogPane* m_previousPane = nullptr;
};

// One mouse event with the buttons held after it.
inline void sendMouse(QWidget* w, QEvent::Type type, const QPointF& at, Qt::MouseButton button, Qt::MouseButtons held)
{
    // sendEvent delivers at once, so the widget's handlers have run when this returns.
    QMouseEvent event(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Presses at from, drags to to (none when equal), releases there.
inline void dragMouse(QWidget* w, const QPointF& from, const QPointF& to)
{
    sendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    // Equal points send no move at all, which lets a test check a press and release without a
    // drag.
    if (from != to) {
        sendMouse(w, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        sendMouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    }
    sendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

}  // namespace telvarotest
