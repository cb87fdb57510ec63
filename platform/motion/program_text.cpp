/*
 * Turns controller program text into Declaration and Statement values. parseDeclarations and
 * parseSimpleProgram each walk a text line by line and pass over the lines that belong to the
 * other. A Scanner consumes one line from the left; parseStatement picks the form by the first
 * word and hands the right-hand side to parseOperand. One malformed line makes the result for the
 * whole text empty. Keywords are matched without regard to case, while variable names keep the
 * case they were written in.
 */
#include "motion/program_text.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace motion {

namespace {

// The cast to unsigned char is needed because std::toupper is undefined for negative char values.
std::string upper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Reserved words cannot name a variable. A line such as "GOTO X" is therefore refused as a
// statement instead of being read as an assignment.
bool isKeyword(std::string_view word)
{
    static const char* const kWords[] = {"STOP", "ENABLE", "DISABLE", "SET", "MFLAGS", "IF", "WHILE",
                                         "END", "GOTO", "TILL", "PTP", "JOG", "CONNECT", "DEPENDS",
                                         "INT", "REAL", "GLOBAL", "ON", "RET", "INTERRUPT"};
    const std::string u = upper(word);
    for (const char* w : kWords) {
        if (u == w)
            return true;
    }
    return false;
}

// The word must be followed by a blank or the end of the line, so "INTERVAL" does not count as
// "INT". The word argument has to be in upper case.
bool startsWithWord(std::string_view s, std::string_view word)
{
    if (s.size() < word.size() || upper(s.substr(0, word.size())) != word)
        return false;
    return s.size() == word.size() || s[word.size()] == ' ' || s[word.size()] == '\t';
}

// A small scanner over one line.
class Scanner {
public:
    // The scanner only views the text, so the text has to outlive it. A copy is cheap and serves
    // as a trial that leaves the first scanner where it was.
    explicit Scanner(std::string_view s) : m_s(s) {}

    void skipSpaces()
    {
        while (!m_s.empty() && (m_s.front() == ' ' || m_s.front() == '\t'))
            m_s.remove_prefix(1);
    }
    bool atEnd()
    {
        skipSpaces();
        return m_s.empty();
    }
    // When the character does not match, only leading blanks are gone, so the caller can go on to
    // try another form.
    bool take(char c)
    {
        skipSpaces();
        if (m_s.empty() || m_s.front() != c)
            return false;
        m_s.remove_prefix(1);
        return true;
    }
    // A name: a letter or '_' followed by letters, digits and '_'.
    std::string_view word()
    {
        skipSpaces();
        size_t n = 0;
        while (n < m_s.size() && (std::isalpha(static_cast<unsigned char>(m_s[n])) || m_s[n] == '_' ||
                                  (n > 0 && std::isdigit(static_cast<unsigned char>(m_s[n])))))
            ++n;
        // An empty result means that no name starts here; nothing but blanks was consumed.
        const std::string_view w = m_s.substr(0, n);
        m_s.remove_prefix(n);
        return w;
    }
    std::optional<int32_t> index()
    {
        skipSpaces();
        size_t n = 0;
        // Nine digits at most, so the value, up to 999999999, fits an int32_t. A tenth digit stays
        // in the text and makes the caller's next take() or atEnd() fail.
        while (n < m_s.size() && n < 9 && std::isdigit(static_cast<unsigned char>(m_s[n])))
            ++n;
        if (n == 0)
            return std::nullopt;
        int32_t v = 0;
        std::from_chars(m_s.data(), m_s.data() + n, v);
        m_s.remove_prefix(n);
        return v;
    }
    // "(n)" or, where allowed, a bare n.
    std::optional<int32_t> axisArgument(bool bareAllowed)
    {
        // Once the bracket is taken, a failure leaves the scanner part of the way through. The
        // caller must give up or have worked on a copy.
        if (take('(')) {
            auto v = index();
            if (!v || !take(')'))
                return std::nullopt;
            return v;
        }
        return bareAllowed ? index() : std::nullopt;
    }
    std::string_view rest()
    {
        skipSpaces();
        return m_s;
    }

private:
    std::string_view m_s;
};

std::optional<double> parseNumber(std::string_view s)
{
    s = trim(s);
    // std::from_chars does not accept a leading plus sign.
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    double v = 0.0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The number must fill the whole text, so "12x" is refused. std::from_chars also reads "inf"
    // and "nan", which the last test keeps out.
    if (s.empty() || ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// "FPOS4" / "RPOS(4)" after the word was read: the axis number.
std::optional<int32_t> axisOfPositionWord(std::string_view word, std::string_view key, Scanner& sc)
{
    const std::string u = upper(word);
    if (u.size() < key.size() || u.compare(0, key.size(), key) != 0)
        return std::nullopt;
    // With the key "FPOS", the word "FPOS4" leaves "4", and a bare "FPOS" takes its axis from a
    // bracket that follows. "FPOSX" is no position word.
    const std::string_view digits = word.substr(key.size());
    if (digits.empty())
        return sc.axisArgument(false);
    int32_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || p != digits.data() + digits.size() || v < 0)
        return std::nullopt;
    return v;
}

// Tries a number first, then an axis position, then a variable with at most one index.
std::optional<Operand> parseOperand(std::string_view text)
{
    Operand op;
    if (auto n = parseNumber(text)) {
        op.number = *n;
        return op;
    }
    Scanner sc(text);
    const std::string_view w = sc.word();
    if (w.empty())
        return std::nullopt;
    for (const char* key : {"FPOS", "RPOS", "APOS"}) {
        // Each key is tried on a copy. A word that only begins like a position, such as "FPOSX",
        // falls through and is read as a variable.
        Scanner probe = sc;
        if (auto axis = axisOfPositionWord(w, key, probe); axis && probe.atEnd()) {
            op.kind = Operand::Kind::AxisPosition;
            op.name = key;
            op.index = *axis;
            return op;
        }
    }
    if (isKeyword(w))
        return std::nullopt;
    op.kind = Operand::Kind::Variable;
    op.name = std::string(w);
    if (!sc.atEnd()) {
        auto i = sc.axisArgument(false);
        if (!i || !sc.atEnd())
            return std::nullopt;
        op.index = *i;
    }
    return op;
}

}  // namespace

// Returns a part of the same characters, without a copy. Removing '\r' lets lines with CR LF ends
// parse like the others.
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
    std::vector<Declaration> out;
    size_t pos = 0;
    // The bound is inclusive so that a last line without a newline is read too: eol is then the
    // text size, and pos moves past it and ends the loop.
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
            line = line.substr(3);
        } else if (startsWithWord(line, "REAL")) {
            d.real = true;
            line = line.substr(4);
        } else if (d.global) {
            return std::nullopt;  // "GLOBAL" without a type
        } else {
            continue;  // not a declaration
        }
        Scanner sc(line);
        do {
            // The flags in d hold for each name on the line. "GLOBAL INT A, B(4), C(2)(3)" gives
            // three globals with the sizes 0/0, 4/0 and 2/3.
            Declaration e = d;
            const std::string_view name = sc.word();
            // Also refuses a type without a name and a comma at the end of the line.
            if (name.empty() || isKeyword(name))
                return std::nullopt;
            e.name = std::string(name);
            for (int32_t* size : {&e.size1, &e.size2}) {
                if (!sc.take('('))
                    break;
                auto n = sc.index();
                // Size 0 is refused because a zero in the Declaration stands for a missing
                // dimension.
                if (!n || *n == 0 || !sc.take(')'))
                    return std::nullopt;
                *size = *n;
            }
            out.push_back(std::move(e));
        } while (sc.take(','));
        if (!sc.atEnd())
            return std::nullopt;
    }
    return out;
}

