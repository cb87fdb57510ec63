#pragma once
// ctlCircularAxis: one rotary axis (degrees, no unit conversion) as a knob with the angle
// in a text box at its centre and two arrows above and below the text. The operator turns
// the knob's pointer 2 and lets go, clicks an arrow (one tenth of a per-mille of the travel
// per click, wrapping at the ends), or types an angle and presses Enter. In wafer mode the
// angle is the wafer table's theta, read and moved through the program's wafer device.
//
// The arrows follow Enabled and test it, so a frozen widget commands no move.

#include "motion/axis_info.h"
#include "widgets/operator_drag.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;

namespace telvaro {

class CwKnob;

class ctlCircularAxis : public QWidget {
    Q_OBJECT
public:
    explicit ctlCircularAxis(const QString& name, QWidget* parent = nullptr);

    void AxisInfoUpdate(const CAxisInfo& axisInfo);
    void Init(const comrt::ComPtr<IAxis>& pAxis, const QString& Caption, bool IsSmall, bool isWafer);
    bool Enabled() const;
    void Enabled(bool value);
    QList<QWidget*> Controls() const;
    void Caption(const QString& caption);
    QString caption() const;

    CwKnob& knob() const { return *m_knob; }
    QLineEdit& text() const { return *m_text; }
    QLabel& upArrow() const { return *m_up; }
    QLabel& downArrow() const { return *m_down; }
    const comrt::ComPtr<IAxis>& axis() const { return m_axis; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ready();
    double position(const CAxisInfo* slot) const;
    void onValueChanged(double value);
    void onOperatorChanged();
    void arrowPressed(bool up);
    void release();
    void onEnter();
    void layout();

    QGroupBox* m_frame;
    CwKnob* m_knob;
    QLineEdit* m_text;
    QLabel* m_up;
    QLabel* m_down;
    comrt::ComPtr<IAxis> m_axis;
    bool m_wafer = false;
    OperatorDrag m_drag;
};

}  // namespace telvaro
