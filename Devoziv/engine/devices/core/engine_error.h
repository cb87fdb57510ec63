#pragma once
// The engine's error record: what failed, on which object, in which operation, why.
//
// Building a record with a non-zero code writes its report text to the log at error
// level (COMMON_ERROR) at once, unless it is built silent. The report text reads
//   ERROR <code> OBJECT: <source> OPERATION: <op> ARGUMENT: <arg> DESCRIPTION: <text>
// with every empty part left out. A record with code 0 means "no error" and is never
// reported.

#include <cstdint>
#include <cstddef>
#include <memory>
#include <string>

class sysObj;  // machine object base (engine/db/sys_obj.h)

namespace engine {

// The object an error is about: a machine object and/or the name to report.
// A machine object's name is taken when the record is built.
class ErrorSource {
public:
    ErrorSource() = default;
    ErrorSource(std::nullptr_t) {}
    ErrorSource(const char* name) : m_name(name ? name : "") {}
    ErrorSource(std::string name) : m_name(std::move(name)) {}
    // The machine object and its current name (none for a null object).
    ErrorSource(const ::sysObj* object);  // defined in engine/db/sys_obj.cpp
    ErrorSource(const ::sysObj* object, std::string name)
        : m_object(object), m_name(std::move(name)) {}

    const ::sysObj* object() const { return m_object; }
    const std::string& name() const { return m_name; }
    // A source is reported when it names a machine object or carries a name.
    bool present() const { return m_object != nullptr || !m_name.empty(); }

private:
    const ::sysObj* m_object = nullptr;  // not owned
    std::string m_name;
};

class EngineError {
public:
    // No source, code 0, empty texts, not silent; reports nothing.
    EngineError() = default;

    // Each of these reports the record once it is filled (see report), with the silent
    // flag given last.
    EngineError(ErrorSource source, int32_t code, std::string operation, int32_t silent);
    EngineError(ErrorSource source, int32_t code, std::string operation,
                std::string description, int32_t silent);
    EngineError(ErrorSource source, int32_t code, std::string operation,
                std::string argument, std::string description, int32_t silent);

    // Copies all fields; a copy is not reported again.
    EngineError(const EngineError&) = default;
    EngineError& operator=(const EngineError&) = default;
    virtual ~EngineError() = default;

    // A new copy owned by the caller.
    [[nodiscard]] virtual std::unique_ptr<EngineError> clone() const;

    // Stores the flag and, when the code is not 0 and the flag is 0, writes the report
    // text to the log with COMMON_ERROR.
    void report(int32_t silent);

    // The report text; empty for code 0.
    std::string reportText() const;

    const ErrorSource& source() const { return m_source; }
    int32_t code() const { return m_code; }
    const std::string& operation() const { return m_operation; }
    const std::string& argument() const { return m_argument; }
    const std::string& description() const { return m_description; }
    int32_t silent() const { return m_silent; }
    bool isError() const { return m_code != 0; }

private:
    ErrorSource m_source;
    int32_t m_code = 0;
    std::string m_operation;
    std::string m_argument;
    std::string m_description;
    int32_t m_silent = 0;
};

// An optional out-parameter of a refusable operation: when given, the refusal record
// is handed to the caller there (it was logged when it was built).
using ErrorOut = std::unique_ptr<EngineError>*;

// The value rounded to `precision` decimals, as text ("1.2346" for 1.23456 and 4).
// Fixed notation without trailing zeros ("2" for 2.0, "0.0001" for 0.0001 and 4);
// "-0" is written as "0". Locale-independent.
std::string formatNumber(double value, int precision);

// The value with exactly `decimals` decimals, as the operator's pages and logs show
// coordinates and angles ("2.0000" for 2.0 and 4; "-0.0000" stays signed as printed).
// Locale-independent.
std::string formatFixed(double value, int decimals);

}  // namespace engine
