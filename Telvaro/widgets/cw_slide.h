#pragma once
// A custom-painted slide over CwScale: a straight track, horizontal (minimum left) or
// vertical (minimum at the bottom), with its two pointers and its labelled mark.
//
//   CwSlide slide;
//   slide.setAxisRange(0, 2);
//   slide.setPointerValue(2, 0.5);   // pointerValueChanged(2, 0.5)

#include "widgets/cw_scale_control.h"

namespace telvaro {

class CwSlide : public CwScaleControl {
    Q_OBJECT
public:
    explicit CwSlide(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    Qt::Orientation orientation() const { return m_orientation; }
    void setOrientation(Qt::Orientation orientation);

    // The place of a value on the track (pixels, in the control).
    QPointF placeOf(double value) const;
    QSize sizeHint() const override;

protected:
    double fractionAt(const QPointF& place) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF track() const;
    Qt::Orientation m_orientation;
};

}  // namespace telvaro
