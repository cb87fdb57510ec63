#pragma once
// Reading controller program text: the variable declarations of a program, and the
// simple statements that the simulated controller runs itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace motion {

struct Declaration {
    bool global = false;
    bool real = false;
    std::string name;
    int32_t size1 = 0;  // 0: a scalar
    int32_t size2 = 0;
};

// The declarations of a program ("[GLOBAL] INT|REAL name[(n)[(m)]][, ...]" lines;
// comment lines start with '!'). Empty when a declaration line is malformed.
std::optional<std::vector<Declaration>> parseDeclarations(std::string_view text);

// A value: a number, a variable (optionally one element) or an axis position.
struct Operand {
    enum class Kind { Number, Variable, AxisPosition } kind = Kind::Number;
    double number = 0.0;
    std::string name;    // variable, or "FPOS" / "RPOS" / "APOS"
    int32_t index = -1;  // element, or axis
};

struct Statement {
    enum class Kind { Stop, Enable, Disable, SetPosition, ClearPositionError, MotorFlag, Assign } kind =
        Kind::Stop;
    int32_t axis = -1;
    std::string name;  // SetPosition: "FPOS" or "RPOS"; Assign: the variable
    int32_t index = -1;
    int32_t bit = 0;
    Operand value;
};

// One statement line; empty when it is not a simple statement. Blank and comment lines
// and declarations are not statements (see isIgnorableLine).
std::optional<Statement> parseStatement(std::string_view line);
bool isIgnorableLine(std::string_view line);

// Every statement of a text; empty when any line holds something else.
std::optional<std::vector<Statement>> parseSimpleProgram(std::string_view text);

std::string_view trim(std::string_view s);

}  // namespace motion
