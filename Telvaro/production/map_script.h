#pragma once
// Wafer maps in the formats of other equipment are turned into die values by a conversion
// script: JavaScript run in a fresh QJSEngine per conversion, in a child process (the
// conversion program "telvaro-map-script" beside the operator program), under a time limit,
// with nothing exposed but the map file being converted. The caller waits with its timers
// running but no user input; at the limit the child is killed and reaped, so a built-in call
// that does not return soon holds neither the program nor a core or memory of it.
//
// A script file's first line names the function; the rest is its code. The function is
// called with the map path (as the program holds it) and an object whose `value` it sets
// to the no-die marker, and returns an array with one value per die, row by row:
//
//   convert
//   function convert(path, noDie) {
//       noDie.value = ".";
//       const out = [];
//       for (const line of host.readLines(path)) for (const c of line) out.push(c);
//       return out;
//   }
//
// The script sees one object, `host`:
//   host.readLines(path)  the map file's lines (CR LF or LF), [] for any other file
//   host.readText(path)   the map file's text, "" for any other file
//   host.parseXml(path)   the map file as an element tree {name, attributes, text, children},
//                         null for any other file or malformed XML
//   host.log(text)        one line in the program's log (written once the run returned,
//                         a run cut off at the limit included)
//
//   telvaro::MapScriptRun run = telvaro::runMapScript(script, mapPathText, limit);
//   if (!run.error.empty()) ... run.values, run.noDie ...

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace telvaro {

// The environment setting of the conversion's time limit, in seconds (default 10).
inline constexpr const char* kMapScriptTimeLimitSetting = "TELVARO_MAP_SCRIPT_SECONDS";
// The time limit as the setting gives it; a missing, malformed or non-positive value gives
// the default.
std::chrono::milliseconds mapScriptTimeLimit();

inline constexpr const char* kScriptMissing = "Script not exist";
inline constexpr const char* kVbsNotSupported = "VBScript scripts are not supported; port the script to JavaScript";

// The script file for a map path: "C:\Quivra\script.js" when the path's last three
// characters are "txt", else "C:\Quivra\XMLscript.js" (mapped under the data root).
std::filesystem::path mapScriptFor(const std::string& mapPath);

struct MapScriptRun {
    enum class Status { Ran, Missing, Failed };
    Status status = Status::Failed;
    std::string error;                 // why it failed (Missing: "Script not exist" or the port text)
    std::vector<std::string> values;   // the returned values as texts
    std::optional<std::string> noDie;  // the marker the script set, when it set one
};

// Conversion processes started and not yet reaped (runMapScript reaps its child before it
// returns, one cut off at the limit included).
int32_t mapScriptsRunning();

// Runs the script file for the map path. The map file the script may read is the local file
// the map path stands for (mapFileLocalPath: a chosen file outside the data root where it
// is). A value that is neither a text nor a number fails the run, naming its position. A
// conversion program that is missing, does not start, crashes or answers malformed fails
// the run with words.
MapScriptRun runMapScript(const std::filesystem::path& scriptFile, const std::string& mapPath,
                          std::chrono::milliseconds timeLimit);

}  // namespace telvaro
