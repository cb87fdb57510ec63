/*
 * Holds one named, typed value and moves it between memory, text and the database. Whole and
 * floating-point types share one double in system units, strings have their own field, and a
 * list-typed parameter refers to a sub-list it keeps in memory itself. Text comes in through one
 * path, setText, which parses, range-checks and, for doubles entered in display units, converts
 * before anything is stored; formatValue is the way back. The typed accessors skip the text but
 * refuse a type that isn't theirs. A changed flag marks values not yet stored, and the database
 * hooks clear it after a load, store or refresh that succeeded.
 */
#include "engine/db/parameter.h"

#include "engine/db/par_list.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/unit_converter.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

// The persistent fields. The changed flag and the held sub-list pointer are not among them, so
// Activate and PostRefresh have to set both again from what was read.
PT_REGISTER_CLASS(Parameter, PtObject, 102, 1)
    .Double(&Parameter::m_value)
    .String(&Parameter::m_strValue)
    .Ref(&Parameter::m_subList)
    .Int(&Parameter::m_units)
    .String(&Parameter::m_name)
    .Enum(&Parameter::m_type)
    .String(&Parameter::m_choices)
    .String(&Parameter::m_category)
    .Flag(&Parameter::m_selectable)
    .Flag(&Parameter::m_teachable)
    .Flag(&Parameter::m_disabled);

namespace {

constexpr int32_t kIllegalValue = 1001;  // an illegal recipe value

bool isIntegral(int32_t type) { return type == PT_INTEGER || type == PT_LONG; }

// The whole value truncated toward zero, saturated to the 32-bit range (0 for NaN).
int32_t truncToInt32(double value)
{
    // NaN passes neither range comparison below, and casting it to an integer is undefined, so it
    // is caught first.
    if (std::isnan(value))
        return 0;
    double t = std::trunc(value);
    // Saturating before the cast matters because converting an out-of-range double to int32_t is
    // undefined behaviour. 3e9 gives 2147483647, and -7.9 gives -7.
    if (t <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (t >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(t);
}

// Shortest text that reads back to the same double, in plain decimals where that stays
// readable (an operator's field shows 100000, not 1e+05), else in exponent form.
std::string formatDouble(double value)
{
    if (value == 0)
        return "0";  // also for -0
    char buf[64];
    const double magnitude = std::fabs(value);
    // From 0.000001 up to but not including 1e15 the fixed form is used, so 100000 stays "100000"
    // while 1e15 becomes "1e+15". The bounds also keep the fixed text well within the 64-byte
    // buffer.
    const bool plain = std::isfinite(value) && magnitude >= 1e-6 && magnitude < 1e15;
    auto res = plain ? std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed)
                     : std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ec == std::errc() ? res.ptr : buf);
}

std::string formatWhole(double value)
{
    double t = std::trunc(value);
    // The limit lies just below the int64_t maximum of about 9.22e18, so the cast is defined.
    // Going through the integer also turns -0.4, truncated to -0, into "0".
    if (std::isfinite(t) && std::fabs(t) < 9.0e18) {
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(t));
        return std::string(buf, res.ptr);
    }
    return formatDouble(t);
}

// The refused text as it goes into an error report: one line, bounded.
std::string quoted(const PtString& text)
{
    constexpr size_t kMax = 64;
    std::string out;
    for (char c : text.str()) {
        if (out.size() >= kMax) {
            out += "...";
            break;
        }
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters; the cast lets UTF-8 text through unchanged.
        const auto u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7f) ? '?' : c;
    }
    return "\"" + out + "\"";
}

}  // namespace

// Compares whole entries between bars, case-sensitively. For "Yes|No" and "No", the bar at 3 ends
// the entry "Yes", then start is 4 and the rest, "No", matches. An empty choices string counts as
// one empty entry, so it matches only empty text.
bool isOneOf(const std::string& choices, const std::string& text)
{
    for (size_t start = 0;;) {
        const size_t bar = choices.find('|', start);
        const size_t length = bar == std::string::npos ? std::string::npos : bar - start;
        if (choices.compare(start, length, text) == 0)
            return true;
        if (bar == std::string::npos)
            return false;
        start = bar + 1;
    }
}

// ---------------------------------------------------------------------------------------
// Construction

Parameter::Parameter() : m_type(PT_INTEGER) {}

