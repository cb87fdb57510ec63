#pragma once
// A small axis display of the jog panel (ctlZ, ctlFocus, ctlThetaAxis): the caption and
// the bound slot's coordinate. It never polls: the main window hands it each new reading.

#include "motion/axis_info.h"

#include <QLabel>

#include <memory>

namespace telvaro {

class AxisReadoutForm final : public QLabel {
    Q_OBJECT
public:
    AxisReadoutForm(const QString& name, QWidget* parent = nullptr);

    void Init(const comrt::ComPtr<IAxis>& axis, const QString& caption);
    void AxisInfoUpdate(const std::shared_ptr<CAxisInfo>& slot);
    const comrt::ComPtr<IAxis>& axis() const { return m_axis; }
    const QString& caption() const { return m_caption; }

private:
    comrt::ComPtr<IAxis> m_axis;
    QString m_caption;
};

}  // namespace telvaro
