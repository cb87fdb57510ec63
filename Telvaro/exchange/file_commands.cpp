/*
 * Carries out the file commands of the programming pages: exporting and importing chosen objects,
 * adding sites from a text file to the edited single cell, and choosing the post-bond inspection
 * file of the edited die. The page index selects a row of captions, an exporter and a reader, so
 * those three must agree on one order. Export and import share the folder and the clash answers in
 * mdl::state() with the unseen steps of the readers and writers. installFileCommands hands the
 * commands to the screen as hooks.
 */
#include "exchange/file_commands.h"

#include "exchange/exchange_server.h"
#include "exchange/export_import.h"
#include "exchange/select_dir_form.h"

#include "grids/ctl_flex_grid.h"
#include "grids/fg_listener_steps.h"
#include "programming/page_hooks.h"
#include "programming/programming_faces.h"
#include "programming/select_dlg_form.h"
#include "shell/dialog_service.h"
#include "shell/log_pane.h"
#include "shell/save_undo.h"
#include "shell/shell_helpers.h"

#include "win/paths.h"

#include <QFile>
#include <QStringDecoder>
#include <QWidget>

#include <array>
#include <optional>

namespace telvaro {

namespace {

using namespace telvaro::exchange;
namespace mdl = telvaro::mdlExportImport;

// The position is the file page; the first number is the kind handed to the selection form, and
// the two differ: dice are page 1 but kind 0, carriers page 5 but kind 1. The last text begins the
// "saved as" box; carriers leave it empty because their import shows no such box.
constexpr std::array<FilePage, 6> kFilePages = {{
    {5, "Export Applications", "Import Applicattions", "The Application "},
    {0, "Export Dice", "Import Dice", "The Die "},
    {2, "Export Single Cells", "Import Single Cells", "The Single Cell "},
    {3, "Export Multi Cells", "Import Multi Cells", "The Multi Cell "},
    {4, "Export Trays", "Import Trays", "The Tray "},
    {1, "Export Carriers", "Import Carriers", ""},
}};

constexpr const char* kFileFilter = "All Files (*.*);;Text Files(*.txt)";
constexpr const char* kPostBondTitle = "Save Post-Bond Inspection to ...";

using Exporter = void (*)(QString&);
// Indexed by the same file page as kFilePages. Reordering one table without the other, or without
// the cases of importerOf, would write one kind of object under the captions of another.
constexpr std::array<Exporter, 6> kExporters = {&mdl::ExportAppToXML, &mdl::ExportDieToXML, &mdl::ExportSCToXML,
                                                &mdl::ExportMCToXML,  &mdl::ExportTrayToXML, &mdl::ExportCarrierToXML};

// The page's reader; empty when it is not there.
std::function<QString(const QString&)> importerOf(int32_t page)
{
    const mdl::ObjectReaders& readers = mdl::objectReaders();
    // Page 5 has no case because the carrier reader gives its name back through a second argument
    // and does not fit this signature; importAvailable and mnuImport_Click treat that page
    // separately.
    switch (page) {
    case 0: return readers.ImportAppFromXML;
    case 1: return [](const QString& name) { return mdl::ImportDieFromXML(name); };
    case 2: return readers.ImportSCFromXML;
    case 3: return readers.ImportMCFromXML;
    case 4: return readers.ImportTrayFromXML;
    default: return {};
    }
}

// The names chosen in the selection form (none when cancelled).
QStringList chooseNames(QWidget* owner, int32_t kind, QString folder, int32_t operation, const char* caption)
{
    // operation is 0 for export, where the folder is empty, and 1 for import, where the folder
    // holds the exchange files. The chosen names are read from the form after the dialog ends, so
    // the form must live until then.
    SelectDirForm form(owner);
    form.Init(kind, folder, operation);
    form.setWindowTitle(QString::fromUtf8(caption));
    dialogs().execDialog(form);
    DoEvents();
    return form.GetObjName();
}

// The "C:\..." form of a local file inside the data root.
QString systemForm(const std::filesystem::path& local)
{
    // Works on the path text alone, without touching the disk: with the data root /srv/data, the
    // file /srv/data/logs/a.txt gives "C:\logs\a.txt". A path outside the root would yield ".."
    // parts, so callers check that first.
    const std::filesystem::path inside = local.lexically_relative(win::dataRoot().lexically_normal());
    QString text = QStringLiteral("C:");
    for (const auto& part : inside) text += QLatin1Char('\\') + QString::fromStdString(part.string());
    return text;
}

// One used line of a site file.
struct SiteLine {
    // x, y and t come from fields 6, 7 and 9 of the line. field8 may be empty in any line but the
    // first used one, which supplies the value the others are compared with.
    QString alias;
    QString die;
    double x = 0;
    double y = 0;
    std::optional<int32_t> field8;
    double t = 0;
};

}  // namespace

const FilePage* filePageOf(int32_t index)
{
    // The range is checked before the cast to size_t, so a negative index gives null instead of a
    // huge position.
    return index >= 0 && index < int32_t(kFilePages.size()) ? &kFilePages[size_t(index)] : nullptr;
}

namespace fileCommands {

int32_t CountNames(const QStringList& names)
{
    return int32_t(names.size());
}

// Changes the caller's text and also returns it. The loop is needed because one pass only halves a
// run: four spaces become two, then one. A single leading space stays and later counts as an empty
// first field.
QString DoubleSpaceDelete(QString& text)
{
    while (text.contains(QLatin1String("  "))) text.replace(QLatin1String("  "), QLatin1String(" "));
    return text;
}

bool importAvailable(int32_t filePage)
{
    // Carriers are imported by a direct call, so the empty function importerOf gives for page 5
    // does not mean the import is lacking.
    if (filePage == 5) return true;
    return bool(importerOf(filePage));
}

void mnuExport_Click(int32_t filePage, QWidget* owner)
{
    trapErrors("ctlProgramming.mnuExport_Click", [&] {
        const FilePage* page = filePageOf(filePage);
        if (!page) return;
        const QStringList names = chooseNames(owner, page->selectKind, QString(), 0, page->exportCaption);
        if (CountNames(names) == 0) return;
        mdl::ExchangeState& s = mdl::state();
        const QString folder = mdl::BrowseForFolder(s.g_sExportFolder);
        // Stored before the test for empty: cancelling the browser also clears the remembered
        // folder, and the next browse starts at the data root.
        s.g_sExportFolder = folder;
        if (folder.isEmpty()) return;
        s.g_sExportFolder = mdl::withSeparator(folder);
        s.written.clear();
        for (const QString& chosen : names) {
            // Emptied for each chosen object, so dice noted while one object was exported do not
            // count as done for the next. The import empties it once for the whole selection
            // instead.
            s.g_colDiceDone = {};
            // The exporter takes a changeable reference and may write the object's name into it,
            // so it gets a copy and the list stays as chosen.
            QString name = chosen;
            kExporters[size_t(filePage)](name);
        }
    });
}

void mnuImport_Click(int32_t filePage, QWidget* owner)
{
    trapErrors("ctlProgramming.mnuImport_Click", [&] {
        const FilePage* page = filePageOf(filePage);
        if (!page || !importAvailable(filePage)) return;
        mdl::ExchangeState& s = mdl::state();
        const QString folder = mdl::BrowseForFolder(s.g_sExportFolder);
        s.g_sExportFolder = folder;
        if (folder.isEmpty()) return;
        s.g_sExportFolder = mdl::withSeparator(folder);
        s.g_colDiceDone = {};
        // Each import asks its own clash questions: an earlier "For all objects" does not
        // answer for this one.
        s.g_bForAllObjects = false;
        s.g_bOverwrite = false;
        const QStringList names = chooseNames(owner, page->selectKind, s.g_sExportFolder, 1, page->importCaption);
        if (CountNames(names) == 0) return;
        mdl::SetBusyPointer(true);
        const auto importer = importerOf(filePage);
        for (const QString& name : names) {
            if (filePage == 5) {
                QString carrier;
                mdl::ImportCarrierFromXML(name, carrier);
                continue;
            }
            // The names are compared exactly, so a change of letter case is reported too. An
            // incoming D1 stored as D11 shows "The Die D1 saved as D11".
            const QString finalName = importer(name);
            // An empty name: the file was missing (its box said so).
            if (!finalName.isEmpty() && finalName != name)
                MsgBox((QString::fromUtf8(page->renamePrefix) + name + QStringLiteral(" saved as ") + finalName)
                           .toStdString(),
                       0);
        }
        mdl::SetBusyPointer(false);
    });
    // An error thrown during the imports skips the reset inside the block; this one restores the
    // pointer in that case as well.
    mdl::SetBusyPointer(false);
}

// Gives the local path of the chosen file, or an empty text both when the dialog is cancelled and
// when the path is refused; only the refusal shows a box.
QString AskSiteFileName(QWidget* owner)
{
    const QString chosen =
        dialogs().openFileName(QStringLiteral("Open"), QString(), QString::fromUtf8(kFileFilter), owner);
    if (chosen.isEmpty()) return {};
    // The file the operator chose is read where it is (another drive is normal).
    const auto path = win::tryChosenPath(chosen.toStdString());
    if (!path) {
        ShowError(75, "Path/File access error: " + chosen.toStdString() + " cannot be read",
                  "ctlProgramming.AskSiteFileName");
        return {};
    }
    return QString::fromStdString(path->string());
}

void mnuFileCSsites_Click(QWidget* owner)
{
    const QString name = AskSiteFileName(owner);
    if (!name.isEmpty()) ImportSitesFromFile(name);
}

// Runs in two passes: the first turns the text into SiteLine records and throws on a bad die name
// or first field 8, the second changes the server's objects. Keep new checks of the file's content
// in the first pass, or a bad line could stop the import after sites were added.
void ImportSitesFromFile(const QString& path)
{
    const char* procedure = "ctlProgramming.ImportSitesFromFile";
    try {
        // The whole file first: nothing changes unless it reads as a whole.
        const comrt::ComPtr<ISC> sc = editedSC();
        if (!sc) throw RuntimeError(91, QStringLiteral("No single cell is edited"), QString::fromUtf8(procedure));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw RuntimeError(53, QStringLiteral("File not found: ") + path, QString::fromUtf8(procedure));
        // The site file is in the system's single-byte code page.
        const QByteArray bytes = file.readAll();
        // Whether Qt knows this code page depends on how it was built. The Latin-1 fallback
        // differs from it only in the bytes 0x80 to 0x9F.
        QStringDecoder codePage("windows-1252");
        const QString text = codePage.isValid() ? QString(codePage(bytes)) : QString::fromLatin1(bytes);
        const QStringList lines = text.split(QLatin1Char('\n'));
        std::vector<SiteLine> used;
        for (int i = 0; i < lines.size(); ++i) {
            QString line = lines[i];
            // Splitting at the line feed leaves the carriage return of a Windows line end on the
            // last field, which is the number for T.
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            if (!line.contains(QLatin1String("COMP"))) continue;
            DoubleSpaceDelete(line);
            const QStringList fields = line.split(QLatin1Char(' '));
            // A used line has exactly nine fields. "COMP A1 D1 0 0 1.5 2.25 3 90" gives alias A1,
            // die D1, X 1.5, Y 2.25, field 8 3 and T 90. The count is tested before each access,
            // since a shorter list has no such positions; a line that fails is logged and skipped.
            const auto x = fields.size() == 9 ? XmlDoc::readNumber(fields[5].toStdString()) : std::nullopt;
            const auto y = fields.size() == 9 ? XmlDoc::readNumber(fields[6].toStdString()) : std::nullopt;
            const auto t = fields.size() == 9 ? XmlDoc::readNumber(fields[8].toStdString()) : std::nullopt;
            if (!x || !y || !t) {
                AddLogMessage("Site file line " + std::to_string(i + 1) + " is not used: " + line.toStdString(), 2);
                continue;
            }
            const QString& die = fields[2];
            bool control = die.isEmpty();
            // Only spaces separate fields, so a tab within the die field arrives here as a control
            // character and ends the import.
            for (QChar c : die) control = control || c.category() == QChar::Other_Control;
            if (control)
                throw RuntimeError(5, QStringLiteral("Line %1 names no die").arg(i + 1), QString::fromUtf8(procedure));
            // A die is written to a file of its name: a name that is no plain file name
            // ("../up", "x/y") could never be exported.
            if (!win::isSafeName(die.toStdString()))
                throw RuntimeError(5, QStringLiteral("Line %1: the die name \"%2\" is no plain file name").arg(i + 1).arg(die),
                                   QString::fromUtf8(procedure));
            const auto field8 = XmlDoc::readInteger(fields[7].toStdString());
            // Tests the first used line, not the first line of the file: its field 8 becomes the
            // reference below and is read there without another check.
            if (used.empty() && !field8)
                throw RuntimeError(13,
                                   QStringLiteral("Type mismatch: field 8 \"%1\" of line %2 is no whole number")
                                       .arg(fields[7])
                                       .arg(i + 1),
                                   QString::fromUtf8(procedure));
            used.push_back({fields[1], die, *x, *y, field8, *t});
        }

        mdl::SetBusyPointer(true);
        IProgrammingScreen* screen = programmingScreen();
        int32_t reference = 0;
        bool first = true;
        for (const SiteLine& line : used) {
            comrt::ComPtr<IDie> die;
            check(bonder().getDieByName(bstr(line.die).get(), die.put()), "IBonder.getDieByName");
            // An unknown die is created together with its carrier, fetched again to get the
            // object, offered in the selection dialog and saved. A later line with the same die
            // then finds it and skips all this.
            if (!die) {
                check(bonder().addNewDie(bstr(line.die).get()), "IBonder.addNewDie");
                check(bonder().getDieByName(bstr(line.die).get(), die.put()), "IBonder.getDieByName");
                if (!die) notSet("IBonder.getDieByName");
                check(bonder().addNewDieCarrier(bstr(line.die).get()), "IBonder.addNewDieCarrier");
                if (screen)
                    if (SelectDlgForm* dialog = screen->GetSelCreateDialog(0))
                        dialog->AddSelectOption(nameOf(die.get(), "IDie.Name"));
                check(die->Save(), "IDie.Save");
            }
            check(sc->addSite(bstr(nameOf(die.get(), "IDie.Name")).get()), "ISC.addSite");
            comrt::ComPtr<ISiteParams> sites;
            check(sc->get_SitesList(sites.put()), "ISC.SitesList");
            if (!sites) notSet("ISC.SitesList");
            const auto all = sitesOf(sites.get());
            if (all.empty()) notSet("ISiteParams.Item");
            // addSite returns no site object, so the list is fetched anew and its last entry taken
            // as the site just added.
            const comrt::ComPtr<ISiteParameter>& site = all.back();
            check(site->put_alias(bstr(line.alias).get()), "ISiteParameter.alias");
            check(site->put_X(line.x), "ISiteParameter.X");
            check(site->put_Y(line.y), "ISiteParameter.Y");
            check(site->put_Z(0), "ISiteParameter.Z");
            check(site->put_T(line.t), "ISiteParameter.T");
            check(site->put_Enabled(VARIANT_TRUE), "ISiteParameter.Enabled");
            if (first) {
                reference = *line.field8;
                first = false;
            } else if (!line.field8 || *line.field8 != reference) {
                AddLogMessage("site " + line.alias.toStdString() + " not consistent.", 2);
            }
        }
        // Saved once, after the last site, rather than after each line.
        check(sc->Save(), "ISC.Save");
        if (screen)
            if (SelectDlgForm* dialog = screen->GetSelCreateDialog(1))
                dialog->AddSelectOption(nameOf(sc.get(), "ISC.Name"));
        mdl::SetBusyPointer(false);
    } catch (const RuntimeError& e) {
        mdl::SetBusyPointer(false);
        ShowError(e);
    }
}

void cmdFileName_Click(QWidget* owner)
{
    trapErrors("ctlProgramming.cmdFileName_Click", [&] {
        const QString chosen =
            dialogs().saveFileName(QString::fromUtf8(kPostBondTitle), QString(), QString::fromUtf8(kFileFilter), owner);
        if (chosen.isEmpty()) return;  // the value stays
        // The dialog also lets the operator pick places outside the data root. Those are refused
        // here, before the die is touched, so the old value stays.
        const auto inside = fileInDataRoot(chosen);
        if (!inside) {
            MsgBox("The file " + chosen.toStdString() + " lies outside the data folder " + win::dataRoot().string() +
                       "; the post-bond inspection file must lie inside it.",
                   0);
            return;
        }
        const comrt::ComPtr<IDie> die = editedDie();
        if (!die) notSet("GetEditedDie");
        comrt::ComPtr<IParams> cycle;
        check(die->get_CycleParList(cycle.put()), "IDie.CycleParList");
        if (!cycle) notSet("IDie.CycleParList");
        comrt::ComPtr<IParameter> param;
        check(cycle->Find(bstr(QString::fromUtf8(kPostBondFileName)).get(), param.put()), "IParams.Find");
        if (!param) notSet("IParams.Find");
        // Only the parameter's value is set; neither the chosen file nor the die is saved here.
        // The Save and Undo buttons are enabled below so that the operator can decide on the
        // change.
        check(param->put_Val(bstr(systemForm(*inside)).get()), "IParameter.Val");
        IProgrammingScreen* screen = programmingScreen();
        if (!screen) return;
        if (grids::ctlFlexGrid* grid = screen->GetDieFlexGrid(7)) grids::CopyValueToRow(param.get(), grid->FlexGrid());
        // The screen is reached through its interface, so the cast finds out whether it is also a
        // widget whose children can be searched by object name.
        if (auto* widget = dynamic_cast<QWidget*>(screen))
            if (auto* pair = widget->findChild<SaveUndoControl*>(QStringLiteral("SaveUndo1")))
                pair->SetButtonsEnable(true);
    });
}

}  // namespace fileCommands

// The page numbers the hooks receive are passed on unchanged as file pages, so the screen must
// count its pages in the order of kFilePages.
void installFileCommands()
{
    ScreenPageHooks& hooks = screenPageHooks();
    hooks.ExportObjects = [](int32_t page, QWidget* owner) { fileCommands::mnuExport_Click(page, owner); };
    hooks.ImportObjects = [](int32_t page, QWidget* owner) { fileCommands::mnuImport_Click(page, owner); };
    hooks.ImportAvailable = [](int32_t page) { return fileCommands::importAvailable(page); };
    hooks.ImportSitesFile = [](QWidget* owner) { fileCommands::mnuFileCSsites_Click(owner); };
    hooks.ChoosePostBondFile = [](QWidget* owner) { fileCommands::cmdFileName_Click(owner); };
}

}  // namespace telvaro
