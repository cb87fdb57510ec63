// The exporters: one exchange file per object, written into the exchange folder, with the
// objects it is built from written once per operation beside it. Each exporter traps its
// own failures into its error box; files saved before a failure stay.

#include "exchange/export_import.h"
#include "exchange/exchange_server.h"

#include "programming/page_hooks.h"
#include "shell/globals.h"

#include <QStringList>

#include "win/safe_write.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace telvaro::mdlExportImport {

namespace {

using namespace telvaro::exchange;
namespace fs = std::filesystem;


// A new document in g_xmlDoc with its root; the caller keeps the document.
std::shared_ptr<XmlDoc> newDocument(const char* rootName, pugi::xml_node& root)
{
    auto doc = std::make_shared<XmlDoc>();
    root = doc->newRoot(rootName);
    // The state's pointer moves to the newest document, so an exporter that calls another one
    // loses its place in g_xmlDoc. The node handed out in root owns nothing, and it is the
    // returned shared pointer that keeps the outer document alive.
    state().g_xmlDoc = doc;
    return doc;
}

void setText(pugi::xml_node element, const char* attribute, const QString& value)
{
    // The temporary std::string lives until the end of this statement, which is long enough
    // because pugixml copies the characters. Text goes out as UTF-8.
    element.append_attribute(attribute).set_value(value.toStdString().c_str());
}

// A number the readers could not read back (not finite) ends the export: no file holds it.
void setNumber(pugi::xml_node element, const char* attribute, double value)
{
    if (!XmlDoc::writable(value))
        throw RuntimeError(6,
                           QStringLiteral("Overflow: %1 of %2 is no finite number")
                               .arg(QString::fromUtf8(attribute), QString::fromUtf8(element.name())),
                           QStringLiteral("mdlExportImport"));
    XmlDoc::setNumber(element.append_attribute(attribute), value);
}

pugi::xml_node container(pugi::xml_node parent, const char* name)
{
    return XmlDoc::append(parent, name);
}

// A failing get_Name gives an empty string instead of an error. The name is only wanted for the
// overflow message of exactValue, and an error raised here would take the place of that message.
std::string nameOfParameter(IParameter* p)
{
    comrt::Bstr name;
    return p->get_Name(name.put()) == S_OK ? name.utf8() : std::string();
}

// The value of a parameter as written: the server's display text and unit, unless that text
// does not give back the stored value through the display unit (an inch text is off in its
// last digit); then the stored value itself in the stored unit ("mm", "mm/sec"), which every
// reader takes as it stands.
std::pair<QString, QString> exactValue(IParameter* p, const QString& shown, const QString& units)
{
    ParameterType type = PT_STRING;
    check(p->get_Type(&type), "IParameter.Type");
    // Only doubles can lose digits in their display text, so parameters of other types go out as
    // shown. The same holds for a double whose stored value the server does not hand over.
    if (type != PT_DOUBLE) return {shown, units};
    double stored = 0;
    if (p->get_DoubleVal(&stored) != S_OK) return {shown, units};
    // A value the readers refuse ends the export: no file holds it.
    if (!std::isfinite(stored))
        throw RuntimeError(6,
                           QStringLiteral("Overflow: the parameter %1 is no finite number")
                               .arg(QString::fromStdString(nameOfParameter(p))),
                           QStringLiteral("mdlExportImport"));
    Units unit = PAR_NO_UNIT;
    check(p->get_Unit(&unit), "IParameter.Unit");
    // The shown text is converted back the way a reader would do it and compared with ==, since
    // even the last bit counts. With 1 mm stored and "0.03937" inch shown, the way back gives
    // 0.999998 mm, so the text fails the test and "1" with "mm" is written instead. A text that is
    // no number at all also falls through to the lines below.
    if (const auto number = XmlDoc::readNumber(shown.toStdString())) {
        double system = 0;
        if (SUCCEEDED(unitConverter().GUI2System(unit, *number, &system)) && system == stored) return {shown, units};
    }
    const QString text = QString::fromStdString(XmlDoc::numberText(stored));
    if (unit == PAR_LEN_UNIT && units == QLatin1String("inch")) return {text, QStringLiteral("mm")};
    if (unit == PAR_VEL_UNIT && units == QLatin1String("inch/sec")) return {text, QStringLiteral("mm/sec")};
    // Only the two inch units are replaced. A parameter in another unit keeps its shown text and
    // unit, whether or not the round trip matched.
    return {shown, units};
}

void writeParameters(IParams* list, pugi::xml_node parent)
{
    // The loop below needs a list, so a null one has to end the export here rather than pass for
    // an empty list.
    if (!list) notSet("IParams");
    for (const auto& p : parametersOf(list)) {
        comrt::Bstr name, value, units;
        check(p->get_Name(name.put()), "IParameter.Name");
        check(p->get_Val(value.put()), "IParameter.Val");
        check(p->get_UnitsName(units.put()), "IParameter.UnitsName");
        pugi::xml_node e = XmlDoc::append(parent, "parameter");
        setText(e, "Name", text(name));
        // Value and unit come back as a pair and must be written as a pair: a stored value in "mm"
        // beside the server's own "inch" would be read as a length 25.4 times too large.
        const auto [written, writtenUnits] = exactValue(p.get(), text(value), text(units));
        setText(e, "Value", written);
        setText(e, "Units", writtenUnits);
    }
}

void writeSites(ISiteParams* list, pugi::xml_node parent)
{
    if (!list) notSet("ISiteParams");
    // Everything is read from the site before its element is appended. The reference points come
    // in x and y pairs from one call each, while the other values have a getter of their own.
    for (const auto& site : sitesOf(list)) {
        comrt::Bstr alias, devType, name;
        double x = 0, y = 0, z = 0, t = 0, fx = 0, fy = 0, sx = 0, sy = 0, w = 0, h = 0;
        VARIANT_BOOL enabled = VARIANT_FALSE;
        check(site->get_alias(alias.put()), "ISiteParameter.alias");
        check(site->get_devType(devType.put()), "ISiteParameter.devType");
        check(site->get_Name(name.put()), "ISiteParameter.Name");
        check(site->get_X(&x), "ISiteParameter.X");
        check(site->get_Y(&y), "ISiteParameter.Y");
        check(site->get_Z(&z), "ISiteParameter.Z");
        check(site->get_T(&t), "ISiteParameter.T");
        check(site->GetFirstRefPoint(&fx, &fy), "ISiteParameter.GetFirstRefPoint");
        check(site->GetSecondRefPoint(&sx, &sy), "ISiteParameter.GetSecondRefPoint");
        check(site->get_Enabled(&enabled), "ISiteParameter.Enabled");
        check(site->get_Width(&w), "ISiteParameter.Width");
        check(site->get_Height(&h), "ISiteParameter.Height");
        pugi::xml_node e = XmlDoc::append(parent, "Site");
        setText(e, "Alias", text(alias));
        setText(e, "DevType", text(devType));
        setText(e, "Name", text(name));
        // The numbers go through setNumber, so one value that is not finite stops the whole export
        // before save is reached, and an earlier file of the same name is not replaced by a
        // partial one.
        setNumber(e, "X", x);
        setNumber(e, "Y", y);
        setNumber(e, "Z", z);
        setNumber(e, "T", t);
        setNumber(e, "FirstRefPntX", fx);
        setNumber(e, "FirstRefPntY", fy);
        setNumber(e, "SecondRefPntX", sx);
        setNumber(e, "SecondRefPntY", sy);
        // COM's true is -1, not 1, so the flag is compared with VARIANT_FALSE and any other value
        // counts as enabled. The file holds the words here, unlike IsLine of the dispense
        // elements, which is "1" or "0".
        setText(e, "Enable", enabled != VARIANT_FALSE ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
        setNumber(e, "Width", w);
        setNumber(e, "Height", h);
    }
}

void WriteElements(IDispenseShape* shape, pugi::xml_node parent)
{
    comrt::ComPtr<ISetEnumeration> set;
    check(shape->GetDispenseElements(set.put()), "IDispenseShape.GetDispenseElements");
    // Elements are written in the order the set gives them, and nothing else in the file numbers
    // them, so this order is the only record of their sequence.
    const auto elements = setItems<IDispenseElement>(set, "IDispenseElement");
    for (const auto& el : elements.items) {
        comrt::ComPtr<IPoint> point;
        check(el->get_Point(point.put()), "IDispenseElement.Point");
        if (!point) notSet("IDispenseElement.Point");
        double x = 0, y = 0, v = 0;
        VARIANT_BOOL line = VARIANT_FALSE;
        check(point->get_X(&x), "IPoint.X");
        check(point->get_Y(&y), "IPoint.Y");
        check(el->get_Velocity(&v), "IDispenseElement.Velocity");
        check(el->get_IsLine(&line), "IDispenseElement.IsLine");
        pugi::xml_node e = XmlDoc::append(parent, "Dispense_Element");
        setNumber(e, "Point_X", x);
        setNumber(e, "Point_Y", y);
        // "Velosity" is the attribute name as it stands in the file. Respelling it here would
        // change the format of every new die file.
        setNumber(e, "Velosity", v);
        e.append_attribute("IsLine").set_value(line != VARIANT_FALSE ? "1" : "0");
    }
}

// Held without the dot, as exchangeFile and requireExchangeFile take the extension separately.
// nameModelsStably also compares with the literal ".mmo", so the two must change together.
constexpr const char* kModelExt = "mmo";

// A name part of a model file: separators, drive colons and control characters become "_".
std::string plainPart(const char* text)
{
    std::string out = text;
    for (char& c : out) {
        // The cast keeps UTF-8 bytes from 0x80 up from counting as negative and so as control
        // characters; they pass unchanged. "Cam 1/Left:A" becomes "Cam 1_Left_A". Two different
        // names can end up equal this way, which the "-2" suffix in nameModelsStably takes care
        // of.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':') c = '_';
    }
    return out;
}

// A number the server wrote for the vision data that no reader takes back ("nan", "inf").
bool notFinite(const char* text)
{
    // One leading sign is dropped and the rest compared in lower case as a whole, so "-INF" and
    // "NaN" are caught, while "1.5" or a longer word that merely contains "inf" is not.
    std::string t = text;
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) t.erase(0, 1);
    for (char& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    return t == "nan" || t == "inf" || t == "infinity";
}

// The server names the eye points' model files it copies beside the document after their
// records in this machine's database, which another machine numbers otherwise. They are
// renamed after the object's exchange file, the vision entry and the eye point
// ("D1.die.1st Cam Align.EP1.mmo"), so one object gives the same files on every machine;
// the readers copy a model by the name its eye point gives, whatever that name is.
void nameModelsStably(pugi::xml_node vision, const QString& owner)
{
    // Names given out so far for this object, over all of its vision entries, so that two eye
    // points never share a target file.
    std::set<std::string> used;
    // The server's files that were copied. They are removed only after the loops, because two eye
    // points may name the same server file and the second still needs it as its source.
    std::vector<fs::path> written;
    for (pugi::xml_node entry : vision.child("VisionData").children("VisionDataEntry")) {
        for (pugi::xml_node point : entry.child("EyePoints").children("EyePoint")) {
            // FileName and EPName are left out of the test because they hold names, and an eye
            // point may well be called "inf". The other attributes are tested before this eye
            // point's model is copied.
            for (pugi::xml_attribute a : point.attributes())
                if (std::strcmp(a.name(), "FileName") != 0 && std::strcmp(a.name(), "EPName") != 0 &&
                    notFinite(a.value()))
                    throw RuntimeError(6,
                                       QStringLiteral("Overflow: %1 of the eye point %2 of %3 is no finite number")
                                           .arg(QString::fromUtf8(a.name()),
                                                QString::fromUtf8(point.attribute("EPName").value()),
                                                QString::fromUtf8(entry.attribute("VisFunName").value())),
                                       QStringLiteral("mdlExportImport"));
            pugi::xml_attribute file = point.attribute("FileName");
            // An eye point without a model file keeps its attributes as the server wrote them and
            // uses up no name.
            if (!file || !*file.value()) continue;
            const std::string base = owner.toStdString() + "." + plainPart(entry.attribute("VisFunName").value()) +
                                     "." + plainPart(point.attribute("EPName").value());
            std::string stable = base;
            // insert reports whether the name was new. The first eye point keeps the plain name, a
            // second with the same parts gets "-2", a third "-3", so the numbers follow the order
            // of the elements in the document.
            for (int n = 2; !used.insert(stable).second; ++n) stable = base + "-" + std::to_string(n);
            const std::string server = file.value();
            // The extension is cut off because exchangeFile adds it again: "57.mmo" gives "57". A
            // name without this ending, or one that is nothing but ".mmo", is taken whole.
            const std::string serverBase =
                server.size() > 4 && server.compare(server.size() - 4, 4, ".mmo") == 0 ? server.substr(0, server.size() - 4)
                                                                                       : server;
            const auto source = exchangeFile(QString::fromStdString(serverBase), kModelExt);
            const fs::path target = requireExchangeFile(QString::fromStdString(stable), kModelExt);
            std::error_code ec;
            // symlink_status looks at the entry itself and does not follow it, so a link under the
            // server's name is not copied. It goes to the other branch, as does a name for which
            // exchangeFile gives no path.
            if (source && fs::is_regular_file(fs::symlink_status(*source, ec))) {
                std::string why;
                if (!win::replaceFileWithCopy(*source, target, &why))
                    throw RuntimeError(75, QStringLiteral("Path/File access error: ") + QString::fromStdString(why),
                                       QStringLiteral("mdlExportImport"));
                written.push_back(*source);
            } else {
                // No model on this machine: no older file of that name stands for it.
                fs::remove(target, ec);
            }
            // The new name is set in both branches, so an eye point whose model was not found also
            // carries the stable name, with no file behind it.
            file.set_value((stable + "." + kModelExt).c_str());
        }
    }
    // The server's copies are no part of the exchange folder.
    for (const fs::path& file : written) {
        // The error code is taken so that nothing is thrown, and it is not looked at: a copy that
        // cannot be removed does not fail the export. A file listed twice is simply not there the
        // second time.
        std::error_code ec;
        fs::remove(file, ec);
    }
}

// The "Vision" element, filled by the server, with its model files beside the document named
// after the object's exchange file (owner).
void WriteVision(const XmlDoc& doc, pugi::xml_node parent, IVision* vision, const QString& owner)
{
    pugi::xml_node element = XmlDoc::append(parent, "Vision");
    if (!vision) notSet("Vision");
    // The server fills this very element through its IDispatch face and puts the model files into
    // g_sExportFolder, so that folder must be set before any export with vision data. The renaming
    // has to follow the call, since the FileName attributes it works on do not exist earlier.
    const comrt::ComPtr<IDispatch> node = doc.dispatchOf(element);
    check(vision->ExportToXML(doc.dispatch(), node.get(), bstr(state().g_sExportFolder).get()), "IVision.ExportToXML");
    nameModelsStably(element, owner);
}

void save(const XmlDoc& doc, const fs::path& file)
{
    std::string why;
    if (!doc.save(file, &why))
        throw RuntimeError(75, QStringLiteral("Path/File access error: ") + QString::fromStdString(why),
                           QStringLiteral("mdlExportImport"));
    // Reached only after a successful save, so the list holds finished documents. Model files are
    // not entered.
    state().written << QString::fromStdString(file.filename().string());
}

void exportFailed(const char* procedure, const QString& name, int32_t number, const QString& description)
{
    // One failure makes one entry of name and reason, such as "D1 (Overflow: X of Site is no
    // finite number)", besides the error box.
    state().failedExports << QStringLiteral("%1 (%2)").arg(name, description);
    ShowProcedureError(number, description, procedure, false);
}

// Runs one exporter's body and keeps its failure from reaching the caller. Because each exporter
// has its own trap, a failing die does not stop the cell that asked for it, and the cell goes on
// with its next site. The name is held by reference, so when the body has filled an empty name
// with the edited object's, the report shows the filled one.
template <class Body>
void trapExport(const char* procedure, const QString& name, Body&& body)
{
    try {
        body();
    } catch (const RuntimeError& e) {
        exportFailed(procedure, name, e.number, e.description);
    } catch (const std::exception& e) {
        // An exception without a number of its own is reported under 5.
        exportFailed(procedure, name, 5, QString::fromUtf8(e.what()));
    }
}

// For a lookup that succeeded but gave no object. A missing die D1 reads "no die D1" after the
// fixed text, and call names the lookup that came back empty.
[[noreturn]] void unknownObject(const char* kind, const QString& name, const char* call)
{
    throw RuntimeError(91,
                       QStringLiteral("Object variable or With block variable not set: no %1 %2")
                           .arg(QString::fromUtf8(kind), name),
                       QString::fromUtf8(call));
}

// The export-once rule for one referenced object: passed over when the collection holds
// its name, else added and exported.
void exportOnce(const QString& objectName, NameCollection& collection, void (*exporter)(QString&))
{
    // The name is entered before the export runs, so an object whose export fails is not tried
    // again for the next site that refers to it. The exporter gets a copy because it takes its
    // name by reference and may write to it.
    if (IsInCollection(collection, objectName)) return;
    collection.add(objectName, objectName);
    QString name = objectName;
    exporter(name);
}

// Null means the bonder knows no such die, and the callers treat that differently: the exporters
// of a die, a cell or a tray raise an error, the application's pick-up loop stops, and its sinter
// loop goes on to the next site.
comrt::ComPtr<IDie> dieNamed(const QString& name)
{
    comrt::ComPtr<IDie> die;
    check(bonder().getDieByName(bstr(name).get(), die.put()), "IBonder.getDieByName");
    return die;
}

// The multi cell, single cell and tray exporters, told once.
struct CellKind {
    // Names the exporter in the error box and also stands as the call in the error of a failed
    // lookup.
    const char* procedure;
    // Root element of the document, and the word for the kind of object in the "no ... " error.
    const char* root;
    const char* noEdited;
    // Without the dot; exportCell puts one in when it builds the owner name for the model files.
    const char* extension;
    bool vision;
    bool sitesAreCells;  // the sites name single cells (else dice)
};

// Writes the object's own file first, then the objects its sites name. An empty name stands for
// the object being edited, and its name is written back into the parameter for the caller and for
// the error report. A given name that the bonder does not know is an error, while an empty one
// with nothing edited only brings the message and leaves no file.
template <class T>
void exportCell(QString& name, const CellKind& kind, HRESULT (IBonder::*byName)(BSTR, T**),
                comrt::ComPtr<T> (*edited)())
{
    ExchangeState& s = state();
    pugi::xml_node root;
    std::shared_ptr<XmlDoc> doc = newDocument(kind.root, root);
    comrt::ComPtr<T> object;
    if (!name.isEmpty()) {
        check((bonder().*byName)(bstr(name).get(), object.put()), kind.procedure);
        if (!object) unknownObject(kind.root, name, kind.procedure);
    } else {
        object = edited();
        if (!object) {
            MsgBox(kind.noEdited, 0);
            return;
        }
        name = nameOf(object.get(), kind.procedure);
    }
    // The path is settled before any content is gathered, since WriteVision further down already
    // puts model files into the folder, ahead of the document itself.
    const fs::path file = requireExchangeFile(name, kind.extension);
    double width = 0, height = 0, focus = 0;
    check(object->get_Width(&width), "Width");
    check(object->get_Height(&height), "Height");
    check(object->get_FocusPos(&focus), "FocusPos");
    setText(root, "Name", name);
    setNumber(root, "Width", width);
    setNumber(root, "Height", height);
    setNumber(root, "FocusPos", focus);
    comrt::ComPtr<IParams> general;
    check(object->get_GeneralParList(general.put()), "GeneralParList");
    writeParameters(general.get(), container(root, "General_Parameters"));
    comrt::ComPtr<ISiteParams> sites;
    check(object->get_SitesList(sites.put()), "SitesList");
    writeSites(sites.get(), container(root, "Sites"));
    // A compile-time test, so the call of get_Vision is not even compiled for ITray. A run-time
    // flag could not do that.
    if constexpr (!std::is_same_v<T, ITray>) {
        comrt::ComPtr<IVision> vision;
        check(object->get_Vision(vision.put()), "Vision");
        WriteVision(*doc, root, vision.get(), name + QLatin1Char('.') + QString::fromUtf8(kind.extension));
    }
    // The file is finished before the sites are followed. The exporters called below put their own
    // documents into g_xmlDoc, and a failure among them leaves this file in place.
    save(*doc, file);

    // Serves a single export only and lasts for this one call, so a single cell used at several
    // sites is written once. In a bulk export the shared collection is used instead.
    NameCollection ownCells;
    for (const auto& site : sitesOf(sites.get())) {
        comrt::Bstr siteName;
        check(site->get_Name(siteName.put()), "ISiteParameter.Name");
        if (kind.sitesAreCells) {
            comrt::ComPtr<ISC> cell;
            check(bonder().getSingleCellByName(siteName.get(), cell.put()), "IBonder.getSingleCellByName");
            if (!cell) unknownObject("single cell", text(siteName), "IBonder.getSingleCellByName");
            // The key is the name the cell itself reports, not the text in the site, so that
            // collection and file go by the same name.
            exportOnce(nameOf(cell.get(), "ISC.Name"), s.g_bAllObjects ? s.g_colSingleCells : ownCells,
                       &ExportSCToXML);
        } else {
            const comrt::ComPtr<IDie> die = dieNamed(text(siteName));
            // An unknown die ends this exporter: the remaining sites are not visited, and the
            // object is listed as failed although its own file is already saved.
            if (!die) unknownObject("die", text(siteName), "IBonder.getDieByName");
            // Outside a bulk export the dice go into g_colDiceDone of the shared state and not
            // into a local collection. That way two single cells of one multi cell that hold the
            // same die write it once, although each runs through its own call of exportCell.
            exportOnce(nameOf(die.get(), "IDie.Name"), s.g_bAllObjects ? s.g_colDice : s.g_colDiceDone,
                       &ExportDieToXML);
        }
    }
}

}  // namespace

// The node returned stays valid only as long as something holds its document, and here that is
// g_xmlDoc alone. The next new document, from this function or any exporter, replaces it, so the
// caller should finish with the node or hold g_xmlDoc first.
pugi::xml_node NewXmlDocument(const char* rootName)
{
    pugi::xml_node root;
    newDocument(rootName, root);
    return root;
}

void WriteParameters(IParams* list, pugi::xml_node container)
{
    writeParameters(list, container);
}

void WriteSites(ISiteParams* list, pugi::xml_node container)
{
    writeSites(list, container);
}

// Writes the application, then follows its three site lists: bond sites to multi cells, pick-up
// sites to trays or dice, sinter sites to dice. The multi cells lead on to their single cells and
// dice by themselves.
void ExportAppToXML(QString& name)
{
    trapExport("ExportAppToXML", name, [&] {
        ExchangeState& s = state();
        pugi::xml_node root;
        std::shared_ptr<XmlDoc> doc = newDocument("Application", root);
        comrt::ComPtr<IApplication> app;
        if (!name.isEmpty())
            check(bonder().getApplicationByName(bstr(name).get(), app.put()), "IBonder.getApplicationByName");
        else
            app = editedApp();
        // One test serves both ways in: a name the bonder answers with null brings the same
        // message as having no application in edit, and neither is entered as a failed export.
        if (!app) {
            MsgBox("Please, select Application to export", 0);
            return;
        }
        name = nameOf(app.get(), "IApplication.Name");
        const fs::path file = requireExchangeFile(name, kAppExt);
        setText(root, "Name", name);
        comrt::ComPtr<IParams> general;
        check(app->get_GeneralParList(general.put()), "IApplication.GeneralParList");
        writeParameters(general.get(), container(root, "General_Parameters"));
        // The three lists are kept beyond the save, because the loops below walk them again to
        // find the referenced objects.
        comrt::ComPtr<ISiteParams> pu, bond, sinter;
        check(app->get_PUSites(pu.put()), "IApplication.PUSites");
        writeSites(pu.get(), container(root, "PU_Sites"));
        check(app->get_BondSites(bond.put()), "IApplication.BondSites");
        writeSites(bond.get(), container(root, "Bond_Sites"));
        check(app->get_SinterSites(sinter.put()), "IApplication.SinterSites");
        writeSites(sinter.get(), container(root, "Sinter_Sites"));
        save(*doc, file);

        // Used when this is a single export. The dice of the pick-up and the sinter sites share
        // ownDice, so a die found in both lists is written once.
        NameCollection ownCells, ownTrays, ownDice;
        for (const auto& site : sitesOf(bond.get())) {
            comrt::Bstr cellName;
            check(site->get_Name(cellName.put()), "ISiteParameter.Name");
            comrt::ComPtr<IMC> cell;
            check(bonder().getMultiCellByName(cellName.get(), cell.put()), "IBonder.getMultiCellByName");
            // A missing multi cell raises an error, so the pick-up and sinter loops below do not
            // run. The application's own file is already saved by then.
            if (!cell) unknownObject("multi cell", text(cellName), "IBonder.getMultiCellByName");
            exportOnce(nameOf(cell.get(), "IMC.Name"), s.g_bAllObjects ? s.g_colMultiCells : ownCells,
                       &ExportMCToXML);
        }
        for (const auto& site : sitesOf(pu.get())) {
            comrt::Bstr siteName, devType;
            check(site->get_Name(siteName.put()), "ISiteParameter.Name");
            check(site->get_devType(devType.put()), "ISiteParameter.devType");
            const QString type = text(devType);
            // The device type is matched by a part of its text, with "Tray" tried first, so a type
            // holding both "Tray" and "Wafer" counts as a tray. A type with none of the four words
            // is passed over.
            if (type.contains(QLatin1String("Tray"))) {
                comrt::ComPtr<ITray> tray;
                check(bonder().getTrayByName(siteName.get(), tray.put()), "IBonder.getTrayByName");
                if (!tray) unknownObject("tray", text(siteName), "IBonder.getTrayByName");
                exportOnce(nameOf(tray.get(), "ITray.Name"), s.g_bAllObjects ? s.g_colTrays : ownTrays,
                           &ExportTrayToXML);
            } else if (type.contains(QLatin1String("Wafer")) || type.contains(QLatin1String("ReelFeeder")) ||
                       type.contains(QLatin1String("Workholder"))) {
                const comrt::ComPtr<IDie> die = dieNamed(text(siteName));
                if (!die) break;  // the remaining pick-up sites are not visited; the sinter dice are
                exportOnce(nameOf(die.get(), "IDie.Name"), s.g_bAllObjects ? s.g_colDice : ownDice,
                           &ExportDieToXML);
            }
        }
        // The sinter sites' dice travel too, as the application's reader brings them in.
        for (const auto& site : sitesOf(sinter.get())) {
            comrt::Bstr siteName;
            check(site->get_Name(siteName.put()), "ISiteParameter.Name");
            const comrt::ComPtr<IDie> die = dieNamed(text(siteName));
            if (!die) continue;
            exportOnce(nameOf(die.get(), "IDie.Name"), s.g_bAllObjects ? s.g_colDice : ownDice, &ExportDieToXML);
        }
    });
}

void ExportMCToXML(QString& name)
{
    // The sites of a multi cell name single cells, so this export runs down through ExportSCToXML
    // to the dice and their carriers.
    static constexpr CellKind kind{"ExportMCToXML", "MC", "Please, select Multi Cell to export", kMCExt, true, true};
    trapExport(kind.procedure, name, [&] { exportCell<IMC>(name, kind, &IBonder::getMultiCellByName, &editedMC); });
}

void ExportSCToXML(QString& name)
{
    static constexpr CellKind kind{"ExportSCToXML", "SC", "Please, select Single Cell to export", kSCExt, true, false};
    trapExport(kind.procedure, name, [&] { exportCell<ISC>(name, kind, &IBonder::getSingleCellByName, &editedSC); });
}

void ExportTrayToXML(QString& name)
{
    // A tray's sites name dice, and its file has no "Vision" element.
    static constexpr CellKind kind{"ExportTrayToXML", "Tray", "Please, select Tray to export", kTrayExt, false, false};
    trapExport(kind.procedure, name, [&] { exportCell<ITray>(name, kind, &IBonder::getTrayByName, &editedTray); });
}

void ExportDieToXML(QString& name)
{
    trapExport("ExportDieToXML", name, [&] {
        ExchangeState& s = state();
        comrt::ComPtr<IDie> die;
        if (!name.isEmpty()) {
            die = dieNamed(name);
            if (!die) unknownObject("die", name, "IBonder.getDieByName");
        } else {
            die = editedDie();
            if (!die) {
                MsgBox("Please, select Die to export", 0);
                return;
            }
            name = nameOf(die.get(), "IDie.Name");
        }
        const fs::path file = requireExchangeFile(name, kDieExt);
        pugi::xml_node root;
        std::shared_ptr<XmlDoc> doc = newDocument("Die", root);
        double width = 0, height = 0, focus = 0;
        check(die->get_Width(&width), "IDie.Width");
        check(die->get_Height(&height), "IDie.Height");
        check(die->get_FocusPos(&focus), "IDie.FocusPos");
        setText(root, "Name", name);
        setNumber(root, "Width", width);
        setNumber(root, "Height", height);
        setNumber(root, "FocusPos", focus);
        // The table ties each getter to its element name, so the parameter lists and their order
        // in the file follow kDieListElements alone. The same element name appears in the error of
        // a failing getter.
        for (const DieListElement& list : kDieListElements) {
            comrt::ComPtr<IParams> params;
            check((die.get()->*list.get)(params.put()), list.element);
            writeParameters(params.get(), container(root, list.element));
        }
        comrt::ComPtr<ISetEnumeration> setsEnum;
        check(die->getAllDispenseSets(setsEnum.put()), "IDie.getAllDispenseSets");
        const auto sets = setItems<IDispenseSet>(setsEnum, "IDispenseSet");
        // A die without dispense sets gets no "Dispense_Sets" element at all, rather than an empty
        // one.
        if (!sets.items.empty()) {
            pugi::xml_node setsElement = container(root, "Dispense_Sets");
            for (const auto& set : sets.items) {
                comrt::ComPtr<ITip> tip;
                comrt::ComPtr<IPaste> paste;
                check(set->get_Tip(tip.put()), "IDispenseSet.Tip");
                check(set->get_Paste(paste.put()), "IDispenseSet.Paste");
                // Tip and paste are required, because the file refers to them by name. The shape
                // further down is optional, and its element is left out when there is none.
                if (!tip) notSet("IDispenseSet.Tip");
                if (!paste) notSet("IDispenseSet.Paste");
                pugi::xml_node e = XmlDoc::append(setsElement, "Dispense_Set");
                setText(e, "Name", nameOf(set.get(), "IDispenseSet.Name"));
                setText(e, "Tip", nameOf(tip.get(), "ITip.Name"));
                setText(e, "Paste", nameOf(paste.get(), "IPaste.Name"));
                comrt::ComPtr<IParams> params;
                check(set->get_DispenseParameters(params.put()), "IDispenseSet.DispenseParameters");
                writeParameters(params.get(), container(e, "Dispense_Parameters"));
                comrt::ComPtr<IDispenseShape> shape;
                check(set->get_DispenseShape(shape.put()), "IDispenseSet.DispenseShape");
                if (shape) WriteElements(shape.get(), container(e, "Dispense_Shape"));
            }
        }
        comrt::ComPtr<IDispenseShape> stamping;
        check(die->get_StampingShape(stamping.put()), "IDie.StampingShape");
        if (stamping) WriteElements(stamping.get(), container(root, "Stamping_Shape"));
        comrt::ComPtr<IVision> vision;
        check(die->get_Vision(vision.put()), "IDie.Vision");
        WriteVision(*doc, root, vision.get(), name + QLatin1Char('.') + QString::fromUtf8(kDieExt));
        save(*doc, file);

        // In a single export the carrier goes along with its die without a check for repeats.
        // ExportCarrierToXML returns quietly when the die has none.
        if (!s.g_bAllObjects) {
            QString carrier = name;
            ExportCarrierToXML(carrier);
            return;
        }
        comrt::ComPtr<IDieCarrier> carrier;
        check(bonder().getDieCarrierByName(bstr(name).get(), carrier.put()), "IBonder.getDieCarrierByName");
        if (!carrier) return;
        // The carrier is looked up by the die's name but remembered under its own. Dice that lead
        // to the same carrier therefore write it once in a bulk export.
        const QString carrierName = nameOf(carrier.get(), "IDieCarrier.Name");
        if (IsInCollection(s.g_colCarriers, carrierName)) return;
        s.g_colCarriers.add(carrierName, carrierName);
        QString exported = name;
        ExportCarrierToXML(exported);
    });
}

// The name passed in is the key for the lookup, the die's name when ExportDieToXML calls. File and
// "Name" attribute take the carrier's own name, and the parameter is left unchanged. Unlike the
// other exporters, this one gives an empty name no special meaning.
void ExportCarrierToXML(QString& name)
{
    trapExport("ExportCarrierToXML", name, [&] {
        comrt::ComPtr<IDieCarrier> carrier;
        check(bonder().getDieCarrierByName(bstr(name).get(), carrier.put()), "IBonder.getDieCarrierByName");
        if (!carrier) return;
        const QString carrierName = nameOf(carrier.get(), "IDieCarrier.Name");
        const fs::path file = requireExchangeFile(carrierName, kCarrierExt);
        pugi::xml_node root;
        std::shared_ptr<XmlDoc> doc = newDocument("Carrier", root);
        setText(root, "Name", carrierName);
        comrt::ComPtr<IParams> general;
        check(carrier->get_GeneralParList(general.put()), "IDieCarrier.GeneralParList");
        writeParameters(general.get(), container(root, "General_Parameters"));
        DIE_CARRIERS_TYPE type = DIE_CARRIER_UNKNOWN_TYPE;
        check(carrier->get_Type(&type), "IDieCarrier.Type");
        // Only a wafer carrier has a map, vision data and coordinates, reached through its IWafer
        // interface. A type handled by neither branch is still saved, with its name and general
        // parameters.
        if (type == DIE_CARRIER_WAFER) {
            comrt::ComPtr<IWafer> wafer;
            check(carrier->QueryInterface(IWafer::iid, wafer.putVoid()), "IWafer");
            comrt::ComPtr<ISetEnumeration> mapEnum;
            check(wafer->get_map(mapEnum.put()), "IWafer.map");
            // A map no reader takes back is not written: the rebuild then refuses before any change.
            int32_t elements = 0;
            if (mapEnum) check(mapEnum->get_Count(&elements), "ISetEnumeration.Count");
            // The count is asked for and tested before setItems goes through the elements, so an
            // oversized map costs no reading. The error comes before save, so no carrier file is
            // written.
            if (elements > kMaxWaferMapElements)
                throw RuntimeError(5,
                                   QStringLiteral("the wafer map of %1 holds %2 elements, more than the %3 a wafer map "
                                                  "may hold")
                                       .arg(carrierName)
                                       .arg(elements)
                                       .arg(kMaxWaferMapElements),
                                   QStringLiteral("mdlExportImport"));
            const auto map = setItems<IWaferElement>(mapEnum, "IWaferElement");
            pugi::xml_node mapElement = container(root, "WaferMap");
            for (const auto& element : map.items) {
                WaferElementCode code = BIN_CODE_NO_DIE;
                double x = 0, y = 0;
                check(element->get_Code(&code), "IWaferElement.Code");
                check(element->get_X(&x), "IWaferElement.X");
                check(element->get_Y(&y), "IWaferElement.Y");
                pugi::xml_node e = XmlDoc::append(mapElement, "WaferElement");
                // The code goes out as its number, so renumbering WaferElementCode would change
                // the meaning of files already written.
                e.append_attribute("Code").set_value(std::to_string(int32_t(code)).c_str());
                setNumber(e, "X", x);
                setNumber(e, "Y", y);
            }
            comrt::ComPtr<IVision> vision;
            check(wafer->get_Vision(vision.put()), "IWafer.Vision");
            WriteVision(*doc, root, vision.get(), carrierName + QLatin1Char('.') + QString::fromUtf8(kCarrierExt));
            // x and y are reused for all four coordinate elements. Each getter must stay directly
            // ahead of its two setNumber lines, or an element would receive the pair read before
            // it.
            double x = 0, y = 0, t = 0;
            check(wafer->GetCenterCoordinates(&x, &y), "IWafer.GetCenterCoordinates");
            pugi::xml_node e = container(root, "CenterCoordinates");
            setNumber(e, "X", x);
            setNumber(e, "Y", y);
            check(wafer->GetPitchCoordinates(&x, &y), "IWafer.GetPitchCoordinates");
            e = container(root, "PitchCoordinates");
            setNumber(e, "X", x);
            setNumber(e, "Y", y);
            check(wafer->GetBindCoordinates(&x, &y), "IWafer.GetBindCoordinates");
            e = container(root, "BindCoordinates");
            setNumber(e, "X", x);
            setNumber(e, "Y", y);
            check(wafer->GetBindDieCorrectionCoordinates(&x, &y, &t), "IWafer.GetBindDieCorrectionCoordinates");
            e = container(root, "BindDieCorrectionCoordinates");
            setNumber(e, "X", x);
            setNumber(e, "Y", y);
            setNumber(e, "T", t);
        } else if (type == DIE_CARRIER_WAFFLE || type == DIE_CARRIER_GEL_PACK || type == DIE_CARRIER_REEL_FEEDER) {
            double length = 0, width = 0;
            check(carrier->get_CavityLength(&length), "IDieCarrier.CavityLength");
            check(carrier->get_CavityWidth(&width), "IDieCarrier.CavityWidth");
            // The cavity size sits on the root element as attributes, not in an element of its own
            // as the wafer's coordinates do.
            setNumber(root, "CavityLength", length);
            setNumber(root, "CavityWidth", width);
        }
        save(*doc, file);
    });
}

void ExportAllObjects()
{
    ExchangeState& s = state();
    // With the rebuild folder set, nobody is asked for a folder. Otherwise an empty answer ends
    // the operation before the list of written files or the collections are touched, and leaves
    // g_sExportFolder empty.
    if (s.g_sExportFolder != QLatin1String(kRebuildFolder)) {
        const QString folder = BrowseForFolder(s.g_sExportFolder);
        s.g_sExportFolder = folder;
        if (folder.isEmpty()) return;
    }
    // From here on the folder ends with a separator. The rebuild folder then no longer equals
    // kRebuildFolder, so it has to be set afresh before each rebuild export, or the next call
    // would open the folder dialog.
    s.g_sExportFolder = s.g_sExportFolder == QLatin1String(kRebuildFolder) ? s.g_sExportFolder + QLatin1Char('\\')
                                                                           : withSeparator(s.g_sExportFolder);
    s.written.clear();
    s.g_colMultiCells = NameCollection::exactKeys();
    s.g_colTrays = NameCollection::exactKeys();
    s.g_colSingleCells = NameCollection::exactKeys();
    s.g_colDice = NameCollection::exactKeys();
    s.g_colCarriers = NameCollection::exactKeys();
    // Switches the nested exporters from their own collections to the shared ones, which is why
    // those are emptied first. From now on an object reached from two applications is exported
    // through its sites once.
    s.g_bAllObjects = true;
    // The bulk state ends with the operation, whichever way it ends.
    struct End {
        ExchangeState& s;
        // Runs on a normal end and also when a failed check below leaves the function by an
        // exception. Without it, a later single export would still work against the bulk
        // collections and skip objects.
        ~End()
        {
            s.g_colMultiCells = NameCollection::exactKeys();
            s.g_colTrays = NameCollection::exactKeys();
            s.g_colSingleCells = NameCollection::exactKeys();
            s.g_colDice = NameCollection::exactKeys();
            s.g_colCarriers = NameCollection::exactKeys();
            s.g_bAllObjects = false;
        }
    } end{s};

    // Reused as the count for each kind of object. Failures of the bonder's own counts and index
    // lookups are not trapped here and end the operation, while a failure inside an exporter is
    // reported there and the loop goes on.
    int32_t n = 0;
    check(bonder().get_ApplicationsNumber(&n), "IBonder.ApplicationsNumber");
    for (int32_t i = 0; i < n; ++i) {
        comrt::ComPtr<IApplication> app;
        check(bonder().getApplicationByIndex(i, app.put()), "IBonder.getApplicationByIndex");
        if (!app) notSet("IBonder.getApplicationByIndex");
        // The exporter is given the name, not the object, and looks it up again. A filled name
        // also keeps it from falling back to the application being edited.
        QString name = nameOf(app.get(), "IApplication.Name");
        ExportAppToXML(name);
    }
    check(bonder().get_MCNumber(&n), "IBonder.MCNumber");
    for (int32_t i = 0; i < n; ++i) {
        comrt::ComPtr<IMC> cell;
        check(bonder().getMultiCellByIndex(i, cell.put()), "IBonder.getMultiCellByIndex");
        if (!cell) notSet("IBonder.getMultiCellByIndex");
        QString name = nameOf(cell.get(), "IMC.Name");
        ExportMCToXML(name);
    }
    check(bonder().get_TrayNumber(&n), "IBonder.TrayNumber");
    for (int32_t i = 0; i < n; ++i) {
        comrt::ComPtr<ITray> tray;
        check(bonder().getTrayByIndex(i, tray.put()), "IBonder.getTrayByIndex");
        if (!tray) notSet("IBonder.getTrayByIndex");
        QString name = nameOf(tray.get(), "ITray.Name");
        ExportTrayToXML(name);
    }
    check(bonder().get_SCNumber(&n), "IBonder.SCNumber");
    for (int32_t i = 0; i < n; ++i) {
        comrt::ComPtr<ISC> cell;
        check(bonder().getSingleCellByIndex(i, cell.put()), "IBonder.getSingleCellByIndex");
        if (!cell) notSet("IBonder.getSingleCellByIndex");
        QString name = nameOf(cell.get(), "ISC.Name");
        ExportSCToXML(name);
    }
    // Dice come last, when g_colDice already holds those reached through applications, cells and
    // trays. This loop adds the ones that no site led to.
    check(bonder().get_DieNumber(&n), "IBonder.DieNumber");
    for (int32_t i = 0; i < n; ++i) {
        comrt::ComPtr<IDie> die;
        check(bonder().getDieByIndex(i, die.put()), "IBonder.getDieByIndex");
        if (!die) notSet("IBonder.getDieByIndex");
        QString name = nameOf(die.get(), "IDie.Name");
        if (IsInCollection(s.g_colDice, name)) continue;
        // Entered before the export, as in exportOnce, so that the collection stays complete even
        // if this die fails.
        s.g_colDice.add(name, name);
        ExportDieToXML(name);
    }
}

}  // namespace telvaro::mdlExportImport
