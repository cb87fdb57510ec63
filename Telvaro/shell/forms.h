#pragma once
// Stand-ins for the forms runtime the program's screens are written against: a control's
// own Enabled flag and its Tag, the event pump (DoEvents), twips, the runtime's rounding
// of numbers (halves to the even neighbour) and its reading of a number from text.
//
// Enabled: the runtime keeps each control's own flag, whatever its container's state;
// a Qt widget inside a disabled parent reads isEnabled() false. controlEnabled() reads the
// control's own flag, setControlEnabled() sets it (widgets and actions alike).
//
// Tag: a free text per control (FreezeControl keeps the frozen control's state in it).

#include <QString>

#include <cstdint>
#include <stdexcept>

class QObject;
class QWidget;

namespace telvaro {

bool controlEnabled(const QObject* control);
void setControlEnabled(QObject* control, bool enabled);

QString controlTag(const QObject* control);
void setControlTag(QObject* control, const QString& tag);

// Marks a widget as a user control of the program: EnableAllControls sets its Enabled and
// leaves its inner controls to it.
void markUserControl(QWidget* widget);
bool isUserControl(const QObject* object);

// Runs the events pending now (window messages, posted calls, server events) once.
void DoEvents();

// Twips: 1440 per inch, with the screen's logical resolution (96 dots per inch: 15 twips
// per pixel).
double twipsPerPixelX();
double twipsPerPixelY();
int twipsToPixelsX(double twips);
int twipsToPixelsY(double twips);
double pixelsToTwipsX(int pixels);
double pixelsToTwipsY(int pixels);

// A widget's place in twips: set (a negative size counts as 0), moved, and read back.
void place(QWidget* w, double left, double top, double width, double height);
void moveTo(QWidget* w, double left, double top);
double leftOf(const QWidget* w);
double topOf(const QWidget* w);
double widthOf(const QWidget* w);
double heightOf(const QWidget* w);

// The runtime's rounding: to the nearest whole number, halves to the even neighbour
// (0.5 -> 0, 1.5 -> 2, -2.5 -> -2).
double roundHalfEven(double value);

// A run-time error of the program: number, description and source, as ShowError shows them.
struct RuntimeError : std::runtime_error {
    RuntimeError(int32_t number, const QString& description, const QString& source);
    int32_t number;
    QString description;
    QString source;
};

// Whole number of a value as the runtime converts it (halves to even); a value outside
// the 32-bit range raises RuntimeError 6 "Overflow".
int32_t toLong(double value);
// ... and of the 16-bit range.
int16_t toInteger(double value);

// The leading number of a text, as the runtime's Val reads it: blanks, tabs and line
// feeds are passed over anywhere; an optional sign, digits, a decimal point and an
// exponent are read up to the first other character; a text without a number gives 0.
// A leading &H or &O reads hexadecimal or octal digits (16-bit when they fit four
// hexadecimal or six octal digits, else 32-bit, beyond that the plain value).
double val(const QString& text);

}  // namespace telvaro
