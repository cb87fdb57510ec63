/*
 * Evaluates a map conversion script in a QJSEngine and carries the request to it, and the answer
 * back, as one stream of tagged, length-prefixed frames. The program packs the request with
 * encodeRequest; in the child, serve unpacks it, exposes a ScriptHost to the script, runs it and
 * writes answer frames; AnswerReader takes those in whatever pieces they arrive and rebuilds a
 * MapScriptRun. An answer is B once the engine stands, L for log lines, then either V values with
 * an optional N marker closed by R, or a single E with the error text, and Z last. Both readers
 * refuse the stream at the first frame out of place.
 */
#include "production/map_script_eval.h"

#include "production/map_file_path.h"

#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>

#include <pugixml.hpp>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace telvaro::mapscript {

namespace {

// ---- Frames

// The longest frame either side takes, and the most digits its length may have.
constexpr uint64_t kLongestFrame = uint64_t(1) << 32;
constexpr size_t kLengthDigits = 10;

// A frame is the tag, the body's byte count in decimal, a colon and the body: 'F' with "convert"
// gives "F7:convert", an empty end frame "Z0:". Because the count goes first, bodies may hold
// colons, line breaks or zero bytes without escaping.
void appendFrame(std::string& out, char tag, std::string_view bytes)
{
    out += tag;
    out += std::to_string(bytes.size());
    out += ':';
    out += bytes;
}

// More is no failure: AnswerReader::feed keeps the bytes and tries again, whereas decodeRequest,
// which has the whole request at hand, treats it as an error.
enum class Parse { Frame, More, Malformed };

// One frame at the start of in: its tag and body and the bytes it takes; More while its
// bytes have not all arrived.
Parse parseFrame(std::string_view in, char& tag, std::string_view& body, size_t& used, std::string& why)
{
    if (in.empty()) return Parse::More;
    tag = in[0];
    if (tag < 'A' || tag > 'Z') {
        why = "a frame starts with no tag letter";
        return Parse::Malformed;
    }
    size_t end = 1;
    while (end < in.size() && in[end] >= '0' && in[end] <= '9') ++end;
    const size_t digits = end - 1;
    // An overlong count or a leading zero as in "F07:" is refused before the colon arrives, so a
    // stream of digits is not buffered without end. A lone "0" passes, since empty bodies need it.
    if (digits > kLengthDigits || (digits > 1 && in[1] == '0')) {
        why = "a frame's length is malformed";
        return Parse::Malformed;
    }
    // After "F1" the next byte may be another digit or the colon, so nothing can be decided yet.
    // This must precede the colon test, which reads in[end].
    if (end == in.size()) return Parse::More;
    if (digits == 0 || in[end] != ':') {
        why = std::string("the frame ") + tag + " has no length";
        return Parse::Malformed;
    }
    uint64_t length = 0;
    const auto [stop, ec] = std::from_chars(in.data() + 1, in.data() + end, length);
    // Ten digits reach 9999999999, beyond the limit of 4294967296, so the digit count alone does
    // not bound the length. They fit a 64-bit integer with room to spare.
    if (ec != std::errc() || stop != in.data() + end || length > kLongestFrame) {
        why = "a frame's length is malformed";
        return Parse::Malformed;
    }
    // The end index is below in.size() here, so the subtraction cannot wrap. For "F7:conv" it
    // leaves 4 bytes against a length of 7, hence More.
    if (in.size() - end - 1 < length) return Parse::More;
    // The body is a view into the caller's buffer; callers copy it before they change that buffer.
    body = in.substr(end + 1, size_t(length));
    used = end + 1 + size_t(length);
    return Parse::Frame;
}

// ---- The script's side

std::string readAll(const fs::path& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    if (!ok) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compares the files themselves, not their spelling, so two paths to one file match. A file that
// does not exist or cannot be queried sets the error code and counts as different.
bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

// What the script may touch: the one map file, read-only, and the log (each line goes to
// the program at once; the program writes them once the conversion has returned).
class ScriptHost : public QObject {
    Q_OBJECT
public:
    ScriptHost(QJSEngine& engine, fs::path mapFile, std::function<void(const std::string&)> log)
        : m_engine(engine), m_mapFile(std::move(mapFile)), m_log(std::move(log))
    {
    }

    Q_INVOKABLE QStringList readLines(const QString& path) const
    {
        QStringList lines;
        std::string text;
        if (!read(path, text)) return lines;
        lines = QString::fromUtf8(text.data(), qsizetype(text.size())).split(QLatin1Char('\n'));
        // The split leaves the CR of a CR LF ending on the line, so one is cut from each line that
        // has it.
        for (QString& line : lines)
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // A final line break yields an empty last piece: "ab\r\ncd\r\n" splits in three and gives
        // "ab", "cd". One such piece is dropped, so further blank lines at the end stay as rows.
        // An empty file gives no lines.
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
        return lines;
    }

    Q_INVOKABLE QString readText(const QString& path) const
    {
        std::string text;
        if (!read(path, text)) return {};
        return QString::fromUtf8(text.data(), qsizetype(text.size()));
    }

    Q_INVOKABLE QJSValue parseXml(const QString& path) const
    {
        std::string text;
        if (!read(path, text)) return QJSValue(QJSValue::NullValue);
        pugi::xml_document doc;
        if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8))
            return QJSValue(QJSValue::NullValue);
        const pugi::xml_node root = doc.document_element();
        if (!root) return QJSValue(QJSValue::NullValue);
        // The tree is copied into engine objects, so it stays usable in the script after doc is
        // destroyed on return.
        return element(root, 0);
    }

