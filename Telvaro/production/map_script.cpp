#include "production/map_script.h"

#include "production/map_file_path.h"
#include "production/map_script_eval.h"
#include "shell/log_pane.h"
#include "shell/program.h"
#include "win/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

namespace fs = std::filesystem;

namespace telvaro {

namespace {

constexpr std::chrono::seconds kDefaultTimeLimit{10};
// How long the conversion program may take to start and make its engine (the script's time
// limit starts then), and how long a killed one may take to be gone.
constexpr std::chrono::seconds kStartLimit{30};
constexpr std::chrono::seconds kEndLimit{30};

std::string readAll(const fs::path& path, bool& ok)
{
    std::ifstream in(path, std::ios::binary);
    ok = bool(in);
    if (!ok) return {};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

std::atomic<int32_t> g_running{0};

// One run of the conversion program: started, fed the request, its answer read as it comes,
// and ended by itself or killed; it is reaped before the run is dropped.
class ScriptChild {
public:
    explicit ScriptChild(QString program) : m_program(std::move(program))
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            drain();
            wake();
        });
        QObject::connect(&m_process, &QProcess::finished, &m_process, [this](int code, QProcess::ExitStatus status) {
            m_exitCode = code;
            m_crashed = status == QProcess::CrashExit;
            m_finished = true;
            m_counted.release();
            wake();
        });
        QObject::connect(&m_process, &QProcess::errorOccurred, &m_process, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart) return;
            m_startError = m_process.errorString().toStdString();
            wake();
        });
    }
    ScriptChild(const ScriptChild&) = delete;
    ScriptChild& operator=(const ScriptChild&) = delete;

    // The process runs the conversion; false, with why in error, when it did not start.
    bool start(const mapscript::Request& request, std::string& error)
    {
        const QFileInfo file(m_program);
        if (!file.isFile() || !file.isExecutable()) {
            error = "The conversion program " + m_program.toStdString() + " is missing";
            return false;
        }
        // The child sees the data root the program resolved (a relative setting would
        // otherwise be taken against another folder), the map file and the log, nothing more:
        // no stdin once the request is read, no descriptor of the program's own.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QUIVRA_ROOT"), QString::fromStdString(win::dataRoot().string()));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setChildProcessModifier([] { (void)::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC); });
        m_process.start(m_program, {});
        if (m_process.state() == QProcess::NotRunning || !m_startError.empty()) {
            error = "The conversion program " + m_program.toStdString() + " cannot be started: " +
                    (m_startError.empty() ? m_process.errorString().toStdString() : m_startError);
            return false;
        }
        m_counted.set();
        const std::string bytes = mapscript::encodeRequest(request);
        m_process.write(bytes.data(), qint64(bytes.size()));
        m_process.closeWriteChannel();
        return true;
    }

    // Waits for the answer: first for the child to start (its engine made), then for the
    // script, up to the time limit. False, with why in error, when the child is cut off.
    bool await(std::chrono::milliseconds timeLimit, std::string& error)
    {
        bool running = false;
        auto until = std::chrono::steady_clock::now() + kStartLimit;
        for (;;) {
            if (!m_startError.empty()) {
                error = "The conversion program " + m_program.toStdString() + " cannot be started: " + m_startError;
                return false;
            }
            // Nonsense is not waited out: the child is stopped at once.
            if (!m_reader.error().empty()) {
                error = malformedAnswer();
                return false;
            }
            if (m_finished) return true;
            if (!running && m_reader.begun()) {
                running = true;
                until = std::chrono::steady_clock::now() + timeLimit;
            }
            if (std::chrono::steady_clock::now() >= until) break;
            wait(until);
        }
        error = running ? "The conversion script did not finish within " + std::to_string(timeLimit.count()) + " ms"
                        : "The conversion program did not start within " +
                              std::to_string(std::chrono::milliseconds(kStartLimit).count()) + " ms";
        return false;
    }

    // Kills the child and waits until it is reaped.
    void kill()
    {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        const auto until = std::chrono::steady_clock::now() + kEndLimit;
        while (!m_finished && m_process.state() != QProcess::NotRunning && std::chrono::steady_clock::now() < until)
            wait(until);
    }

    // The outcome of a child that ended by itself.
    MapScriptRun result()
    {
        drain();
        MapScriptRun run;
        if (!m_reader.error().empty()) {
            run.error = malformedAnswer();
        } else if (!m_reader.complete() || m_crashed || m_exitCode != 0) {
            run.error = "The conversion program ended without a complete answer (" +
                        (m_crashed ? std::string("it crashed") : "exit code " + std::to_string(m_exitCode)) + ")";
        } else {
            run = m_reader.takeRun();
        }
        return run;
    }

    std::vector<std::string> takeLogTexts()
    {
        drain();
        return m_reader.takeLogTexts();
    }