Parameter::Parameter(const PtString& name, ParameterType type, int32_t selectable,
                     int32_t teachable, const PtString& choices, const PtString& category,
                     Units units, int32_t disable)
    : m_units(units),
      m_name(name),
      m_type(type),
      m_choices(choices),
      m_category(category),
      m_selectable(selectable),
      m_teachable(teachable),
      m_disabled(disable)
{
}

// The short form: not selectable, not teachable, no choices and not disabled.
Parameter::Parameter(const PtString& name, ParameterType type, Units units,
                     const PtString& category)
    : Parameter(name, type, 0, 0, PtString(), category, units, 0)
{
}

// The sub-list is copied deeply, so the two parameters never share one and a change in one leaves
// the other alone. The copy starts as changed because its values have not been stored yet.
Parameter::Parameter(const Parameter& other)
    : PtObject(other),
      m_value(other.m_value),
      m_strValue(other.m_strValue),
      m_units(other.m_units),
      m_name(other.m_name),
      m_type(other.m_type),
      m_choices(other.m_choices),
      m_category(other.m_category),
      m_selectable(other.m_selectable),
      m_teachable(other.m_teachable),
      m_disabled(other.m_disabled),
      m_changed(true)
{
    if (other.m_subList) {
        m_subList = new ParList(*other.m_subList);
        holdSubList();
    }
}

Parameter::~Parameter()
{
    // Gives back the list that was actually held, which is the one Remember was called on, rather
    // than whatever m_subList refers to now.
    if (m_heldSubList)
        m_heldSubList->Forget();
}

Parameter* Parameter::clone() const { return new Parameter(*this); }

// Brings the hold in line with m_subList, with one Remember matched by one Forget. Call it after
// each change of the reference; when nothing changed, or both are null, it does nothing. The new
// list is taken before the old one is released.
void Parameter::holdSubList()
{
    if (m_heldSubList == m_subList)
        return;
    if (m_subList)
        m_subList->Remember();
    if (m_heldSubList)
        m_heldSubList->Forget();
    m_heldSubList = m_subList;
}

// ---------------------------------------------------------------------------------------
// Database hooks

void Parameter::Activate()
{
    PtObject::Activate();
    // The value has just come from the database, so nothing is waiting to be stored.
    m_changed = false;
    holdSubList();
}

int Parameter::PostStore(int result)
{
    // Only a result of 0 clears the flag; after any other result the parameter still counts as
    // changed.
    if (result == 0)
        m_changed = false;
    return result;
}

int Parameter::PostRefresh(int result)
{
    if (result == 0)
        m_changed = false;
    holdSubList();  // a refresh may have replaced the reference
    return result;
}

// Sets the parameter's own flag, which ParList::IsChanged looks for, and also marks the object
// modified for the database.
void Parameter::setChanged()
{
    m_changed = true;
    MarkModified();
}

// ---------------------------------------------------------------------------------------
// Members

int Parameter::setType(ParameterType type)
{
    // The stored number and string stay as they are; the type alone decides which of them is read
    // from now on. The changed flag is not set here.
    m_type = type;
    return 1;
}

int Parameter::setSelectable(int32_t selectable)
{
    m_selectable = selectable;
    return 1;
}

int Parameter::setTeachable(int32_t teachable)
{
    m_teachable = teachable;
    return 1;
}

int Parameter::setCategory(const PtString& category)
{
    m_category = category;
    return 1;
}

bool Parameter::isNumeric() const
{
    return m_type == PT_INTEGER || m_type == PT_LONG || m_type == PT_DOUBLE;
}

PtString Parameter::getUnitsName() const
{
    return engine::UnitConverter::instance().getUnitName(getUnits());
}

// ---------------------------------------------------------------------------------------
// Value as text

PtString Parameter::formatValue(bool display) const
{
    // A list parameter has no text form and yields "-1", which the XML import knows to skip.
    switch (m_type) {
    case PT_INTEGER:
    case PT_LONG:
        return formatWhole(m_value);  // never converted, whatever the unit category
    case PT_DOUBLE:
        // The value is kept in system units; conversion happens only here on the way out and in
        // parseNumber on the way in.
        return formatDouble(display ? engine::UnitConverter::instance().toDisplay(getUnits(), m_value)
                                    : m_value);
    case PT_STRING:
        return m_strValue;
    default:
        return "-1";
    }
}

PtString Parameter::getValString() const { return formatValue(false); }

PtString Parameter::getVal() const { return formatValue(true); }