    Q_INVOKABLE void log(const QString& text) const { m_log(text.toStdString()); }

private:
    // The script passes the path in the program's form, which is resolved to a local file and must
    // be the very file this host was made for. What is then read is m_mapFile, not the path asked
    // for.
    bool read(const QString& path, std::string& text) const
    {
        const fs::path asked = mapFileLocalPath(path.toStdString());
        if (asked.empty() || !sameFile(asked, m_mapFile)) return false;
        bool ok = false;
        text = readAll(m_mapFile, ok);
        return ok;
    }

    QJSValue element(const pugi::xml_node& node, int depth) const
    {
        QJSValue e = m_engine.newObject();
        e.setProperty(QStringLiteral("name"), QString::fromUtf8(node.name()));
        QJSValue attributes = m_engine.newObject();
        for (const pugi::xml_attribute& a : node.attributes())
            attributes.setProperty(QString::fromUtf8(a.name()), QString::fromUtf8(a.value()));
        e.setProperty(QStringLiteral("attributes"), attributes);
        // pugixml gives the first text or CDATA child here, not all of them joined: <a>x<b/>y</a>
        // has the text "x".
        e.setProperty(QStringLiteral("text"), QString::fromUtf8(node.text().get()));
        QJSValue children = m_engine.newArray();
        quint32 n = 0;
        // Deeper trees than any map format are cut off rather than recursed into.
        if (depth < 64)
            for (const pugi::xml_node& child : node.children())
                if (child.type() == pugi::node_element) children.setProperty(n++, element(child, depth + 1));
        e.setProperty(QStringLiteral("children"), children);
        return e;
    }

    // Held by reference, so the engine must outlive the host; serve declares the engine first for
    // this reason.
    QJSEngine& m_engine;
    fs::path m_mapFile;
    std::function<void(const std::string&)> m_log;
};

// Numbers take JavaScript's own text form, so 1.0 becomes "1" and 0.5 stays "0.5". Booleans, null,
// undefined and objects give nullopt, which is an error for an array element but means "not set"
// for the no-die marker.
std::optional<std::string> valueText(const QJSValue& v)
{
    if (v.isString()) return v.toString().toStdString();
    if (v.isNumber()) return v.toString().toStdString();
    return std::nullopt;
}

std::string errorText(const QJSValue& error)
{
    std::string text = error.toString().toStdString();
    const QJSValue line = error.property(QStringLiteral("lineNumber"));
    if (line.isNumber()) text += " (script line " + std::to_string(line.toInt() + 1) + ")";
    return text;
}

