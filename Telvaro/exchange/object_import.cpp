// The readers of single cells, multi cells, trays and applications. A cell's or tray's sites
// name dice or single cells, an application's sites name multi cells, trays and dice; each
// named object is read from its own file of the same folder just before the site that names
// it, once per operation, and the site takes the object's final name.
//
// Before its first database change the outermost reader checks its file and every file it
// reaches through sites (root kind, attribute counts, numbers, site names, the die and carrier
// files through the die reader's own check); a damaged or wrong-kind file anywhere gets the
// reader's error box naming it, and nothing changes. A site naming a cell, multi cell or tray
// that has neither a file nor an object in the database is refused the same way.

#include "exchange/export_import.h"
#include "exchange/exchange_server.h"
#include "exchange/file_check.h"

#include "pages/fg_app.h"
#include "pages/fg_cell.h"
#include "pages/fg_mcell.h"
#include "pages/fg_tray.h"
#include "programming/programming_faces.h"
#include "programming/select_dlg_form.h"
#include "shell/log_pane.h"

#include <cstring>
#include <optional>
#include <set>

namespace telvaro::mdlExportImport {

namespace {

using namespace telvaro::exchange;
namespace fs = std::filesystem;

// The kinds form a fixed order of reference: an application names multi cells, trays and dice, a
// multi cell names single cells, and a single cell or tray names dice. Nothing names its own kind
// or a higher one, so the recursion of both the check and the readers ends after at most four
// levels, App, MC, SC, Die.
enum class Kind { Die, SC, MC, Tray, App };

// One row per kind, so that the check and the readers share one body. Another kind needs a row
// here and a case in the switches below, many of which treat their default as the application.
struct KindInfo {
    const char* extension;
    // Compared with the file's root element by strcmp, so upper and lower case count.
    const char* root;
    const char* word;  // the rename report's kind word
    const char* clashTitle;
    const char* clashText;
    const char* procedure;
    int32_t selectIndex;  // the programming screen's select dialog
};

// The rows are static, so the returned reference stays valid and callers may hold on to it.
const KindInfo& info(Kind kind)
{
    // Only the extension and the kind word of this row are used here, since importObject is not
    // run for a die; dice go through ImportDieFromXML.
    static const KindInfo die{kDieExt, "Die", "Die", "Import die", "The die with name ", "ImportDieFromXML", 0};
    static const KindInfo sc{kSCExt,        "SC", "Single Cell", "Import Single Cell", "The Single Cell with name ",
                             "ImportSCFromXML", 1};
    static const KindInfo mc{kMCExt,        "MC", "Multi Cell", "Import Multi Cell", "The Multi Cell with name ",
                             "ImportMCFromXML", 2};
    static const KindInfo tray{kTrayExt,         "Tray", "Tray", "Import Tray", "The Tray with name ",
                               "ImportTrayFromXML", 3};
    static const KindInfo app{kAppExt, "Application", "Application", "Import Application", "The Application with name ",
                              "ImportAppFromXML", 4};
    switch (kind) {
    case Kind::Die: return die;
    case Kind::SC: return sc;
    case Kind::MC: return mc;
    case Kind::Tray: return tray;
    case Kind::App: break;
    }
    return app;
}

// The kind a pick-up site names, by its device type (case-sensitive, in this order).
std::optional<Kind> pickUpTarget(const QString& devType)
{
    // Tray is tested first, so a type holding both words, such as "WaferTray", names a tray and
    // not a die. "wafer" in small letters matches nothing, and the site is then passed over by the
    // check and the reader alike.
    if (devType.contains(QLatin1String("Tray"))) return Kind::Tray;
    if (devType.contains(QLatin1String("ReelFeeder")) || devType.contains(QLatin1String("Wafer")) ||
        devType.contains(QLatin1String("Workholder")))
        return Kind::Die;
    return std::nullopt;
}

// Asks the server by name; a call that succeeds but leaves the pointer null means the object is
// not there.
bool inDatabase(Kind kind, const QString& name)
{
    const comrt::Bstr b = bstr(name);
    switch (kind) {
    case Kind::SC: {
        comrt::ComPtr<ISC> o;
        check(bonder().getSingleCellByName(b.get(), o.put()), "IBonder.getSingleCellByName");
        return bool(o);
    }
    case Kind::MC: {
        comrt::ComPtr<IMC> o;
        check(bonder().getMultiCellByName(b.get(), o.put()), "IBonder.getMultiCellByName");
        return bool(o);
    }
    case Kind::Tray: {
        comrt::ComPtr<ITray> o;
        check(bonder().getTrayByName(b.get(), o.put()), "IBonder.getTrayByName");
        return bool(o);
    }
    // A die counts as present even without a file, so the check does not refuse the site. The
    // reader later leaves such a site out, as siteDie gives null for it.
    default: return true;
    }
}

// The general list of an object of that kind and name in the database (null when none):
// its parameters judge a file's values before anything changes.
comrt::ComPtr<IParams> existingGeneralList(Kind kind, const QString& name)
{
    const comrt::Bstr b = bstr(name);
    comrt::ComPtr<IParams> list;
    // The generic parameter lets one lambda serve four unrelated interfaces. A null object skips
    // the call and leaves the list null, which the caller takes as nothing to compare with.
    auto listOf = [&list](auto object, const char* call) {
        if (object) check(object->get_GeneralParList(list.put()), call);
    };
    switch (kind) {
    case Kind::SC: {
        comrt::ComPtr<ISC> o;
        check(bonder().getSingleCellByName(b.get(), o.put()), "IBonder.getSingleCellByName");
        listOf(o, "ISC.GeneralParList");
        break;
    }
    case Kind::MC: {
        comrt::ComPtr<IMC> o;
        check(bonder().getMultiCellByName(b.get(), o.put()), "IBonder.getMultiCellByName");
        listOf(o, "IMC.GeneralParList");
        break;
    }
    case Kind::Tray: {
        comrt::ComPtr<ITray> o;
        check(bonder().getTrayByName(b.get(), o.put()), "IBonder.getTrayByName");
        listOf(o, "ITray.GeneralParList");
        break;
    }
    case Kind::App: {
        comrt::ComPtr<IApplication> o;
        check(bonder().getApplicationByName(b.get(), o.put()), "IBonder.getApplicationByName");
        listOf(o, "IApplication.GeneralParList");
        break;
    }
    default: break;
    }
    return list;
}

// --- the check before any change ---------------------------------------------------------

class TreeCheck {
public:
    // Checks one file and, through sites() and reference(), the files below it. It only reads: the
    // document is loaded into a local XmlDoc, so the shared g_xmlDoc of the reader that called it
    // is left alone.
    void file(Kind kind, const QString& name)
    {
        if (kind == Kind::Die) {
            CheckDieFiles(name);
            return;
        }
        const KindInfo& k = info(kind);
        const FileCheck check(shownPath(name, k.extension));
        const auto path = exchangeFile(name, k.extension);
        // Comes before the load because the path is dereferenced there; a name that yields no path
        // must stop here.
        if (!path) check.fail(52, QStringLiteral("the name is no plain file name"));
        XmlDoc doc;
        // Text in why decides, not the return value alone: a load that fails without a reason gets
        // a general one, so the test below catches that case too.
        std::string why;
        if (!doc.load(*path, &why) && why.empty()) why = "cannot be read";
        if (!why.empty()) check.fail(5, QStringLiteral("the file is damaged (%1)").arg(QString::fromStdString(why)));
        const pugi::xml_node root = doc.root();
        if (!root || std::strcmp(root.name(), k.root) != 0)
            check.fail(5, QStringLiteral("the file holds no %1 (its root is \"%2\")")
                              .arg(QString::fromUtf8(k.root), QString::fromUtf8(root ? root.name() : "")));
        // The root has two accepted shapes: a single attribute, or the longer one with width,
        // height and focus position at 1 to 3. A root with two attributes is therefore held to the
        // requirement for four. An application is held to the short shape only.
        check.attributes(root, 1);
        if (kind != Kind::App && attributeCount(root) > 1) {
            check.attributes(root, 4);
            for (int i = 1; i <= 3; ++i) check.number(root, i);
        }
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            // Comments and text between the elements are children too in pugixml and carry nothing
            // to check.
            if (child.type() != pugi::node_element) continue;
            const std::string element = child.name();
            if (element == "General_Parameters") {
                check.parameters(child);
                // Only when an object of the file's name already exists are the values also judged
                // against its parameters; otherwise the general check above is all they get.
                if (const comrt::ComPtr<IParams> list = existingGeneralList(kind, name))
                    CheckParameters(child, list.get(), shownPath(name, k.extension));
            } else if (kind == Kind::App) {
                // The flag says whether the sites carry width and height. It must agree with the
                // flag appAccess gives readSiteAttributes for the same list: false for bond sites,
                // true for sinter and pick-up sites.
                if (element == "Bond_Sites")
                    sites(child, check, false, [](pugi::xml_node) { return std::optional(Kind::MC); });
                else if (element == "Sinter_Sites")
                    sites(child, check, true, [](pugi::xml_node) { return std::optional(Kind::Die); });
                else if (element == "PU_Sites")
                    sites(child, check, true, [](pugi::xml_node site) {
                        return pickUpTarget(QString::fromUtf8(attributeAt(site, 1).value()));
                    });
            } else if (element == "Sites") {
                // Single cells and trays both place dice; only a multi cell places single cells.
                const Kind target = kind == Kind::MC ? Kind::SC : Kind::Die;
                sites(child, check, false, [target](pugi::xml_node) { return std::optional(target); });
            }
        }
    }

private:
    // The target function maps a site to the kind it names, which is fixed for most lists but
    // depends on the device type for pick-up sites.
    template <class Target>
    void sites(pugi::xml_node list, const FileCheck& check, bool sizes, Target target)
    {
        for (pugi::xml_node site = list.child("Site"); site; site = site.next_sibling("Site")) {
            // Attributes are found by position, not by name: 0 alias, 1 device type, 2 object
            // name, 3 to 10 coordinates and reference points, 11 the enabled word, then 12 and 13
            // for width and height. That makes 12 attributes without sizes and 14 with them.
            check.attributes(site, sizes ? 14 : 12);
            for (int i = 3; i <= 10; ++i) check.number(site, i);
            if (sizes) {
                check.number(site, 12);
                check.number(site, 13);
            }
            const QString name = check.name(site, 2);
            const std::optional<Kind> kind = target(site);
            // The site's own attributes have been checked by now; only the object it names is not
            // followed, because its device type stands for no kind that is read.
            if (!kind) continue;
            if (!exchangeFile(name, info(*kind).extension))
                check.fail(5, QStringLiteral("%1 \"%2\" is no plain file name").arg(FileCheck::where(site, 2), name));
            reference(*kind, name, check);
        }
    }

