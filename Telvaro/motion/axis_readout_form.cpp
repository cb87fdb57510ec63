/*
 * A label for one bound axis: Init fixes the axis and its caption, and AxisInfoUpdate rewrites the
 * text from later readings.
 */
#include "motion/axis_readout_form.h"

namespace telvaro {

AxisReadoutForm::AxisReadoutForm(const QString& name, QWidget* parent) : QLabel(parent)
{
    setObjectName(name);
    setFrameShape(QFrame::Box);
    setAlignment(Qt::AlignCenter);
}

void AxisReadoutForm::Init(const comrt::ComPtr<IAxis>& axis, const QString& caption)
{
    m_axis = axis;
    m_caption = caption;
    setText(caption);
}

void AxisReadoutForm::AxisInfoUpdate(const std::shared_ptr<CAxisInfo>& slot)
{
    // Readings of a slot now bound to another axis are ignored; the old text stays.
    if (!slot || !m_axis || slot->Axis.get() != m_axis.get()) return;
    setText(m_caption + QStringLiteral(" ") + QString::number(slot->RelCoord(), 'f', 4));
}

}  // namespace telvaro
