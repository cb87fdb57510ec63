#pragma once
// ctlSensor: a gauge for an analog sensor with its range ends as labels, in engineering
// values (ValType 1) or as a percentage of the range, refreshed by its own timer while it is
// shown. A gauge of the main air pressure sensor in value view carries the low-air
// interlock: on hardware, a pressure below the sensor's threshold marks head X and Y not
// initialised, switches the motor-stop effector off and logs at level 5, at every refresh.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QWidget>

class QLabel;

namespace telvaro {

class CwSlide;
class ShownTimer;

class ctlSensor : public QWidget {
    Q_OBJECT
public:
    explicit ctlSensor(const QString& name, QWidget* parent = nullptr);

    void Init(const comrt::ComPtr<ISen>& pSen, int32_t ValType);
    void RefreshValue();
    void ToolTip(const QString& text);
    void Enabled(bool value);
    QList<QWidget*> Controls() const;

    CwSlide& gauge() const { return *m_gauge; }
    ShownTimer& refreshTimer() const { return *m_timer; }
    QLabel& minLabel() const { return *m_min; }
    QLabel& maxLabel() const { return *m_max; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeControls();
    void interlock(double pressure);
    double sensorValue(HRESULT (ISen::*get)(double*), const char* call) const;

    CwSlide* m_gauge;
    QLabel* m_min;
    QLabel* m_max;
    ShownTimer* m_timer;
    comrt::ComPtr<ISen> m_sen;
    comrt::ComPtr<IEff> m_motorStop;
    comrt::ComPtr<ILLDConfigurator> m_config;
    int32_t m_valType = 1;
    bool m_mainAir = false;
};

}  // namespace telvaro
