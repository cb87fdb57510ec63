/*
 * Fills an error record and turns it into one log line. Each reporting constructor first moves its
 * arguments into the members and then calls report, so the text is composed from a complete
 * record. report passes the result of reportText to writeToLog. The number formatters at the end
 * are independent of the record and share only their limits on precision.
 */
#include "engine/devices/core/engine_error.h"

#include "engine/devices/core/log_sink.h"
#include "engine/devices/core/units.h"

#include <charconv>
#include <cmath>

namespace engine {

EngineError::EngineError(ErrorSource source, int32_t code, std::string operation,
                         int32_t silent)
    : m_source(std::move(source)), m_code(code), m_operation(std::move(operation))
{
    report(silent);
}

EngineError::EngineError(ErrorSource source, int32_t code, std::string operation,
                         std::string description, int32_t silent)
    : m_source(std::move(source)),
      m_code(code),
      m_operation(std::move(operation)),
      m_description(std::move(description))
{
    report(silent);
}

EngineError::EngineError(ErrorSource source, int32_t code, std::string operation,
                         std::string argument, std::string description, int32_t silent)
    : m_source(std::move(source)),
      m_code(code),
      m_operation(std::move(operation)),
      m_argument(std::move(argument)),
      m_description(std::move(description))
{
    report(silent);
}

std::unique_ptr<EngineError> EngineError::clone() const
{
    // The copy made here is a plain EngineError, so a derived record must override this to keep
    // its own fields.
    return std::make_unique<EngineError>(*this);
}

void EngineError::report(int32_t silent)
{
    m_silent = silent;
    // The flag is stored before this test, so silent() is right even for code 0. Calling report(0)
    // later on a record built silent writes its line then.
    if (m_code == 0 || m_silent != 0)
        return;
    writeToLog(reportText(), COMMON_ERROR);
}

std::string EngineError::reportText() const
{
    if (m_code == 0)
        return {};
    std::string text = "ERROR " + std::to_string(m_code);
    // Code 12 with operation "move" and nothing else gives "ERROR 12 OPERATION: move".
    if (m_source.present())
        text += " OBJECT: " + m_source.name();
    if (!m_operation.empty())
        text += " OPERATION: " + m_operation;
    if (!m_argument.empty())
        text += " ARGUMENT: " + m_argument;
    if (!m_description.empty())
        text += " DESCRIPTION: " + m_description;
    return text;
}

std::string formatNumber(double value, int precision)
{
    // NaN is tested first because it compares false with 0 and would otherwise come out as "inf".
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    if (precision < 0)
        precision = 0;
    if (precision > 17)
        precision = 17;

    // Fixed notation rounds to the decimals asked for; trailing zeros (and a bare
    // decimal point) add nothing to the value and are dropped.
    char buf[400];
    // The longest result has a sign, 309 integer digits, a point and 17 decimals, 328 characters
    // in all, so the buffer holds any finite value.
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    std::string text(buf, res.ec == std::errc() ? res.ptr : buf);
    // Without a point the zeros are significant: 100 at precision 0 must not shrink to "1".
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    // -0.00001 at precision 4 prints as "-0.0000", is stripped to "-0" and ends here as "0".
    if (text == "-0")
        text = "0";
    return text;
}

std::string formatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
    decimals = decimals < 0 ? 0 : (decimals > 17 ? 17 : decimals);
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, res.ec == std::errc() ? res.ptr : buf);
}

}  // namespace engine
