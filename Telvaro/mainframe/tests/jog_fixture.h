#pragma once
// The main window after a login with the splash's two initialisation choices, with the
// helpers the jog, initialisation and device-widget tests share: slot axes, positions,
// waits for axes at rest, the log pane's rows and device changes before the server starts.

#include "main_window_fixture.h"

#include "mainframe/main_frame.h"
#include "motion/movement.h"
#include "shell/log_pane.h"
#include "shell/splash_form.h"

#include "engine/db/equipment_session.h"
#include "engine/devices/factory/lld_factory.h"

#include <QCheckBox>
#include <QLabel>

#include <cmath>
#include <functional>

namespace telvarotest {

using telvaro::g_Movement;

// Logs the built-in user in through the splash with the two initialisation choices and
// waits for the main window.
inline ::testing::AssertionResult logInWith(telvaro::MainFrameForm& window, bool initSystem, bool initWafer)
{
    QPointer<telvaro::FirmLogoForm> splash = telvaro::ShowFirmLogo();
    if (!splash) return ::testing::AssertionFailure() << "no splash";
    auto* users = splash->findChild<QComboBox*>("cmbUsers");
    const int quivra = users->findText("Quivra");
    if (quivra < 0) return ::testing::AssertionFailure() << "the built-in user is not listed";
    users->setCurrentIndex(quivra);
    emit users->activated(quivra);
    splash->findChild<QLineEdit*>("txtPwd")->setText("WJK");
    splash->findChild<QCheckBox*>("chkInit")->setChecked(initSystem);
    splash->findChild<QCheckBox*>("chkWafer")->setChecked(initWafer);
    splash->findChild<QPushButton*>("cmdOk")->click();
    if (!waitUntil([&] { return window.isVisible(); })) return ::testing::AssertionFailure() << "no main window";
    return ::testing::AssertionSuccess();
}

// Changes the test's data root through the test kit's own engine, before the server starts.
inline void changeDevices(const std::function<void(LLDObjFactory&)>& change)
{
    EquipmentSession session;
    auto* factory = dynamic_cast<LLDObjFactory*>(session.root()->getLLDObjFactory());
    ASSERT_NE(factory, nullptr);
    change(*factory);
}

class JogAndInitAcceptance : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    // The splash starts the server from the preset; the built-in user logs in with the two
    // initialisation choices; the main window shows.
    void login(Preset preset, bool initSystem, bool initWafer)
    {
        usePreset(preset);
        logIn(initSystem, initWafer);
    }
    // The same on the data root as it stands.
    void logIn(bool initSystem, bool initWafer)
    {
        m_form = std::make_unique<telvaro::MainFrameForm>();
        m_form->frame().setPlaceRecorder([this](const std::string& place) {
            m_calls.push_back({place, std::this_thread::get_id() == m_gui, false});
        });
        m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
        telvaro::setMainFrameLink(m_link.get());
        ASSERT_TRUE(logInWith(*m_form, initSystem, initWafer));
    }
    // Logs in with "Init system" and waits for the head's axes.
    void loginInitialised(Preset preset = Preset::StandardNoULC, bool initWafer = false)
    {
        login(preset, true, initWafer);
        ASSERT_TRUE(waitUntil([&] { return logRow("The Init was successful") >= 0; }, std::chrono::seconds(60)))
            << "the head's axes did not initialise";
    }
    telvaro::MainFrame& frame() { return m_form->frame(); }
    int logRow(const std::string& text)
    {
        telvaro::LogPane& pane = m_form->logPane();
        for (int i = pane.rowCount() - 1; i >= 0; --i)
            if (pane.text(i).find(text) != std::string::npos) return i;
        return -1;
    }
    QString label(int index) { return m_form->findChild<QLabel*>(QStringLiteral("lblVideo%1").arg(index))->text(); }
    bool labelShown(int index)
    {
        return m_form->findChild<QLabel*>(QStringLiteral("lblVideo%1").arg(index))->isVisibleTo(m_form.get());
    }
    static comrt::ComPtr<IAxis> slotAxis(int slot) { return g_Movement().GetAxisInfo(slot)->Axis; }
    static double get(IAxis* axis, HRESULT (IAxis::*member)(double*))
    {
        double value = std::nan("");
        EXPECT_EQ((axis->*member)(&value), S_OK);
        return value;
    }
    static double waferGet(HRESULT (IWaferDevice::*member)(double*))
    {
        double value = std::nan("");
        EXPECT_EQ((g_WaferDevice.get()->*member)(&value), S_OK);
        return value;
    }
    static bool moving(IAxis* axis)
    {
        VARIANT_BOOL value = VARIANT_TRUE;
        EXPECT_EQ(axis->isMoving(&value), S_OK);
        return value != VARIANT_FALSE;
    }
    static bool waferMoving()
    {
        VARIANT_BOOL value = VARIANT_TRUE;
        EXPECT_EQ(g_WaferDevice->get_isMoving(&value), S_OK);
        return value != VARIANT_FALSE;
    }
    // Moves an axis to a position and waits for it.
    static void place(IAxis* axis, double target)
    {
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(axis->absMove(target, &ok), S_OK);
        ASSERT_TRUE(ok != VARIANT_FALSE) << "the axis took no move to " << target;
        ASSERT_TRUE(waitUntil([&] { return !moving(axis); }));
        ASSERT_NEAR(get(axis, &IAxis::get_curPos), target, 1e-9);
    }
    static comrt::ComPtr<IAxis> configAxis(enLLDObj id)
    {
        comrt::ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
        comrt::ComPtr<IAxis> axis;
        EXPECT_EQ(config->getAxis(id, axis.put()), S_OK);
        return axis;
    }
    // The calls that reached a place whose name starts with prefix.
    int countPrefix(const std::string& prefix) const
    {
        int n = 0;
        for (const auto& call : m_calls)
            n += call.place.rfind(prefix, 0) == 0;
        return n;
    }
};

}  // namespace telvarotest
