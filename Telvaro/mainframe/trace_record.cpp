/*
 * Builds the text lines of the trace files and logs from records already cut into fields. The two
 * trace builders read their numbers through number() and columns(), which throw a RuntimeError at
 * the first bad value, so a caller gets a complete line or an exception, with no partial text. No
 * state is kept between calls.
 */
#include "mainframe/trace_record.h"

#include "shell/forms.h"

#include <charconv>
#include <cstdint>

namespace telvaro {

namespace {

[[noreturn]] void fail(int32_t number, const char* description)
{
    throw RuntimeError(number, QString::fromLatin1(description), QStringLiteral("frmMainFrame.WriteTraceRecord"));
}

const std::string& field(const std::vector<std::string>& fields, size_t i)
{
    if (i >= fields.size()) fail(9, "Subscript out of range");
    return fields[i];
}

// from_chars must consume the whole field: "12" and "-3" pass, while "+3", " 12", "12a" and a
// value beyond 64 bits raise 13.
int64_t number(const std::vector<std::string>& fields, size_t i)
{
    const std::string& text = field(fields, i);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) fail(13, "Type mismatch");
    return value;
}

int64_t columns(const std::vector<std::string>& fields)
{
    const int64_t c = number(fields, 3);
    if (c == 0) fail(11, "Division by zero");
    return c;
}

char letter(unsigned char base, int64_t offset)
{
    const int64_t code = int64_t(base) + offset;
    // Checked before the cast, so that only printable ASCII comes out: base "A" (65) with offset 2
    // gives 67, "C".
    if (code < 0x20 || code > 0x7e) fail(5, "Invalid procedure call or argument");
    return static_cast<char>(code);
}

// The runtime's integer division and remainder: truncated towards zero.
int64_t quotient(int64_t a, int64_t b)
{
    return a / b;
}

}  // namespace

std::vector<std::string> splitAt(std::string_view text, char sep)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t next = text.find(sep, start);
        pieces.emplace_back(text.substr(start, next == std::string_view::npos ? std::string_view::npos : next - start));
        if (next == std::string_view::npos) return pieces;
        start = next + 1;
    }
}

bool splitLogMessage(std::string_view message, std::string& text, std::string& code)
{
    // The text may itself hold bars: "a|b|6" gives text "a|b" and code "6".
    const size_t bar = message.rfind('|');
    if (bar == std::string_view::npos) return false;
    text.assign(message.substr(0, bar));
    code.assign(message.substr(bar + 1));
    return true;
}

std::string traceMapLine(const std::vector<std::string>& fields, const std::string& stamp)
{
    const int64_t die = number(fields, 5) - 1;
    const int64_t cols = columns(fields);
    const int64_t column = die % cols;
    const int64_t row = quotient(die, cols);
    const int64_t rows = number(fields, 2);
    const std::string& labels = field(fields, 4);
    if (labels.empty()) fail(5, "Invalid procedure call or argument");
    const char columnLetter = letter(static_cast<unsigned char>(labels.front()), column);
    // With 4 rows, 3 columns, labels "AA" and die number 7, die is 6, column 0 and row 2; the row
    // offset is 4 - 1 - 2 = 1 and the place reads "AB".
    const char rowLetter = letter(static_cast<unsigned char>(labels.back()), rows - 1 - row);
    return stamp + "," + field(fields, 0) + "," + field(fields, 6) + "," + columnLetter + rowLetter;
}

std::string traceIndexLine(const std::vector<std::string>& fields, const std::string& stamp, std::string* rowCol)
{
    // Reading the highest field first makes a short record throw before rowCol is touched.
    const int64_t position = number(fields, 8);
    const int64_t cols = columns(fields);
    // Position 7 with 3 columns gives row 3 and column 2: rowCol gets "2,3" while the line ends in
    // "3,2".
    const int64_t row = quotient(position, cols) + 1;
    const int64_t column = position % cols + 1;
    if (rowCol) *rowCol = std::to_string(column) + "," + std::to_string(row);
    return stamp + "," + field(fields, 0) + "," + field(fields, 6) + "," + field(fields, 7) + "," + field(fields, 5) +
           "," + std::to_string(row) + "," + std::to_string(column);
}

std::string serverLogLine(const std::string& date, const std::string& text)
{
    return date + "  ," + text;
}

}  // namespace telvaro
