/*
 * Shows an analog sensor on a read-only gauge and, for one sensor, acts on a low reading. Init
 * fetches the sensor, the configurator and the motor-stop effector, picks the refresh interval and
 * draws the first reading with its range. After that the timer calls RefreshValue, which moves the
 * pointer and, for the main air sensor in value view, first passes the reading to interlock. Init
 * and the timer tick run inside guardSlot.
 */
#include "widgets/ctl_sensor.h"

#include "widgets/cw_slide.h"
#include "widgets/device_support.h"
#include "widgets/digital_controls.h"
#include "widgets/range_slide.h"

#include "mainframe/server_calls.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/numeric_input.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include "comrt/variant.h"

#include <QLabel>

namespace telvaro {

namespace {
constexpr int kRefreshMs = 1000;
constexpr int kMainAirRefreshMs = 30000;
const char* const kMainAirSensorName = "Main Air Pressure Sensor";
}  // namespace

ctlSensor::ctlSensor(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    markUserControl(this);
    m_gauge = new CwSlide(Qt::Horizontal, this);
    m_gauge->setObjectName(QStringLiteral("sldSensor"));
    m_gauge->setReadOnly(true);
    m_gauge->setSinglePointer(true);
    m_min = rangeLabel(this, QStringLiteral("00000000"), QStringLiteral("lblMin"));
    m_max = rangeLabel(this, QStringLiteral("00000000"), QStringLiteral("lblMax"));
    m_timer = new ShownTimer(this, kRefreshMs, [this] { guardSlot(this, "tmrSensor_Timer", [&] { RefreshValue(); }); });
    ArrangeControls();
}

// Reads one number through a pointer to an ISen getter, so all readings share the same checks. A
// missing sensor raises an error here, whereas RefreshValue returns quietly before it gets this
// far.
double ctlSensor::sensorValue(HRESULT (ISen::*get)(double*), const char* call) const
{
    required(m_sen, "ISen");
    double v = 0.0;
    check((m_sen.get()->*get)(&v), call);
    return v;
}

void ctlSensor::Init(const comrt::ComPtr<ISen>& pSen, int32_t ValType)
{
    guardSlot(this, "Init", [&] {
        m_sen = pSen;
        m_valType = ValType;
        required(m_sen, "ISen");
        comrt::Bstr name;
        check(m_sen->get_Name(name.put()), "ISen::Name");
        // The sensor is known by its exact name; a different spelling gives the 1000 ms interval
        // and no interlock.
        m_mainAir = name.utf8() == kMainAirSensorName;
        m_timer->setInterval(m_mainAir ? kMainAirRefreshMs : kRefreshMs);
        required(g_Equipment, "g_Equipment");
        // Cleared before the call so that, when Init runs again and the call fails, the
        // configurator of the earlier sensor is not kept. The same holds for m_motorStop below.
        m_config = nullptr;
        check(g_Equipment->get_LLDConfig(m_config.put()), "IEquipment::LLDConfig");
        required(m_config, "IEquipment::LLDConfig");
        m_motorStop = nullptr;
        check(m_config->getEffector(LLD_O_EFF_MOTOR_STOP, m_motorStop.put()), "ILLDConfigurator::getEffector");
        const double val = sensorValue(&ISen::get_Val, "ISen::Val");
        const double minVal = sensorValue(&ISen::get_minVal, "ISen::minVal");
        const double maxVal = sensorValue(&ISen::get_maxVal, "ISen::maxVal");
        showReading(*m_gauge, *m_min, *m_max, m_valType == 1, val, minVal, maxVal);
        ArrangeControls();
    });
}

void ctlSensor::RefreshValue()
{
    if (!m_sen) return;
    if (m_valType == 1) {
        const double v = sensorValue(&ISen::get_Val, "ISen::Val");
        // The interlock judges the same reading that the gauge then shows, with no second read in
        // between.
        if (m_mainAir) interlock(v);
        m_gauge->setValue(v);
        m_gauge->setMark(shortNumber(v), v);
        return;
    }
    // The maximum goes in before the minimum. Both ends are read again at each refresh, so the
    // percentage follows a changed range.
    const double p = ValueToPercent(sensorValue(&ISen::get_Val, "ISen::Val"), sensorValue(&ISen::get_maxVal, "ISen::maxVal"),
                                    sensorValue(&ISen::get_minVal, "ISen::minVal"));
    m_gauge->setValue(p);
    m_gauge->setMark(QString::number(p), p);
}

void ctlSensor::interlock(double pressure)
{
    // Only a pressure strictly below the threshold goes on: with a threshold of 60, 59.9 trips and
    // 60 does not.
    if (!(sensorValue(&ISen::get_threshold, "ISen::threshold") > pressure)) return;
    required(m_config, "IEquipment::LLDConfig");
    // Starts as simulated, so the axes and the motor are touched only when the configurator
    // reports hardware.
    enLLDObjType type = LLD_OT_SIMULATED;
    check(m_config->get_ObjectType(LLD_O_SEN_MAIN_AIR_PRESSURE, &type), "ILLDConfigurator::ObjectType");
    if (type != LLD_OT_HARDWARE) return;
    for (enLLDObj id : {LLD_O_AXIS_HEAD_X, LLD_O_AXIS_HEAD_Y}) {
        comrt::ComPtr<IAxis> axis;
        check(m_config->getAxis(id, axis.put()), "ILLDConfigurator::getAxis");
        required(axis, "ILLDConfigurator::getAxis");
        check(axis->setInit(VARIANT_FALSE), "IAxis::setInit");
    }
    // Init accepts a null effector from the configurator, so its absence shows up as an error only
    // here, when it is needed.
    required(m_motorStop, "LLD_O_EFF_MOTOR_STOP");
    VARIANT_BOOL accepted = VARIANT_FALSE;
    check(m_motorStop->off(&accepted), "IEff::off");
    AddLogMessage("Motor stopped. Low Main Air pressure", 5);
}

void ctlSensor::ToolTip(const QString& text)
{
    m_gauge->setToolTip(text);
}

void ctlSensor::Enabled(bool value)
{
    EnableAllControls(this, value);
}

QList<QWidget*> ctlSensor::Controls() const
{
    return namedControls(this);
}

void ctlSensor::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    m_timer->painted();
}

void ctlSensor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    ArrangeControls();
}

void ctlSensor::ArrangeControls()
{
    arrangeRangeSlide(*this, *m_gauge, *m_min, *m_max);
}

}  // namespace telvaro