// Turns text into the number to store, and writes to number only on success. The steps run in
// order: trim blanks, drop a plus sign, parse, check the range, then convert the units.
bool Parameter::parseNumber(const PtString& text, bool display, double& number,
                            std::string& why) const
{
    std::string_view field = text.str();
    constexpr std::string_view blanks = " \t\r\n";
    const size_t first = field.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        why = "not a number";
        return false;
    }
    field = field.substr(first, field.find_last_not_of(blanks) - first + 1);
    // std::from_chars accepts no leading plus, so "+5" is cut to "5". "+-5" and "++5" keep theirs
    // and are refused, as is a lone "+".
    if (field.size() > 1 && field.front() == '+' && field[1] != '-' && field[1] != '+')
        field.remove_prefix(1);

    double parsed = 0;
    auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), parsed);
    if (ec == std::errc::result_out_of_range) {
        why = "number out of range";
        return false;
    }
    // The parse must use up the whole field, so "12abc" is refused rather than read as 12. The
    // text "nan" parses without an error and needs its own test.
    if (ec != std::errc() || end != field.data() + field.size() || std::isnan(parsed)) {
        why = "not a number";
        return false;
    }
    // Catches the text "inf", which from_chars reads as a valid infinity.
    if (!std::isfinite(parsed)) {
        why = "number out of range";
        return false;
    }

    if (isIntegral(m_type)) {
        // Held as a whole value: a decimal text counts by its whole part.
        const double whole = std::trunc(parsed);
        // The range applies to the whole part: "2147483647.9" is taken as 2147483647, while
        // "2147483648" is refused.
        if (whole < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
            whole > static_cast<double>(std::numeric_limits<int32_t>::max())) {
            why = "number out of range";
            return false;
        }
        // Truncating "-0.5" gives -0, which is stored as plain 0. Returning here also means whole
        // numbers are never unit-converted, matching formatValue.
        number = whole == 0 ? 0.0 : whole;
        return true;
    }
    if (display)
        parsed = engine::UnitConverter::instance().fromDisplay(getUnits(), parsed);
    // Checked again because the unit conversion can push a finite number past the range of a
    // double.
    if (!std::isfinite(parsed)) {
        why = "number out of range";
        return false;
    }
    number = parsed;
    return true;
}

// Uses the same parse in system units as setValString, so a text accepted here will also be set,
// which the XML import relies on to check everything before setting anything. A string parameter
// takes any text; its choices are not consulted.
bool Parameter::acceptsValString(const PtString& text, std::string* why, double* number) const
{
    std::string reason;
    bool ok;
    if (m_type == PT_STRING) {
        ok = true;
    } else if (isNumeric()) {
        double value = 0;
        ok = parseNumber(text, false, value, reason);
        if (ok && number)
            *number = value;
    } else {
        ok = false;
        reason = "the parameter takes no text value";
    }
    if (!ok && why)
        *why = reason;
    return ok;
}

int Parameter::setText(const PtString& text, bool display, const char* operation,
                       std::unique_ptr<engine::EngineError>* err)
{
    if (m_type == PT_STRING) {
        m_strValue = text;
    } else if (isNumeric()) {
        double number = 0;
        std::string why;
        // Parsing goes into a local, so a refused text leaves the old value and the changed flag
        // untouched.
        if (!parseNumber(text, display, number, why)) {
            engine::EngineError error(engine::ErrorSource(m_name.str()), kIllegalValue, operation,
                                      quoted(text), why, 0);
            // The error is a local object, so the caller gets a clone that outlives this call.
            if (err)
                *err = error.clone();
            return 0;
        }
        m_value = number;
    } else {
        return 0;
    }
    setChanged();
    return 1;
}

int Parameter::setValString(const PtString& text, std::unique_ptr<engine::EngineError>* err)
{
    return setText(text, false, "Parameter::setValString", err);
}

int Parameter::putVal(const PtString& text, std::unique_ptr<engine::EngineError>* err)
{
    return setText(text, true, "Parameter::putVal", err);
}

// ---------------------------------------------------------------------------------------
// Typed access

int Parameter::getIntVal(int32_t& out) const
{
    // The type must match exactly: a long parameter is refused here even though both kinds share
    // m_value. On 0 the out argument is left as it was.
    if (m_type != PT_INTEGER)
        return 0;
    out = truncToInt32(m_value);
    return 1;
}

int Parameter::setIntVal(int32_t value)
{
    if (m_type != PT_INTEGER)
        return 0;
    // A double holds each 32-bit integer exactly, so nothing is lost.
    m_value = value;
    m_changed = true;
    return 1;
}

int Parameter::getLongVal(int32_t& out) const
{
    if (m_type != PT_LONG)
        return 0;
    out = truncToInt32(m_value);
    return 1;
}

