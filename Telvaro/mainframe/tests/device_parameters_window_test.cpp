// The device parameters screen in the main window: reached through "Utilities > Setup >
// Device Parameters", its device tabs after each opening, the frames of a chosen device, and
// the Axes tab as the operator sees it under an X server of the test's own.

#include "main_window_fixture.h"

#include "engine/db/equipment_session.h"
#include "engine/devices/factory/lld_factory.h"

#include "config/config_params_list.h"
#include "config/config_params_list_form.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_model.h"
#include "grids/flex_grid_view.h"
#include "motion/movement.h"
#include "shell/device_ids.h"
#include "shell/forms.h"
#include "shell/work_area.h"

#include "comrt/variant.h"

#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QTabBar>

namespace {

using telvaro::ctlConfigParamsList;
using telvarotest::Preset;

constexpr const char* kLists[] = {"cmbAxes", "cmbSensors", "cmbEffectors"};
constexpr const char* kUpper[] = {"frAxAdditional", "frSenAdd", "frEffAdditional"};
constexpr const char* kLower[] = {"frAxGeneral", "frSenGeneral", "frEffGeneral"};
constexpr const char* kSave[] = {"cmdSaveAx", "cmdSaveSen", "cmdSaveEff"};
constexpr const char* kUndo[] = {"cmdUndoAx", "cmdUndoSen", "cmdUndoEff"};

ctlConfigParamsList* screenOf(telvaro::MainFrameForm& form)
{
    return dynamic_cast<ctlConfigParamsList*>(form.workScreen(telvaro::kConfigParams));
}

comrt::ComPtr<ILLDConfigurator> serverConfigurator()
{
    comrt::ComPtr<ILLDConfigurator> config;
    EXPECT_EQ(g_Equipment->get_LLDConfig(config.put()), S_OK);
    return config;
}

QString nameOf(int32_t id)
{
    comrt::Bstr name;
    EXPECT_EQ(serverConfigurator()->get_objectName(static_cast<enLLDObj>(id), name.put()), S_OK);
    return QString::fromStdString(name.utf8());
}

// Head X on its hardware twin in the data root, before the server starts: that twin's
// general list holds its controller binding (the simulated twins' lists are empty).
void putHeadXOnHardware()
{
    EquipmentSession session;
    auto* factory = dynamic_cast<LLDObjFactory*>(session.root()->getLLDObjFactory());
    ASSERT_NE(factory, nullptr);
    LLDObjEntry* pair = factory->findPair(LLD_O_AXIS_HEAD_X);
    ASSERT_NE(pair, nullptr);
    pair->m_type = LLD_OT_HARDWARE;
    ASSERT_EQ(pair->Store(0), 0);
}

class DeviceParametersAcceptanceWindow : public telvarotest::TelvaroShellAcceptanceMainWindow {
protected:
    // The standard machine with head X on its hardware twin, whose general list holds its
    // controller binding (the simulated twins' lists are empty); then the login.
    void startWithHardwareHeadX()
    {
        usePreset(Preset::Standard);
        putHeadXOnHardware();
        m_form = std::make_unique<telvaro::MainFrameForm>();
        m_form->frame().setPlaceRecorder([this](const std::string& place) {
            m_calls.push_back({place, std::this_thread::get_id() == m_gui, m_blocked.load()});
        });
        m_link = std::make_unique<telvaro::MainWindowLink>(*m_form);
        telvaro::setMainFrameLink(m_link.get());
        ASSERT_TRUE(telvarotest::logInThroughSplash(*m_form));
    }
    template <class W>
    W* child(const char* name)
    {
        W* w = screenOf(*m_form)->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void chooseDevice(int32_t tab, const QString& name)
    {
        child<QTabBar>("ParametersTab")->setCurrentIndex(tab);
        auto* box = child<QComboBox>(kLists[tab]);
        ASSERT_TRUE(box);
        const int index = box->findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Every device tab as Reinit leaves it: name and list only, nothing chosen, buttons off.
    void expectBareDeviceTabs()
    {
        for (int32_t tab = 0; tab < 3; ++tab) {
            EXPECT_EQ(child<QComboBox>(kLists[tab])->currentIndex(), -1) << tab;
            EXPECT_FALSE(child<QGroupBox>(kUpper[tab])->isVisibleTo(screenOf(*m_form))) << tab;
            EXPECT_FALSE(child<QGroupBox>(kLower[tab])->isVisibleTo(screenOf(*m_form))) << tab;
            EXPECT_FALSE(child<QPushButton>(kSave[tab])->isEnabled()) << tab;
            EXPECT_FALSE(child<QPushButton>(kUndo[tab])->isEnabled()) << tab;
        }
    }
};

// Catches a menu entry that shows nothing or initialises on every use, device lists out of
// the server's order, frames left over from the device shown before, and frames that do not
// follow what the device's grids hold.
TEST_F(DeviceParametersAcceptanceWindow, FromTheMenuDeviceByDevice)
{
    startWithHardwareHeadX();
    ctlConfigParamsList* screen = screenOf(*m_form);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->Initialized());

    menuItem("mnuConfigParams")->trigger();
    EXPECT_EQ(g_CurrentView, telvaro::kViewDeviceParameters);
    ASSERT_TRUE(screen->isVisible());
    EXPECT_TRUE(screen->Initialized());
    EXPECT_NEAR(screen->x(), telvaro::twipsToPixelsX(10), 1);
    EXPECT_NEAR(screen->y(), telvaro::twipsToPixelsY(200), 1);
    auto* axes = child<QComboBox>("cmbAxes");
    ASSERT_EQ(axes->count(), 13);
    comrt::Variant ids;
    ASSERT_EQ(serverConfigurator()->GetAllAxesID(ids.put()), S_OK);
    const std::vector<int32_t> order = telvaro::deviceIds(*ids.get());
    ASSERT_EQ(order.size(), 13u);
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(axes->itemData(i).toInt(), order[size_t(i)]) << "the server's order";
        EXPECT_EQ(axes->itemText(i), nameOf(order[size_t(i)]));
    }
    expectBareDeviceTabs();

