#pragma once
// The programming screen's file commands: "Export To..." and "Import From..." of each
// page's File button (the objects chosen in the selection form, the folder asked for),
// "Import sites from file" of the single cell page, and "Write Post-Bond Inspection to ..."
// of the die page's "Cycle Control" tab. installFileCommands() hands them to the screen.
//
//   telvaro::installFileCommands();          // with the page editors, before the screen
//   telvaro::fileCommands::mnuExport_Click(1, owner);   // the die page's export

#include <QString>
#include <QStringList>

#include <cstdint>

class QWidget;

namespace telvaro {

// The File buttons' pages (the button's index): 0 application, 1 die, 2 single cell,
// 3 multi cell, 4 tray, 5 die carrier.
struct FilePage {
    int32_t selectKind;  // the selection form's kind code
    const char* exportCaption;
    const char* importCaption;
    const char* renamePrefix;  // empty: no rename message
};
// The page of a File button; null for an index outside 0 to 5.
const FilePage* filePageOf(int32_t index);

namespace fileCommands {

void mnuExport_Click(int32_t filePage, QWidget* owner);
void mnuImport_Click(int32_t filePage, QWidget* owner);
// Whether a page's objects can be imported here (the die page and the carrier tab, and
// pages whose reader is installed).
bool importAvailable(int32_t filePage);

void mnuFileCSsites_Click(QWidget* owner);
// The site file chosen (a file inside the data root), or "" when cancelled or refused.
QString AskSiteFileName(QWidget* owner);
// Reads a site file into the edited single cell. The whole file is checked first; a
// failure goes to the error box and nothing changes.
void ImportSitesFromFile(const QString& path);
// Every run of blanks made one blank; text is changed too and returned.
QString DoubleSpaceDelete(QString& text);
int32_t CountNames(const QStringList& names);

// "Write Post-Bond Inspection to ...": the chosen file (inside the data root) becomes the
// edited die's "Post-Bond Inspection File Name" in its "C:\" form, waiting for Save or Undo.
void cmdFileName_Click(QWidget* owner);

}  // namespace fileCommands

// Installs the commands into the programming screen's hooks.
void installFileCommands();

}  // namespace telvaro
