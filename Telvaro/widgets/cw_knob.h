#pragma once
// A custom-painted knob over CwScale: the scale runs clockwise over 300 degrees of a circle
// from the lower left; the two pointers are needles from the centre.

#include "widgets/cw_scale_control.h"

namespace telvaro {

class CwKnob : public CwScaleControl {
    Q_OBJECT
public:
    explicit CwKnob(QWidget* parent = nullptr);

    // The place on the dial's rim of a value (pixels, in the control).
    QPointF placeOf(double value) const;
    QSize sizeHint() const override { return QSize(140, 130); }

protected:
    double fractionAt(const QPointF& place) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointF centre() const;
    double radius() const;
};

}  // namespace telvaro
