#pragma once
// ctlDigitalSensor: an LED with a caption for a two-state sensor ("on", "off", or "disabled"
// without a sensor or while disabled), or, in LED mode, for the host link's connection.

#include "widgets/device_events.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QWidget>

class QLabel;
class QPixmap;

namespace telvaro {

// An LED's picture of the given size for "on" (lit green), "off" (dark) or anything else
// (grey, disabled).
QPixmap ledPicture(const QString& key, int size);

class ctlDigitalSensor : public QWidget {
    Q_OBJECT
public:
    explicit ctlDigitalSensor(const QString& name, QWidget* parent = nullptr);
    ~ctlDigitalSensor() override;

    void Init(const comrt::ComPtr<ISen>& pSen, bool IsPositive);
    void InitLed();
    void RefreshValue();
    QString Caption() const;
    void Caption(const QString& caption);
    bool Enabled() const;
    void Enabled(bool value);
    QList<QWidget*> Controls() const;

    // The picture shown: "on", "off" or "disabled".
    QString picture() const { return m_picture; }

private:
    void show(const QString& picture);
    void ArrangeControls();

    QLabel* m_image;
    QLabel* m_caption;
    comrt::ComPtr<ISen> m_Sensor;
    DeviceEventBinding m_events;
    bool m_positive = true;
    bool m_led = false;
    QString m_picture;
};

}  // namespace telvaro
