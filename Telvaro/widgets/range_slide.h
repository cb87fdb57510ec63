#pragma once
// What the effector and sensor widgets share: a slide under two labels that show its range
// ends, and a device's reading on it, in engineering values (value view) or as a percentage
// of the device's range.

#include <QString>

class QLabel;
class QWidget;

namespace telvaro {

class CwSlide;

// A reading as the range labels and the mark show it.
QString shortNumber(double value);

// A label of the slide's row (range end or percentage) in the widgets' font, centred.
QLabel* rangeLabel(QWidget* parent, const QString& text, const QString& name);

// The reading val of a device whose range is minVal..maxVal: the slide's value, its mark and
// its range with the labels; in percent view the percentage on 0..100.
void showReading(CwSlide& slide, QLabel& minLabel, QLabel& maxLabel, bool valueView, double val, double minVal,
                 double maxVal);

// The labels sized to their texts, the minimum's at the top left and the maximum's at the
// top right, the slide below them over the rest of the owner.
void arrangeRangeSlide(const QWidget& owner, CwSlide& slide, QLabel& minLabel, QLabel& maxLabel);

}  // namespace telvaro
