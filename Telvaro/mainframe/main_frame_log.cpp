// The main window's dispatcher of the server's log messages: the log pane, the light
// tower, the production trace files and the host-link and debug logs.

#include "mainframe/main_frame.h"

#include "mainframe/main_frame_controls.h"
#include "mainframe/server_calls.h"
#include "mainframe/trace_record.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/shell_helpers.h"

#include "comrt/variant.h"
#include "win/paths.h"

#include <filesystem>
#include <system_error>

namespace telvaro {

namespace {

constexpr const char* kDebugLogFolder = "C:\\Quivra_Debug";
constexpr const char* kDebugLogFile = "C:\\Quivra_Debug\\Debug_Log.log";
constexpr const char* kSCLogFolder = "C:\\SC_Control_Quivra";
constexpr const char* kSCLogFile = "C:\\SC_Control_Quivra\\SC_Log.log";

RuntimeError pathError(const char* source)
{
    return RuntimeError(75, QStringLiteral("Path/File access error"), QString::fromLatin1(source));
}

std::string today()
{
    return shortDateText(currentDateTime().date()).toStdString();
}

// The clock is read once for both halves; two reads around midnight could pair the old date with
// the new time.
std::string stampNow()
{
    const QDateTime now = currentDateTime();
    return (shortDateText(now.date()) + QLatin1Char(' ') + timeText(now.time())).toStdString();
}

// A name as the pane may show it: control characters become "?".
std::string printable(std::string name)
{
    // The cast matters where char is signed: without it, bytes from 0x80 up, as in UTF-8 text,
    // would compare as negative and be replaced too.
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return name;
}

// One line into a server log file: its folder made when missing, the file replaced by the
// first line of the run and appended to afterwards.
void writeServerLog(const char* folder, const char* file, bool& newFile, const std::string& text, const char* source)
{
    CreateFolderPath(QString::fromLatin1(folder) + QLatin1Char('\\'));
    const std::optional<std::filesystem::path> path = win::tryMapPath(file);
    if (!path) throw pathError(source);
    writeTextLine(*path, serverLogLine(today(), text), newFile, source);
    // Cleared only after the write has returned. If the write throws, the next line still counts
    // as the first of the run.
    newFile = false;
}

}  // namespace

// Splits a message into text and code, lets the code pick the side effect and the pane level, then
// shows the text in the pane. Code 8 and long records of code 6 return early and skip both the
// carrier counter and the final pane line. Standard exceptions end in the error display here and
// do not travel back to the logger that raised the event.
void MainFrame::m_Logger_logMessage(std::string_view message)
{
    try {
        std::string text, code;
        if (!splitLogMessage(message, text, code))
            throw RuntimeError(9, QStringLiteral("Subscript out of range"),
                               QStringLiteral("frmMainFrame.m_Logger_logMessage"));
        // Level 0 also serves short code 6 records, code 7 and codes that no branch below knows.
        int32_t level = 0;
        std::string counterCode = code;  // the field the carrier-finished counter tests
        if (code == "0" || code == "1" || code == "3") {
            level = code[0] - '0';
        } else if (code == "2") {
            level = 2;
            required(g_BHead, "g_BHead");
            // This comes before the pane line, so when the light call fails the error display
            // appears in place of the message.
            check(g_BHead->SetLight(LLD_O_EFF_ALERT_YELLOW, VARIANT_TRUE), "IBHead::SetLight");
        } else if (code == "4" || code == "5") {
            level = code[0] - '0';
            // Set before the tower is touched and whatever hardware is present, so the error stays
            // pending even if the light call fails. AgreeError clears it.
            m_ErrorPending = true;
            if (m_HeadXHardware && m_RedLightHardware) {
                required(g_AppController, "g_AppController");
                // A finished carrier turns the light yellow instead of red. The flag is read here,
                // before carrierFinishedCount further down may reset it.
                const bool finished = flag(g_AppController.get(), &IAppController::get_IsCarrierFinished,
                                           "IAppController::IsCarrierFinished");
                check(g_BHead ? g_BHead->SetLight(finished ? LLD_O_EFF_ALERT_YELLOW : LLD_O_EFF_ALERT_RED, VARIANT_TRUE)
                              : E_POINTER,
                      "IBHead::SetLight");
            }
        } else if (code == "6") {
            // More than four fields marks a production trace record. "a,b,c,d,e" has five, so the
            // pane shows "UBound(arr) = 4", which is the last index and not the count.
            const std::vector<std::string> fields = splitAt(text, ',');
            if (fields.size() > 4) {
                m_controls.addLogMessage("UBound(arr) = " + std::to_string(fields.size() - 1), 1);
                m_controls.addLogMessage(text, 1);
                WriteTraceRecord(text, m_sBackupFolderName);
                return;
            }
            // A short record is a plain line: its first field at level 0; its second field
            // stands for the code in the carrier-finished counter.
            counterCode = fields.size() > 1 ? fields[1] : std::string();
            // For example, the text "abc,4" shows "abc" at level 0, while "4" goes to the carrier
            // counter. It does not set the pending error, because only the message's own code does
            // that.
            text = fields[0];
        } else if (code == "7") {
            // WriteSCLog handles its own RuntimeError, so the line still reaches the pane when the
            // file cannot be written. Code 8 below goes to its file only.
            WriteSCLog(text);
        } else if (code == "8") {
            WriteDebugLog(text);
            return;
        }
        if (m_RedLightHardware && (counterCode == "4" || counterCode == "5")) carrierFinishedCount();
        m_controls.addLogMessage(text, level);
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    } catch (const std::exception& e) {
        m_controls.showError(5, e.what(), "frmMainFrame.m_Logger_logMessage");
    }
}

// Decides whether an error message uses up the controller's carrier-finished flag. With the error
// counter off, the first error clears the flag. With it on, the first error only sets
// m_CarrierErrorSeen to 1; the second resets that to 0 and clears both the finished flag and the
// counter flag.
void MainFrame::carrierFinishedCount()
{
    required(g_AppController, "g_AppController");
    IAppController* controller = g_AppController.get();
    // Errors that arrive while no carrier is finished are not counted, and m_CarrierErrorSeen
    // keeps its value.
    if (!flag(controller, &IAppController::get_IsCarrierFinished, "IAppController::IsCarrierFinished")) return;
    const bool counting =
        flag(controller, &IAppController::get_IsActivateErrCounter, "IAppController::IsActivateErrCounter");
    if (!counting) {
        check(controller->put_IsCarrierFinished(VARIANT_FALSE), "IAppController::IsCarrierFinished");
    } else if (m_CarrierErrorSeen == 1) {
        m_CarrierErrorSeen = 0;
        check(controller->put_IsCarrierFinished(VARIANT_FALSE), "IAppController::IsCarrierFinished");
        check(controller->put_IsActivateErrCounter(VARIANT_FALSE), "IAppController::IsActivateErrCounter");
    } else {
        m_CarrierErrorSeen = 1;
    }
}

// Acknowledges a pending error by asking for the yellow light. Without a pending error it does
// nothing, so repeated key presses do not touch the tower.
void MainFrame::AgreeError()
{
    if (!m_ErrorPending) return;
    try {
        required(g_BHead, "g_BHead");
        check(g_BHead->SetLight(LLD_O_EFF_ALERT_YELLOW, VARIANT_TRUE), "IBHead::SetLight");
        // Reset only once the light call has succeeded; after a failure the operator can
        // acknowledge again.
        m_ErrorPending = false;
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    }
}

void MainFrame::Form_KeyDown(int32_t keyCode, int32_t shift)
{
    constexpr int32_t kShiftMask = 1;
    constexpr int32_t kDeleteKey = 46;
    // The mask tests one bit, so other modifiers may be held as well: a shift value of 3 passes
    // just as 1 does.
    if ((shift & kShiftMask) && keyCode == kDeleteKey) AgreeError();
}

void MainFrame::WriteDebugLog(const std::string& text)
{
    try {
        // Each log has its own first-line flag, so starting one file anew does not affect the
        // other.
        writeServerLog(kDebugLogFolder, kDebugLogFile, m_NewDebugLog, text, "frmMainFrame.WriteDebugLog");
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    }
}

void MainFrame::WriteSCLog(const std::string& text)
{
    try {
        writeServerLog(kSCLogFolder, kSCLogFile, m_NewSCLog, text, "frmMainFrame.WriteSCLog");
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    }
}

// Appends one line to the text file of the record's site, which is the second field. The file name
// is settled first, then the current application is searched for a wafer site, and that result
// together with the bonder's setting selects the map or the index format.
void MainFrame::WriteTraceRecord(const std::string& record, const std::string& folder)
{
    try {
        const std::vector<std::string> fields = splitAt(record, ',');
        const std::string site = fields.size() > 1 ? fields[1] : std::string();
        // The site's name comes from production, the barcode or the host: it names a file
        // in the trace folder and nothing else.
        std::optional<std::filesystem::path> base;
        if (folder.empty()) {
            std::error_code ec;
            // An empty folder means the current directory. The error_code form does not throw on a
            // file system error; it leaves base empty, which becomes error 75 below.
            base = std::filesystem::current_path(ec);
            if (ec) base.reset();
        } else {
            base = win::tryLocalPath(folder);
        }
        if (!base) throw pathError("frmMainFrame.WriteTraceRecord");
        const std::optional<std::filesystem::path> file =
            win::isSafeName(site) ? win::safeJoin(*base, site + ".txt") : std::nullopt;
        if (!file) {
            // Goes straight to the pane at level 4, not through m_Logger_logMessage, so it neither
            // lights the tower nor sets the pending error.
            m_controls.addLogMessage("Trace record not written: \"" + printable(site) + "\" is not a file name", 4);
            return;
        }

        // The wafer test: a pickup site of the current application presents a wafer (none
        // without a current application).
        bool wafer = false;
        required(g_AppController, "g_AppController");
        comrt::ComPtr<IApplication> application;
        check(g_AppController->get_Application(application.put()), "IAppController::Application");
        if (application) {
            comrt::ComPtr<ISiteParams> sites;
            check(application->get_PUSites(sites.put()), "IApplication::PUSites");
            required(sites, "IApplication::PUSites");
            int32_t count = 0;
            check(sites->Count(&count), "ISiteParams::Count");
            // Items are counted from 0, and the search stops at the first wafer site.
            for (int32_t i = 0; i < count && !wafer; ++i) {
                comrt::Variant item;
                check(sites->Item(i, item.get()), "ISiteParams::Item");
                comrt::ComPtr<ISiteParameter> site;
                if (item.get()->vt == VT_DISPATCH && item.get()->pdispVal)
                    (void)item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid());
                // The result of QueryInterface is dropped above because this test covers every way
                // of ending up without a site: a wrong variant type, a null pointer or a refused
                // interface.
                required(site, "ISiteParams::Item");
                comrt::Bstr type;
                check(site->get_devType(type.put()), "ISiteParameter::devType");
                wafer = type.utf8() == "Wafer";
            }
        }

        std::string line;
        required(g_Bonder, "g_Bonder");
        // Both conditions are needed: a wafer site with the special map switched off still gets
        // the index line.
        if (flag(g_Bonder.get(), &IBonder::get_SpecialWaferMapEnable, "IBonder::SpecialWaferMapEnable") && wafer) {
            line = traceMapLine(fields, stampNow());
        } else {
            std::string rowCol;
            line = traceIndexLine(fields, stampNow(), &rowCol);
            // Only the index format yields a row and column text, and the controller receives it
            // only under SC_Control. This runs before the write, so a failure here means that no
            // line is written.
            if (flag(g_AppController.get(), &IAppController::get_SC_Control, "IAppController::SC_Control"))
                check(g_AppController->setnRowCol(comrt::Bstr(rowCol).get()), "IAppController::setnRowCol");
        }
        // False stands for "not a new file", so the line is appended.
        writeTextLine(*file, line, false, "frmMainFrame.WriteTraceRecord");
    } catch (const RuntimeError& e) {
        m_controls.showError(e.number, e.description.toStdString(), e.source.toStdString());
    }
}

}  // namespace telvaro
