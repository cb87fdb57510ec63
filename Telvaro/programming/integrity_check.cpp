/*
 * Checks a bonding application against the machine and reports the result as a tree of keyed
 * nodes: findings are appended to a node's text, and the node and its ancestors are painted red.
 * Init resolves the application and starts CheckApplication, which runs the site, tip and paste,
 * and reset height checks under separate error traps. Node keys carry positions counted from 1,
 * such as BondSite_2_1_3; NodeClick keeps the key and cmdGoTo_Click splits it to find the site
 * again and move there. m_bWholeYTravel is shared state too: a caller sets it for the next
 * CheckAxisRange, which uses it up.
 */
#include "programming/integrity_check.h"

#include "programming/aid_server.h"

#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/log_pane.h"

#include "comrt/variant.h"

#include <QGuiApplication>

#include <exception>
#include <utility>

namespace telvaro {

namespace integrity_rules {

using namespace aids;

// Joins the fields of a node's text, and NodeClick splits by it to find the kind word in the
// second field. The literals " , MC , ", " , SC , " and " , Die , " in bondSiteWalk have to keep
// the same blanks and comma.
const QString kSep = QStringLiteral(" , ");
const QString kAllNA = QStringLiteral(" : All Sites are N/A");
const QString kNoEyepoints = QStringLiteral(" , No eyepoints");
const QString kUltrasonic = QStringLiteral("Ultrasonic");

// Slots of the tool station are asked from 1 up to and including these numbers.
constexpr int kPickupToolSlots = 29;
constexpr int kStamperToolSlots = 8;

// Runs body under a procedure's error trap: a failure is shown and ends the procedure,
// which then answers what it holds (fallback).
template <class Body>
void trapped(const char* procedure, Body&& body)
{
    trapErrors(procedure, std::forward<Body>(body));
}

// Builds the error for an object that is not there; the caller throws it, and the nearest trap
// around the caller shows it and ends that procedure.
RuntimeError missing(const QString& what)
{
    return RuntimeError(91, QStringLiteral("Object variable or With block variable not set (%1)").arg(what),
                        QStringLiteral("ctlIntegrity"));
}

// A null object gives a null vision, which AreEyepointsTaught answers with false. generalOf below
// differs: it throws on a null object, because its callers go on to read parameters from the list.
template <class Object>
comrt::ComPtr<IVision> visionOf(Object* object)
{
    comrt::ComPtr<IVision> vision;
    if (object) check(object->get_Vision(vision.put()), "Vision");
    return vision;
}

template <class Object>
comrt::ComPtr<IParams> generalOf(Object* object)
{
    comrt::ComPtr<IParams> list;
    if (!object) throw missing(QStringLiteral("object"));
    check(object->get_GeneralParList(list.put()), "GeneralParList");
    return list;
}

// Takes the getter as a member pointer, so one helper with one null check serves the cycle,
// sinter, pick-up, stamping and general lists of a die; call is the name given to check for that
// getter.
comrt::ComPtr<IParams> dieList(IDie* die, HRESULT (IDie::*get)(IParams**), const char* call)
{
    comrt::ComPtr<IParams> list;
    if (!die) throw missing(QStringLiteral("die"));
    check((die->*get)(list.put()), call);
    return list;
}

// Fetches a list element as a variant and asks it for the wanted interface. An element that holds
// no object gives an empty pointer, so the caller has to test the result before using it.
template <class Item, class List>
comrt::ComPtr<Item> itemOf(List* list, int32_t index)
{
    comrt::Variant v;
    check(list->Item(*comrt::Variant::i4(index), v.put()), "Item");
    if (v->vt != VT_DISPATCH || !v->pdispVal) return {};
    return comrt::queryInterface<Item>(v->pdispVal);
}

// The counterpart of dieList for the site lists of an application: bond, pick-up and sinter sites
// are fetched through the getter passed in.
comrt::ComPtr<ISiteParams> appList(IApplication* app, HRESULT (IApplication::*get)(ISiteParams**), const char* call)
{
    comrt::ComPtr<ISiteParams> list;
    if (!app) throw missing(QStringLiteral("application"));
    check((app->*get)(list.put()), call);
    return list;
}

double travel(enLLDObj id)
{
    double t = 0;
    check(axis(id)->get_travel(&t), "IAxis.travel");
    return t;
}

// Without a bond head the station is null and no error is raised: toolAngle then answers 0, and
// the two tool availability checks answer false.
comrt::ComPtr<IToolStation> toolStation()
{
    comrt::ComPtr<IToolStation> station;
    if (g_BHead) check(g_BHead->get_ToolStation(station.put()), "IBHead.ToolStation");
    return station;
}

double toolAngle(const QString& tool)
{
    // A station without that tool leaves the angle at 0.
    double angle = 0;
    if (const comrt::ComPtr<IToolStation> station = toolStation())
        check(station->get_Angle(bstr(tool).get(), &angle), "IToolStation.Angle");
    return angle;
}

// Unlike toolStation this throws when the bond head or the tool is absent, since the position
// corrections that the callers read next cannot be had without it.
comrt::ComPtr<IPUpTool> pickUpTool()
{
    comrt::ComPtr<IPUpTool> tool;
    if (!g_BHead) throw missing(QStringLiteral("bond head"));
    check(g_BHead->get_PickUpTool(tool.put()), "IBHead.PickUpTool");
    if (!tool) throw missing(QStringLiteral("pick-up tool"));
    return tool;
}

// Reads the tool's X offset for an angle. The range rules add it to a site's position when the
// tool is the ultrasonic one, so that the corrected position is what gets checked against the
// travel.
double xCorrection(IPUpTool* tool, double angle)
{
    double v = 0;
    check(tool->get_XCorrection(angle, &v), "IPUpTool.XCorrection");
    return v;
}

double yCorrection(IPUpTool* tool, double angle)
{
    double v = 0;
    check(tool->get_YCorrection(angle, &v), "IPUpTool.YCorrection");
    return v;
}

QString nameOf(IDieCarrier* carrier)
{
    comrt::Bstr n;
    check(carrier->get_Name(n.put()), "IDieCarrier.Name");
    return text(n);
}

QString dieNameOf(IDieCarrier* carrier)
{
    comrt::Bstr n;
    check(carrier->get_DieName(n.put()), "IDieCarrier.DieName");
    return text(n);
}

DIE_CARRIERS_TYPE typeOf(IDieCarrier* carrier)
{
    DIE_CARRIERS_TYPE type = DIE_CARRIER_NONE;
    check(carrier->get_Type(&type), "IDieCarrier.Type");
    return type;
}

// These two types are the ones whose dice lie in columns and rows, so GetCarrierSummary shows
// their count as "columns X rows" and pickupRules sends them to pocketRangeRule.
bool isPocketCarrier(DIE_CARRIERS_TYPE type)
{
    return type == DIE_CARRIER_WAFFLE || type == DIE_CARRIER_GEL_PACK;
}

// Compares the beginning alone and ignores case, so "ReelFeeder2" and "REELFEEDER" both pass. The
// other device types are compared as exact words.
bool beginsReelFeeder(const QString& word)
{
    return word.toUpper().startsWith(QLatin1String("REELFEEDER"));
}

QString number(int n)
{
    return QString::number(n);
}

}  // namespace integrity_rules

using namespace integrity_rules;

// ---- the tree ----------------------------------------------------------------------------

int IntegrityTree::require(const QString& key) const
{
    // append, setText and paint go through here, so an unknown key ends the running check with an
    // error instead of losing a finding silently.
    const int i = indexOf(key);
    if (i < 0) throw RuntimeError(35601, QStringLiteral("Element not found"), QStringLiteral("TreeView"));
    return i;
}

// The parent has to be in the tree already, so a parent's index is lower than its child's. Both
// tests come before the node is stored, and a refused call leaves the tree as it was. An empty
// parentKey makes a root; an empty key may be used repeatedly, as CheckTipPaste does for its die
// nodes.
int IntegrityTree::add(const QString& parentKey, const QString& key, const QString& text)
{
    const int parent = parentKey.isEmpty() ? -1 : require(parentKey);
    if (!key.isEmpty() && indexOf(key) >= 0)
        throw RuntimeError(35602, QStringLiteral("Key is not unique in collection"), QStringLiteral("TreeView"));
    m_nodes.push_back({key, parent, text, 0});
    return int(m_nodes.size()) - 1;
}

void IntegrityTree::append(const QString& key, const QString& text)
{
    m_nodes[size_t(require(key))].text += text;
}

void IntegrityTree::setText(const QString& key, const QString& text)
{
    m_nodes[size_t(require(key))].text = text;
}

void IntegrityTree::paint(const QString& key)
{
    m_nodes[size_t(require(key))].colour = kIntegrityRed;
}

// An empty key finds nothing, which keeps nodes added without a key out of reach of append,
// setText and paint. The search is linear, so the work for one finding grows with the size of the
// tree.
int IntegrityTree::indexOf(const QString& key) const
{
    if (key.isEmpty()) return -1;
    for (size_t i = 0; i < m_nodes.size(); ++i)
        if (m_nodes[i].key == key) return int(i);
    return -1;
}

// Answers an empty string for an index outside the tree as well as for a root, so the caller
// cannot tell the two apart from the result.
QString IntegrityTree::parentKey(int index) const
{
    if (index < 0 || size_t(index) >= m_nodes.size()) return {};
    const int parent = m_nodes[size_t(index)].parent;
    return parent < 0 ? QString() : m_nodes[size_t(parent)].key;
}

// ---- the control's operations ---------------------------------------------------------------

void IntegrityCheck::setGoTo(bool enabled)
{
    // The callback runs on a real change alone, so repeated clicks on nodes of the same standing
    // do not notify the view again.
    if (m_goTo == enabled) return;
    m_goTo = enabled;
    if (goToChanged) goToChanged();
}

void IntegrityCheck::Init(const QString& appName)
{
    trapped("Init", [&] {
        m_bWholeYTravel = false;
        // An unknown name changes nothing: the tree shown and the site of "Go To" stay
        // those of the application checked last.
        comrt::ComPtr<IApplication> found = application(appName);
        if (!found) return;
        m_sAppName = appName;
        // Set before the check starts, because the rules read their site lists through
        // m_pApplication.
        m_pApplication = found;
        CheckApplication();
        // The keys of the new tree name other sites than the node clicked before, so Go To stays
        // closed until a node is clicked again. The traps inside CheckApplication let control get
        // here even after a check has failed.
        setGoTo(false);
    });
}

void IntegrityCheck::CheckApplication()
{
    // Cleared outside the trap, so an error below leaves a partly built new tree and not a mixture
    // with the previous application's nodes.
    m_tree.clear();
    trapped("CheckApplication", [&] {
        m_tree.add({}, QStringLiteral("app"), m_sAppName);
        m_tree.add(QStringLiteral("app"), QStringLiteral("BondSites"), QStringLiteral("Bond Sites"));
        m_tree.add(QStringLiteral("app"), QStringLiteral("PUSites"), QStringLiteral("PickUp Sites"));
        // CheckSites tests the same condition before it calls sinterRules. The two have to agree:
        // sinterRules appends to the SinterSites node and would fail with "Element not found" if
        // it had not been added here.
        if (g_Equipment && sinteringEnabled())
            m_tree.add(QStringLiteral("app"), QStringLiteral("SinterSites"), QStringLiteral("Sinter Sites"));
        // This inner trap ends the site check alone on an error; the checks below still get their
        // turn.
        trapped("CheckSites", [&] { CheckSites(); });
        comrt::ComPtr<IParams> general;
        check(m_pApplication->get_GeneralParList(general.put()), "IApplication.GeneralParList");
        // An application that only picks up and bonds needs no tip or paste, so it gets no TP
        // node.
        if (paramText(general.get(), "Dispense Cycle") != QLatin1String("PU and Bond only"))
            trapped("CheckTipPaste", [&] { CheckTipPaste(); });
        trapped("CheckApplication", [&] { resetHeightRule(); });
    });
    // Outside the trap, so the view is told after a failed check too and shows the nodes built up
    // to then.
    if (treeChanged) treeChanged();
}

int32_t IntegrityCheck::kindOfWord(const QString& word)
{
    // The words are those written into the second field of a node's text: MC, SC and Die by
    // bondSiteWalk, device types by pickupRules and carrier type names by GetCarrierSummary.
    // Changing a word there without changing it here closes Go To for those nodes.
    if (word == QLatin1String("MC")) return kKindBondSite;
    if (word == QLatin1String("SC")) return kKindSingleCellSite;
    if (word == QLatin1String("Die")) return kKindDie;
    for (const char* w : {"Manual Tray", "Wafer", "ReelFeeder", "Workholder"})
        if (word == QLatin1String(w)) return kKindPickupSite;
    if (word == QLatin1String("Waffle") || word == QLatin1String("Gel Pack")) return kKindPocket;
    if (beginsReelFeeder(word)) return kKindPickupSite;
    return kKindNone;
}

// Reads the kind back from the text shown: "A1 , SC , cell" splits into three fields and the
// second, "SC", names the kind. A group such as "Bond Sites" gives one field and a sinter node
// "alias , name" gives two, so both close Go To.
void IntegrityCheck::NodeClick(int index)
{
    if (index < 0 || size_t(index) >= m_tree.nodes().size()) return;
    const IntegrityNode& node = m_tree.nodes()[size_t(index)];
    m_sNodeKey = node.key;
    const QStringList fields = node.text.split(kSep);
    if (fields.size() < 3) {
        setGoTo(false);
        return;
    }
    // Only a node whose own kind word names a site kind opens "Go To": a word that names
    // none would move by the kind of an earlier node with this node's key.
    const int32_t kind = kindOfWord(fields[1].trimmed());
    if (kind == kKindNone) {
        setGoTo(false);
        return;
    }
    m_nSiteKind = kind;
    setGoTo(true);
}

void IntegrityCheck::cmdGoTo_Click()
{
    // A key such as "app" or "BondSites" holds no position, so nothing moves. The return comes
    // before the wait cursor is set and needs no restore.
    const QStringList parts = m_sNodeKey.split(QLatin1Char('_'));
    if (parts.size() < 2) return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // Reads one position out of the key. For "BondSite_2_1_3" part(1) is 2, and the callers
        // subtract 1 because siteAt counts from 0. A part that is absent or no number throws
        // instead of being taken as site 0.
        const auto part = [&](int n) {
            bool ok = false;
            const int v = n < parts.size() ? parts[n].toInt(&ok) : 0;
            if (!ok) throw RuntimeError(13, QStringLiteral("Type mismatch"), QStringLiteral("ctlIntegrity"));
            return v;
        };
        if (!g_BHead) throw missing(QStringLiteral("bond head"));
        // The present angle is handed to the head moves below, so that going to a site asks for no
        // turn.
        const double t = currentTheta();
        double x = 0, y = 0, focus = 0;
        // Pick-up sites and tray pockets share this branch, and the site's device type then
        // chooses which device moves and in what way.
        if (m_nSiteKind == kKindPickupSite || m_nSiteKind == kKindPocket) {
            const comrt::ComPtr<ISiteParameter> p =
                siteAt(appList(m_pApplication.get(), &IApplication::get_PUSites, "IApplication.PUSites").get(),
                       part(1) - 1);
            const SiteFields pf = fieldsOf(p.get());
            x = pf.x;
            y = pf.y;
            focus = focusOf(p.get());
            if (pf.devType == QLatin1String("Manual Tray")) {
                if (m_nSiteKind == kKindPocket) {
                    const comrt::ComPtr<ITray> tr = tray(pf.name);
                    if (!tr) throw missing(QStringLiteral("tray"));
                    const comrt::ComPtr<ISiteParameter> pocket = siteAt(sitesOf(tr.get()).get(), part(2) - 1);
                    const SiteFields tf = fieldsOf(pocket.get());
                    // The pocket's position is relative to its pick-up site, so X and Y are added
                    // up, while the focus is replaced by that of the innermost site reached. With
                    // a site at 100 and a pocket at 20 the head goes to 120.
                    x += tf.x;
                    y += tf.y;
                    focus = focusOf(pocket.get());
                }
                moveHead({x, y, t, MVT_PICK_SITE, JMH_Y_HEAD_CENTER});
            } else if (pf.devType == QLatin1String("Wafer")) {
                // The three objects are tested together before the first call, so an absent one
                // stops the sequence before anything has moved.
                if (!g_AppController || !g_Bonder || !g_WaferDevice) throw missing(QStringLiteral("wafer device"));
                check(g_AppController->moveToWaferInjector(), "IAppController.moveToWaferInjector");
                // Takes x and y by address: the site's coordinates go in, and the values handed on
                // to absMoveXY come out in the same variables.
                check(g_Bonder->CalcWaferXY(&x, &y), "IBonder.CalcWaferXY");
                VARIANT_BOOL moved = VARIANT_FALSE;
                check(g_WaferDevice->absMoveXY(x, y, &moved), "IWaferDevice.absMoveXY");
                check(g_WaferDevice->Wt(5000), "IWaferDevice.Wt");
            } else if (beginsReelFeeder(pf.devType)) {
                moveHead({x, y, t, MVT_UNDEFINED, JMH_Y_STATION_CURRENT});
            } else if (pf.devType == QLatin1String("Workholder")) {
                moveHead({x, y, t, MVT_BOND_SITE, JMH_Y_HEAD_CENTER});
            }
        } else {
            const comrt::ComPtr<ISiteParameter> b = siteAt(
                appList(m_pApplication.get(), &IApplication::get_BondSites, "IApplication.BondSites").get(), part(1) - 1);
            const SiteFields bf = fieldsOf(b.get());
            x = bf.x;
            y = bf.y;
            focus = focusOf(b.get());
            // Each level down adds its offset: a bond site at 100, a single cell at 20 and a die
            // at 3 give 123. A multi cell node stops at the bond site's own position.
            if (m_nSiteKind == kKindSingleCellSite || m_nSiteKind == kKindDie) {
                const comrt::ComPtr<IMC> mc = multiCell(bf.name);
                if (!mc) throw missing(QStringLiteral("multi cell"));
                const comrt::ComPtr<ISiteParameter> m = siteAt(sitesOf(mc.get()).get(), part(2) - 1);
                const SiteFields mf = fieldsOf(m.get());
                x += mf.x;
                y += mf.y;
                focus = focusOf(m.get());
                if (m_nSiteKind == kKindDie) {
                    const comrt::ComPtr<ISC> sc = singleCell(mf.name);
                    if (!sc) throw missing(QStringLiteral("single cell"));
                    const comrt::ComPtr<ISiteParameter> d = siteAt(sitesOf(sc.get()).get(), part(3) - 1);
                    const SiteFields df = fieldsOf(d.get());
                    x += df.x;
                    y += df.y;
                    focus = focusOf(d.get());
                }
            }
            moveHead({x, y, t, MVT_BOND_SITE, JMH_Y_HEAD_CENTER});
        }
        // The head is waited for before the focus is moved, as the focus belongs to the position
        // just asked for.
        waitHead();
        moveFocus(focus);
        QGuiApplication::restoreOverrideCursor();
    } catch (const RuntimeError& e) {
        // Override cursors are stacked, so the one set above has to be taken off once on each way
        // out. It goes before the message box, which would otherwise appear under the wait cursor.
        QGuiApplication::restoreOverrideCursor();
        MsgBox(QStringLiteral("Error %1 (%2) in procedure cmdGoTo_Click of User Control ctlIntegrity")
                   .arg(e.number)
                   .arg(e.description)
                   .toStdString(),
               0);
    } catch (const std::exception& e) {
        QGuiApplication::restoreOverrideCursor();
        MsgBox("Error 5 (" + std::string(e.what()) + ") in procedure cmdGoTo_Click of User Control ctlIntegrity", 0);
    }
}

