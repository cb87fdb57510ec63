#pragma once
// The manual load screen's two records: the trace log (one line per carrier or wafer ID
// loaded by hand: date, time, user, trace ID, joined by commas, nothing quoted) and the
// names of the substrates of a traced run (one production trace file per name in the trace
// folder). Names come from the operator, the barcode or the host: they are joined to the
// trace folder only through the safe join, so a name with a separator, "..", or a control
// character is refused.
//
//   appendTraceLogLine(traceLogFile(), traceLogLine(date, time, user, id), &error);
//   auto name = autoName(traceFolder(), "W17", counter);   // W17_00, counter then 1

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace telvaro::manload {

// The most lines the trace log holds; the next entry moves them to a numbered backup.
inline constexpr int kTraceLogLines = 7000;

std::filesystem::path traceLogFile();
std::filesystem::path traceFolder();

std::string traceLogLine(const std::string& date, const std::string& time, const std::string& user,
                         const std::string& traceId);

// Appends the line (CR LF). When the file already holds kTraceLogLines lines, it is
// renamed to the first free "<file>.<n>" (n from 1) and a new file starts with the line.
// False with the reason when the file cannot be written; nothing is lost then.
bool appendTraceLogLine(const std::filesystem::path& file, const std::string& line, std::string* error);

// "_0" and the counter below 10, "_" and the counter from 10 on.
std::string autoSuffix(int32_t counter);

// The production trace file of a substrate name; nullopt when the name is refused.
std::optional<std::filesystem::path> traceFile(const std::filesystem::path& folder, const std::string& name);

struct AutoName {
    std::string name;
    int32_t nextCounter = 0;  // the application's counter after this name
};
// The first automatic name from the counter on whose trace file does not exist yet;
// nullopt when the trace ID makes no safe name.
std::optional<AutoName> autoName(const std::filesystem::path& folder, const std::string& traceId, int32_t counter);

}  // namespace telvaro::manload
