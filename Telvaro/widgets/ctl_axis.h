#pragma once
// ctlAxis: one linear axis as a slide and a position text in a captioned frame. The operator
// moves the axis by dragging the slide's pointer 2 and letting go, or by typing a position
// and pressing Enter. It never polls: the host pushes each new reading (AxisInfoUpdate).
//
// Positions are shown in the display unit (IUnitConverter, length category). The slide's
// value v shows a displayed position P: horizontal v = P; vertical v = maximum - P (the
// head Z, mirrored), or v = minimum + P on the wafer cassette elevator (ZElevatorMode).
//
//   ctlAxis z("ctlZ");
//   z.setOrientation(1);
//   z.Init(slot2->Axis, "Z");
//   z.AxisInfoUpdate(*slot2);

#include "motion/axis_info.h"
#include "widgets/operator_drag.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QVariantMap>
#include <QWidget>

#include <array>
#include <cstdint>

class QGroupBox;
class QLineEdit;

namespace telvaro {

class CwSlide;

class ctlAxis : public QWidget {
    Q_OBJECT
public:
    explicit ctlAxis(const QString& name, QWidget* parent = nullptr);

    int32_t Orientation() const { return m_orientation; }
    // 0 horizontal, 1 vertical; other values are refused (std::invalid_argument).
    void setOrientation(int32_t orientation);
    int32_t BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(int32_t style);

    void AxisInfoUpdate(const CAxisInfo& axisInfo);
    void Reinit();
    void Init(const comrt::ComPtr<IAxis>& pAxis, const QString& Caption, bool IsSmall = false);

    bool Enabled() const;
    void Enabled(bool value);
    QList<QWidget*> Controls() const;

    // The persisted properties "BorderStyle" and "Orientation" (a missing orientation reads 1).
    void ReadProperties(const QVariantMap& bag);
    QVariantMap WriteProperties() const;

    QString caption() const;
    CwSlide& activeSlider() const { return *m_slider[size_t(m_orientation)]; }
    QLineEdit& text() const { return *m_text; }
    const comrt::ComPtr<IAxis>& axis() const { return m_axis; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ready();
    double toDisplay(double system) const;
    double toSystem(double display) const;
    double sliderFromPosition(double p) const;
    double positionFromSlider(double v) const;
    void onValueChanged(double value);
    void onOperatorChanged();
    void onMouseDown();
    void onMouseMove(int button);
    void onMouseUp();
    void onEnter();
    void layout();

    QGroupBox* m_frame;
    QLineEdit* m_text;
    std::array<CwSlide*, 2> m_slider{};
    comrt::ComPtr<IAxis> m_axis;
    OperatorDrag m_drag;
    int32_t m_orientation = 1;
    int32_t m_borderStyle = 1;
};

}  // namespace telvaro