// ---- the site check -------------------------------------------------------------------------

void IntegrityCheck::CheckSites()
{
    m_bWholeYTravel = false;
    IApplication* app = m_pApplication.get();
    const comrt::ComPtr<ISiteParams> pickup = appList(app, &IApplication::get_PUSites, "IApplication.PUSites");
    if (g_Equipment && sinteringEnabled()) {
        const comrt::ComPtr<ISiteParams> sinter =
            appList(app, &IApplication::get_SinterSites, "IApplication.SinterSites");
        // An empty list is passed over here, because HasEnabledSite answers false for it and
        // sinterRules would then report the sites as N/A.
        if (siteCount(sinter.get()) > 0) sinterRules(sinter.get(), pickup.get());
    }
    bondSiteWalk(appList(app, &IApplication::get_BondSites, "IApplication.BondSites").get());
    // The pick-up rules do not apply to a dispensing machine, so its PUSites node gets no
    // children.
    if (!dispensingMachine()) pickupRules(pickup.get());
}

// Checks the sinter sites as a group, then each one's range. A list without an enabled site gets
// the N/A text and ends the check with false. A mismatch with the pick-up sites is marked on the
// group, and the walk over the sites still follows.
bool IntegrityCheck::sinterRules(ISiteParams* sinter, ISiteParams* pickup)
{
    const QString group = QStringLiteral("SinterSites");
    if (!HasEnabledSite(sinter)) {
        m_tree.append(group, kAllNA);
        return false;
    }
    if (siteCount(pickup) > 0 && !CheckSinterSitesAgainstTray(sinter, pickup)) {
        m_tree.paint(group);
        m_tree.paint(QStringLiteral("app"));
        m_tree.append(group, QStringLiteral(" : Sinter Sites and PU Sites don't match "));
    }
    const int n = siteCount(sinter);
    for (int i = 0; i < n; ++i) {
        const SiteFields s = fieldsOf(siteAt(sinter, i).get());
        const QString key = QStringLiteral("SinterSite_") + number(i + 1);
        // The node is added before the die is looked up, so an unknown die leaves its site visible
        // in the tree. The error then goes up to the trap around CheckSites and ends the rest of
        // the site check, bond and pick-up sites included.
        m_tree.add(group, key, s.alias + kSep + s.name);
        const comrt::ComPtr<IDie> d = die(s.name);
        if (!d) throw missing(QStringLiteral("die ") + s.name);
        // Dice whose cycle does not sinter keep their node but need no range check.
        if (paramText(dieList(d.get(), &IDie::get_CycleParList, "IDie.CycleParList").get(), "Silver Sintering") !=
            QLatin1String("Enable"))
            continue;
        const comrt::ComPtr<IParams> params = dieList(d.get(), &IDie::get_SinterParList, "IDie.SinterParList");
        // Stored values, as the site's coordinates are: never inches added to millimetres.
        const double xi = paramStored(params.get(), "X Index");
        const double yi = paramStored(params.get(), "Y Index");
        const int32_t rows = paramLong(params.get(), "Number of Rows");
        const int32_t cols = paramLong(params.get(), "Number of Columns");
        const double thickness =
            paramStored(dieList(d.get(), &IDie::get_GeneralParList, "IDie.GeneralParList").get(), "Thickness");
        m_bWholeYTravel = true;
        QString range;
        // Checks the position a whole pitch times the number of columns and rows away from the
        // site, with Z less the die's thickness. A site at X 10 with 4 columns at pitch 5 is
        // checked at 10 + 4 x 5 = 30.
        if (!CheckAxisRange(s.x + cols * xi, s.y + rows * yi, s.z - thickness, range, LLD_O_AXIS_HEAD_Y)) {
            m_tree.paint(QStringLiteral("app"));
            m_tree.paint(group);
            m_tree.paint(key);
            m_tree.append(key, range);
        }
        // CheckAxisRange clears the switch itself, but not when reading the X travel fails first.
        // Clearing it again keeps the next check, which expects the centred Y range, from using
        // the whole travel.
        m_bWholeYTravel = false;
    }
    return true;
}

