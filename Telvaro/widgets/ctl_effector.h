#pragma once
// ctlEffector: a slide for an analog effector with its range ends as labels, in engineering
// values (ValType 1) or as a percentage of the range (other ValType), with an optional
// percent label. Letting go of the slide, or setting Value, writes the effector once it is
// idle (up to 5000 ms); a busy effector is not written ("Effector is busy.").

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QVariant>
#include <QWidget>

class QLabel;

namespace telvaro {

class CwSlide;

class ctlEffector : public QWidget {
    Q_OBJECT
public:
    explicit ctlEffector(const QString& name, QWidget* parent = nullptr);

    void Init(const comrt::ComPtr<IEff>& pEff, int32_t ValType, bool bPercentView = false);
    QVariant Value() const;
    void setValue(const QVariant& value);
    void SetMinMax(double nMin, double nMax);
    void Refresh();
    bool Enabled() const;
    void Enabled(bool value);
    QList<QWidget*> Controls() const;

    CwSlide& slider() const { return *m_slider; }
    QLabel& percentLabel() const { return *m_perc; }
    QLabel& minLabel() const { return *m_min; }
    QLabel& maxLabel() const { return *m_max; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeControls();
    void CommitValue();
    void ShowPercent();
    void onPointer(double value);
    double effectorValue(HRESULT (IEff::*get)(double*), const char* call) const;

    CwSlide* m_slider;
    QLabel* m_min;
    QLabel* m_max;
    QLabel* m_perc;
    comrt::ComPtr<IEff> m_eff;
    int32_t m_valType = 1;
    double m_lastValue = 0.0;  // the slide's last reported value
};

}  // namespace telvaro
