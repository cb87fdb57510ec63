#pragma once
// mdlExportImport: the object exchange files of the programming screen and of the database
// rebuild. One XML file per application, multi cell, single cell, tray, die and carrier in
// one folder (the exchange folder); this header holds what every writer and reader shares:
// the module state, the folder browser, the loading of one file, the name rules, the clash
// question, the rename report, the referenced-object rule and the walk over a folder.
//
//   auto& s = telvaro::mdlExportImport::state();
//   s.g_sExportFolder = "C:\\exchange\\";
//   QString name = "D1";
//   telvaro::mdlExportImport::ExportDieToXML(name);      // D1.die and D1.car
//   const QString final = telvaro::mdlExportImport::ImportDieFromXML("D1");
//
// Every name that becomes a file name goes through the safe join inside the exchange
// folder: a separator, "..", a drive colon or a control character is refused with a
// message, and nothing is written or read.

#include "exchange/xml_doc.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace telvaro::mdlExportImport {

// The rebuild's folder text, as stored (two trailing backslashes).
inline constexpr const char* kRebuildFolder = "C:\\Quivra\\export\\\\";
inline constexpr const char* kBrowseTitle = "Select your Folder Location";
inline constexpr const char* kForAllObjects = "For all objects";
inline constexpr const char* kAllImported = "All Objects Imported successfully!";

// The most elements the wafer map of a carrier file may hold: 1000 x 1000 dice, four times
// a 150 mm wafer of 0.25 mm dice. The wafer screen draws a die in 20 x 20 pixels: such a
// map is a 1.6 GB picture, about the largest it can draw.
inline constexpr int32_t kMaxWaferMapElements = 1000000;

// The file kinds' extensions, without the dot.
inline constexpr const char* kAppExt = "app";
inline constexpr const char* kMCExt = "mc";
inline constexpr const char* kSCExt = "sc";
inline constexpr const char* kTrayExt = "tr";
inline constexpr const char* kDieExt = "die";
inline constexpr const char* kCarrierExt = "car";

// Objects already handled in one operation: the object's final name under the name it was
// met by; keys match without regard to letter case. The bulk operations (the whole database
// out and back) key exactly, as the server's names are: "casea" and "CaseA" are two objects
// there, and each must travel.
class NameCollection {
public:
    NameCollection() = default;
    static NameCollection exactKeys()
    {
        NameCollection c;
        c.m_exact = true;
        return c;
    }
    bool contains(const QString& key) const { return m_items.contains(keyOf(key)); }
    void add(const QString& key, const QString& name) { m_items.insert(keyOf(key), name); }
    QString get(const QString& key) const { return m_items.value(keyOf(key)); }
    int size() const { return int(m_items.size()); }

private:
    QString keyOf(const QString& key) const { return m_exact ? key : key.toCaseFolded(); }
    QMap<QString, QString> m_items;
    bool m_exact = false;
};

struct ExchangeState {
    QString g_sExportFolder;
    bool g_bForAllObjects = false;
    bool g_bOverwrite = false;
    bool g_bCancelImport = false;
    bool g_bQuietImport = false;
    bool g_bAllObjects = false;
    // The document most recently loaded or created for writing.
    std::shared_ptr<XmlDoc> g_xmlDoc = std::make_shared<XmlDoc>();
    // Why the last load found no well-formed document (empty when it did).
    std::string lastLoadError;
    NameCollection g_colMultiCells = NameCollection::exactKeys(), g_colSingleCells = NameCollection::exactKeys(),
                   g_colTrays = NameCollection::exactKeys(), g_colCarriers = NameCollection::exactKeys(),
                   g_colDice = NameCollection::exactKeys();
    NameCollection g_colDiceDone;
    // The exchange files written by the running export, in order (file names); emptied when
    // an export is started from the menu or in bulk.
    QStringList written;
    // Error boxes shown by the exporters, the readers and the folder walk; a caller compares
    // it before and after an operation to learn that a part of it failed.
    int faults = 0;
    // The objects whose export failed, with why ("D1.die: ..."), since last emptied.
    QStringList failedExports;
};

// The module state of the program (GUI thread only).
ExchangeState& state();

// The readers of the application, multi-cell, tray and single-cell files the folder walk and
// the import menu call: each takes the object name and gives its final name. They start as
// this module's readers; a kind whose reader is emptied is passed over.
struct ObjectReaders {
    std::function<QString(const QString& name)> ImportAppFromXML;
    std::function<QString(const QString& name)> ImportMCFromXML;
    std::function<QString(const QString& name)> ImportTrayFromXML;
    std::function<QString(const QString& name)> ImportSCFromXML;
};
ObjectReaders& objectReaders();

// The exchange folder's file of a name and extension; nullopt when the folder cannot be
// mapped inside the data root or the name is no plain file name.
std::optional<std::filesystem::path> exchangeFile(const QString& name, const char* extension);
// exchangeFile, or RuntimeError 52 "Bad file name or number" naming the refused name.
std::filesystem::path requireExchangeFile(const QString& name, const char* extension);
// The exchange folder text ending with its separator: "/" for a local folder the operator
// chose outside the data root ("/media/stick/x/"), else "\" ("C:\x\").
QString withSeparator(const QString& folder);
// The folder text shown for a file ("C:\x\" & name & extension).
QString shownPath(const QString& name, const char* extension);