bool IntegrityCheck::CheckSinterSitesAgainstTray(ISiteParams* sinter, ISiteParams* pickup)
{
    // Turns true after the last sinter site has passed. Each early return and each trapped error
    // therefore leaves the answer at false, and the first enabled site without a match decides.
    bool result = false;
    trapped("CheckSinterSitesAgainstTray", [&] {
        const int nS = siteCount(sinter);
        const int nP = siteCount(pickup);
        for (int si = 0; si < nS; ++si) {
            const SiteFields s = fieldsOf(siteAt(sinter, si).get());
            // A disabled sinter site needs no counterpart among the pick-up sites.
            if (!s.enabled) continue;
            bool matched = false;
            const comrt::ComPtr<IDie> d = die(s.name);
            if (!d) {
                AddLogMessage(("Sinter sites error -  can't find die: " + s.name).toStdString(), 1);
                return;
            }
            comrt::Bstr carrierType;
            check(d->get_CarrierType(carrierType.put()), "IDie.CarrierType");
            // A die that does not come in a waffle is looked for by name among the enabled pick-up
            // sites themselves. A waffle die lies one level deeper, in the pockets of a manual
            // tray, and is searched for there.
            if (text(carrierType) != QLatin1String("Waffle")) {
                for (int pi = 0; pi < nP; ++pi) {
                    const SiteFields p = fieldsOf(siteAt(pickup, pi).get());
                    if (p.enabled && p.name == s.name) matched = true;
                }
            } else {
                for (int pi = 0; pi < nP; ++pi) {
                    const SiteFields p = fieldsOf(siteAt(pickup, pi).get());
                    if (!p.enabled || p.devType != QLatin1String("Manual Tray")) continue;
                    const comrt::ComPtr<ITray> tr = tray(p.name);
                    if (!tr) {
                        AddLogMessage(("Sinter Sites error - can't find  tray: " + p.name).toStdString(), 0);
                        return;
                    }
                    const comrt::ComPtr<ISiteParams> pockets = sitesOf(tr.get());
                    const int nT = siteCount(pockets.get());
                    for (int ti = 0; ti < nT; ++ti) {
                        const SiteFields t = fieldsOf(siteAt(pockets.get(), ti).get());
                        if (t.name != s.name) continue;
                        if (t.enabled) {
                            matched = true;
                            break;
                        }
                        // A pocket with the right die that is disabled is logged, and the search
                        // goes on, since a later pocket of the same tray may hold the die enabled.
                        AddLogMessage(
                            ("Sinter sites error -  site enabled in sinter but not in Tray: " + s.name).toStdString(), 1);
                        matched = false;
                    }
                    if (!matched) {
                        AddLogMessage(("Sinter sites error -  no matching site in Tray: " + s.name).toStdString(), 1);
                        return;
                    }
                }
            }
            if (!matched) return;
        }
        result = true;
    });
    return result;
}