    // Follows a site to its object: a file is checked in turn, and without a file the database
    // must hold the object. A failure is reported through the file that names it, since there is
    // no other file to name.
    void reference(Kind kind, const QString& name, const FileCheck& by)
    {
        // The extension keeps kinds apart, so a single cell and a multi cell of the same name are
        // two entries. Case folding makes "Cell1" and "CELL1" one entry.
        const QString key = QString::fromUtf8(info(kind).extension) + QLatin1Char(':') + name.toCaseFolded();
        // An application with twenty bond sites on one multi cell checks that file once, not
        // twenty times.
        if (!m_seen.insert(key).second) return;
        const auto path = exchangeFile(name, info(kind).extension);
        // With an error code is_regular_file returns false on a file system error instead of
        // throwing, so an unreachable file is treated as a missing one.
        std::error_code ec;
        if (path && fs::is_regular_file(*path, ec)) {
            file(kind, name);
        } else if (!inDatabase(kind, name)) {
            by.fail(5, QStringLiteral("the %1 %2 named by a site has no file %3 and is not in the database")
                           .arg(QString::fromUtf8(info(kind).word), name, shownPath(name, info(kind).extension)));
        }
    }

    // Lives as long as one TreeCheck, so every check started by a reader begins with an empty set.
    std::set<QString> m_seen;
};

// Readers running inside another reader: the outermost one has checked their files.
int g_nesting = 0;
// Counts in the constructor and back in the destructor, so the level is right again after an early
// return or an exception. A count left too high would make the next top-level reader skip its
// check of the whole tree.
struct Nested {
    Nested() { ++g_nesting; }
    ~Nested() { --g_nesting; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
};

// --- reading ---------------------------------------------------------------------------

double numberAt(pugi::xml_node element, int position)
{
    // Text that is no number becomes 0 without a fault, so a damaged coordinate would silently
    // move a site. The positions read here therefore have to be covered by TreeCheck.
    return XmlDoc::readNumber(attributeAt(element, position).value()).value_or(0);
}

QString textAt(pugi::xml_node element, int position)
{
    return QString::fromUtf8(attributeAt(element, position).value());
}

// The attributes of a file's "Site" on the site just appended to a list (the last item).
void readSiteAttributes(ISiteParams* list, pugi::xml_node e, bool sizes)
{
    // Has to run straight after the add call, before anything else is appended, because the new
    // site is found only by being last.
    if (!list) notSet("ISiteParams");
    int32_t count = 0;
    check(list->Count(&count), "ISiteParams.Count");
    comrt::Variant item;
    // Items count from zero: with three sites in the list the new one is item 2.
    check(list->Item(count - 1, item.get()), "ISiteParams.Item");
    const comrt::ComPtr<ISiteParameter> site = asInterface<ISiteParameter>(item, "ISiteParameter");
    if (!site) notSet("ISiteParams.Item");
    check(site->put_alias(bstr(textAt(e, 0)).get()), "ISiteParameter.alias");
    check(site->put_devType(bstr(textAt(e, 1)).get()), "ISiteParameter.devType");
    check(site->put_X(numberAt(e, 3)), "ISiteParameter.X");
    check(site->put_Y(numberAt(e, 4)), "ISiteParameter.Y");
    check(site->put_Z(numberAt(e, 5)), "ISiteParameter.Z");
    check(site->put_T(numberAt(e, 6)), "ISiteParameter.T");
    check(site->SetFirstRefPoint(numberAt(e, 7), numberAt(e, 8)), "ISiteParameter.SetFirstRefPoint");
    check(site->SetSecondRefPoint(numberAt(e, 9), numberAt(e, 10)), "ISiteParameter.SetSecondRefPoint");
    // Only the exact word "Enabled" switches the site on; other text, or a different case,
    // switches it off.
    const bool enabled = textAt(e, 11) == QLatin1String("Enabled");
    check(site->put_Enabled(enabled ? VARIANT_TRUE : VARIANT_FALSE), "ISiteParameter.Enabled");
    if (sizes) {
        check(site->put_Width_site(numberAt(e, 12)), "ISiteParameter.Width_site");
        check(site->put_Height_site(numberAt(e, 13)), "ISiteParameter.Height_site");
    }
}

// Adding sites appends to the list, so without clearing, an overwritten object would keep its old
// sites beside those of the file.
void clearSites(ISiteParams* list)
{
    if (!list) notSet("ISiteParams");
    check(list->Clear(), "ISiteParams.Clear");
}

// The server reads the vision data itself from the document and node handed over. Both must belong
// to the calling reader's own document, not to g_xmlDoc, which a nested read may have replaced.
void importVision(IVision* vision, const XmlDoc& doc, pugi::xml_node element)
{
    if (!vision) notSet("Vision");
    const comrt::ComPtr<IDispatch> node = doc.dispatchOf(element);
    check(vision->ImportFromXML(doc.dispatch(), node.get(), bstr(state().g_sExportFolder).get()),
          "IVision.ImportFromXML");
}

// The die a site names, read once per operation; null when the site is left out.
comrt::ComPtr<IDie> siteDie(const QString& key)
{
    ExchangeState& s = state();
    // The lambda runs the die's reader when one is needed. The name that comes back can differ
    // from the key, so the lookup below uses it and not the key.
    const QString finalName =
        referencedObject(key, s.g_colDiceDone, s.g_colDice, "Die", [](const QString& n) { return ImportDieFromXML(n); });
    comrt::ComPtr<IDie> die;
    if (finalName.isEmpty()) return die;
    check(bonder().getDieByName(bstr(finalName).get(), die.put()), "IBonder.getDieByName");
    // Read but not there: the server refused it (its reader said why); the site is no
    // site to leave out quietly.
    if (!die)
        throw RuntimeError(91, QStringLiteral("the die %1 named by a site could not be read").arg(key),
                           QStringLiteral("IBonder.getDieByName"));
    return die;
}

// A single cell, multi cell or tray a site names, read once per operation; a fault when it
// is neither read nor in the database.
template <class T>
comrt::ComPtr<T> siteObject(Kind kind, const QString& key, NameCollection& own, NameCollection& bulk,
                            HRESULT (IBonder::*byName)(BSTR, T**), const char* call);

// Declared ahead because the two call each other: importObject reads a site through siteObject,
// which may import the object that site names.
QString importObject(Kind kind, const QString& name);

// The member pointer selects the server's lookup for T, so kind, T and byName must match: Kind::SC
// goes with ISC and getSingleCellByName.
template <class T>
comrt::ComPtr<T> siteObject(Kind kind, const QString& key, NameCollection& own, NameCollection& bulk,
                            HRESULT (IBonder::*byName)(BSTR, T**), const char* call)
{
    QString finalName = referencedObject(key, own, bulk, info(kind).word,
                                         [kind](const QString& n) { return importObject(kind, n); });
    // An empty name means nothing was read, so the object already in the database under the site's
    // own name is taken.
    if (finalName.isEmpty()) finalName = key;
    comrt::ComPtr<T> object;
    check((bonder().*byName)(bstr(finalName).get(), object.put()), call);
    if (!object) notSet(call);
    return object;
}

// What one kind's reader does with its object between creation and save.
struct ObjectAccess {
    // Set for cells and trays only. An application leaves it empty, and calling an empty
    // std::function throws, so importObject calls it by kind.
    std::function<void(pugi::xml_node root)> size;
    std::function<comrt::ComPtr<IParams>()> general;
    // Called only when an existing object is overwritten.
    std::function<void()> clearSites;
    // The site lists by element name; read one "Site".
    std::function<bool(const std::string& element, pugi::xml_node site)> readSite;
    // Empty for trays and applications, so it is tested before use.
    std::function<comrt::ComPtr<IVision>()> vision;
    // Must come last, after parameters, vision and sites have been put on the object.
    std::function<void()> save;
};

// The lambdas hold the object by value and so keep it alive, but hold ownCells by reference: the
// collection must outlive the returned ObjectAccess. The interfaces have no common base here, so
// the template relies on their members having the same names.
template <class T>
ObjectAccess cellAccess(Kind kind, comrt::ComPtr<T> object, NameCollection& ownCells)
{
    ObjectAccess a;
    a.size = [object](pugi::xml_node root) {
        check(object->put_Width(numberAt(root, 1)), "Width");
        check(object->put_Height(numberAt(root, 2)), "Height");
        check(object->put_FocusPos(numberAt(root, 3)), "FocusPos");
    };
    a.general = [object] {
        comrt::ComPtr<IParams> list;
        check(object->get_GeneralParList(list.put()), "GeneralParList");
        return list;
    };
    const auto sitesList = [object] {
        comrt::ComPtr<ISiteParams> list;
        check(object->get_SitesList(list.put()), "SitesList");
        return list;
    };
    a.clearSites = [sitesList] { clearSites(sitesList().get()); };
    a.readSite = [kind, object, sitesList, &ownCells](const std::string& element, pugi::xml_node e) {
        // False tells the caller that this element is no site list, so it stops going through its
        // sites; true means go on, even when a site was left out.
        if (element != "Sites") return false;
        const QString key = textAt(e, 2);
        // Chosen at compile time because addSite differs: a multi cell takes a cell name, a single
        // cell a die name, and a tray a die name with its carrier. An ordinary if would not
        // compile for all three.
        if constexpr (std::is_same_v<T, IMC>) {
            ExchangeState& s = state();
            const comrt::ComPtr<ISC> cell =
                siteObject(Kind::SC, key, ownCells, s.g_colSingleCells, &IBonder::getSingleCellByName,
                           "IBonder.getSingleCellByName");
            // The name is asked from the object rather than taken from the key: if the cell came
            // in as "A_new" because "A" was taken, the site must point to "A_new".
            check(object->addSite(bstr(nameOf(cell.get(), "ISC.Name")).get()), "IMC.addSite");
        } else {
            const comrt::ComPtr<IDie> die = siteDie(key);
            if (!die) return true;  // the die's file is missing: the site is left out
            const QString dieName = nameOf(die.get(), "IDie.Name");
            if constexpr (std::is_same_v<T, ITray>) {
                // The carrier is looked up under the die's final name, so a die that was renamed
                // needs a carrier of the new name.
                comrt::ComPtr<IDieCarrier> carrier;
                check(bonder().getDieCarrierByName(bstr(dieName).get(), carrier.put()), "IBonder.getDieCarrierByName");
                if (!carrier) {
                    AddLogMessage("Tray " + nameOf(object.get(), "ITray.Name").toStdString() + ": the site " +
                                      textAt(e, 0).toStdString() + " of die " + dieName.toStdString() +
                                      " is left out; no carrier " + dieName.toStdString() + " exists.",
                                  1);
                    return true;
                }
                check(object->addSite(bstr(dieName).get(), carrier.get()), "ITray.addSite");
            } else {
                check(object->addSite(bstr(dieName).get()), "ISC.addSite");
            }
        }
        // The list is fetched again after the add, and the attributes go to its last item. Sites
        // of cells and trays carry no width or height.
        readSiteAttributes(sitesList().get(), e, false);
        (void)kind;
        return true;
    };
    if constexpr (!std::is_same_v<T, ITray>) {
        a.vision = [object] {
            comrt::ComPtr<IVision> vision;
            check(object->get_Vision(vision.put()), "Vision");
            return vision;
        };
    }
    a.save = [object] { check(object->Save(), "Save"); };
    return a;
}

// An application has three site lists, each with its own add call and getter. In each branch the
// two must belong together, since the attributes go to the last site of whichever list is fetched.
// The collections are held by reference and must outlive the result.
ObjectAccess appAccess(comrt::ComPtr<IApplication> app, NameCollection& ownCells, NameCollection& ownTrays)
{
    ObjectAccess a;
    a.general = [app] {
        comrt::ComPtr<IParams> list;
        check(app->get_GeneralParList(list.put()), "IApplication.GeneralParList");
        return list;
    };
    // Takes the getter as a member pointer together with its name, which is needed for the error
    // text.
    const auto list = [app](HRESULT (IApplication::*get)(ISiteParams**), const char* call) {
        comrt::ComPtr<ISiteParams> l;
        check((app.get()->*get)(l.put()), call);
        return l;
    };
    a.clearSites = [list] {
        clearSites(list(&IApplication::get_BondSites, "IApplication.BondSites").get());
        clearSites(list(&IApplication::get_PUSites, "IApplication.PUSites").get());
        clearSites(list(&IApplication::get_SinterSites, "IApplication.SinterSites").get());
    };
    a.readSite = [app, list, &ownCells, &ownTrays](const std::string& element, pugi::xml_node e) {
        ExchangeState& s = state();
        const QString key = textAt(e, 2);
        if (element == "Bond_Sites") {
            const comrt::ComPtr<IMC> cell = siteObject(Kind::MC, key, ownCells, s.g_colMultiCells,
                                                       &IBonder::getMultiCellByName, "IBonder.getMultiCellByName");
            check(app->addBondSite(bstr(nameOf(cell.get(), "IMC.Name")).get()), "IApplication.addBondSite");
            readSiteAttributes(list(&IApplication::get_BondSites, "IApplication.BondSites").get(), e, false);
        } else if (element == "Sinter_Sites") {
            const comrt::ComPtr<IDie> die = siteDie(key);
            if (!die) return true;
            check(app->addSinterSite(bstr(nameOf(die.get(), "IDie.Name")).get()), "IApplication.addSinterSite");
            readSiteAttributes(list(&IApplication::get_SinterSites, "IApplication.SinterSites").get(), e, true);
        } else if (element == "PU_Sites") {
            const std::optional<Kind> target = pickUpTarget(textAt(e, 1));
            // The same test as in the check, so a pick-up site of another device type is left out
            // here without a message; true lets the loop go on to the next site.
            if (!target) return true;
            QString objectName;
            if (*target == Kind::Tray) {
                const comrt::ComPtr<ITray> tray =
                    siteObject(Kind::Tray, key, ownTrays, s.g_colTrays, &IBonder::getTrayByName, "IBonder.getTrayByName");
                objectName = nameOf(tray.get(), "ITray.Name");
            } else {
                const comrt::ComPtr<IDie> die = siteDie(key);
                if (!die) return true;
                objectName = nameOf(die.get(), "IDie.Name");
            }
            check(app->addPUSite(bstr(objectName).get()), "IApplication.addPUSite");
            readSiteAttributes(list(&IApplication::get_PUSites, "IApplication.PUSites").get(), e, true);
        } else {
            return false;
        }
        return true;
    };
    a.save = [app] { check(app->Save(), "IApplication.Save"); };
    return a;
}

// Gives the names already taken, against which clashQuestion compares the name of the file.
QStringList namesOf(Kind kind)
{
    switch (kind) {
    case Kind::SC: return mdlFGCell::GetSCNames();
    case Kind::MC: return mdlFGMCell::GetMCNames();
    case Kind::Tray: return mdlFGTray::GetTrayNames();
    default: return mdlFGApp::GetAppNames();
    }
}

void create(Kind kind, const QString& name)
{
    const comrt::Bstr b = bstr(name);
    switch (kind) {
    case Kind::SC: check(bonder().addNewSingleCell(b.get()), "IBonder.addNewSingleCell"); break;
    case Kind::MC: check(bonder().addNewMultiCell(b.get()), "IBonder.addNewMultiCell"); break;
    case Kind::Tray: check(bonder().addNewTray(b.get()), "IBonder.addNewTray"); break;
    default: check(bonder().addNewApplication(b.get()), "IBonder.addNewApplication"); break;
    }
}

// The results are not checked on purpose of the caller: it runs inside a catch block, and an
// exception thrown here would take the place of the error that is about to be passed on.
void removeCreated(Kind kind, const QString& name)
{
    const comrt::Bstr b = bstr(name);
    switch (kind) {
    case Kind::SC: bonder().removeSC(b.get()); break;
    case Kind::MC: bonder().removeMC(b.get()); break;
    case Kind::Tray: bonder().removeTray(b.get()); break;
    default: bonder().removeApplication(b.get()); break;
    }
}

// Turns a lookup that succeeds without an object into a fault, so the callers get a pointer that
// is not null.
template <class T>
comrt::ComPtr<T> fetch(HRESULT (IBonder::*byName)(BSTR, T**), const QString& name, const char* call)
{
    comrt::ComPtr<T> object;
    check((bonder().*byName)(bstr(name).get(), object.put()), call);
    if (!object) notSet(call);
    return object;
}

// Works in a fixed order: load, check, ask about a name clash, import what the sites name, create
// or reuse the object, fill it, save it. Errors of type RuntimeError are shown here and not passed
// on, so a caller cannot tell failure from the returned name alone.
QString importObject(Kind kind, const QString& name)
{
    ExchangeState& s = state();
    const KindInfo& k = info(kind);
    // Stays the requested name on cancel and on failure; only a completed import replaces it with
    // the final name.
    QString result = name;
    // Has to be read before Nested raises the count, or no reader would ever see itself as the
    // outermost.
    const bool outermost = g_nesting == 0;
    const Nested nested;
    try {
        if (!LoadXMLDocument(name, k.extension)) return result;
        // Nested reads load other files into g_xmlDoc: this reader keeps its own document.
        const std::shared_ptr<XmlDoc> doc = s.g_xmlDoc;
        if (outermost) {
            // Comes before the clash question, so nobody is asked about a file that is then
            // refused.
            TreeCheck().file(kind, name);
        } else if (!s.lastLoadError.empty() || !doc->root() || std::strcmp(doc->root().name(), k.root) != 0) {
            TreeCheck().file(kind, name);  // gives the fault
        }
        const pugi::xml_node root = doc->root();

        // The final name may differ from the file's name when the object is to be kept and the
        // file read under a new one. From here on the database is addressed by finalName, while
        // messages about the file keep using name.
        const Clash clash = clashQuestion(name, namesOf(kind), k.clashTitle, k.clashText);
        if (clash.answer == ClashAnswer::Cancelled || clash.answer == ClashAnswer::NoUniqueName) return result;
        const QString finalName = clash.finalName;
        SetBusyPointer(true);
        // The objects the sites name come in first: one that cannot be read ends this reader
        // before its own object is made or changed (an overwritten object keeps its sites).
        NameCollection ownCells, ownTrays;
        // A nested reader shows its own error and returns a name as if all were well. Comparing
        // this counter before and after is how the failure is noticed.
        const int faultsBefore = s.faults;
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            const std::string element = child.name();
            for (pugi::xml_node e = child.child("Site"); e; e = e.next_sibling("Site")) {
                const QString key = textAt(e, 2);
                std::optional<Kind> target;
                // The defaults fit a multi cell, whose sites name single cells. For an application
                // they are replaced: its bond sites put multi cells in ownCells, and its trays get
                // a collection of their own, so equal names of different kinds do not mix.
                NameCollection* own = &ownCells;
                NameCollection* bulk = &s.g_colSingleCells;
                if (kind == Kind::App) {
                    if (element == "Bond_Sites") {
                        target = Kind::MC;
                        bulk = &s.g_colMultiCells;
                    } else if (element == "Sinter_Sites") {
                        target = Kind::Die;
                    } else if (element == "PU_Sites") {
                        target = pickUpTarget(textAt(e, 1));
                        if (target == Kind::Tray) {
                            own = &ownTrays;
                            bulk = &s.g_colTrays;
                        }
                    }
                } else if (element == "Sites") {
                    target = kind == Kind::MC ? Kind::SC : Kind::Die;
                }
                // Elements that hold no sites, and pick-up sites of other device types, end here.
                if (!target) continue;
                if (*target == Kind::Die) {
                    (void)referencedObject(key, s.g_colDiceDone, s.g_colDice, "Die",
                                           [](const QString& n) { return ImportDieFromXML(n); });
                } else {
                    const Kind t = *target;
                    (void)referencedObject(key, *own, *bulk, info(t).word,
                                           [t](const QString& n) { return importObject(t, n); });
                }
                // Tested after each object, so the first failure stops the reader before create()
                // or any change to its own object. What was imported before it stays in the
                // database.
                if (s.faults != faultsBefore)
                    throw RuntimeError(5,
                                       QStringLiteral("%1 \"%2\" named by a site of %3 could not be read; %3 is unchanged")
                                           .arg(QString::fromUtf8(info(*target).word), key, shownPath(name, k.extension)),
                                       QString::fromUtf8(k.procedure));
            }
        }
        // Cancel and no unique name have returned above, so any answer but Overwrite means the
        // object is new and is this reader's to remove if a later step fails.
        const bool created = clash.answer != ClashAnswer::Overwrite;
        if (created) create(kind, finalName);
        try {
            // Declared inside the inner try, after ownCells and ownTrays, so the references its
            // lambdas hold stay valid for its whole life.
            ObjectAccess access;
            switch (kind) {
            case Kind::SC:
                access = cellAccess<ISC>(kind, fetch(&IBonder::getSingleCellByName, finalName, "IBonder.getSingleCellByName"),
                                         ownCells);
                break;
            case Kind::MC:
                access = cellAccess<IMC>(kind, fetch(&IBonder::getMultiCellByName, finalName, "IBonder.getMultiCellByName"),
                                         ownCells);
                break;
            case Kind::Tray:
                access = cellAccess<ITray>(kind, fetch(&IBonder::getTrayByName, finalName, "IBonder.getTrayByName"),
                                           ownCells);
                break;
            default:
                access = appAccess(fetch(&IBonder::getApplicationByName, finalName, "IBonder.getApplicationByName"),
                                   ownCells, ownTrays);
                break;
            }
            // A root with a single attribute carries no sizes, and those of the object then stay
            // as they are.
            if (kind == Kind::Tray && attributeCount(root) > 1) access.size(root);
            if (clash.answer == ClashAnswer::Overwrite) access.clearSites();
            if ((kind == Kind::SC || kind == Kind::MC) && attributeCount(root) > 1) access.size(root);
            for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling()) {
                if (child.type() != pugi::node_element) continue;
                const std::string element = child.name();
                if (element == "General_Parameters") {
                    // The parameters are read into the list of the object itself, so they take
                    // effect with the save further down.
                    const comrt::ComPtr<IParams> list = access.general();
                    ReadParameters(child, list.get(), shownPath(name, k.extension));
                } else if (element == "Vision" && access.vision) {
                    const comrt::ComPtr<IVision> vision = access.vision();
                    importVision(vision.get(), *doc, child);
                } else {
                    // An element that is no site list is given up at its first "Site". The objects
                    // were imported in the earlier pass, so this loop mainly looks them up and
                    // adds the sites.
                    for (pugi::xml_node e = child.child("Site"); e; e = e.next_sibling("Site"))
                        if (!access.readSite(element, e)) break;
                }
            }
            access.save();
        } catch (const RuntimeError&) {
            // An object this reader made does not stay half read.
            if (created) removeCreated(kind, finalName);
            // Goes on to the outer catch, which shows the error; the requested name is then
            // returned.
            throw;
        }
        // The programming screen may not be open or ready; the new name is added to its select
        // dialog only when both the screen and the dialog exist.
        if (IProgrammingScreen* screen = programmingScreen(); screen && screen->Initialized())
            if (SelectDlgForm* dialog = screen->GetSelCreateDialog(k.selectIndex)) dialog->AddSelectOption(finalName);
        result = finalName;
    } catch (const RuntimeError& e) {
        // Shown under the procedure name of this kind, so a nested failure is reported by the
        // nested reader first and then by the reader that needed the object.
        ShowProcedureError(e.number, e.description, k.procedure, true);
    }
    return result;
}

}  // namespace

// Like the three readers below, it returns the name the object ended up with, or the requested
// name when nothing was imported.
QString ImportSCFromXML(const QString& name)
{
    return importObject(Kind::SC, name);
}

QString ImportMCFromXML(const QString& name)
{
    return importObject(Kind::MC, name);
}

QString ImportTrayFromXML(const QString& name)
{
    return importObject(Kind::Tray, name);
}

QString ImportAppFromXML(const QString& name)
{
    return importObject(Kind::App, name);
}

}  // namespace telvaro::mdlExportImport