// Loads the code and calls the named function with the map path and the marker object.
MapScriptRun evaluateScript(QJSEngine& engine, const std::string& code, const std::string& name,
                            const std::string& scriptName, const std::string& mapPath)
{
    MapScriptRun run;
    const QJSValue loaded = engine.evaluate(QString::fromStdString(code), QString::fromStdString(scriptName));
    if (loaded.isError()) {
        run.error = "Script error: " + errorText(loaded);
        return run;
    }
    QJSValue function = engine.globalObject().property(QString::fromStdString(name));
    if (!function.isCallable()) {
        run.error = "The script defines no function " + name;
        return run;
    }
    // The script receives a reference to this same object, so a value it sets during the call can
    // be read from marker afterwards.
    QJSValue marker = engine.newObject();
    const QJSValue result = function.call({QJSValue(QString::fromStdString(mapPath)), marker});
    if (result.isError()) {
        run.error = "Script error: " + errorText(result);
        return run;
    }
    if (!result.isArray()) {
        run.error = "The function " + name + " returned no array";
        return run;
    }
    const quint32 n = result.property(QStringLiteral("length")).toUInt();
    run.values.reserve(n);
    // A hole in the array reads as undefined and fails the run like any other unusable value:
    // [1,,2] has length 3 and stops at index 1.
    for (quint32 i = 0; i < n; ++i) {
        const auto text = valueText(result.property(i));
        if (!text) {
            run.values.clear();
            run.error = "The value at index " + std::to_string(i) + " is neither a text nor a number";
            return run;
        }
        run.values.push_back(*text);
    }
    run.noDie = valueText(marker.property(QStringLiteral("value")));
    // The status starts as Failed and changes here alone, after the last check, so the early
    // returns above need only set the error.
    run.status = MapScriptRun::Status::Ran;
    return run;
}

}  // namespace

// ---- The request

std::string encodeRequest(const Request& request)
{
    std::string out;
    appendFrame(out, 'C', request.code);
    appendFrame(out, 'F', request.function);
    appendFrame(out, 'S', request.scriptName);
    appendFrame(out, 'P', request.mapPath);
    appendFrame(out, 'M', request.mapFile);
    appendFrame(out, 'Z', {});
    return out;
}

std::optional<Request> decodeRequest(std::string_view bytes, std::string& error)
{
    Request request;
    // The entries run parallel to kTags; the null one stands for Z, which has no field to fill and
    // must be empty.
    std::string* const fields[] = {&request.code, &request.function, &request.scriptName, &request.mapPath,
                                   &request.mapFile, nullptr};
    constexpr std::string_view kTags = "CFSPMZ";
    for (size_t i = 0; i < kTags.size(); ++i) {
        char tag = 0;
        std::string_view body;
        size_t used = 0;
        const Parse parse = parseFrame(bytes, tag, body, used, error);
        if (parse == Parse::More) error = "the request is cut short";
        if (parse != Parse::Frame) return std::nullopt;
        if (tag != kTags[i]) {
            error = std::string("the frame ") + tag + " stands where " + kTags[i] + " belongs";
            return std::nullopt;
        }
        if (fields[i]) *fields[i] = std::string(body);
        else if (!body.empty()) {
            error = "the request's end frame holds bytes";
            return std::nullopt;
        }
        bytes.remove_prefix(used);
    }
    if (!bytes.empty()) {
        error = "bytes follow the request's end";
        return std::nullopt;
    }
    return request;
}

// ---- The child's answer

void serve(const Request& request, const std::function<void(std::string_view)>& out)
{
    // Each call passes one whole frame on at once, so log lines sent before a script is killed can
    // already be with the program.
    const auto send = [&out](char tag, std::string_view bytes) {
        std::string frame;
        appendFrame(frame, tag, bytes);
        out(frame);
    };
    MapScriptRun run;
    {
        // A fresh engine: nothing of an earlier conversion stays loaded.
        QJSEngine engine;
        ScriptHost host(engine, fs::path(request.mapFile), [&send](const std::string& text) { send('L', text); });
        // The host lives on the stack; without this the engine's garbage collector could take
        // ownership of it and try to delete it.
        QJSEngine::setObjectOwnership(&host, QJSEngine::CppOwnership);
        engine.globalObject().setProperty(QStringLiteral("host"), engine.newQObject(&host));
        // The program starts the script's time limit when it reads B, so the engine must be ready
        // before it is sent. It must also precede the script, since AnswerReader refuses a log
        // line that comes before B.
        send('B', {});
        run = evaluateScript(engine, request.code, request.function, request.scriptName, request.mapPath);
    }
    // The result in one piece.
    std::string answer;
    if (run.status == MapScriptRun::Status::Ran) {
        // Values "." and "1" with the marker "." are sent as "V1:.V1:1N1:.R0:Z0:". R goes out even
        // for an empty array, which is how a run without values differs from one cut short.
        for (const std::string& value : run.values) appendFrame(answer, 'V', value);
        if (run.noDie) appendFrame(answer, 'N', *run.noDie);
        appendFrame(answer, 'R', {});
    } else {
        appendFrame(answer, 'E', run.error);
    }
    appendFrame(answer, 'Z', {});
    out(answer);
}