// Walks bond sites, the single cells of their multi cells and the dice of those, adding a node at
// each level before its rules run, since findings are appended to nodes that must exist. Disabled
// sites are walked as well; enabled counts only in the all-disabled findings.
void IntegrityCheck::bondSiteWalk(ISiteParams* bondSites)
{
    const QString app = QStringLiteral("app"), group = QStringLiteral("BondSites");
    if (siteCount(bondSites) > 0 && !HasEnabledSite(bondSites)) {
        m_tree.paint(app);
        m_tree.paint(group);
        m_tree.append(group, kAllNA);
    }
    // The findings of a multi cell or single cell on its node: all sites disabled, and eye
    // points enabled but none taught.
    const auto cellRules = [&](auto* cell, ISiteParams* sites, const QStringList& path) {
        bool found = false;
        // An empty list is not a finding; there have to be sites, with none of them enabled.
        if (siteCount(sites) > 0 && !HasEnabledSite(sites)) {
            m_tree.append(path.back(), kAllNA);
            found = true;
        }
        if (paramText(generalOf(cell).get(), "Eyepoints") == QLatin1String("Enable") &&
            !AreEyepointsTaught(visionOf(cell).get())) {
            m_tree.append(path.back(), kNoEyepoints);
            found = true;
        }
        // The findings stand on the innermost node of path, but the whole path and the two nodes
        // above it turn red, so a collapsed tree still leads to them.
        if (found) {
            m_tree.paint(app);
            m_tree.paint(group);
            for (const QString& key : path)
                m_tree.paint(key);
        }
    };
    const int nB = siteCount(bondSites);
    for (int i = 0; i < nB; ++i) {
        const SiteFields b = fieldsOf(siteAt(bondSites, i).get());
        const QString bKey = QStringLiteral("BondSite_") + number(i + 1);
        m_tree.add(group, bKey, b.alias + QStringLiteral(" , MC , ") + b.name + kSep + b.devType);
        const comrt::ComPtr<IMC> mc = multiCell(b.name);
        // A name that is no known multi cell leaves the bond site's node in place without
        // children.
        if (!mc) continue;
        const comrt::ComPtr<ISiteParams> mSites = sitesOf(mc.get());
        cellRules(mc.get(), mSites.get(), {bKey});
        const int nM = siteCount(mSites.get());
        for (int j = 0; j < nM; ++j) {
            const SiteFields m = fieldsOf(siteAt(mSites.get(), j).get());
            const QString mKey = bKey + QLatin1Char('_') + number(j + 1);
            m_tree.add(bKey, mKey, m.alias + QStringLiteral(" , SC , ") + m.name);
            const comrt::ComPtr<ISC> sc = singleCell(m.name);
            if (!sc) continue;
            const comrt::ComPtr<ISiteParams> sSites = sitesOf(sc.get());
            cellRules(sc.get(), sSites.get(), {bKey, mKey});
            const int nS = siteCount(sSites.get());
            for (int k = 0; k < nS; ++k) {
                const SiteFields d = fieldsOf(siteAt(sSites.get(), k).get());
                const QString dKey = mKey + QLatin1Char('_') + number(k + 1);
                m_tree.add(mKey, dKey, d.alias + QStringLiteral(" , Die , ") + d.name);
                // X and Y offsets are added level by level, while the Z values of die and cell are
                // subtracted from the bond site's: 50 with 5 and 2 gives 43. The positions go in
                // counted from 1, because dieRules builds the node's key from them again.
                dieRules(i + 1, j + 1, k + 1, b.x + m.x + d.x, b.y + m.y + d.y, b.z - d.z - m.z, d.name);
            }
        }
    }
}

