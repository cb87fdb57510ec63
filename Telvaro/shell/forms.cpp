/*
 * Maps controls, lengths and numbers between Qt and the forms runtime. Enabled and Tag state lives
 * on the Qt objects themselves, as widget attributes or properties, so it goes when the object
 * goes. Twips are scaled by the primary screen's logical resolution, and pixel results pass
 * through roundHalfEven(), which toLong() and toInteger() also apply before their range checks.
 * val() stands apart: it reads text and answers 0 for input without a number instead of throwing.
 */
#include "forms.h"

#include <QAction>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace telvaro {

namespace {

const char* const kTagProperty = "Tag";
const char* const kUserControlProperty = "telvaroUserControl";
const char* const kActionEnabledProperty = "telvaroEnabled";

double logicalDpiX()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen, or with a resolution of 0, 96 keeps the division in twipsPerPixelX()
    // finite.
    const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

double logicalDpiY()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

}  // namespace

bool controlEnabled(const QObject* control)
{
    // Qt sets WA_ForceDisabled when setEnabled(false) is called on this very widget, not when a
    // parent is disabled, so the control's own flag stays readable inside a disabled container.
    if (auto* w = qobject_cast<const QWidget*>(control)) return !w->testAttribute(Qt::WA_ForceDisabled);
    if (auto* a = qobject_cast<const QAction*>(control)) {
        // An invisible action reads disabled; its own flag is kept beside it.
        const QVariant own = a->property(kActionEnabledProperty);
        // An action that never went through setControlEnabled() has no such property and answers
        // with Qt's state.
        return own.isValid() ? own.toBool() : a->isEnabled();
    }
    // Other objects read false until an Enabled property is set on them, and so does null.
    return control && control->property("Enabled").toBool();
}

void setControlEnabled(QObject* control, bool enabled)
{
    if (auto* w = qobject_cast<QWidget*>(control))
        w->setEnabled(enabled);
    else if (auto* a = qobject_cast<QAction*>(control)) {
        a->setEnabled(enabled);
        a->setProperty(kActionEnabledProperty, enabled);
    }
    else if (control)
        control->setProperty("Enabled", enabled);
}

QString controlTag(const QObject* control)
{
    return control ? control->property(kTagProperty).toString() : QString();
}

void setControlTag(QObject* control, const QString& tag)
{
    if (control) control->setProperty(kTagProperty, tag);
}

void markUserControl(QWidget* widget)
{
    if (widget) widget->setProperty(kUserControlProperty, true);
}

bool isUserControl(const QObject* object)
{
    return object && object->property(kUserControlProperty).toBool();
}

