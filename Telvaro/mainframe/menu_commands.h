#pragma once
// The commands behind the main window's menu bar that belong to no screen: the user menu
// (logout, registration, shut down), the file utilities (trace folder, editors, equipment
// XML), the windows and help menus, the log pane's pop-up menu, the pickup tool menu and the
// work-area views.
//
//   connectMenuCommands(form);   // once, when the form has built its menus

#include <QString>

namespace telvaro {

class MainFrameForm;

void connectMenuCommands(MainFrameForm& form);

// The text editor started by "Notepad": the program the environment variable
// TELVARO_TEXT_EDITOR names, else the desktop's default application for text files.
inline constexpr const char* kTextEditorSetting = "TELVARO_TEXT_EDITOR";
// The XML editor's place (mapped under the data root).
inline constexpr const char* kXmlEditor = "c:\\Program Files\\XML Notepad\\XMLPad.exe";

// Every backslash of path doubled ("\\srv\a" -> "\\\\srv\\a").
QString doubledBackslashes(const QString& path);

}  // namespace telvaro