void IntegrityCheck::dieRules(int i, int j, int k, double x, double y, double z, const QString& dieName)
{
    const comrt::ComPtr<IDie> d = die(dieName);
    if (!d) return;
    // These keys have to be built exactly as in bondSiteWalk; a difference would make append fail
    // with "Element not found".
    const QString bKey = QStringLiteral("BondSite_") + number(i);
    const QString mKey = bKey + QLatin1Char('_') + number(j);
    const QString dKey = mKey + QLatin1Char('_') + number(k);
    bool found = false;
    // Adds the text at once and only remembers that something was found, so the nodes are painted
    // in a single pass at the end however many findings there are.
    const auto finding = [&](const QString& text) {
        m_tree.append(dKey, text);
        found = true;
    };
    if (!dispensingMachine() && !AreEyepointsTaught(visionOf(d.get()).get())) finding(kNoEyepoints);
    if (!IsDieOnPickupSites(d.get())) finding(QStringLiteral(" , Not defined Carrier for the Die"));
    if (!IsCycleControlSet(d.get())) finding(QStringLiteral(" , Cycle Control is Empty"));
    QString tool;
    // The name comes back through tool in both cases, so the node shows which tool is meant
    // whether or not it is in the station.
    if (!IsPickupToolAvailable(dieName, tool))
        finding(QStringLiteral(" , Tool: ") + tool + QStringLiteral(" is unavailable"));
    else
        m_tree.append(dKey, QStringLiteral(" , Tool: ") + tool);
    QString stamper;
    if (!IsStamperToolAvailable(dieName, stamper))
        finding(QStringLiteral(" , Stamper: ") + stamper + QStringLiteral(" is unavailable"));
    else if (!stamper.isEmpty())
        m_tree.append(dKey, QStringLiteral(" , Stamper: ") + stamper);
    QString range;
    // The stamper's name chooses the range rule: the ultrasonic one is checked with the tool's
    // corrections added, others at the die's own position.
    if (stamper != kUltrasonic) {
        if (!CheckAxisRange(x, y, z, range, LLD_O_AXIS_WH_Y)) finding(range);
    } else {
        const double a = toolAngle(kUltrasonic);
        const comrt::ComPtr<IPUpTool> pu = pickUpTool();
        QString first;
        // With the ultrasonic stamper two corrected positions have to be in range. For a tool
        // angle of 10 the X corrections are read at 40 and 340, and the Y corrections at 10, which
        // is added, and at 40, which is subtracted.
        const bool firstIn =
            CheckAxisRange(x + xCorrection(pu.get(), a + 30), y + yCorrection(pu.get(), a), z, first, LLD_O_AXIS_WH_Y);
        const bool secondIn = CheckAxisRange(x + xCorrection(pu.get(), a + 330), y - yCorrection(pu.get(), a + 30), z,
                                             range, LLD_O_AXIS_WH_Y);
        if (!firstIn || !secondIn) finding(range);
    }
    // Painted from the die up to the root, so that the red can be followed down from the top node.
    if (found)
        for (const QString& key : {dKey, mKey, bKey, QStringLiteral("BondSites"), QStringLiteral("app")})
            m_tree.paint(key);
}

// Adds a node for each pick-up site and, where the site's name is that of a tray, one for each
// pocket below it. The rules for a carrier's range run on the pockets.
void IntegrityCheck::pickupRules(ISiteParams* pickup)
{
    const QString app = QStringLiteral("app"), group = QStringLiteral("PUSites");
    if (siteCount(pickup) > 0 && !HasEnabledSite(pickup)) {
        m_tree.paint(app);
        m_tree.paint(group);
        m_tree.append(group, kAllNA);
    }
    const int n = siteCount(pickup);
    for (int i = 0; i < n; ++i) {
        const comrt::ComPtr<ISiteParameter> site = siteAt(pickup, i);
        const SiteFields p = fieldsOf(site.get());
        const comrt::ComPtr<IAppPUSitePar> puSite = comrt::queryInterface<IAppPUSitePar>(site.get());
        const QString key = QStringLiteral("PUSites_") + number(i + 1);
        m_tree.add(group, key, p.alias + kSep + p.devType + kSep + p.name);
        // The text is replaced as a whole by the carrier's summary, which begins with the type
        // name. The second field therefore still reads "Wafer" for a wafer carrier, and NodeClick
        // finds the kind as before.
        if (p.devType == QLatin1String("Wafer"))
            m_tree.setText(key, p.alias + kSep + GetCarrierSummary(carrier(p.name).get(), puSite.get()));
        const comrt::ComPtr<ITray> tr = tray(p.name);
        if (!tr) continue;
        const comrt::ComPtr<ISiteParams> pockets = sitesOf(tr.get());
        const int nT = siteCount(pockets.get());
        for (int j = 0; j < nT; ++j) {
            const comrt::ComPtr<ISiteParameter> pocket = siteAt(pockets.get(), j);
            const SiteFields t = fieldsOf(pocket.get());
            const QString pKey = key + QLatin1Char('_') + number(j + 1);
            const comrt::ComPtr<IDieCarrier> c = carrier(t.name);
            m_tree.add(key, pKey, t.alias + kSep + GetCarrierSummary(c.get(), puSite.get()));
            // The range rule needs columns, rows and pitch, so pockets holding other carrier types
            // get a node and a summary but no range check.
            if (c && isPocketCarrier(typeOf(c.get()))) pocketRangeRule(c.get(), pocket.get(), site.get(), key, pKey);
        }
    }
}

