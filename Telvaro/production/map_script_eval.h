#pragma once
// The evaluation of a wafer map conversion script and the exchange with the program that
// runs it. A conversion runs in a child process (the conversion program, beside the
// operator program) so that a script stuck at its time limit is killed with everything it
// holds, a built-in call that does not see an interrupt included.
//
// The program hands the request to the child on its standard input; the child answers on
// its standard output, as it goes. Both are a series of frames: one tag letter, the byte
// count in decimal, ':' and that many bytes.
//
//   request  C code, F function name, S script file name, P map path, M map file, Z
//   answer   B (the engine is ready: the time limit starts), L log text ..., then either
//            V value ... [N no-die marker] R, or E error text; then Z
//
// Either side refuses anything else: an unknown tag, a frame out of its place, a missing
// frame, bytes after Z.

#include "production/map_script.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telvaro::mapscript {

// The conversion program's file name.
inline constexpr const char* kProgramName = "telvaro-map-script";

struct Request {
    std::string code;        // lines 2 to the last of the script file, each followed by CR LF
    std::string function;    // the function named on line 1
    std::string scriptName;  // the script file's name, which error texts give
    std::string mapPath;     // the map path as the program holds it, handed to the function
    std::string mapFile;     // the local file it stands for: the one file the script may read
};

std::string encodeRequest(const Request& request);
// The request the bytes hold; nullopt, with why in error, for anything malformed.
std::optional<Request> decodeRequest(std::string_view bytes, std::string& error);

// Runs the request in a fresh engine and hands every frame of the answer to out as soon as
// it is made (a log line while the script runs, the result at its end).
void serve(const Request& request, const std::function<void(std::string_view)>& out);
// serve for the raw request bytes: a malformed request is answered with an error.
void serve(std::string_view requestBytes, const std::function<void(std::string_view)>& out);

// Reads the answer as its bytes arrive.
class AnswerReader {
public:
    // Takes the next bytes; false once the answer is malformed (error() says how), after
    // which nothing more is read.
    bool feed(std::string_view bytes);

    bool begun() const { return m_begun; }
    // The whole answer was read (its end frame), with nothing after it.
    bool complete() const { return m_ended && m_pending.empty() && m_error.empty(); }
    const std::string& error() const { return m_error; }
    // The log texts read so far (each given once).
    std::vector<std::string> takeLogTexts();
    // The outcome, once complete().
    MapScriptRun takeRun();

private:
    bool frame(char tag, std::string_view body);
    bool malformed(std::string why);

    std::string m_pending;  // bytes of a frame not yet whole
    std::string m_error;
    bool m_begun = false;
    bool m_outcome = false;
    bool m_ended = false;
    std::vector<std::string> m_log;
    MapScriptRun m_run;
};

}  // namespace telvaro::mapscript
