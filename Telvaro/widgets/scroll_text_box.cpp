/*
 * Shows a caption in a word-wrapped label and scrolls it by moving the label inside the control.
 * setCaption measures the wrapped text, decides whether the bar is needed and sets its range; from
 * then on each change of the bar's value reaches scrolled(), which shifts the label. The bar's
 * hidden state also tells resizeEvent which width the label gets.
 */
#include "widgets/scroll_text_box.h"

#include "shell/forms.h"

#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>
#include <climits>

namespace telvaro {

namespace {

constexpr double kScrollBarWidth = 255;  // twips
constexpr double kLabelMargin = 390;     // twips left free for the bar beside the label

// Limits to the 16-bit range before the cast, which would drop a fraction; callers round first.
int clamp16(double value)
{
    return static_cast<int>(std::clamp(value, double(SHRT_MIN), double(SHRT_MAX)));
}

}  // namespace

ScrollTextBox::ScrollTextBox(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    markUserControl(this);
    // The widget is not visible yet, so Qt holds the resize event back until it is shown, when the
    // label and bar exist.
    resize(twipsToPixelsX(4095), twipsToPixelsY(1230));
    m_label = new QLabel(QStringLiteral("Label1"), this);
    m_label->setObjectName(QStringLiteral("lblText"));
    m_label->setWordWrap(true);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(8.25);
    font.setBold(true);
    m_label->setFont(font);
    m_scrollBar = new QScrollBar(Qt::Vertical, this);
    m_scrollBar->setObjectName(QStringLiteral("ScrollBar"));
    m_scrollBar->hide();
    fitLabel(width());
    connect(m_scrollBar, &QScrollBar::valueChanged, this, [this](int value) { scrolled(value); });
}

QString ScrollTextBox::Caption() const
{
    return m_label->text();
}

void ScrollTextBox::fitLabel(int labelWidth)
{
    // A control narrower than the margin would give a negative width.
    labelWidth = std::max(labelWidth, 1);
    m_label->resize(labelWidth, m_label->heightForWidth(labelWidth));
}

void ScrollTextBox::setCaption(const QString& text)
{
    m_label->setText(text);
    fitLabel(m_label->width());
    const int labelHeight = m_label->height();
    if (labelHeight > height()) {
        m_scrollBar->show();
        // The caption's own height in the control's font (its lines, not wrapped) keeps
        // the last line clear of the bottom edge at the end of the range.
        const QFontMetrics metrics(font());
        const int textHeight = metrics.boundingRect(QRect(0, 0, INT_MAX / 2, INT_MAX / 2), 0, text).height();
        // With a label 300 high, a control of 100 and an unwrapped text height of 30, the maximum
        // is 230 and the step 46.
        const int maximum = clamp16(roundHalfEven(labelHeight - height() + textHeight));
        const int step = clamp16(roundHalfEven(maximum / 5.0));
        // Keeps the new range and value from calling scrolled() halfway; the label is put back at
        // the top below.
        m_scrollBar->blockSignals(true);
        m_scrollBar->setMinimum(0);
        m_scrollBar->setMaximum(maximum);
        m_scrollBar->setSingleStep(step);
        m_scrollBar->setPageStep(step);
        m_scrollBar->setValue(0);
        m_scrollBar->blockSignals(false);
        const int barWidth = twipsToPixelsX(kScrollBarWidth);
        m_scrollBar->setGeometry(width() - barWidth, 0, barWidth, height());
        fitLabel(width() - twipsToPixelsX(kLabelMargin));
        m_label->move(0, 0);
    } else {
        fitLabel(width());
        m_label->move(0, 0);
        m_scrollBar->hide();
    }
}

void ScrollTextBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // isHidden() tells whether the bar itself was hidden, so the choice holds even before the
    // window is shown.
    fitLabel(m_scrollBar->isHidden() ? width() : width() - twipsToPixelsX(kLabelMargin));
}

void ScrollTextBox::scrolled(int value)
{
    // Only the label moves; the text is read-only, so nothing else needs to hear of it.
    m_label->move(0, -value);
}

}  // namespace telvaro
