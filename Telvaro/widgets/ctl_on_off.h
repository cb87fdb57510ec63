#pragma once
// ctlOnOff: a two-position switch for a two-state effector, with a caption for each
// position and a name label. A click of the operator writes the effector (1.0 or 0.0 by the
// switch's sense) unless it is busy; the effector's events move the switch. Special modes:
// the fluxer (drives the bonder's fluxer, no effector), the theta IMS-disable interlock
// around the write, the ultrasonic theta selection after it, and the dispenser-number switch
// (name "btnDispNum").

#include "widgets/device_events.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QWidget>

class QLabel;

namespace telvaro {

class CwButton;
class ShownTimer;

class ctlOnOff : public QWidget {
    Q_OBJECT
public:
    explicit ctlOnOff(const QString& name, QWidget* parent = nullptr);
    ~ctlOnOff() override;

    void Init(const comrt::ComPtr<IEff>& pEff, bool IsPositive, const QString& UpCaption, const QString& DownCaption,
              const QString& bName = {});
    void InitFluxer();
    void SetIMSDisable();
    void CheckUltrasonic();
    bool GetBtnOn() const;
    QString Caption() const;
    void Caption(const QString& caption);
    void Enabled(bool value);
    QList<QWidget*> Controls() const;

    CwButton& button() const { return *m_button; }
    QLabel& upLabel() const { return *m_on; }
    QLabel& downLabel() const { return *m_off; }
    ShownTimer& busyTimer() const { return *m_timer; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ArrangeControls();
    void UpdateLabels();
    void RefreshButton();
    void onClick();
    void ultrasonic();
    void busyTick();

    CwButton* m_button;
    QLabel* m_on;
    QLabel* m_off;
    QLabel* m_name;
    ShownTimer* m_timer;
    comrt::ComPtr<IEff> m_Effector;
    comrt::ComPtr<IEff> m_imsDisable;
    DeviceEventBinding m_events;
    bool m_positive = true;
    QString m_bName;
    bool m_fluxer = false;
    bool m_ims = false;
    bool m_ultrasonic = false;
    bool m_arranging = false;
};

}  // namespace telvaro