void DoEvents()
{
    // Handlers run inside this call, so state the caller read beforehand may have changed when it
    // returns.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double twipsPerPixelX()
{
    return 1440.0 / logicalDpiX();
}

double twipsPerPixelY()
{
    return 1440.0 / logicalDpiY();
}

int twipsToPixelsX(double twips)
{
    // At 15 twips per pixel, 200 twips are 13.33 pixels and give 13, while 37.5 twips are exactly
    // 2.5 and give 2.
    return static_cast<int>(roundHalfEven(twips / twipsPerPixelX()));
}

int twipsToPixelsY(double twips)
{
    return static_cast<int>(roundHalfEven(twips / twipsPerPixelY()));
}

double pixelsToTwipsX(int pixels)
{
    return pixels * twipsPerPixelX();
}

double pixelsToTwipsY(int pixels)
{
    return pixels * twipsPerPixelY();
}

void place(QWidget* w, double left, double top, double width, double height)
{
    // Position and size are rounded separately, so the right edge can differ from the rounded sum:
    // at 15 twips per pixel, left 20 and width 20 give 1 + 1 = 2, though 40 twips alone give 3.
    // Left and top may be negative.
    w->setGeometry(twipsToPixelsX(left), twipsToPixelsY(top), std::max(0, twipsToPixelsX(width)),
                   std::max(0, twipsToPixelsY(height)));
}

void moveTo(QWidget* w, double left, double top)
{
    w->move(twipsToPixelsX(left), twipsToPixelsY(top));
}

double leftOf(const QWidget* w) { return pixelsToTwipsX(w->x()); }
double topOf(const QWidget* w) { return pixelsToTwipsY(w->y()); }
double widthOf(const QWidget* w) { return pixelsToTwipsX(w->width()); }
double heightOf(const QWidget* w) { return pixelsToTwipsY(w->height()); }

double roundHalfEven(double value)
{
    // Infinity and NaN pass through unchanged; toLong() and toInteger() turn them into an
    // overflow.
    if (!std::isfinite(value)) return value;
    return std::nearbyint(value);  // the default rounding mode rounds halves to even
}

RuntimeError::RuntimeError(int32_t n, const QString& d, const QString& s)
    : std::runtime_error(d.toStdString()), number(n), description(d), source(s)
{
}

int32_t toLong(double value)
{
    const double r = roundHalfEven(value);
    // The range is tested after rounding and before the cast, because casting an out-of-range
    // double is undefined. 2147483647.4 rounds down and passes; 2147483647.5 rounds to 2147483648
    // and throws.
    if (!std::isfinite(r) || r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
        throw RuntimeError(6, QStringLiteral("Overflow"), QStringLiteral("Telvaro"));
    return static_cast<int32_t>(r);
}

int16_t toInteger(double value)
{
    const double r = roundHalfEven(value);
    // Rounding to even decides the borders: -32768.5 becomes -32768 and passes, 32767.5 becomes
    // 32768 and throws.
    if (!std::isfinite(r) || r < std::numeric_limits<int16_t>::min() || r > std::numeric_limits<int16_t>::max())
        throw RuntimeError(6, QStringLiteral("Overflow"), QStringLiteral("Telvaro"));
    return static_cast<int16_t>(r);
}

double val(const QString& text)
{
    std::string s;
    for (QChar c : text) {
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            continue;
        // A character outside ASCII ends the text, which also keeps the narrowing to char
        // lossless.
        if (c.unicode() > 127) break;
        s.push_back(static_cast<char>(c.unicode()));
    }
    // &H and &O: hexadecimal and octal digits, a 16-bit value when it fits in four
    // hexadecimal or six octal digits (so &HFFFF is -1), otherwise 32-bit, and beyond that
    // the plain value.
    if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h' || s[1] == 'O' || s[1] == 'o')) {
        const bool hex = s[1] == 'H' || s[1] == 'h';
        const int base = hex ? 16 : 8;
        const size_t shortDigits = hex ? 4 : 6;
        uint64_t value = 0;
        size_t digits = 0;
        for (size_t j = 2; j < s.size(); ++j) {
            const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[j])));
            // 99 is above both bases, so a character that is no digit ends the number at the test
            // below, as an 8 does in octal.
            const int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : 99;
            if (d >= base) break;
            value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            if (++digits > 16) break;
        }
        // Leading zeros count as digits: &HFFFF gives -1 but &H0FFFF gives 65535. The value test
        // matters for octal, where six digits can exceed 16 bits: &O177777 gives -1, &O200000
        // gives 65536. A bare &H gives 0.
        if (digits <= shortDigits && value <= 0xFFFF) return static_cast<int16_t>(static_cast<uint16_t>(value));
        // Beyond 32 bits the value stands as it is: a whole-number conversion then overflows.
        if (value > 0xFFFFFFFFu) return static_cast<double>(value);
        // The upper half of the 32-bit range turns negative: &HFFFFFFFF gives -1.
        return static_cast<int32_t>(static_cast<uint32_t>(value));
    }
    size_t i = 0;
    std::string number;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        // A plus sign is dropped because std::from_chars does not accept one in front of the
        // number.
        if (s[i] == '-') number.push_back('-');
        ++i;
    }
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        number.push_back(s[i++]);
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        number.push_back(s[i++]);
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            number.push_back(s[i++]);
            digits = true;
        }
    }
    // A sign or a point alone is not a number; ".5" and "5." both are.
    if (!digits) return 0.0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        // A D exponent is rewritten with e, the letter std::from_chars knows: "1D3" gives 1000.
        std::string exponent = "e";
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent.push_back(s[j++]);
        bool expDigits = false;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            exponent.push_back(s[j++]);
            expDigits = true;
        }
        // An exponent without digits is left out, so "2e+" gives 2.
        if (expDigits) number += exponent;
    }
    double v = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    (void)end;
    // A number outside the range of double gives 0, for example "1E400".
    return ec == std::errc() && std::isfinite(v) ? v : 0.0;
}

}  // namespace telvaro
