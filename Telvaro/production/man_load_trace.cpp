/*
 * Builds the trace log's path and lines, appends to the log with a move to a backup when it is
 * full, and picks unused substrate names. autoName tries names made by autoSuffix and tests each
 * through traceFile; it creates no file itself, so the caller keeps nextCounter for the next name.
 */
#include "production/man_load_trace.h"

#include "win/paths.h"

#include <fstream>
#include <system_error>

namespace telvaro::manload {

std::filesystem::path traceLogFile()
{
    return win::mapPath("c:\\Quivra\\tracelog.csv");
}

std::filesystem::path traceFolder()
{
    return win::mapPath("C:\\trace");
}

std::string traceLogLine(const std::string& date, const std::string& time, const std::string& user,
                         const std::string& traceId)
{
    return date + "," + time + "," + user + "," + traceId;
}

namespace {

// A last line without a line end counts too, and a file that cannot be opened gives 0.
int lineCount(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    int lines = 0;
    std::string line;
    while (std::getline(in, line)) ++lines;
    return lines;
}

}  // namespace

bool appendTraceLogLine(const std::filesystem::path& file, const std::string& line, std::string* error)
{
    const auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::error_code ec;
    // With 6999 lines the entry still goes in as number 7000; the call after that renames the log.
    if (std::filesystem::exists(file, ec) && lineCount(file) >= kTraceLogLines) {
        // The full file is kept whole under the first free number.
        for (int n = 1;; ++n) {
            std::filesystem::path backup = file;
            backup += "." + std::to_string(n);
            if (std::filesystem::exists(backup, ec)) continue;
            std::filesystem::rename(file, backup, ec);
            if (ec) return fail("Path/File access error: " + ec.message());
            break;
        }
    }
    std::ofstream out(file, std::ios::binary | std::ios::app);
    if (!out) return fail("Path not found: " + file.string());
    out << line << "\r\n";
    out.close();
    // Buffered text may reach the disk only at close, so the stream is tested again after it.
    if (!out) return fail("Device I/O error: " + file.string());
    return true;
}

std::string autoSuffix(int32_t counter)
{
    // 7 gives "_07" and 12 gives "_12"; a negative counter gets no zero, so -3 gives "_-3".
    return (counter < 10 && counter >= 0 ? "_0" : "_") + std::to_string(counter);
}

std::optional<std::filesystem::path> traceFile(const std::filesystem::path& folder, const std::string& name)
{
    if (!win::isSafeName(name)) return std::nullopt;
    return win::safeJoin(folder, name + ".txt");
}

std::optional<AutoName> autoName(const std::filesystem::path& folder, const std::string& traceId, int32_t counter)
{
    for (int32_t n = counter;; ++n) {
        const std::string name = traceId + autoSuffix(n);
        const auto file = traceFile(folder, name);
        if (!file) return std::nullopt;
        std::error_code ec;
        // With W17_00.txt present and counter 0, the result is W17_01 and nextCounter 2.
        if (!std::filesystem::exists(*file, ec)) return AutoName{name, n + 1};
    }
}

}  // namespace telvaro::manload
