#pragma once
// ctlRYGEffector: one lamp of the light tower as a two-state button in the lamp's colours.
// The operator's change writes the lamp once it is idle (up to 5000 ms); the lamp's events
// set the button without writing back (the armed flag tells the program's settings from the
// operator's changes). With bOnlySensor the lamp only indicates.

#include "widgets/device_events.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QWidget>

namespace telvaro {

class CwButton;

class ctlRYGEffector : public QWidget {
    Q_OBJECT
public:
    explicit ctlRYGEffector(const QString& name, QWidget* parent = nullptr);
    ~ctlRYGEffector() override;

    void Init(const comrt::ComPtr<IEff>& pEff, int32_t effType, bool bOnlySensor = false);
    void Enabled(bool value);
    QList<QWidget*> Controls() const;

    CwButton& button() const { return *m_button; }
    bool armed() const { return m_armed; }

private:
    void RefreshValue();
    void onValueChanged(bool value);
    void ArrangeControls();

    CwButton* m_button;
    comrt::ComPtr<IEff> m_Effector;
    DeviceEventBinding m_events;
    int32_t m_type = 0;
    bool m_onlySensor = false;
    bool m_armed = false;
};

}  // namespace telvaro
