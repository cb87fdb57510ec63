#pragma once
// The program's error box, the guard for server objects that were never obtained, and a
// failed server call turned into the program's run-time error. Every box goes through the dialog service.

#include "dialog_service.h"
#include "forms.h"

#include "comrt/types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace telvaro {

// A failed server call: the program's run-time error with the HRESULT as its number and
// the source and description of the server's error object (or of the call when the server
// set none). Catch RuntimeError to take it with the program's other errors.
class ComError : public RuntimeError {
public:
    ComError(int32_t number, std::string source, std::string description);
    int32_t number() const { return RuntimeError::number; }
    std::string source() const { return RuntimeError::source.toStdString(); }
    std::string description() const { return RuntimeError::description.toStdString(); }
};

// Throws ComError for a failed hr, taking the thread's error object; call names the member
// ("IBonder.getUsers") and stands in as the source when the server gave none.
void check(HRESULT hr, std::string_view call);

// "<number> : <source>. <description>"
std::string errorBoxText(int32_t number, std::string_view description, std::string_view source);
// "Object <name> is not initialized"
std::string notInitializedText(std::string_view name);

// The uniform error box: critical icon, OK, the program's title.
void ShowError(int32_t number, const std::string& description, const std::string& source);
inline void ShowError(const RuntimeError& e)
{
    ShowError(e.number, e.description.toStdString(), e.source.toStdString());
}

// Runs body; an error ends it in the error box: a runtime error as it stands, any other
// as error 5 from the procedure named.
template <class Body>
void trapErrors(const std::string& procedure, Body&& body)
{
    try {
        body();
    } catch (const RuntimeError& e) {
        ShowError(e);
    } catch (const std::exception& e) {
        ShowError(5, e.what(), procedure);
    }
}

// The dialog service's request for a platform message box style: buttons by the style's
// low bits, icon, default button; an empty caption leaves the program's title.
MessageRequest messageRequest(const std::string& text, uint32_t style, const std::string& caption);

// A plain message box through the dialog service: the platform's style bits (buttons, icon),
// the program's title for an empty caption. Answers the button pressed (IDOK ...).
int32_t MsgBox(const std::string& text, uint32_t style, const std::string& caption = {});

// True when obj is set; otherwise the "is not initialized" box titled "Error" and false.
bool CheckObject(const void* obj, const std::string& name);

}  // namespace telvaro
