#pragma once
// Typing numbers: what a key may put into a box holding a kind of value (ParameterType:
// 0 integer, 1 long, 2 double, 3 text, 4 parameter list), whether a text is a number in the
// user's locale, a short form of a number for small displays, and lengths between the
// display's and the system's units.
//
//   ushort key = telvaro::NumericKeyFilter(box, typed, PT_DOUBLE);   // 0: refused
//
// Keys are characters. Navigation keys (arrows, Home, End, Page Up/Down) are no
// characters: the box's filter passes them by their key code and never asks here.

#include <QString>
#include <QVariant>

#include <cstdint>

namespace telvaro {

// What the filter needs of the box: its text, the caret (selection start, 0-based) and the
// selection's length.
struct TextBoxState {
    QString text;
    int selStart = 0;
    int selLength = 0;
};

inline constexpr int kMaxDecimals = 15;

// The locale's decimal separator.
QChar decimalSeparator();

// The character to insert for key, or 0 when the key is refused. Backspace (8), carriage
// return (13) and escape (27) always pass; "." and "," stand for the separator.
uint16_t NumericKeyFilter(const TextBoxState& box, uint16_t key, int32_t kind);

// Kinds 0, 1 and 2: a sign, digits with at most one separator, an exponent; anything else
// (the empty text too) is no number. Other kinds: true.
bool IsValidNumber(const QString& text, int32_t kind);

// A number cut for a small display: longer than 7 characters it is cut after its first
// decimal (or to 7 characters); otherwise rounded to one decimal when it has one, else to
// a whole number. A value that is not a number comes back unchanged.
QVariant FormatShortNumber(const QVariant& value);

// Direction 0: a display length in system units; 1: a system length in display units
// (g_UnitConverter, made on first use; PAR_LEN_UNIT); other directions: the value
// unchanged. A failed server call throws RuntimeError.
double ConvertUnits(double value, int32_t direction);

}  // namespace telvaro