// Checks two opposite corners of the carrier in a tray pocket: if both are within the travel, the
// places between them are too. Site and pocket serve for the position, the two keys for marking
// the findings.
void IntegrityCheck::pocketRangeRule(IDieCarrier* c, ISiteParameter* pocket, ISiteParameter* site,
                                     const QString& siteKey, const QString& pocketKey)
{
    const comrt::ComPtr<IDie> d = die(dieNameOf(c));
    if (!d) throw missing(QStringLiteral("die of carrier ") + nameOf(c));
    const QString tool = paramText(dieList(d.get(), &IDie::get_PUParList, "IDie.PUParList").get(), "Pickup Tool Name");
    const double a = toolAngle(tool);
    const comrt::ComPtr<IParams> general = generalOf(c);
    // One less than the number of columns and rows, because that is how many pitch steps lie
    // between the first and the last. Five columns at pitch 4 span 4 x 4 = 16, and a cavity width
    // of 3 makes dx 19.
    const int32_t c1 = paramLong(general.get(), "Number of Columns") - 1;
    const int32_t r1 = paramLong(general.get(), "Number of Rows") - 1;
    double xPitch = 0, yPitch = 0;
    check(c->get_XPitch(&xPitch), "IDieCarrier.XPitch");
    check(c->get_YPitch(&yPitch), "IDieCarrier.YPitch");
    double dx = c1 * xPitch, dy = r1 * yPitch;
    // The last place's own extent is added to the pitch steps. For a gel pack it is the size of
    // the die, for a waffle the size of the cavity.
    if (typeOf(c) == DIE_CARRIER_GEL_PACK) {
        const comrt::ComPtr<IParams> dieGeneral = dieList(d.get(), &IDie::get_GeneralParList, "IDie.GeneralParList");
        dx += paramStored(dieGeneral.get(), "Width (X Dimension)");
        dy += paramStored(dieGeneral.get(), "Height (Y Dimension)");
    } else {
        double w = 0, l = 0;
        check(c->get_CavityWidth(&w), "IDieCarrier.CavityWidth");
        check(c->get_CavityLength(&l), "IDieCarrier.CavityLength");
        dx += w;
        dy += l;
    }
    const SiteFields p = fieldsOf(site);
    const SiteFields t = fieldsOf(pocket);
    // The pocket's X and Y are added to the site's, but its Z is subtracted, as for the dice in
    // bondSiteWalk.
    const double x = p.x + t.x, y = p.y + t.y, z = p.z - t.z;
    QString first, far;
    bool firstIn = false, farIn = false;
    if (tool != kUltrasonic) {
        firstIn = CheckAxisRange(x, y, z, first, LLD_O_AXIS_PU_Y);
        // The far corner lies towards higher X and lower Y, hence the plus and the minus.
        farIn = CheckAxisRange(x + dx, y - dy, z, far, LLD_O_AXIS_PU_Y);
    } else {
        const comrt::ComPtr<IPUpTool> pu = pickUpTool();
        // For the ultrasonic tool the same two corners are checked with the tool's corrections
        // added in, at the angles that dieRules uses for the ultrasonic stamper.
        firstIn = CheckAxisRange(x + xCorrection(pu.get(), a + 30), y + yCorrection(pu.get(), a), z, first,
                                 LLD_O_AXIS_PU_Y);
        farIn = CheckAxisRange(x + dx + xCorrection(pu.get(), a + 330), y - dy - yCorrection(pu.get(), a + 30), z,
                               far, LLD_O_AXIS_PU_Y);
    }
    if (firstIn && farIn) return;
    for (const QString& key : {QStringLiteral("app"), QStringLiteral("PUSites"), siteKey, pocketKey})
        m_tree.paint(key);
    m_tree.append(pocketKey, far);
}

QString IntegrityCheck::carrierTypeName(DIE_CARRIERS_TYPE type)
{
    // kindOfWord reads "Waffle", "Gel Pack" and "Wafer" back from the node's text, so these are
    // not free display texts: a changed spelling would close Go To for the node. Types not listed
    // give an empty name.
    switch (type) {
    case DIE_CARRIER_WAFFLE: return QStringLiteral("Waffle");
    case DIE_CARRIER_WAFER: return QStringLiteral("Wafer");
    case DIE_CARRIER_GEL_PACK: return QStringLiteral("Gel Pack");
    case DIE_CARRIER_REEL_FEEDER: return QStringLiteral("Reel Feeder");
    case DIE_CARRIER_UNKNOWN_TYPE: return QStringLiteral("Unknown type");
    default: return {};
    }
}

QString IntegrityCheck::GetCarrierSummary(IDieCarrier* c, IAppPUSitePar* p)
{
    QString s;
    trapped("GetCarrierSummary", [&] {
        // Without a carrier or a site interface the summary stays empty. The pocket's text is then
        // "alias , ", which splits into two fields and leaves Go To closed.
        if (!c || !p) return;
        const DIE_CARRIERS_TYPE type = typeOf(c);
        const QString name = nameOf(c);
        QString summary = carrierTypeName(type) + kSep + name;
        if (isPocketCarrier(type)) {
            const comrt::ComPtr<IParams> general = generalOf(c);
            summary += kSep + paramText(general.get(), "Number of Columns") + QStringLiteral(" X ") +
                       paramText(general.get(), "Number of Rows");
        }
        comrt::ComPtr<ISetEnumeration> states;
        check(p->GetComCarrierStates(states.put()), "IAppPUSitePar.GetComCarrierStates");
        int32_t n = 0;
        if (states) check(states->get_Count(&n), "ISetEnumeration.Count");
        // The first carrier state that matches adds the number of dice left and ends the loop;
        // without a match the summary simply lacks that field.
        for (int32_t i = 0; i < n; ++i) {
            const comrt::ComPtr<IComCarrierState> state = itemOf<IComCarrierState>(states.get(), i);
            if (!state) continue;
            comrt::ComPtr<IDieCarrier> held;
            check(state->get_DieCarrier(held.put()), "IComCarrierState.DieCarrier");
            if (!held || dieNameOf(held.get()) != name) continue;
            int32_t left = 0;
            check(state->get_LeftDice(&left), "IComCarrierState.LeftDice");
            summary += QStringLiteral(" , Remain dice : ") + number(left);
            break;
        }
        // Handed over in one step at the end, so an error on the way gives an empty summary and
        // not half of one.
        s = summary;
    });
    return s;
}

