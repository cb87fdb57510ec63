/*
 * Shows a two-state source as a small drawn LED beside a caption. Init binds the sensor's events
 * to RefreshValue, which reads the state afresh, applies the polarity and picks a picture; in LED
 * mode it reads the global connection flag instead. The picture changes only through show(), which
 * keeps the name for picture() in step with what is drawn.
 */
#include "widgets/ctl_digital_sensor.h"

#include "widgets/device_support.h"

#include "mainframe/server_calls.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/shell_helpers.h"
#include "shell/slot_guard.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace telvaro {

// The LED pictures: lit green, dark, and grey for disabled.
QPixmap ledPicture(const QString& key, int size)
{
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined contents, so without this the corners outside the circle could
    // show anything.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fill = key == QLatin1String("on")    ? QColor(0, 230, 0)
                        : key == QLatin1String("off") ? QColor(0, 70, 0)
                                                      : QColor(160, 160, 160);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(fill);
    // The inset keeps the outline inside the pixmap: at size 13 the ellipse runs from 1 to 12 and
    // its pen reaches 0.5 to 12.5.
    p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
    return pixmap;
}


ctlDigitalSensor::ctlDigitalSensor(const QString& name, QWidget* parent) : QWidget(parent)
{
    setObjectName(name);
    markUserControl(this);
    m_image = new QLabel(this);
    m_image->setObjectName(QStringLiteral("imgSensor"));
    m_image->setFixedSize(twipsToPixelsX(195), twipsToPixelsY(195));
    m_caption = new QLabel(QStringLiteral("Sensor"), this);
    m_caption->setObjectName(QStringLiteral("lblCaption"));
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(9.75);
    m_caption->setFont(f);
    show(QStringLiteral("off"));
    ArrangeControls();
}

ctlDigitalSensor::~ctlDigitalSensor() = default;

// This overload hides QWidget::show() for callers that hold a ctlDigitalSensor; setVisible(true)
// still works.
void ctlDigitalSensor::show(const QString& picture)
{
    m_picture = picture;
    m_image->setPixmap(ledPicture(picture, m_image->width()));
}

void ctlDigitalSensor::Init(const comrt::ComPtr<ISen>& pSen, bool IsPositive)
{
    m_Sensor = pSen;
    // The event's arguments are ignored and the sensor is read again, so polarity and LED mode are
    // applied in one place.
    m_events.bind(m_Sensor.get(), [this](bool, bool) { RefreshValue(); });
    m_positive = IsPositive;
    RefreshValue();
    ArrangeControls();
}

void ctlDigitalSensor::InitLed()
{
    // Only switches the source; the picture follows at the next RefreshValue.
    m_led = true;
}

void ctlDigitalSensor::RefreshValue()
{
    guardSlot(this, "RefreshValue", [&] {
        bool state = false;
        // Tested before the sensor, so LED mode works without one.
        if (m_led) {
            state = g_SCConnected;
        } else {
            if (!m_Sensor) {
                show(QStringLiteral("disabled"));
                return;
            }
            state = flag(m_Sensor.get(), &ISen::isOn, "ISen::isOn");
            // On a sensor that is not positive, isOn true shows "off".
            if (!m_positive) state = !state;
        }
        show(state ? QStringLiteral("on") : QStringLiteral("off"));
    });
}

QString ctlDigitalSensor::Caption() const
{
    return m_caption->text();
}

void ctlDigitalSensor::Caption(const QString& caption)
{
    m_caption->setText(caption);
    ArrangeControls();
}

bool ctlDigitalSensor::Enabled() const
{
    return controlEnabled(m_caption);
}

void ctlDigitalSensor::Enabled(bool value)
{
    EnableAllControls(this, value);
    // The grey picture replaced the last state, so enabling has to read it again.
    if (value)
        RefreshValue();
    else
        show(QStringLiteral("disabled"));
    setControlEnabled(m_caption, value);
}

QList<QWidget*> ctlDigitalSensor::Controls() const
{
    return namedControls(this);
}

void ctlDigitalSensor::ArrangeControls()
{
    m_caption->adjustSize();
    m_image->move(0, std::max(0, (m_caption->height() - m_image->height()) / 2));
    m_caption->move(m_image->width() + twipsToPixelsX(120), 0);
    const int w = m_image->width() + twipsToPixelsX(120) + m_caption->width();
    setMinimumSize(w, std::max(m_caption->height(), m_image->height()));
    // The width is always exact, but a greater height given by the host is kept.
    resize(w, std::max(height(), minimumHeight()));
}

}  // namespace telvaro
