#include "production/map_script.h"

#include "shell/log_pane.h"
#include "win/paths.h"

#include "production/wafer_map_data.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <pugixml.hpp>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace telvaro {

namespace {

constexpr std::chrono::seconds kDefaultTimeLimit{10};

std::string readAll(const fs::path& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    if (!ok) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool sameFile(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
}

// What a conversion shares between the caller and the worker thread that runs it. The
// caller waits for the result up to the time limit; past it the run is abandoned: the
// engine is interrupted and the worker drops it when control returns to it (a built-in
// call over a huge array returns late, and its result is then thrown away).
struct ScriptJob {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    QJSEngine* engine = nullptr;  // while the worker holds one
    QEventLoop* loop = nullptr;   // while the caller waits in it
    MapScriptRun run;
    std::vector<std::string> logLines;
};

// What the script may touch: the one map file, read-only, and the log (its lines are
// queued and written on the program's thread once the conversion has returned).
class ScriptHost : public QObject {
    Q_OBJECT
public:
    ScriptHost(QJSEngine& engine, fs::path mapFile, std::shared_ptr<ScriptJob> job)
        : m_engine(engine), m_mapFile(std::move(mapFile)), m_job(std::move(job))
    {
    }

    Q_INVOKABLE QStringList readLines(const QString& path) const
    {
        QStringList lines;
        std::string text;
        if (!read(path, text)) return lines;
        lines = QString::fromUtf8(text.data(), qsizetype(text.size())).split(QLatin1Char('\n'));
        for (QString& line : lines)
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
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
        return element(root, 0);
    }

    Q_INVOKABLE void log(const QString& text) const
    {
        std::lock_guard lock(m_job->mutex);
        m_job->logLines.push_back("Map script: " + text.toStdString());
    }

private:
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

    QJSEngine& m_engine;
    fs::path m_mapFile;
    std::shared_ptr<ScriptJob> m_job;
};

bool isIdentifier(const std::string& name)
{
    if (name.empty() || name.size() > 128) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
    // A byte order mark at the file's start is no part of the name.
    if (s.compare(b, 3, "\xEF\xBB\xBF") == 0) b += 3;
    return s.substr(b);
}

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
    run.status = MapScriptRun::Status::Ran;
    return run;
}

std::atomic<int32_t> g_running{0};

// The worker thread's part: a fresh engine (nothing from an earlier conversion stays
// loaded) that lives and dies on this thread; the result is handed back once.
void runScriptJob(std::shared_ptr<ScriptJob> job, std::string code, std::string name, std::string scriptName,
                  std::string mapPath, fs::path mapFile)
{
    struct Ended {
        ~Ended() { --g_running; }  // counted up by the caller before the thread started
    } ended;
    MapScriptRun run;
    {
        QJSEngine engine;
        ScriptHost host(engine, std::move(mapFile), job);
        QJSValue hostValue = engine.newQObject(&host);
        QJSEngine::setObjectOwnership(&host, QJSEngine::CppOwnership);
        engine.globalObject().setProperty(QStringLiteral("host"), hostValue);
        {
            std::lock_guard lock(job->mutex);
            if (job->abandoned) return;
            job->engine = &engine;
        }
        run = evaluateScript(engine, code, name, scriptName, mapPath);
        std::lock_guard lock(job->mutex);
        job->engine = nullptr;
    }
    std::lock_guard lock(job->mutex);
    job->run = std::move(run);
    job->done = true;
    job->finished.notify_all();
    if (job->loop) QMetaObject::invokeMethod(job->loop, &QEventLoop::quit, Qt::QueuedConnection);
}

}  // namespace

int32_t mapScriptsRunning() { return g_running.load(); }

std::chrono::milliseconds mapScriptTimeLimit()
{
    const char* setting = std::getenv(kMapScriptTimeLimitSetting);
    if (!setting || !*setting) return kDefaultTimeLimit;
    const std::string_view text(setting);
    double seconds = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (ec != std::errc() || end != text.data() + text.size() || !(seconds > 0) || seconds > 3600)
        return kDefaultTimeLimit;
    return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

fs::path mapScriptFor(const std::string& mapPath)
{
    const bool text = mapPath.size() >= 3 && mapPath.compare(mapPath.size() - 3, 3, "txt") == 0;
    return win::mapPath(text ? "C:\\Quivra\\script.js" : "C:\\Quivra\\XMLscript.js");
}

MapScriptRun runMapScript(const fs::path& scriptFile, const std::string& mapPath, std::chrono::milliseconds timeLimit)
{
    MapScriptRun run;
    std::error_code ec;
    if (scriptFile.empty() || !fs::is_regular_file(scriptFile, ec)) {
        run.status = MapScriptRun::Status::Missing;
        fs::path vbs = scriptFile;
        vbs.replace_extension(".vbs");
        run.error = !scriptFile.empty() && fs::exists(vbs, ec) ? kVbsNotSupported : kScriptMissing;
        return run;
    }
    bool ok = false;
    const std::string source = readAll(scriptFile, ok);
    if (!ok) {
        run.error = "The script " + scriptFile.filename().string() + " cannot be read";
        return run;
    }
    const size_t eol = source.find('\n');
    const std::string name = trimmed(source.substr(0, eol));
    if (!isIdentifier(name)) {
        run.error = "The first line of " + scriptFile.filename().string() + " names no function";
        return run;
    }
    // Lines 2 to the last are the code, each followed by CR LF.
    std::string code;
    if (eol != std::string::npos) {
        size_t at = eol + 1;
        while (at < source.size()) {
            size_t next = source.find('\n', at);
            std::string line = source.substr(at, next == std::string::npos ? std::string::npos : next - at);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            code += line + "\r\n";
            if (next == std::string::npos) break;
            at = next + 1;
        }
    }

    auto job = std::make_shared<ScriptJob>();
    ++g_running;
    std::thread(runScriptJob, job, std::move(code), name, scriptFile.filename().string(), mapPath,
                mapFileLocalPath(mapPath))
        .detach();

    // The program's thread keeps serving its timers and paints meanwhile, but no user input:
    // nothing the operator does can start a second conversion or change the state it runs in.
    QCoreApplication* app = QCoreApplication::instance();
    std::unique_lock lock(job->mutex);
    if (app && app->thread() == QThread::currentThread()) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        deadline.start(timeLimit);
        if (!job->done) {
            job->loop = &loop;
            lock.unlock();
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            lock.lock();
            job->loop = nullptr;
        }
    } else {
        job->finished.wait_for(lock, timeLimit, [&] { return job->done; });
    }
    MapScriptRun result;
    if (job->done) {
        result = std::move(job->run);
    } else {
        job->abandoned = true;
        if (job->engine) job->engine->setInterrupted(true);
        result.error = "The conversion script did not finish within " + std::to_string(timeLimit.count()) + " ms";
    }
    std::vector<std::string> lines = std::move(job->logLines);
    job->logLines.clear();
    lock.unlock();
    if (!lines.empty()) {
        const auto write = [lines = std::move(lines)] {
            for (const std::string& line : lines) AddLogMessage(line, 2);
        };
        if (app)
            QMetaObject::invokeMethod(app, write, Qt::QueuedConnection);
        else
            write();
    }
    return result;
}

}  // namespace telvaro

#include "map_script.moc"