    chooseDevice(telvaro::kConfigAxes, nameOf(LLD_O_AXIS_HEAD_X));
    auto* upper = child<QGroupBox>("frAxAdditional");
    auto* lower = child<QGroupBox>("frAxGeneral");
    EXPECT_EQ(screen->GetAddParTable(telvaro::kConfigAxes)->FlexGrid().Rows(), 12) << "eleven property rows";
    EXPECT_GT(screen->GetParTable(telvaro::kConfigAxes)->FlexGrid().Rows(), 1) << "head X's general list";
    ASSERT_TRUE(upper->isVisible());
    ASSERT_TRUE(lower->isVisible());
    EXPECT_NEAR(upper->height(), lower->height(), 1) << "two half-height frames";
    EXPECT_NEAR(lower->y(), upper->y() + upper->height(), 1) << "the lower directly under the upper";
    const int both = upper->height() + lower->height();

    chooseDevice(telvaro::kConfigAxes, nameOf(LLD_O_AXIS_HEAD_Y));
    ASSERT_EQ(screen->GetParTable(telvaro::kConfigAxes)->FlexGrid().Rows(), 1) << "head Y's list is empty";
    EXPECT_TRUE(upper->isVisible());
    EXPECT_FALSE(lower->isVisible());
    EXPECT_NEAR(upper->height(), both, 2) << "the upper frame alone at full height";

    menuItem("mnuAuto")->trigger();
    menuItem("mnuConfigParams")->trigger();
    EXPECT_EQ(count("ctlConfigParams.Init(LLDConfig)"), 1);
    EXPECT_EQ(axes->count(), 13) << "the lists are refilled, not appended to";
    expectBareDeviceTabs();
}

class DeviceParametersAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches grids not drawn, captions cut, or controls overlapping on the Axes tab with head X.
TEST_F(DeviceParametersAcceptanceScreenshot, AxesTabWithHeadX)
{
    usePreset(Preset::Standard);
    putHeadXOnHardware();
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    ctlConfigParamsList* screen = screenOf(form);
    ASSERT_NE(screen, nullptr);

    form.findChild<QAction*>("mnuConfigParams")->trigger();
    auto* axes = screen->findChild<QComboBox*>("cmbAxes");
    ASSERT_NE(axes, nullptr);
    const int index = axes->findText(nameOf(LLD_O_AXIS_HEAD_X));
    ASSERT_GE(index, 0);
    axes->setCurrentIndex(index);
    emit axes->activated(index);
    telvarotest::runFor(std::chrono::milliseconds(500));
    const QString png = telvarotest::saveScreenshot("device-parameters-axes");
    ASSERT_FALSE(png.isEmpty());
    const QImage shot(png);
    ASSERT_FALSE(shot.isNull());
    for (const char* name : {"fgAxesAdd", "fgAxes"}) {
        auto* grid = screen->findChild<grids::ctlFlexGrid*>(name);
        ASSERT_NE(grid, nullptr) << name;
        ASSERT_TRUE(grid->isVisible()) << name;
        EXPECT_GT(telvarotest::regionColours(shot, telvarotest::globalRect(grid)), 2) << name << " is drawn";
    }
    for (const char* name : {"lblAxes", "cmdSaveAx", "cmdUndoAx"}) {
        auto* w = screen->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << name << " inside its frame";
    }
    telvaro::setMainFrameLink(nullptr);
    telvaro::releaseMovement();
}

}  // namespace
