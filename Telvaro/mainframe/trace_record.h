#pragma once
// Lines of the production trace files and of the host-link and debug logs, built from the
// server's log messages. A trace record is the text of a code-6 message: comma-separated
// fields 0 user, 1 site (substrate) name, 2 map rows, 3 map columns, 4 two label letters,
// 5 die number from 1, 6 site alias, 7 pickup site name, 8 die position from 0.
//
// The builders raise the forms runtime's errors where a short or malformed record stops
// the line: 9 "Subscript out of range" (a missing field), 13 "Type mismatch" (a number
// field that is not a whole decimal number), 11 "Division by zero" (no columns), 5
// "Invalid procedure call or argument" (no label letters, a letter beyond the alphabet).

#include <string>
#include <string_view>
#include <vector>

namespace telvaro {

// The pieces of text between every sep (an empty text gives one empty piece).
std::vector<std::string> splitAt(std::string_view text, char sep);

// A server log message split into its text and its code: the code is what follows the
// last "|", the text everything before it; false when the message holds no "|".
bool splitLogMessage(std::string_view message, std::string& text, std::string& code);

// "<date> <time>,<user>,<alias>,<column letter><row letter>": rows lettered from the bottom.
std::string traceMapLine(const std::vector<std::string>& fields, const std::string& stamp);

// "<date> <time>,<user>,<alias>,<pickup site>,<die number>,<row>,<column>", row and column
// counted from 1. rowCol gets "<column>,<row>", as the host link is told.
std::string traceIndexLine(const std::vector<std::string>& fields, const std::string& stamp, std::string* rowCol);

// "<date>  ,<text>": a line of the host-link or debug log.
std::string serverLogLine(const std::string& date, const std::string& text);

}  // namespace telvaro
