/*
 * Places a horizontal Qt slider above a strip of captions that the widget paints itself. The
 * slider holds the position, and its change signal is forwarded as the widget's own. Painting asks
 * the style where the handle would sit at each position, which keeps the captions under their
 * ticks.
 */
#include "config/level_slide.h"

#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

namespace telvaro {

namespace {
constexpr int kCaptionHeight = 14;  // pixels
}

LevelSlide::LevelSlide(const QStringList& captions, QWidget* parent)
    : QWidget(parent), m_captions(captions), m_slider(new QSlider(Qt::Horizontal, this))
{
    m_slider->setRange(1, static_cast<int>(captions.size()));
    m_slider->setPageStep(1);
    m_slider->setTickPosition(QSlider::TicksBelow);
    m_slider->setTickInterval(1);
    m_slider->setObjectName(QStringLiteral("track"));
    connect(m_slider, &QSlider::valueChanged, this, &LevelSlide::valueChanged);
}

int LevelSlide::Value() const
{
    return m_slider->value();
}

void LevelSlide::setValue(int position)
{
    m_slider->setValue(position);
}

void LevelSlide::resizeEvent(QResizeEvent*)
{
    // A widget lower than the caption strip gives the slider height zero, not a negative one.
    m_slider->setGeometry(0, 0, width(), std::max(0, height() - kCaptionHeight));
}

// Gives the style a made-up position, so the real slider does not move; adding the slider's x
// turns the result into this widget's coordinates.
int LevelSlide::tickX(int position) const
{
    QStyleOptionSlider option;
    option.initFrom(m_slider);
    option.orientation = Qt::Horizontal;
    option.minimum = m_slider->minimum();
    option.maximum = m_slider->maximum();
    option.sliderPosition = position;
    option.sliderValue = position;
    option.rect = m_slider->rect();
    const QRect handle = m_slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, m_slider);
    return m_slider->x() + handle.center().x();
}

void LevelSlide::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QFont small = font();
    // A font sized in pixels reports -1 points, which the floor of 6 also covers.
    small.setPointSizeF(std::max(6.0, font().pointSizeF() - 2));
    p.setFont(small);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const int top = height() - kCaptionHeight;
    const int n = static_cast<int>(m_captions.size());
    for (int i = 0; i < n; ++i) {
        // Positions start at 1, captions at index 0.
        const int x = tickX(i + 1);
        const int w = p.fontMetrics().horizontalAdvance(m_captions[i]);
        // The end captions stay inside the control.
        const int left = std::clamp(x - w / 2, 0, std::max(0, width() - w));
        p.drawText(QRect(left, top, w + 1, kCaptionHeight), Qt::AlignLeft | Qt::AlignVCenter, m_captions[i]);
    }
}

}  // namespace telvaro
