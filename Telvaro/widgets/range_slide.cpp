/*
 * Puts a device reading on a slide and its two end labels, then lays the three out inside the
 * owner. showReading changes the label texts without resizing them; arrangeRangeSlide fits the
 * labels to whatever they say when it is called.
 */
#include "widgets/range_slide.h"

#include "widgets/cw_slide.h"
#include "widgets/digital_controls.h"

#include "shell/numeric_input.h"

#include <QLabel>
#include <QVariant>

#include <algorithm>

namespace telvaro {

QString shortNumber(double value)
{
    return FormatShortNumber(QVariant(value)).toString();
}

QLabel* rangeLabel(QWidget* parent, const QString& text, const QString& name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(9.75);
    label->setFont(f);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void showReading(CwSlide& slide, QLabel& minLabel, QLabel& maxLabel, bool valueView, double val, double minVal,
                 double maxVal)
{
    if (valueView) {
        slide.setValue(val);
        slide.setMark(shortNumber(val), val);
        slide.setAxisRange(minVal, maxVal);
        minLabel.setText(shortNumber(minVal));
        maxLabel.setText(shortNumber(maxVal));
        return;
    }
    // The maximum goes before the minimum here. Readings are rounded first, so 12.5 on 0..100
    // shows as 12, and an empty range gives 0.
    const double p = ValueToPercent(val, maxVal, minVal);
    slide.setValue(p);
    slide.setMark(QString::number(p), p);
    slide.setAxisRange(0.0, 100.0);
    minLabel.setText(QStringLiteral("0"));
    maxLabel.setText(QStringLiteral("100"));
}

void arrangeRangeSlide(const QWidget& owner, CwSlide& slide, QLabel& minLabel, QLabel& maxLabel)
{
    minLabel.adjustSize();
    maxLabel.adjustSize();
    minLabel.move(0, 0);
    // The slide keeps 20 pixels even in a low owner: 30 high with a 16 pixel label gives 20, not
    // 14.
    slide.setGeometry(0, minLabel.height(), owner.width(), std::max(20, owner.height() - minLabel.height()));
    maxLabel.move(slide.width() - maxLabel.width(), 0);
}

}  // namespace telvaro
