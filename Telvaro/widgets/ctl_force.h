#pragma once
// The bond force widgets over the bond head's force object (IForce):
//
//   ctlForceEffector  a slider of the requested force; released, it builds the force, waits
//                     (the GUI running) until the force object is idle, then applies it.
//   ctlForceSensor    a gauge of the measured force, read every 500 ms while it is shown.
//
// Both take their range from the force calibration of the upward direction (a minimum
// above the maximum shows 0 to 1 on the slider and 0 to 0 on the gauge); min and max
// replace the range on screen only.
//
//   effector->Init(force);   sensor->Init(force);
//   effector->min(10); effector->max(200);

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QWidget>

class QLabel;

namespace telvaro {

class CwSlide;
class ShownTimer;

class ctlForceEffector : public QWidget {
    Q_OBJECT
public:
    explicit ctlForceEffector(const QString& name, QWidget* parent = nullptr);

    void Init(const comrt::ComPtr<IForce>& pForce);
    double Value() const;
    // Moves the slider and builds and applies the force.
    void Value(double value);
    // The range from the force calibration; the slider stays where it is.
    void Refresh();
    void min(double value);
    void max(double value);
    bool Enabled() const;
    void Enabled(bool value);
    QList<QWidget*> Controls() const;

    CwSlide& slide() const { return *m_slide; }
    QLabel& minLabel() const { return *m_min; }
    QLabel& maxLabel() const { return *m_max; }
    const comrt::ComPtr<IForce>& force() const { return m_force; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyValue();
    void ArrangeControls();

    CwSlide* m_slide;
    QLabel* m_min;
    QLabel* m_max;
    comrt::ComPtr<IForce> m_force;
    double m_lastValue = 0.0;
};

class ctlForceSensor : public QWidget {
    Q_OBJECT
public:
    explicit ctlForceSensor(const QString& name, QWidget* parent = nullptr);

    void Init(const comrt::ComPtr<IForce>& pForce);
    void RefreshValue();
    void min(double value);
    void max(double value);
    bool Enabled() const;
    void Enabled(bool value);
    QList<QWidget*> Controls() const;

    CwSlide& gauge() const { return *m_gauge; }
    QLabel& minLabel() const { return *m_min; }
    QLabel& maxLabel() const { return *m_max; }
    ShownTimer& timer() const { return *m_timer; }
    const comrt::ComPtr<IForce>& force() const { return m_force; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeControls();

    CwSlide* m_gauge;
    QLabel* m_min;
    QLabel* m_max;
    ShownTimer* m_timer;
    comrt::ComPtr<IForce> m_force;
};

}  // namespace telvaro