// Adds the TP node with the tip and paste names and below it a node for each die that has a
// dispense set for them. With two dispensers the second pair serves as a fallback.
void IntegrityCheck::CheckTipPaste()
{
    comrt::ComPtr<IParams> general;
    check(m_pApplication->get_GeneralParList(general.put()), "IApplication.GeneralParList");
    const auto tipOf = [&](const char* param) {
        comrt::ComPtr<ITip> t;
        // A refused lookup counts as "not defined" and not as an error, so an unknown name becomes
        // a red node in the tree instead of ending the check.
        if (FAILED(g_Bonder->getTipByName(bstr(paramText(general.get(), param)).get(), t.put()))) t = {};
        return t;
    };
    const auto pasteOf = [&](const char* param) {
        comrt::ComPtr<IPaste> p;
        if (FAILED(g_Bonder->getPasteByName(bstr(paramText(general.get(), param)).get(), p.put()))) p = {};
        return p;
    };
    const auto nameOfTip = [](auto* object) {
        if (!object) throw missing(QStringLiteral("tip or paste"));
        comrt::Bstr n;
        check(object->get_Name(n.put()), "Name");
        return text(n);
    };
    // The helpers above use g_Bonder when they are called, not when they are defined, so this test
    // comes in time if it stays ahead of the first call.
    if (!g_Bonder) throw missing(QStringLiteral("bonder"));
    const comrt::ComPtr<ITip> tip = tipOf("Tip");
    const comrt::ComPtr<IPaste> paste = pasteOf("Paste");
    VARIANT_BOOL twoOn = VARIANT_FALSE;
    check(g_Bonder->get_DoubleDispenserEnable(&twoOn), "IBonder.DoubleDispenserEnable");
    const bool two = twoOn != VARIANT_FALSE;
    comrt::ComPtr<ITip> tip2;
    comrt::ComPtr<IPaste> paste2;
    if (two) {
        tip2 = tipOf("Tip Disp2");
        paste2 = pasteOf("Paste Disp2");
    }
    const QString app = QStringLiteral("app"), tp = QStringLiteral("TP");
    // The first tip and paste are required. Without both there is nothing to look up dispense sets
    // with, so the check ends after marking the node.
    if (!tip || !paste) {
        m_tree.add(app, tp, QStringLiteral("Not defined Tip or/and Paste in the application"));
        m_tree.paint(tp);
        m_tree.paint(app);
        return;
    }
    // The label is finished before the node is added. With two dispensers a second tip or paste
    // that is not found throws in nameOfTip, and the tree then gets no TP node.
    const QString label = two ? QStringLiteral("Tip : ") + nameOfTip(tip.get()) + QLatin1Char('(') +
                                    nameOfTip(tip2.get()) + QLatin1Char(')') + QStringLiteral(" , Paste : ") +
                                    nameOfTip(paste.get()) + QLatin1Char('(') + nameOfTip(paste2.get()) +
                                    QLatin1Char(')')
                              : QStringLiteral("Tip : ") + nameOfTip(tip.get()) + QStringLiteral(" , Paste : ") +
                                    nameOfTip(paste.get());
    m_tree.add(app, tp, label);
    const QString names = GetApplicationDieNames();
    if (names.isEmpty()) return;
    bool any = false;
    for (const QString& name : names.split(QLatin1Char('|'))) {
        const comrt::ComPtr<IDie> d = die(name);
        if (!d) continue;
        comrt::ComPtr<IDispenseSet> set;
        check(d->getDispenseSet(tip.get(), paste.get(), set.put()), "IDie.getDispenseSet");
        // The second pair is asked when the first has no set for the die, so a set of the first
        // dispenser takes precedence.
        if (!set && two) check(d->getDispenseSet(tip2.get(), paste2.get(), set.put()), "IDie.getDispenseSet");
        if (!set) continue;
        comrt::Bstr setName;
        check(set->get_Name(setName.put()), "IDispenseSet.Name");
        // Added without a key, because the tree refuses a key used twice but lets an empty one
        // repeat. Such a node cannot be painted or be a target for Go To.
        m_tree.add(tp, {}, QStringLiteral("Die ") + name + QStringLiteral(" : ") + text(setName));
        any = true;
    }
    // One die with a dispense set is enough. The node turns red when no die has one, while dice
    // without a set are left out of the list without a mark.
    if (!any) {
        m_tree.paint(tp);
        m_tree.paint(app);
    }
}

// Answers the die names joined by "|", the sign at which CheckTipPaste splits them. An error gives
// an empty string, and CheckTipPaste then ends without looking for dispense sets.
QString IntegrityCheck::GetApplicationDieNames()
{
    QString result;
    trapped("GetApplicationDieNames", [&] {
        if (!dispensingMachine()) {
            comrt::Bstr dice;
            check(m_pApplication->getDice(dice.put()), "IApplication.getDice");
            result = text(dice);
            return;
        }
        // On a dispensing machine the names are gathered by walking bond sites, single cells and
        // dice. Cells that cannot be found are passed over.
        QStringList names;
        const comrt::ComPtr<ISiteParams> bond =
            appList(m_pApplication.get(), &IApplication::get_BondSites, "IApplication.BondSites");
        for (int i = 0; i < siteCount(bond.get()); ++i) {
            const comrt::ComPtr<IMC> mc = multiCell(fieldsOf(siteAt(bond.get(), i).get()).name);
            if (!mc) continue;
            const comrt::ComPtr<ISiteParams> mSites = sitesOf(mc.get());
            for (int j = 0; j < siteCount(mSites.get()); ++j) {
                const comrt::ComPtr<ISC> sc = singleCell(fieldsOf(siteAt(mSites.get(), j).get()).name);
                if (!sc) continue;
                const comrt::ComPtr<ISiteParams> sSites = sitesOf(sc.get());
                for (int k = 0; k < siteCount(sSites.get()); ++k) {
                    const QString name = fieldsOf(siteAt(sSites.get(), k).get()).name;
                    // Keeps the first occurrence, so a die used on many sites gets one node and
                    // the order of the walk is preserved.
                    if (!names.contains(name)) names << name;
                }
            }
        }
        result = names.join(QLatin1Char('|'));
    });
    return result;
}

void IntegrityCheck::resetHeightRule()
{
    // A machine without bond head, bonder or dispenser has nothing to compare, so these cases end
    // without a finding.
    if (!g_BHead || !g_Bonder) return;
    comrt::ComPtr<IDispenser> dispenser;
    check(g_BHead->get_Dispenser(dispenser.put()), "IBHead.Dispenser");
    if (!dispenser) return;
    int32_t offset = 0;
    check(dispenser->get_Zoffset(&offset), "IDispenser.Zoffset");
    double reset = 0;
    check(g_Bonder->get_ResetHeight(&reset), "IBonder.ResetHeight");
    // The offset has to be strictly below the reset height. For a reset height of 500 an offset of
    // 499 passes, and 500 is already reported.
    if (offset < reset) return;
    m_tree.add(QStringLiteral("app"), QStringLiteral("Error"), QStringLiteral("The Bonder Reset Height < Dispenser Z Offset"));
    m_tree.paint(QStringLiteral("Error"));
    m_tree.paint(QStringLiteral("app"));
}

// ---- the shared predicates ------------------------------------------------------------------

bool IntegrityCheck::CheckAxisRange(double x, double y, double z, QString& text, enLLDObj yAxis)
{
    // The text is emptied first, and the findings for X, Y and Z are then added in that order, so
    // one call can report several axes. If an axis cannot be read, the trap ends the check and the
    // answer keeps what was found before, which is true when nothing was.
    text.clear();
    bool result = true;
    trapped("CheckAxisRange", [&] {
        // Both ends of the travel are allowed: 0 and the full travel are in range.
        if (x > travel(LLD_O_AXIS_HEAD_X) || x < 0) {
            text = QStringLiteral(", X is out of range");
            result = false;
        }
        const double yTravel = travel(yAxis);
        const double headY = travel(LLD_O_AXIS_HEAD_Y);
        bool yOut = false;
        if (m_bWholeYTravel) {
            // The switch holds for one call. It is cleared as soon as it is seen, and here Y runs
            // from 0 to the whole travel of the given axis.
            m_bWholeYTravel = false;
            yOut = y > yTravel || y < 0;
        } else {
            VARIANT_BOOL pelsira = VARIANT_FALSE;
            if (g_Equipment) check(g_Equipment->get_TPelsiraMachine(&pelsira), "IEquipment.TPelsiraMachine");
            // Otherwise the Y range is shifted down by half the head's travel: with yTravel 300
            // and headY 100 it runs from -50 to 250. When TPelsiraMachine is set, the lower limit
            // is not tested; without g_Equipment it is.
            yOut = y > yTravel - headY / 2 || (pelsira == VARIANT_FALSE && y < -headY / 2);
        }
        if (yOut) {
            text += QStringLiteral(", Y is out of range ");
            result = false;
        }
        if (z > travel(LLD_O_AXIS_HEAD_Z) || z < 0) {
            text += QStringLiteral(", Z is out of range");
            result = false;
        }
    });
    return result;
}

bool IntegrityCheck::HasEnabledSite(ISiteParams* list)
{
    // Stays false for an empty list and after an error. Callers that report "all disabled"
    // therefore test the number of sites first, so that an empty list is not reported as disabled.
    bool result = false;
    trapped("HasEnabledSite", [&] {
        const int n = siteCount(list);
        for (int i = 0; i < n && !result; ++i)
            result = fieldsOf(siteAt(list, i).get()).enabled;
    });
    return result;
}

