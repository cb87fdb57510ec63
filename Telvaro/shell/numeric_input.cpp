/*
 * Decides which characters may enter a box by building the text that would result and testing it
 * against the kind of value. The locale's decimal separator is shared by the key filter, the
 * number pattern and the number formatting, so typed and shown numbers agree. Length conversion
 * stands apart and goes through the unit converter server.
 */
#include "numeric_input.h"

#include "error_box.h"
#include "globals.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace telvaro {

namespace {

constexpr uint16_t kRefused = 0;
constexpr uint16_t kBackspace = 8;
constexpr uint16_t kReturn = 13;
constexpr uint16_t kEscape = 27;

bool isNumberKind(int32_t kind)
{
    return kind == PT_INTEGER || kind == PT_LONG || kind == PT_DOUBLE;
}

// The number a value stands for, in the locale; false when it is none.
bool numberOf(const QVariant& value, double& number)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: number = value.toDouble(); return std::isfinite(number);
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        // The pattern is stricter than QLocale, which would also take group separators: with "."
        // as separator, "1,234" is refused here.
        if (!IsValidNumber(text, PT_DOUBLE)) return false;
        bool ok = false;
        number = QLocale().toDouble(text, &ok);
        return ok && std::isfinite(number);
    }
    default: return false;
    }
}

// The runtime's text of a number: up to 15 significant digits, the locale's separator.
QString numberText(double number)
{
    // Fifteen digits hide binary rounding noise: 0.1 + 0.2 gives 0.3, not 0.30000000000000004.
    QString text = QString::number(number, 'g', 15);
    if (text.contains(QLatin1Char('e'))) text = text.toUpper();
    return text.replace(QLatin1Char('.'), decimalSeparator());
}

}  // namespace

QChar decimalSeparator()
{
    const QString point = QLocale().decimalPoint();
    return point.isEmpty() ? QLatin1Char('.') : point.front();
}

uint16_t NumericKeyFilter(const TextBoxState& box, uint16_t key, int32_t kind)
{
    const QString& text = box.text;
    const int caret = std::clamp(box.selStart, 0, int(text.size()));
    const int selection = std::clamp(box.selLength, 0, int(text.size()) - caret);
    const QString before = text.left(caret);
    const QString after = text.mid(caret + selection);
    const QChar sep = decimalSeparator();

    if (key >= '0' && key <= '9') {
        const qsizetype last = text.lastIndexOf(sep);
        // Only a caret behind the separator is limited; digits before it may still be added. The
        // test comes before the PT_STRING exit, so it holds for text boxes too.
        if (last >= 0 && caret >= last + 1 && text.size() - (last + 1) >= kMaxDecimals) return kRefused;
        if (kind == PT_STRING) return key;
        // Tests the text as it would become: "3" typed in front of "-5" would make "3-5" and is
        // refused. A parameter list passes, since IsValidNumber accepts other kinds.
        if (!IsValidNumber(before + QChar(key) + after, kind)) return kRefused;
        return key;
    }
    if (key == kBackspace || key == kReturn || key == kEscape) return key;
    if (key == '.' || key == ',') {
        if (kind == PT_INTEGER || kind == PT_LONG || kind == PT_PARLIST) return kRefused;
        // Looks only at what remains after the selection is replaced, so a selected separator can
        // be typed over.
        if ((before + after).contains(sep)) return kRefused;
        if (sep == QLatin1Char('.') || sep == QLatin1Char(',')) return sep.unicode();
        return key;
    }
    if (key == '-') {
        if (kind == PT_PARLIST) return kRefused;
        // Past the start a minus is only an exponent's sign, as after "2E"; at the start it passes
        // unless another minus would follow.
        if (caret > 0) {
            const QChar previous = text[caret - 1];
            return previous == QLatin1Char('E') || previous == QLatin1Char('e') ? key : kRefused;
        }
        return after.startsWith(QLatin1Char('-')) ? kRefused : key;
    }
    return kind == PT_STRING ? key : kRefused;
}

bool IsValidNumber(const QString& text, int32_t kind)
{
    if (!isNumberKind(kind)) return true;
    const QString sep = QRegularExpression::escape(QString(decimalSeparator()));
    // The separator is escaped because a bare "." would match any character. With "," as
    // separator, "5,", ",5" and "-2E-3" match; "," alone does not.
    const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(%1\\d*)?|%1\\d+)([eE][+-]?\\d+)?$").arg(sep));
    return number.match(text).hasMatch();
}

QVariant FormatShortNumber(const QVariant& value)
{
    double number = 0;
    if (!numberOf(value, number)) return value;
    const QString s = value.typeId() == QMetaType::QString ? value.toString() : numberText(number);
    const qsizetype p = s.indexOf(QLatin1Char('.')) + 1;  // 1-based, 0 without one
    // Cuts without rounding: with "." as separator, 1234.56789 has p = 5 and becomes "1234.5".
    // When p is 0 or above 6, the first 7 characters stay: 1234567.89 gives "1234567".
    if (s.trimmed().size() > 7) return p >= 1 && p <= 6 ? s.left(p + 1) : s.left(7);
    return QLocale().toString(number, 'f', s.contains(QLatin1Char('.')) ? 1 : 0);
}

double ConvertUnits(double value, int32_t direction)
{
    // Tested before unitConverter(), so an unknown direction does not create the converter.
    if (direction != 0 && direction != 1) return value;
    IUnitConverter& converter = unitConverter();
    double result = value;
    if (direction == 0)
        check(converter.GUI2System(PAR_LEN_UNIT, value, &result), "IUnitConverter::GUI2System");
    else
        check(converter.System2GUI(PAR_LEN_UNIT, value, &result), "IUnitConverter::System2GUI");
    return result;
}

}  // namespace telvaro
