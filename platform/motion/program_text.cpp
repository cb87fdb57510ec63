#include "motion/program_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <regex>

namespace motion {

namespace {

bool startsWithWord(std::string_view s, std::string_view word)
{
    if (s.size() < word.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(s[i])) != word[i])
            return false;
    }
    return s.size() == word.size() || s[word.size()] == ' ' || s[word.size()] == '\t';
}

std::optional<double> parseNumber(std::string_view s)
{
    s = trim(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0.0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<int32_t> parseIndex(const std::string& s)
{
    int32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0)
        return std::nullopt;
    return v;
}

bool isKeyword(const std::string& upper)
{
    static const char* const kWords[] = {"STOP", "ENABLE", "DISABLE", "SET", "MFLAGS", "IF", "WHILE",
                                         "END", "GOTO", "TILL", "PTP", "JOG", "CONNECT", "DEPENDS",
                                         "INT", "REAL", "GLOBAL", "ON", "RET", "INTERRUPT"};
    for (const char* w : kWords) {
        if (upper == w)
            return true;
    }
    return false;
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::optional<Operand> parseOperand(std::string_view text)
{
    const std::string s(trim(text));
    Operand op;
    if (auto n = parseNumber(s)) {
        op.number = *n;
        return op;
    }
    static const std::regex axisPos(R"(^(FPOS|RPOS|APOS)\s*\(?\s*(\d+)\s*\)?$)", std::regex::icase);
    static const std::regex variable(R"(^([A-Za-z_]\w*)\s*(?:\(\s*(\d+)\s*\))?$)");
    std::smatch m;
    if (std::regex_match(s, m, axisPos)) {
        auto axis = parseIndex(m[2]);
        if (!axis)
            return std::nullopt;
        op.kind = Operand::Kind::AxisPosition;
        op.name = upper(m[1]);
        op.index = *axis;
        return op;
    }
    if (std::regex_match(s, m, variable) && !isKeyword(upper(m[1]))) {
        op.kind = Operand::Kind::Variable;
        op.name = m[1];
        if (m[2].matched) {
            auto index = parseIndex(m[2]);
            if (!index)
                return std::nullopt;
            op.index = *index;
        }
        return op;
    }
    return std::nullopt;
}

}  // namespace

std::string_view trim(std::string_view s)
{
    const char* ws = " \t\r\n";
    const size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    const size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::optional<std::vector<Declaration>> parseDeclarations(std::string_view text)
{
    static const std::regex item(R"(^([A-Za-z_]\w*)\s*(?:\(\s*(\d+)\s*\))?\s*(?:\(\s*(\d+)\s*\))?$)");
    std::vector<Declaration> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        std::string_view line = trim(text.substr(pos, eol - pos));
        pos = eol + 1;
        if (line.empty() || line.front() == '!')
            continue;
        Declaration d;
        if (startsWithWord(line, "GLOBAL")) {
            d.global = true;
            line = trim(line.substr(6));
        }
        if (startsWithWord(line, "INT")) {
            line = trim(line.substr(3));
        } else if (startsWithWord(line, "REAL")) {
            d.real = true;
            line = trim(line.substr(4));
        } else if (d.global) {
            return std::nullopt;  // "GLOBAL" without a type
        } else {
            continue;  // not a declaration
        }
        // One or more names, separated by commas.
        size_t start = 0;
        while (start <= line.size()) {
            size_t comma = line.find(',', start);
            if (comma == std::string_view::npos)
                comma = line.size();
            const std::string one(trim(line.substr(start, comma - start)));
            start = comma + 1;
            std::smatch m;
            if (!std::regex_match(one, m, item) || isKeyword(upper(m[1])))
                return std::nullopt;
            Declaration e = d;
            e.name = m[1];
            if (m[2].matched) {
                auto n = parseIndex(m[2]);
                if (!n || *n == 0)
                    return std::nullopt;
                e.size1 = *n;
            }
            if (m[3].matched) {
                auto n = parseIndex(m[3]);
                if (!n || *n == 0)
                    return std::nullopt;
                e.size2 = *n;
            }
            out.push_back(std::move(e));
            if (comma == line.size())
                break;
        }
    }
    return out;
}

bool isIgnorableLine(std::string_view line)
{
    line = trim(line);
    return line.empty() || line.front() == '!' || startsWithWord(line, "GLOBAL") || startsWithWord(line, "INT") ||
           startsWithWord(line, "REAL");
}

std::optional<Statement> parseStatement(std::string_view text)
{
    const std::string line(trim(text));
    static const std::regex stop(R"(^STOP$)", std::regex::icase);
    static const std::regex motor(R"(^(ENABLE|DISABLE)\s*\(?\s*(\d+)\s*\)?$)", std::regex::icase);
    static const std::regex setPos(R"(^SET\s+(FPOS|RPOS)\s*\(?\s*(\d+)\s*\)?\s*=\s*(.+)$)", std::regex::icase);
    static const std::regex setPe(R"(^SET\s+PE\s*\(?\s*(\d+)\s*\)?\s*=\s*0$)", std::regex::icase);
    static const std::regex mflags(R"(^MFLAGS\s*\(\s*(\d+)\s*\)\s*\.\s*(\d+)\s*=\s*([01])$)", std::regex::icase);
    static const std::regex assign(R"(^([A-Za-z_]\w*)\s*(?:\(\s*(\d+)\s*\))?\s*=\s*(.+)$)");
    std::smatch m;
    Statement st;
    if (std::regex_match(line, m, stop)) {
        st.kind = Statement::Kind::Stop;
        return st;
    }
    if (std::regex_match(line, m, motor)) {
        auto axis = parseIndex(m[2]);
        if (!axis)
            return std::nullopt;
        st.kind = upper(m[1]) == "ENABLE" ? Statement::Kind::Enable : Statement::Kind::Disable;
        st.axis = *axis;
        return st;
    }
    if (std::regex_match(line, m, setPos)) {
        auto axis = parseIndex(m[2]);
        auto value = parseOperand(m[3].str());
        if (!axis || !value)
            return std::nullopt;
        st.kind = Statement::Kind::SetPosition;
        st.name = upper(m[1]);
        st.axis = *axis;
        st.value = *value;
        return st;
    }
    if (std::regex_match(line, m, setPe)) {
        auto axis = parseIndex(m[1]);
        if (!axis)
            return std::nullopt;
        st.kind = Statement::Kind::ClearPositionError;
        st.axis = *axis;
        return st;
    }
    if (std::regex_match(line, m, mflags)) {
        auto axis = parseIndex(m[1]);
        auto bit = parseIndex(m[2]);
        if (!axis || !bit || *bit > 31)
            return std::nullopt;
        st.kind = Statement::Kind::MotorFlag;
        st.axis = *axis;
        st.bit = *bit;
        st.value.number = m[3] == "1" ? 1.0 : 0.0;
        return st;
    }
    if (std::regex_match(line, m, assign) && !isKeyword(upper(m[1]))) {
        auto value = parseOperand(m[3].str());
        if (!value)
            return std::nullopt;
        st.kind = Statement::Kind::Assign;
        st.name = m[1];
        if (m[2].matched) {
            auto index = parseIndex(m[2]);
            if (!index)
                return std::nullopt;
            st.index = *index;
        }
        st.value = *value;
        return st;
    }
    return std::nullopt;
}

std::optional<std::vector<Statement>> parseSimpleProgram(std::string_view text)
{
    std::vector<Statement> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos)
            eol = text.size();
        const std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        if (isIgnorableLine(line))
            continue;
        auto st = parseStatement(line);
        if (!st)
            return std::nullopt;
        out.push_back(std::move(*st));
    }
    return out;
}

}  // namespace motion