bool isIgnorableLine(std::string_view line)
{
    line = trim(line);
    return line.empty() || line.front() == '!' || startsWithWord(line, "GLOBAL") || startsWithWord(line, "INT") ||
           startsWithWord(line, "REAL");
}

// The first word selects the form, and each form has to use up the whole line.
std::optional<Statement> parseStatement(std::string_view text)
{
    Scanner sc(trim(text));
    Statement st;
    const std::string_view first = sc.word();
    const std::string key = upper(first);
    if (key == "STOP") {
        if (!sc.atEnd())
            return std::nullopt;
        st.kind = Statement::Kind::Stop;
        return st;
    }
    if (key == "ENABLE" || key == "DISABLE") {
        auto axis = sc.axisArgument(true);
        if (!axis || !sc.atEnd())
            return std::nullopt;
        st.kind = key == "ENABLE" ? Statement::Kind::Enable : Statement::Kind::Disable;
        st.axis = *axis;
        return st;
    }
    if (key == "SET") {
        const std::string_view target = sc.word();
        for (const char* pos : {"FPOS", "RPOS"}) {
            // The position word is tried on a copy, so that "PE" can still be read from the same
            // place when neither key fits.
            Scanner probe = sc;
            auto axis = axisOfPositionWord(target, pos, probe);
            if (!axis || !probe.take('='))
                continue;
            auto value = parseOperand(probe.rest());
            if (!value)
                return std::nullopt;
            st.kind = Statement::Kind::SetPosition;
            st.name = pos;
            st.axis = *axis;
            st.value = *value;
            return st;
        }
        auto axis = axisOfPositionWord(target, "PE", sc);
        // A position error can only be set to the literal 0; other values are refused.
        if (!axis || !sc.take('=') || trim(sc.rest()) != "0")
            return std::nullopt;
        st.kind = Statement::Kind::ClearPositionError;
        st.axis = *axis;
        return st;
    }
    if (key == "MFLAGS") {
        auto axis = sc.axisArgument(false);
        if (!axis || !sc.take('.'))
            return std::nullopt;
        // "MFLAGS(0).3=1" gives axis 0, bit 3 and the value 1. Bits run from 0 to 31.
        auto bit = sc.index();
        if (!bit || *bit > 31 || !sc.take('='))
            return std::nullopt;
        const std::string_view v = trim(sc.rest());
        if (v != "0" && v != "1")
            return std::nullopt;
        st.kind = Statement::Kind::MotorFlag;
        st.axis = *axis;
        st.bit = *bit;
        st.value.number = v == "1" ? 1.0 : 0.0;
        return st;
    }
    // The keywords that reach this point have no simple form here.
    if (first.empty() || isKeyword(first))
        return std::nullopt;
    st.kind = Statement::Kind::Assign;
    st.name = std::string(first);
    if (!sc.take('=')) {
        auto i = sc.axisArgument(false);
        if (!i || !sc.take('='))
            return std::nullopt;
        // "A(2)=5" stores index 2, while "A=5" leaves the index at -1.
        st.index = *i;
    }
    auto value = parseOperand(sc.rest());
    if (!value)
        return std::nullopt;
    st.value = *value;
    return st;
}

// All or nothing: one line that does not parse discards the lines before it. A text of comments
// and declarations gives an empty list, which differs from no result.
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