// The folder browser, started at start (empty: the data root; one trailing "\" removed,
// written back). Gives the chosen folder in the system's "C:\" form, a folder outside the
// data root as the local path chosen ("/media/stick/x"), or an empty text when cancelled.
QString BrowseForFolder(QString& start);

// Loads the exchange file of a name into a new g_xmlDoc: false with the box
// "Cannot find 'file:///<path>'." when it does not exist. A file that is no well-formed
// XML loads as an empty document (lastLoadError tells why); the reader refuses it.
bool LoadXMLDocument(const QString& name, const char* extension);

bool IsInCollection(const NameCollection& collection, const QString& key);
// name followed by 1, 2, ... : the first that equals none of names (exact comparison);
// empty when names is empty.
QString MakeUniqueName(const QString& name, const QStringList& names);

// The outcome of the clash question for an incoming name.
enum class ClashAnswer { NoClash, Overwrite, NewName, Cancelled, NoUniqueName };
struct Clash {
    ClashAnswer answer = ClashAnswer::NoClash;
    QString finalName;  // the name to store the object under
};
// kindTitle "Import die", kindText "The die with name " ... ; names: the kind's objects.
Clash clashQuestion(const QString& name, const QStringList& names, const char* title, const char* kindText);

// "The <kind> <incoming> saved as <final>", when the names differ and "For all objects"
// is not ticked.
void RenameReport(const char* kindWord, const QString& incoming, const QString& finalName);

// The referenced-object rule: the object named by a site, imported once per operation.
// Gives the final name to add the site under, or empty when the site is left out.
QString referencedObject(const QString& name, NameCollection& callCollection, NameCollection& bulkCollection,
                         const char* kindWord, const std::function<QString(const QString&)>& importer);

// Imports every exchange file of g_sExportFolder (or of a folder asked for). A file name is
// split at its last "." into the object's name and the kind word.
void ImportAllObjects();
// The object name and kind word of an exchange file name: split at the last ".";
// false for a name without one.
bool splitFileName(const QString& file, QString& object, QString& kind);

// Shows the busy pointer, or the normal one again.
void SetBusyPointer(bool busy);

// The writers' building blocks: a new g_xmlDoc with its root element; one "parameter"
// element per parameter of a list (Name, Value, Units) and one "Site" element per site
// (fourteen attributes), appended to a container. Server failures throw RuntimeError.
pugi::xml_node NewXmlDocument(const char* rootName);
void WriteParameters(IParams* list, pugi::xml_node container);
void WriteSites(ISiteParams* list, pugi::xml_node container);

// The exporters (object_export.cpp). An empty name means the object edited on its page;
// the name variable then receives the object's name.
void ExportAppToXML(QString& name);
void ExportMCToXML(QString& name);
void ExportSCToXML(QString& name);
void ExportTrayToXML(QString& name);
void ExportDieToXML(QString& name);
void ExportCarrierToXML(QString& name);
void ExportAllObjects();

// The "parameter" children of a list element into a server list, then the list saved: by
// name, a parameter the list lacks passed over; a length or velocity in the other unit of
// its kind converted by 25.4; a post-bond inspection file that is not inside the data root
// logged and kept. Server failures throw RuntimeError.
// A value refused by the server's rule for its parameter throws before the list changes,
// naming the file (shown) and the parameter.
void ReadParameters(pugi::xml_node listElement, IParams* list, const QString& shown = {});
// The check ReadParameters makes, without changing anything.
void CheckParameters(pugi::xml_node listElement, IParams* list, const QString& shown);
// True when the server takes text as the parameter's value (its own rule: a number over the
// whole text, finite, in range for its type and in the display unit); why tells otherwise.
bool serverAccepts(IParameter* parameter, const QString& text, QString* why);

// The readers of this module (die_import.cpp).
QString ImportDieFromXML(const QString& name);
// The check the die reader makes before changing anything, of the die's file and the
// carrier file read through it; a missing die file passes. Throws RuntimeError.
void CheckDieFiles(const QString& name);
void ImportCarrierFromXML(const QString& fileName, QString& carrierName);

// The readers of single cells, multi cells, trays and applications (object_import.cpp):
// the object's final name, or the incoming name when the file is missing, the clash
// question was cancelled or a fault ended the read (its box shown).
QString ImportSCFromXML(const QString& name);
QString ImportMCFromXML(const QString& name);
QString ImportTrayFromXML(const QString& name);
QString ImportAppFromXML(const QString& name);

// The "Error <n> (<description>) in procedure <p> of User Control ctlProgramming" box.
void ShowProcedureError(int32_t number, const QString& description, const char* procedure, bool information);

}  // namespace telvaro::mdlExportImport