// One eye point whose "Taught" parameter reads "Yes" is enough for true. No vision, no entries and
// a trapped error all answer false, which the callers report as no eyepoints.
bool IntegrityCheck::AreEyepointsTaught(IVision* vision)
{
    bool result = false;
    trapped("AreEyepointsTaught", [&] {
        if (!vision) return;
        comrt::ComPtr<IVisDataEntries> entries;
        check(vision->get_DataEntries(entries.put()), "IVision.DataEntries");
        if (!entries) return;
        int32_t n = 0;
        check(entries->Count(&n), "IVisDataEntries.Count");
        for (int32_t e = 0; e < n; ++e) {
            comrt::Variant v;
            check(entries->Item(e, v.put()), "IVisDataEntries.Item");
            const comrt::ComPtr<IVisionDataEntry> entry =
                v->vt == VT_DISPATCH && v->pdispVal ? comrt::queryInterface<IVisionDataEntry>(v->pdispVal) : nullptr;
            if (!entry) continue;
            comrt::ComPtr<IVFuncConfig> config;
            check(entry->get_activeConfiguration(config.put()), "IVisionDataEntry.activeConfiguration");
            int32_t count = 0;
            if (config) check(config->get_EPCount(&count), "IVFuncConfig.EPCount");
            // An entry without eye points or without an active configuration ends the search with
            // false; the entries after it are not looked at.
            if (count == 0) return;
            for (int32_t i = 0; i < count; ++i) {
                comrt::ComPtr<IEP> ep;
                check(entry->get_EyePoint(i, ep.put()), "IVisionDataEntry.EyePoint");
                if (!ep) continue;
                comrt::ComPtr<IParams> params;
                check(ep->get_Params(params.put()), "IEP.Params");
                if (!params) continue;
                comrt::ComPtr<IParameter> taught;
                check(params->Find(comrt::Bstr("Taught").get(), taught.put()), "IParams.Find");
                // An eye point without this parameter counts as not taught, and the next one is
                // tried.
                if (!taught) continue;
                comrt::Bstr value;
                check(taught->get_Val(value.put()), "IParameter.Val");
                if (text(value) == QLatin1String("Yes")) {
                    result = true;
                    return;
                }
            }
        }
    });
    return result;
}

// Looks the die's name up where each device type keeps it: on the site itself for a workholder,
// wafer or reel feeder, in the pockets for a manual tray. Whether a site is enabled plays no part.
bool IntegrityCheck::IsDieOnPickupSites(IDie* d)
{
    bool result = false;
    trapped("IsDieOnPickupSites", [&] {
        // On a dispensing machine the question does not arise, so the die passes and dieRules
        // reports no absent carrier.
        if (dispensingMachine()) {
            result = true;
            return;
        }
        comrt::Bstr n;
        check(d->get_Name(n.put()), "IDie.Name");
        const QString dieName = text(n);
        const comrt::ComPtr<ISiteParams> pickup =
            appList(m_pApplication.get(), &IApplication::get_PUSites, "IApplication.PUSites");
        const int count = siteCount(pickup.get());
        for (int i = 0; i < count && !result; ++i) {
            const SiteFields p = fieldsOf(siteAt(pickup.get(), i).get());
            if (p.devType == QLatin1String("Workholder") || p.devType == QLatin1String("Wafer")) {
                result = p.name == dieName;
            } else if (p.devType == QLatin1String("Manual Tray")) {
                if (const comrt::ComPtr<ITray> tr = tray(p.name)) {
                    const comrt::ComPtr<ISiteParams> pockets = sitesOf(tr.get());
                    for (int j = 0; j < siteCount(pockets.get()) && !result; ++j)
                        result = fieldsOf(siteAt(pockets.get(), j).get()).name == dieName;
                }
            } else if (beginsReelFeeder(p.devType)) {
                comrt::ComPtr<IReelFeederDevice> feeder;
                // A refused lookup means that this feeder is not there, and the site then does not
                // count even when the die's name fits.
                if (FAILED(g_Bonder->get_ReelFeederDevice(bstr(p.devType).get(), feeder.put()))) feeder = {};
                result = feeder && p.name == dieName;
            }
        }
    });
    return result;
}

// Answers true as soon as one parameter in the die's cycle list reads "Enable". An empty list or
// an error gives false, which dieRules reports as an empty cycle control.
bool IntegrityCheck::IsCycleControlSet(IDie* d)
{
    bool result = false;
    trapped("IsCycleControlSet", [&] {
        const comrt::ComPtr<IParams> list = dieList(d, &IDie::get_CycleParList, "IDie.CycleParList");
        int32_t n = 0;
        check(list->Count(&n), "IParams.Count");
        for (int32_t i = 0; i < n && !result; ++i) {
            comrt::Variant v;
            check(list->Item(i, v.put()), "IParams.Item");
            const comrt::ComPtr<IParameter> p =
                v->vt == VT_DISPATCH && v->pdispVal ? comrt::queryInterface<IParameter>(v->pdispVal) : nullptr;
            if (!p) continue;
            comrt::Bstr value;
            check(p->get_Val(value.put()), "IParameter.Val");
            result = text(value) == QLatin1String("Enable");
        }
    });
    return result;
}

bool IntegrityCheck::IsPickupToolAvailable(const QString& dieName, QString& tool)
{
    bool result = false;
    trapped("IsPickupToolAvailable", [&] {
        const comrt::ComPtr<IToolStation> station = toolStation();
        const comrt::ComPtr<IDie> d = die(dieName);
        // Leaves tool untouched, so the caller's empty string shows up in the finding as a tool
        // without a name.
        if (!station || !d) return;
        // Written to the caller's variable before the slots are searched, so the name is known
        // even when no slot holds the tool.
        tool = paramText(dieList(d.get(), &IDie::get_PUParList, "IDie.PUParList").get(), "Pickup Tool Name");
        for (int slot = 1; slot <= kPickupToolSlots && !result; ++slot) {
            comrt::Bstr n;
            check(station->getToolName(slot, n.put()), "IToolStation.getToolName");
            result = text(n) == tool;
        }
    });
    return result;
}

bool IntegrityCheck::IsStamperToolAvailable(const QString& dieName, QString& tool)
{
    bool result = false;
    trapped("IsStamperToolAvailable", [&] {
        const comrt::ComPtr<IToolStation> station = toolStation();
        const comrt::ComPtr<IDie> d = die(dieName);
        if (!station || !d) return;
        VARIANT_BOOL stamping = VARIANT_FALSE;
        check(d->getStampingEnabled(&stamping), "IDie.getStampingEnabled");
        // Without stamping no stamper is needed: the answer is true and tool stays empty. dieRules
        // relies on that pair to tell "not needed" from "found".
        if (stamping == VARIANT_FALSE) {
            result = true;
            return;
        }
        tool = paramText(dieList(d.get(), &IDie::get_StampingParList, "IDie.StampingParList").get(),
                         "Stamper Tool Name");
        // Only the first 8 slots count for a stamper, against 29 for a pick-up tool, so a stamper
        // that sits in slot 9 is reported as unavailable.
        for (int slot = 1; slot <= kStamperToolSlots && !result; ++slot) {
            comrt::Bstr n;
            check(station->getToolName(slot, n.put()), "IToolStation.getToolName");
            result = text(n) == tool;
        }
    });
    return result;
}

}  // namespace telvaro