private:
    // Reads what the child has written and the program has not read yet.
    void drain()
    {
        if (m_process.isOpen()) m_reader.feed(m_process.readAllStandardOutput().toStdString());
    }
    std::string malformedAnswer() const { return "The conversion program's answer is malformed: " + m_reader.error(); }

    // Waits until the child has news (output, its end, a failed start) or until the time.
    // On the program's thread its timers and paints are served meanwhile, but no user input:
    // nothing the operator does can start a second conversion or change the state it runs in.
    void wait(std::chrono::steady_clock::time_point until)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        QCoreApplication* app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()) {
            QEventLoop loop;
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
            deadline.start(left);
            m_loop = &loop;
            loop.exec(QEventLoop::ExcludeUserInputEvents);
            m_loop = nullptr;
        } else if (m_process.state() == QProcess::Starting) {
            m_process.waitForStarted(int(left.count()));
        } else if (m_process.state() == QProcess::Running) {
            if (m_process.bytesToWrite() > 0) m_process.waitForBytesWritten(int(left.count()));
            else m_process.waitForReadyRead(int(left.count()));
        }
    }
    void wake()
    {
        if (m_loop) m_loop->quit();
    }

    // Counts the child from its start until it is reaped (the process object, destroyed
    // before this, waits for a child still running).
    struct Counted {
        bool counted = false;
        void set()
        {
            ++g_running;
            counted = true;
        }
        void release()
        {
            if (counted) --g_running;
            counted = false;
        }
        ~Counted() { release(); }
    } m_counted;
    QString m_program;
    QProcess m_process;
    mapscript::AnswerReader m_reader;
    QEventLoop* m_loop = nullptr;  // while the caller waits in it
    std::string m_startError;
    bool m_finished = false;
    bool m_crashed = false;
    int m_exitCode = 0;
};

// The conversion program beside the operator program.
QString scriptProgram()
{
    return QDir(programFolder()).filePath(QString::fromLatin1(mapscript::kProgramName));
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

    std::string error;
    ScriptChild child(scriptProgram());
    const mapscript::Request request{std::move(code), name, scriptFile.filename().string(), mapPath,
                                     mapFileLocalPath(mapPath).string()};
    MapScriptRun result;
    if (!child.start(request, error)) {
        result.error = error;
    } else if (!child.await(timeLimit, error)) {
        // Nothing of a script cut off outlives its limit: the child is killed and reaped.
        child.kill();
        result.error = error;
    } else {
        result = child.result();
    }
    // What the script logged, a cut-off script's lines included.
    std::vector<std::string> lines = child.takeLogTexts();
    if (!lines.empty()) {
        QCoreApplication* app = QCoreApplication::instance();
        const auto write = [lines = std::move(lines)] {
            for (const std::string& line : lines) AddLogMessage("Map script: " + line, 2);
        };
        if (app)
            QMetaObject::invokeMethod(app, write, Qt::QueuedConnection);
        else
            write();
    }
    return result;
}

}  // namespace telvaro