int Parameter::setLongVal(int32_t value)
{
    if (m_type != PT_LONG)
        return 0;
    m_value = value;
    m_changed = true;
    return 1;
}

int Parameter::getDoubleVal(double& out) const
{
    if (m_type != PT_DOUBLE)
        return 0;
    out = m_value;
    return 1;
}

int Parameter::setDoubleVal(double value)
{
    if (m_type != PT_DOUBLE)
        return 0;
    // NaN and infinity are refused with an error and the old value stays, the same rule
    // parseNumber applies to text.
    if (!std::isfinite(value)) {
        engine::EngineError error(engine::ErrorSource(m_name.str()), kIllegalValue,
                                  "Parameter::setDoubleVal", formatDouble(value),
                                  "number out of range", 0);
        return 0;
    }
    m_value = value;
    m_changed = true;
    return 1;
}

int Parameter::getParListVal(ParList*& out) const
{
    if (m_type != PT_PARLIST)
        return 0;
    // Hands out the pointer without an extra hold, unlike ParList::Item, so the caller must not
    // Forget it. The result is 1 even when the list is null.
    out = m_subList;
    return 1;
}

int Parameter::setParListVal(ParList* list)
{
    if (m_type != PT_PARLIST)
        return 0;
    // Without this early return, setting the same list again would delete it from the database and
    // then refer to it.
    if (list == m_subList) {
        m_changed = true;
        return 1;
    }
    // The parameter owns its sub-list, so a replaced one that is in a database is deleted there.
    // The hold keeps it in memory until holdSubList releases it below.
    if (m_subList && m_subList->GetBase())
        m_subList->Delete(1);
    // A new list joins the parameter's database only if the parameter is already in one and the
    // list is in none.
    if (list && !list->GetBase() && GetBase())
        list->Assign(GetBase());
    m_subList = list;
    holdSubList();
    m_changed = true;
    return 1;
}

// ---------------------------------------------------------------------------------------
// Choices

PtString Parameter::getChoices() const { return m_choices; }

int Parameter::setChoices(const PtString& choices)
{
    // Setting equal choices doesn't mark the parameter as changed.
    if (!(choices == m_choices)) {
        m_choices = choices;
        setChanged();
    }
    return 1;
}

// The 0-based position of the current value, or -1 when there is none. For "No|Yes" and "Yes", the
// text is found at 3, the bar at 2 raises the count to 1 and the entry starts right after it, so
// the result is 1.
int Parameter::indexInChoices(const PtString& choices) const
{
    if (m_type != PT_STRING || m_selectable == 0)
        return -1;
    const std::string& list = choices.str();
    const std::string& value = m_strValue.str();
    if (list.empty() || value.empty())
        return -1;
    const size_t at = list.find(value);
    if (at == std::string::npos)
        return -1;
    if (at == 0)
        return 0;
    int count = 0;
    for (size_t sep = list.find('|', 1); sep != std::string::npos && sep < at;
         sep = list.find('|', sep + 1)) {
        ++count;
        if (sep + 1 == at)
            return count;
    }
    return -1;
}

int Parameter::getChoiceIndex() const { return indexInChoices(m_choices); }

void Parameter::selectFirstChoice()
{
    if (m_type != PT_STRING || m_selectable == 0)
        return;
    const PtString choices = getChoices();
    const size_t bar = choices.str().find('|');
    // With no bar in the choices, the value stays as it is. Otherwise "Yes|No" sets "Yes" through
    // setValString, which also marks the change.
    if (bar != std::string::npos)
        setValString(PtString(choices.str().substr(0, bar)));
}

bool Parameter::takesChoice(const PtString& text) const
{
    // Keeping the present value is accepted even if the choices no longer contain it; parameters
    // that aren't selectable strings are not restricted.
    if (m_type != PT_STRING || m_selectable == 0 || text == m_strValue)
        return true;
    return isChoice(text);
}

bool Parameter::isChoice(const PtString& text) const
{
    const std::string choices = getChoices().str();
    // An empty choices string means no restriction, so it is tested before isOneOf, which would
    // match only empty text.
    return choices.empty() || isOneOf(choices, text.str());
}

// ---------------------------------------------------------------------------------------
// Angles

double radToDeg(double x) { return x * 180.0 / std::acos(-1.0); }

// std::acos(-1.0) yields pi, so 180 gives pi and 90 gives half of it.
double degToRad(double x) { return std::acos(-1.0) * x / 180.0; }