void serve(std::string_view requestBytes, const std::function<void(std::string_view)>& out)
{
    std::string why;
    if (const std::optional<Request> request = decodeRequest(requestBytes, why)) {
        serve(*request, out);
        return;
    }
    std::string answer;
    // The reader accepts no other frame first, so B is sent although no engine was made; the
    // program then shows the reason instead of a malformed answer.
    appendFrame(answer, 'B', {});
    appendFrame(answer, 'E', "The conversion request is malformed: " + why);
    appendFrame(answer, 'Z', {});
    out(answer);
}

// ---- The program's side

bool AnswerReader::feed(std::string_view bytes)
{
    // An error is final: later bytes are dropped, and the first reason is kept.
    if (!m_error.empty()) return false;
    m_pending.append(bytes);
    std::string_view rest(m_pending);
    bool ok = true;
    while (!rest.empty()) {
        if (m_ended) {
            ok = malformed("bytes follow the answer's end");
            break;
        }
        char tag = 0;
        std::string_view body;
        size_t used = 0;
        std::string why;
        const Parse parse = parseFrame(rest, tag, body, used, why);
        if (parse == Parse::More) break;
        if (parse == Parse::Malformed) {
            ok = malformed(why);
            break;
        }
        if (!frame(tag, body)) {
            ok = false;
            break;
        }
        rest.remove_prefix(used);
    }
    if (!ok) {
        m_pending.clear();
        return false;
    }
    // What remains is an unfinished frame, kept for the next call: after "B0:L5:ab" the B is used
    // up and "L5:ab" waits. The erase comes last because rest and body point into m_pending.
    m_pending.erase(0, m_pending.size() - rest.size());
    return true;
}

bool AnswerReader::frame(char tag, std::string_view body)
{
    if (!m_begun) {
        if (tag != 'B' || !body.empty()) return malformed("the answer does not begin with its start");
        m_begun = true;
        return true;
    }
    // Once R or E has set the outcome, only Z may follow; this check turns away whatever else
    // arrives.
    const auto inRun = [&](const char* what) { return m_outcome ? malformed(std::string(what) + " after the result") : true; };
    switch (tag) {
    case 'L':
        if (!inRun("a log line")) return false;
        m_log.emplace_back(body);
        return true;
    case 'V':
        if (!inRun("a value")) return false;
        m_run.values.emplace_back(body);
        return true;
    case 'N':
        if (!inRun("a no-die marker")) return false;
        if (m_run.noDie) return malformed("a second no-die marker");
        m_run.noDie = std::string(body);
        return true;
    case 'R':
        if (!inRun("a second result")) return false;
        if (!body.empty()) return malformed("the result frame holds bytes");
        m_outcome = true;
        m_run.status = MapScriptRun::Status::Ran;
        return true;
    case 'E':
        if (!inRun("a second result")) return false;
        if (!m_run.values.empty() || m_run.noDie) return malformed("an error after values");
        if (body.empty()) return malformed("an error without words");
        m_outcome = true;
        m_run.error = std::string(body);
        return true;
    case 'Z':
        if (!m_outcome) return malformed("the answer ends without a result");
        if (!body.empty()) return malformed("the end frame holds bytes");
        m_ended = true;
        return true;
    case 'B':
        return malformed("a second start");
    default:
        return malformed(std::string("an unknown frame ") + tag);
    }
}

// Values gathered so far are discarded so that no partial map can be used, but m_log is left
// alone, and the lines logged before the fault still reach the program. Returning false lets
// callers report and fail in one statement.
bool AnswerReader::malformed(std::string why)
{
    m_error = std::move(why);
    m_run = MapScriptRun{};
    return false;
}

std::vector<std::string> AnswerReader::takeLogTexts()
{
    std::vector<std::string> texts = std::move(m_log);
    // A moved-from vector has no guaranteed content, so it is cleared to make sure that no line is
    // handed out twice.
    m_log.clear();
    return texts;
}

// Hands the run over once; a second call gives an empty failed run. ScriptChild::result calls it
// after checking error(), complete() and how the process ended.
MapScriptRun AnswerReader::takeRun()
{
    MapScriptRun run = std::move(m_run);
    m_run = MapScriptRun{};
    return run;
}

}  // namespace telvaro::mapscript

#include "map_script_eval.moc"
