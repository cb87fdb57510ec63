/*
 * Imports exchange files from a folder into the machine's objects and settles names that already
 * exist. ImportAllObjects resolves the folder, walks its files in sorted order and hands each to
 * the reader for its extension, while LoadXMLDocument loads a file into the shared state. All
 * steps work on the one ExchangeState from state(): its folder text, document, name collections
 * and flags carry answers from one object to the next. clashQuestion sets the cancel flag there,
 * and the walk checks it between files. The folder text must end in a separator before shownPath
 * is used.
 */
#include "exchange/export_import.h"

#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"
#include "shell/msg_box_ex.h"

#include "comrt/variant.h"
#include "win/paths.h"

#include <QApplication>
#include <QCursor>

#include <algorithm>
#include <system_error>

namespace telvaro::mdlExportImport {

namespace fs = std::filesystem;

namespace {

// These values follow the Win32 MessageBox numbering, so buttons and icon combine with a bitwise
// or: kOkOnly | kExclamation gives 48.
constexpr int32_t kIdCancel = 2;
constexpr int32_t kIdYes = 6;
constexpr uint32_t kYesNoCancel = 3;
constexpr uint32_t kOkOnly = 0;
constexpr uint32_t kInformation = 64;
constexpr uint32_t kExclamation = 48;

// The local folder of the exchange folder text ("C:\x\" or the rebuild's "C:\Quivra\export\\\").
std::optional<fs::path> localFolder(const QString& folder)
{
    // Trailing separators are stripped only while more than three characters remain, so "C:\"
    // keeps its backslash, while "C:\x\\" becomes "C:\x".
    std::string text = folder.toStdString();
    while (text.size() > 3 && (text.back() == '\\' || text.back() == '/')) text.pop_back();
    if (text.empty()) return std::nullopt;
    // A folder the operator chose is used where it is, inside the data root or not.
    return win::tryChosenPath(text);
}

// Ends a bulk run's shared answers. Every way out of ImportAllObjects after g_bAllObjects is set
// passes through here for a RuntimeError, a cancel or a normal end; otherwise a later single
// import would reuse the bulk collections and the "for all" answer.
void allObjectsOff(ExchangeState& s)
{
    s.g_bAllObjects = false;
    s.g_bForAllObjects = false;
    s.g_bOverwrite = false;
}

}  // namespace

ExchangeState& state()
{
    // Built on the first call and shared from then on, so a reference taken by one function sees
    // changes made by another.
    static ExchangeState s;
    return s;
}

// The table is returned by non-const reference, so an entry can be replaced or emptied.
// ImportAllObjects tests each one before calling it.
ObjectReaders& objectReaders()
{
    static ObjectReaders readers{&ImportAppFromXML, &ImportMCFromXML, &ImportTrayFromXML, &ImportSCFromXML};
    return readers;
}

// Builds the local path for an object name, or gives nullopt when the folder text does not resolve
// or the name is not a plain file name. It does not check that the file exists.
std::optional<fs::path> exchangeFile(const QString& name, const char* extension)
{
    const auto folder = localFolder(state().g_sExportFolder);
    if (!folder) return std::nullopt;
    // The name must stand alone as a file name: the extension is added after the check.
    if (!win::isSafeName(name.toStdString())) return std::nullopt;
    return win::safeJoin(*folder, name.toStdString() + "." + extension);
}

// For callers that cannot go on without a path: the nullopt of exchangeFile becomes error 52,
// carrying the name and folder for the message.
fs::path requireExchangeFile(const QString& name, const char* extension)
{
    if (auto file = exchangeFile(name, extension)) return *file;
    throw RuntimeError(52, QStringLiteral("Bad file name or number: ") + name + QLatin1Char('.') +
                               QString::fromUtf8(extension) + QStringLiteral(" in ") + state().g_sExportFolder,
                       QStringLiteral("mdlExportImport"));
}

// The separator follows the style of the folder text: "C:\x" becomes "C:\x\", "/mnt/x" becomes
// "/mnt/x/", and a folder that already ends in its separator is returned unchanged.
QString withSeparator(const QString& folder)
{
    const QChar separator = folder.startsWith(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
    return folder.endsWith(separator) ? folder : folder + separator;
}

// Plain joining for messages, with no separator added, so g_sExportFolder must already end in one.
// Use exchangeFile for a path to open.
QString shownPath(const QString& name, const char* extension)
{
    return state().g_sExportFolder + name + QLatin1Char('.') + QString::fromUtf8(extension);
}

// Calls do not nest: busy pushes at most one override cursor, and a single call with false pops
// the whole stack, including cursors set elsewhere.
void SetBusyPointer(bool busy)
{
    if (busy) {
        if (!QApplication::overrideCursor()) QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        return;
    }
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

void ShowProcedureError(int32_t number, const QString& description, const char* procedure, bool information)
{
    ++state().faults;
    // The two texts go into one arg call, which replaces both places in a single pass, so a "%3"
    // inside the description stays as it is.
    const QString text = QStringLiteral("Error %1 (%2) in procedure %3 of User Control ctlProgramming")
                             .arg(number)
                             .arg(description, QString::fromUtf8(procedure));
    MsgBox(text.toStdString(), kOkOnly | (information ? kInformation : 0));
}

// Returns the chosen folder as text, empty when the dialog gives nothing or the folder cannot be
// used. The start text is changed in place by the trimming below.
QString BrowseForFolder(QString& start)
{
    // An empty start is the data root ("C:\"); one trailing "\" goes.
    if (start.isEmpty())
        start = QStringLiteral("C:\\");
    else if (start.size() > 3 && start.endsWith(QLatin1Char('\\')))
        start.chop(1);
    else if (start.size() > 1 && start.startsWith(QLatin1Char('/')) && start.endsWith(QLatin1Char('/')))
        start.chop(1);
    const auto mapped = localFolder(start);
    const QString localStart = QString::fromStdString((mapped ? *mapped : win::dataRoot()).string());
    const QString chosen = dialogs().folderName(QString::fromUtf8(kBrowseTitle), localStart);
    if (chosen.isEmpty()) return {};

    const fs::path local(chosen.toStdString());
    // On a POSIX system "C:\x" does not count as absolute, so such text is checked through
    // localFolder and returned as typed.
    if (!local.is_absolute()) {
        // A folder in the system's own form ("C:\...").
        return localFolder(chosen) ? chosen : QString();
    }
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(win::dataRoot(), ec);
    // The path relative to the data root decides the form of the result. With root /data,
    // /data/a/b gives "a/b" and becomes "C:\a\b", while /mnt/a starts with ".." and keeps its own
    // path.
    const fs::path inside = fs::weakly_canonical(local, ec).lexically_relative(root);
    if (ec || inside.empty() || *inside.begin() == "..") {
        // Outside the data root (another drive, a stick): used where it is, as chosen.
        const auto chosenPath = win::tryChosenPath(chosen.toStdString());
        if (!chosenPath) {
            MsgBox(("The folder " + chosen.toStdString() + " cannot be used.").c_str(), kOkOnly | kExclamation);
            return {};
        }
        std::string text = chosenPath->string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        return QString::fromStdString(text);
    }
    QString text = QStringLiteral("C:");
    for (const auto& part : inside) {
        if (part == ".") continue;
        text += QLatin1Char('\\') + QString::fromStdString(part.string());
    }
    return text;  // "C:" for the root itself: the caller adds "\"
}

// True means the file was found, not that it parsed: after a failed load g_xmlDoc is still
// replaced and lastLoadError is not empty. Callers must look at that text before trusting the
// document. False leaves the former document in place.
bool LoadXMLDocument(const QString& name, const char* extension)
{
    ExchangeState& s = state();
    try {
        const fs::path file = requireExchangeFile(name, extension);
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            if (s.g_bQuietImport && s.g_bAllObjects) {
                // The rebuild reads back silently: a file its export did not write is logged.
                AddLogMessage("Cannot find '" + shownPath(name, extension).toStdString() + "'.", 2);
                return false;
            }
            MsgBox(("Cannot find 'file:///" + shownPath(name, extension).toStdString() + "'.").c_str(), kOkOnly);
            return false;
        }
        auto doc = std::make_shared<XmlDoc>();
        s.lastLoadError.clear();
        // The fallback text keeps the rule that a failed load always leaves a non-empty
        // lastLoadError.
        if (!doc->load(file, &s.lastLoadError) && s.lastLoadError.empty()) s.lastLoadError = "cannot be read";
        s.g_xmlDoc = doc;
        return true;
    } catch (const RuntimeError& e) {
        ++s.faults;
        MsgBox(QStringLiteral("Error %1 (%2) in procedure LoadXMLDocument of Module mdlExportImport")
                   .arg(e.number)
                   .arg(e.description)
                   .toStdString(),
               kOkOnly);
        return false;
    }
}

bool IsInCollection(const NameCollection& collection, const QString& key)
{
    return collection.contains(key);
}

// Appends the first free number, starting at 1: "D1" with the names "D1" and "D11" gives "D12".
// Empty when the list is empty or no number is free.
QString MakeUniqueName(const QString& name, const QStringList& names)
{
    if (names.isEmpty()) return {};
    // The counter is 64 bits wide so that it can pass the last number tried, 2147483647, and end
    // the loop without overflow.
    for (qint64 n = 1; n < (qint64(1) << 31); ++n) {
        const QString candidate = name + QString::number(n);
        if (!names.contains(candidate, Qt::CaseSensitive)) return candidate;
    }
    return {};
}

// Decides what happens to an incoming name. Without a clash it returns at once; otherwise it asks,
// unless an earlier "for all" answer stands, in which case the stored g_bOverwrite decides. Any
// answer other than Yes or Cancel leads to a new numbered name.
Clash clashQuestion(const QString& name, const QStringList& names, const char* title, const char* kindText)
{
    ExchangeState& s = state();
    if (!names.contains(name, Qt::CaseSensitive)) return {ClashAnswer::NoClash, name};
    if (!s.g_bForAllObjects) {
        bool forAll = false;
        const std::string text =
            std::string(kindText) + name.toStdString() + " already exist. Do you want to overwrite it?";
        const int32_t answer = MsgBoxEx(text, kYesNoCancel, title, "", "", "", kForAllObjects, forAll);
        s.g_bForAllObjects = forAll;
        if (answer == kIdCancel) {
            // The flag outlives this call, so the walk in ImportAllObjects can stop before its
            // next file.
            s.g_bCancelImport = true;
            return {ClashAnswer::Cancelled, name};
        }
        s.g_bOverwrite = answer == kIdYes;
        DoEvents();
    }
    if (s.g_bOverwrite) return {ClashAnswer::Overwrite, name};
    const QString unique = MakeUniqueName(name, names);
    if (unique.isEmpty()) return {ClashAnswer::NoUniqueName, name};
    return {ClashAnswer::NewName, unique};
}

// Silent when the name did not change, and also once the operator has answered for all objects, so
// a bulk run is not halted by a box for each rename.
void RenameReport(const char* kindWord, const QString& incoming, const QString& finalName)
{
    if (finalName == incoming || state().g_bForAllObjects) return;
    MsgBox(("The " + std::string(kindWord) + " " + incoming.toStdString() + " saved as " + finalName.toStdString())
               .c_str(),
           kOkOnly);
}

// Imports a referenced object at most once per collection and returns its final name. A bulk run
// shares one collection across files; a single import uses the caller's own.
QString referencedObject(const QString& name, NameCollection& callCollection, NameCollection& bulkCollection,
                         const char* kindWord, const std::function<QString(const QString&)>& importer)
{
    NameCollection& collection = state().g_bAllObjects ? bulkCollection : callCollection;
    if (!collection.contains(name)) {
        const QString finalName = importer ? importer(name) : QString();
        // An object without a file is remembered too (empty), so that it is not asked for
        // again in the same operation.
        if (!finalName.isEmpty()) RenameReport(kindWord, name, finalName);
        collection.add(name, finalName);
    }
    return collection.get(name);
}

bool splitFileName(const QString& file, QString& object, QString& kind)
{
    // "Recipe.v2.die" is the die "Recipe.v2"; "D1.die.tmp" is no exchange file.
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    // Refuses names without a dot and names whose only dot comes first, such as ".die". The
    // outputs are then left untouched.
    if (dot <= 0) return false;
    object = file.left(dot);
    kind = file.mid(dot + 1);
    return true;
}

void ImportAllObjects()
{
    ExchangeState& s = state();
    s.g_bQuietImport = false;
    s.g_bCancelImport = false;
    try {
        if (s.g_sExportFolder == QLatin1String(kRebuildFolder)) {
            s.g_bQuietImport = true;
        } else {
            // A cancelled dialog leaves g_sExportFolder empty, so the next browse starts at the
            // data root.
            const QString folder = BrowseForFolder(s.g_sExportFolder);
            s.g_sExportFolder = folder;
            if (folder.isEmpty()) return;
            s.g_bForAllObjects = false;
            s.g_bOverwrite = false;
        }
        // Fresh collections for each run, so names settled in an earlier import are not taken as
        // already done.
        s.g_colMultiCells = NameCollection::exactKeys();
        s.g_colTrays = NameCollection::exactKeys();
        s.g_colSingleCells = NameCollection::exactKeys();
        s.g_colDice = NameCollection::exactKeys();
        s.g_colCarriers = NameCollection::exactKeys();
        s.g_bAllObjects = true;

        const auto folder = localFolder(s.g_sExportFolder);
        std::error_code ec;
        if (!folder || !fs::is_directory(*folder, ec))
            throw RuntimeError(76, QStringLiteral("Path not found: ") + s.g_sExportFolder,
                               QStringLiteral("mdlExportImport.ImportAllObjects"));
        QStringList files;
        for (const auto& entry : fs::directory_iterator(*folder, ec))
            if (entry.is_regular_file(ec)) files << QString::fromStdString(entry.path().filename().string());
        if (ec)
            throw RuntimeError(76, QStringLiteral("Path not found: ") + s.g_sExportFolder,
                               QStringLiteral("mdlExportImport.ImportAllObjects"));
        // By name ignoring case, then exactly, so the walk reads alike on every file system.
        std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
            // Names equal but for case, such as "D1.die" and "d1.die", fall to the exact
            // comparison, which puts the capital first and keeps the order fixed.
            const int c = QString::compare(a, b, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a < b;
        });
        // The rebuild folder gets a further backslash even if it ends in one. After this the text
        // no longer equals kRebuildFolder, so it must be set again before another quiet run.
        s.g_sExportFolder = s.g_sExportFolder == QLatin1String(kRebuildFolder)
                                ? s.g_sExportFolder + QLatin1Char('\\')
                                : withSeparator(s.g_sExportFolder);

        SetBusyPointer(true);
        const ObjectReaders& readers = objectReaders();
        for (const QString& file : files) {
            SetBusyPointer(true);
            // Tested before each file: a cancel while one file is read stops the walk ahead of the
            // next. Objects already imported stay.
            if (s.g_bCancelImport) {
                s.g_bCancelImport = false;
                allObjectsOff(s);
                SetBusyPointer(false);
                return;
            }
            QString object, kind;
            if (!splitFileName(file, object, kind)) continue;  // no kind word: not an exchange file
            const std::pair<const char*, const std::function<QString(const QString&)>*> others[] = {
                {kAppExt, &readers.ImportAppFromXML},
                {kMCExt, &readers.ImportMCFromXML},
                {kTrayExt, &readers.ImportTrayFromXML},
                {kSCExt, &readers.ImportSCFromXML}};
            const char* kindWords[] = {"Application", "Multi Cell", "Tray", "Single Cell"};
            bool handled = false;
            for (size_t k = 0; k < std::size(others); ++k) {
                if (kind != QLatin1String(others[k].first)) continue;
                handled = true;
                if (*others[k].second) {
                    const QString finalName = (*others[k].second)(object);
                    if (!finalName.isEmpty()) RenameReport(kindWords[k], object, finalName);
                }
            }
            // A die already in g_colDice was settled earlier in this run, so its file is not read
            // a second time.
            if (!handled && kind == QLatin1String(kDieExt) && !s.g_colDice.contains(object)) {
                const QString finalName = ImportDieFromXML(object);
                if (!finalName.isEmpty()) {
                    RenameReport("Die", object, finalName);
                    comrt::ComPtr<IDie> die;
                    // The die is recorded only once the bonder can find it under its final name; a
                    // name returned without such a die is not remembered.
                    if (g_Bonder && SUCCEEDED(g_Bonder->getDieByName(comrt::Bstr(finalName.toStdString()).get(),
                                                                     die.put())) &&
                        die)
                        s.g_colDice.add(object, finalName);
                }
            }
        }
        // Catches a cancel given during the last file, after which the loop has no further pass to
        // notice it.
        if (s.g_bCancelImport) {
            s.g_bCancelImport = false;
            allObjectsOff(s);
            SetBusyPointer(false);
            return;
        }
        SetBusyPointer(false);
        allObjectsOff(s);
        if (!s.g_bQuietImport) MsgBox(kAllImported, kOkOnly);
    } catch (const RuntimeError& e) {
        // The pointer is restored before the message, so the box does not appear under the wait
        // cursor.
        SetBusyPointer(false);
        allObjectsOff(s);
        s.g_bCancelImport = false;
        ++s.faults;
        MsgBox(QStringLiteral("Error %1 (%2) in procedure ImportAllObjects of Module mdlExportImport")
                   .arg(e.number)
                   .arg(e.description)
                   .toStdString(),
               kOkOnly);
    }
}

}  // namespace telvaro::mdlExportImport
