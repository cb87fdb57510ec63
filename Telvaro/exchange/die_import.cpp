// The die reader and the carrier reader. Before its first database change a reader checks
// its whole file and the carrier file it reads through it (root kind, attribute counts,
// numbers, "IsLine", "Code", names, unit-converted values); a damaged or wrong-kind file
// gets the reader's error box naming it, and nothing changes.

#include "exchange/export_import.h"
#include "exchange/exchange_server.h"
#include "exchange/file_check.h"
#include "exchange/read_progress.h"

#include "pages/fg_die.h"
#include "programming/page_hooks.h"
#include "programming/programming_faces.h"
#include "programming/select_dlg_form.h"
#include "shell/globals.h"
#include "shell/log_pane.h"

#include "win/paths.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string_view>
#include <cstring>
#include <set>
#include <utility>

namespace telvaro::mdlExportImport {

namespace {

using namespace telvaro::exchange;
namespace fs = std::filesystem;


constexpr const char* kGetDieFrom = "Get Die From";
// The carrier kinds as the die's "Get Die From" and IDie.CarrierType name them, by type.
constexpr std::array<const char*, 6> kCarrierTypeNames = {"Waffle", "Wafer", "Gel Pack",
                                                          "Reel Feeder", "Workholder", "None"};

// The position in kCarrierTypeNames is the enum's value, so the two orders must stay the same:
// "Gel Pack" is at 2 and gives DIE_CARRIERS_TYPE(2). The match is exact, case included; another
// text, the empty one too, gives the unknown type.
DIE_CARRIERS_TYPE carrierTypeNamed(const QString& name)
{
    for (size_t i = 0; i < kCarrierTypeNames.size(); ++i)
        if (name == QLatin1String(kCarrierTypeNames[i])) return DIE_CARRIERS_TYPE(i);
    return DIE_CARRIER_UNKNOWN_TYPE;
}

// Tells which carriers have a cavity length and width as their root's second and third attributes;
// the check demands them and the import writes them by this one rule.
bool hasCavities(DIE_CARRIERS_TYPE type)
{
    return type == DIE_CARRIER_WAFFLE || type == DIE_CARRIER_GEL_PACK || type == DIE_CARRIER_REEL_FEEDER;
}

// What the check pass hands to the import. The node is only a handle into the XmlDoc, so that
// document must outlive the plan.
struct DiePlan {
    pugi::xml_node die;
    QString getDieFrom;  // the file's "Get Die From" value, when it carries one
    // The dispense parameters of the file's sets were judged by the server's rule. They are
    // not when no die holds a dispense set to judge them by (the die read then has none).
    bool dispenseChecked = true;
};

bool isDieList(const char* name)
{
    for (const DieListElement& list : kDieListElements)
        if (std::strcmp(list.element, name) == 0) return true;
    return false;
}

// Checks the file's form alone, without asking the server. check.fail() throws, so each step may
// rely on those before it, and the plan comes back only for a file that passed.
DiePlan checkDieFile(const XmlDoc& doc, const std::string& why, const FileCheck& check)
{
    if (!why.empty()) check.fail(5, QStringLiteral("the file is damaged (%1)").arg(QString::fromStdString(why)));
    DiePlan plan;
    plan.die = doc.root();
    if (!plan.die || std::strcmp(plan.die.name(), "Die") != 0)
        check.fail(5, QStringLiteral("the file holds no die (its root is \"%1\")")
                          .arg(QString::fromUtf8(plan.die ? plan.die.name() : "")));
    check.attributes(plan.die, 1);
    // A root with a name alone is accepted and leaves the die's sizes untouched. With a second
    // attribute all four must be there, and positions 1 to 3 must be numbers: width, height and
    // focus position.
    if (attributeCount(plan.die) > 1) {
        check.attributes(plan.die, 4);
        for (int i = 1; i <= 3; ++i) check.number(plan.die, i);
    }
    for (pugi::xml_node child = plan.die.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) continue;
        const std::string name = child.name();
        if (isDieList(name.c_str())) {
            check.parameters(child);
            // Noted here because the carrier file has to be checked for the type the die will get.
            // When the parameter occurs twice, the last one counts.
            if (name == "General_Parameters")
                for (pugi::xml_node p = child.child("parameter"); p; p = p.next_sibling("parameter"))
                    if (std::strcmp(attributeAt(p, 0).value(), kGetDieFrom) == 0)
                        plan.getDieFrom = QString::fromUtf8(attributeAt(p, 1).value());
        } else if (name == "Dispense_Sets") {
            // Tip and paste may each repeat, the pair may not: T1/P1 and T1/P2 pass, a second
            // T1/P1 is refused.
            std::set<std::pair<QString, QString>> pairs;
            for (pugi::xml_node set = child.child("Dispense_Set"); set; set = set.next_sibling("Dispense_Set")) {
                check.attributes(set, 3);
                check.name(set, 0);
                const QString tip = check.name(set, 1);
                const QString paste = check.name(set, 2);
                if (!pairs.insert({tip, paste}).second)
                    check.fail(5,
                               QStringLiteral("a second dispense set has the tip %1 and the paste %2").arg(tip, paste));
                // Other child elements of a set are passed over here, and readDispenseSetsInto
                // ignores them as well.
                for (pugi::xml_node part = set.first_child(); part; part = part.next_sibling()) {
                    if (std::strcmp(part.name(), "Dispense_Parameters") == 0) check.parameters(part);
                    if (std::strcmp(part.name(), "Dispense_Shape") == 0) check.elements(part);
                }
            }
        } else if (name == "Stamping_Shape") {
            check.elements(child);
        }
    }
    return plan;
}

// A carrier file's check for the carrier type it will be read as.
pugi::xml_node checkCarrierFile(const XmlDoc& doc, const std::string& loadError, const FileCheck& check,
                                DIE_CARRIERS_TYPE type)
{
    if (!loadError.empty())
        check.fail(5, QStringLiteral("the file is damaged (%1)").arg(QString::fromStdString(loadError)));
    const pugi::xml_node carrier = doc.root();
    if (!carrier || std::strcmp(carrier.name(), "Carrier") != 0)
        check.fail(5, QStringLiteral("the file holds no carrier (its root is \"%1\")")
                          .arg(QString::fromUtf8(carrier ? carrier.name() : "")));
    check.attributes(carrier, 1);
    check.name(carrier, 0);
    // The carrier's children count by position: 0 the parameters, 1 the wafer map, 2 the vision
    // data, 3 to 6 the coordinates. A child of another name at 0 to 2 is not read.
    // ImportCarrierFromXML uses the same positions.
    const pugi::xml_node general = childAt(carrier, 0);
    if (general && std::strcmp(general.name(), "General_Parameters") == 0) check.parameters(general);
    if (hasCavities(type)) {
        check.attributes(carrier, 3);
        check.number(carrier, 1);
        check.number(carrier, 2);
    }
    if (type == DIE_CARRIER_WAFER) {
        const pugi::xml_node map = childAt(carrier, 1);
        if (map && std::strcmp(map.name(), "WaferMap") == 0) {
            // Counted before the elements are looked at, so an oversized map is refused for its
            // size and not for some bad element in it.
            int64_t count = 0;
            for (pugi::xml_node e = map.child("WaferElement"); e; e = e.next_sibling("WaferElement")) ++count;
            if (count > kMaxWaferMapElements)
                check.fail(5, QStringLiteral("the wafer map holds %1 elements, more than the %2 a wafer map may hold")
                                  .arg(count)
                                  .arg(kMaxWaferMapElements));
            for (pugi::xml_node e = map.child("WaferElement"); e; e = e.next_sibling("WaferElement")) {
                check.attributes(e, 3);
                const int32_t code = check.integer(e, 0);
                if (code < BIN_CODE_NO_DIE || code > BIN_CODE_GOOD_DIE)
                    check.fail(5, QStringLiteral("wafer element code %1 is none of 0, 1, 2").arg(code));
                check.number(e, 1);
                check.number(e, 2);
            }
        }
        // Number of values in children 3 to 6, as the import later reads them: center, pitch,
        // bind, and the bind correction with its third value. For k = 3 that is child 6 with three
        // attributes.
        const int needed[] = {2, 2, 2, 3};
        for (int k = 0; k < 4; ++k) {
            const pugi::xml_node c = childAt(carrier, 3 + k);
            if (!c) check.fail(5, QStringLiteral("the wafer carrier lacks its child %1").arg(3 + k));
            check.attributes(c, needed[k]);
            for (int i = 0; i < needed[k]; ++i) check.number(c, i);
        }
    }
    return carrier;
}

// The carrier type of the die of that name on the server (unknown when there is none).
DIE_CARRIERS_TYPE carrierTypeOfDie(const QString& name)
{
    comrt::ComPtr<IDie> die;
    check(bonder().getDieByName(bstr(name).get(), die.put()), "IBonder.getDieByName");
    if (!die) return DIE_CARRIER_UNKNOWN_TYPE;
    comrt::Bstr type;
    check(die->get_CarrierType(type.put()), "IDie.CarrierType");
    return carrierTypeNamed(text(type));
}

// A dispense set held for its parameter list: the die's first, else the first set of any
// die; none when no die has a dispense set.
SetItems<IDispenseSet> anyDispenseSet(IDie* die)
{
    // One set is enough, since only its parameter list is wanted; the others are let go at once.
    auto firstOf = [](IDie* d) {
        comrt::ComPtr<ISetEnumeration> all;
        check(d->getAllDispenseSets(all.put()), "IDie.getAllDispenseSets");
        SetItems<IDispenseSet> sets = setItems<IDispenseSet>(all, "IDispenseSet");
        if (sets.items.size() > 1) sets.items.resize(1);
        return sets;
    };
    // The die itself comes first; the walk over the server's dice then stops at the first one that
    // has a set.
    if (SetItems<IDispenseSet> own = firstOf(die); !own.items.empty()) return own;
    int32_t count = 0;
    check(bonder().get_DieNumber(&count), "IBonder.DieNumber");
    for (int32_t i = 0; i < count; ++i) {
        comrt::ComPtr<IDie> other;
        check(bonder().getDieByIndex(i, other.put()), "IBonder.getDieByIndex");
        if (!other) continue;
        if (SetItems<IDispenseSet> sets = firstOf(other.get()); !sets.items.empty()) return sets;
    }
    return {};
}

// The die file and the carrier file read through it, the carrier checked for the type the
// die will have.
DiePlan checkDieAndCarrier(const XmlDoc& doc, const std::string& why, const QString& name)
{
    // The die file is checked first, since the carrier type may come from it. The order is: the
    // file's "Get Die From", then the type of a die already on the server, then the default. A
    // file naming "Wafer" thus has its carrier checked as a wafer even if the server's die uses
    // another type.
    DiePlan plan = checkDieFile(doc, why, FileCheck(shownPath(name, kDieExt)));
    DIE_CARRIERS_TYPE type = carrierTypeNamed(plan.getDieFrom);
    if (type == DIE_CARRIER_UNKNOWN_TYPE) type = carrierTypeOfDie(name);
    if (type == DIE_CARRIER_UNKNOWN_TYPE) type = DIE_CARRIER_WAFFLE;  // a new die's default
    if (const auto carFile = exchangeFile(name, kCarrierExt); carFile && fs::is_regular_file(*carFile)) {
        XmlDoc carrier;
        std::string carrierWhy;
        // checkCarrierFile takes an empty text for a good load, so a failure without a reason gets
        // one here.
        if (!carrier.load(*carFile, &carrierWhy) && carrierWhy.empty()) carrierWhy = "cannot be read";
        const pugi::xml_node root = checkCarrierFile(carrier, carrierWhy, FileCheck(shownPath(name, kCarrierExt)), type);
        // A carrier already on the server judges the values by its own parameter list. Without one
        // they are judged when ReadParameters runs.
        comrt::ComPtr<IDieCarrier> existing;
        check(bonder().getDieCarrierByName(bstr(name).get(), existing.put()), "IBonder.getDieCarrierByName");
        const pugi::xml_node general = childAt(root, 0);
        if (existing && general && std::strcmp(general.name(), "General_Parameters") == 0) {
            comrt::ComPtr<IParams> list;
            check(existing->get_GeneralParList(list.put()), "IDieCarrier.GeneralParList");
            CheckParameters(general, list.get(), shownPath(name, kCarrierExt));
        }
    }
    // The lists of a die of that name judge the file's values by the server's own rule
    // before anything changes (a new die has the same lists).
    comrt::ComPtr<IDie> existing;
    check(bonder().getDieByName(bstr(name).get(), existing.put()), "IBonder.getDieByName");
    if (existing) {
        // judge keeps the set found, looked remembers that the search was made. An empty result
        // would otherwise repeat the walk over the server's dice for every Dispense_Parameters
        // element.
        SetItems<IDispenseSet> judge;
        bool looked = false;
        for (pugi::xml_node child = plan.die.first_child(); child; child = child.next_sibling()) {
            for (const DieListElement& list : kDieListElements) {
                if (std::strcmp(list.element, child.name()) != 0) continue;
                comrt::ComPtr<IParams> params;
                // The table holds a pointer to the getter, so the same loop serves each of its
                // lists.
                check((existing.get()->*list.get)(params.put()), list.element);
                CheckParameters(child, params.get(), shownPath(name, kDieExt));
            }
            if (std::strcmp(child.name(), "Dispense_Sets") != 0) continue;
            // Every set is read into a set made anew with the server's dispense parameters;
            // any set's list holds those parameters and judges the file's values.
            for (pugi::xml_node set = child.child("Dispense_Set"); set; set = set.next_sibling("Dispense_Set")) {
                for (pugi::xml_node part = set.child("Dispense_Parameters"); part;
                     part = part.next_sibling("Dispense_Parameters")) {
                    if (!looked) {
                        judge = anyDispenseSet(existing.get());
                        looked = true;
                    }
                    if (judge.items.empty()) {
                        // Only noted, not refused: ImportDieFromXML then reads the dispense sets
                        // before anything else, so that a refused value shows up early.
                        plan.dispenseChecked = false;
                        continue;
                    }
                    comrt::ComPtr<IParams> params;
                    check(judge.items.front()->get_DispenseParameters(params.put()), "IDispenseSet.DispenseParameters");
                    CheckParameters(part, params.get(), shownPath(name, kDieExt));
                }
            }
        }
    }
    return plan;
}

// --- reading ---------------------------------------------------------------------------

// A post-bond inspection file from a file must name a file inside the data root.
bool acceptablePostBondPath(const QString& value)
{
    // An empty value is accepted, so a file can clear the name.
    if (value.isEmpty()) return true;
    // Only an absolute path on C: goes on, in either case of the letter; "D:\x" and a relative
    // name are refused without asking tryMapPath().
    if (!value.startsWith(QLatin1String("C:\\"), Qt::CaseInsensitive)) return false;
    // Doubled backslashes shrink to one before the path is mapped; the loop repeats because one
    // replace turns four into two.
    QString single = value;
    while (single.contains(QLatin1String("\\\\"))) single.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return win::tryMapPath(single.toStdString()).has_value();
}

// The value in the parameter's own units: a length or velocity written in the other
// unit of its kind is converted by 25.4.
QString inTargetUnits(const QString& value, const QString& fileUnits, IParameter* parameter)
{
    if (fileUnits.isEmpty()) return value;
    comrt::Bstr units;
    check(parameter->get_UnitsName(units.put()), "IParameter.UnitsName");
    const QString target = text(units);
    // Zero stands for no conversion: equal units, or a pair outside the four below, leave the text
    // as it came. For "2" inch into mm the result is 2 * 25.4 = 50.8.
    double factor = 0;
    if ((fileUnits == QLatin1String("mm") && target == QLatin1String("inch")) ||
        (fileUnits == QLatin1String("mm/sec") && target == QLatin1String("inch/sec")))
        factor = 1.0 / 25.4;
    else if ((fileUnits == QLatin1String("inch") && target == QLatin1String("mm")) ||
             (fileUnits == QLatin1String("inch/sec") && target == QLatin1String("mm/sec")))
        factor = 25.4;
    if (factor == 0) return value;
    const auto number = XmlDoc::readNumber(value.toStdString());
    if (!number) return value;  // checked before: cannot happen
    // Towards inch the number is divided by 25.4 and not multiplied by factor, because 1 / 25.4
    // has no exact binary form and would add a rounding step.
    return QString::fromStdString(XmlDoc::numberText(factor == 25.4 ? *number * 25.4 : *number / 25.4));
}

}  // namespace

// The value a parameter holds, as text.
static std::string currentValue(IParameter* parameter)
{
    comrt::Bstr value;
    check(parameter->get_Val(value.put()), "IParameter.Val");
    return value.utf8();
}

// Judges a text by the parameter's type without writing it. On refusal the reason goes to why,
// which may be null. Selections are checked against their choices, integers against the 32-bit
// range, other numbers after conversion to system units.
bool serverAccepts(IParameter* parameter, const QString& text, QString* why)
{
    ParameterType type = PT_STRING;
    check(parameter->get_Type(&type), "IParameter.Type");
    if (type == PT_PARLIST) return true;
    if (type == PT_STRING) {
        // A selection takes one of its choices (or keeps the value it holds, which is not
        // written again).
        VARIANT_BOOL selectable = VARIANT_FALSE;
        check(parameter->get_Selectable(&selectable), "IParameter.Selectable");
        if (selectable == VARIANT_FALSE || text == QString::fromStdString(currentValue(parameter))) return true;
        comrt::Bstr choices;
        check(parameter->get_SelectValues(choices.put()), "IParameter.SelectValues");
        const QString list = QString::fromStdString(choices.utf8());
        // An empty choice list restricts nothing. Otherwise the text must equal one part: with
        // "On|Off", "off" is refused.
        if (list.isEmpty() || list.split(QLatin1Char('|')).contains(text)) return true;
        if (why) *why = QStringLiteral("not one of the choices \"%1\"").arg(list);
        return false;
    }
    auto refuse = [why](const char* reason) {
        if (why) *why = QString::fromUtf8(reason);
        return false;
    };
    const std::string all = text.toStdString();
    constexpr std::string_view blanks = " \t\r\n";
    std::string_view field = all;
    const size_t first = field.find_first_not_of(blanks);
    if (first == std::string_view::npos) return refuse("not a number");
    field = field.substr(first, field.find_last_not_of(blanks) - first + 1);
    // from_chars takes no leading plus, so one is removed: "+5" reads as 5. Before a second sign
    // it stays, since "+-5" would otherwise pass as -5; a lone "+" stays too and is refused.
    if (field.size() > 1 && field.front() == '+' && field[1] != '-' && field[1] != '+') field.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The refusals differ: "1e999" is out of range, while "5mm" leaves unread characters and is no
    // number. from_chars also reads "nan" and "inf", so these are caught separately.
    if (ec == std::errc::result_out_of_range) return refuse("number out of range");
    if (ec != std::errc() || end != field.data() + field.size() || std::isnan(value)) return refuse("not a number");
    if (!std::isfinite(value)) return refuse("number out of range");
    if (type == PT_INTEGER || type == PT_LONG) {
        // The fraction is cut before the range test: 2147483647.9 passes as 2147483647, 2147483648
        // is refused.
        const double whole = std::trunc(value);
        if (whole < double(std::numeric_limits<int32_t>::min()) || whole > double(std::numeric_limits<int32_t>::max()))
            return refuse("number out of range");
        return true;
    }
    Units unit = PAR_NO_UNIT;
    check(parameter->get_Unit(&unit), "IParameter.Unit");
    // A finite number can still overflow in the conversion, so the result is tested again.
    double system = 0;
    check(unitConverter().GUI2System(unit, value, &system), "IUnitConverter.GUI2System");
    if (!std::isfinite(system)) return refuse("number out of range");
    return true;
}

namespace {

// One value planned but not yet written. When stored is set, ReadParameters writes that number and
// ignores the text.
struct ParameterValue {
    comrt::ComPtr<IParameter> parameter;
    QString value;
    std::optional<double> stored;  // a stored value in the stored unit, set as it stands
};

// A length or velocity written in the stored unit ("mm", "mm/sec") of a parameter held in
// it: the number itself, whatever the display unit (no pass through the inch factor).
std::optional<double> storedValue(IParameter* parameter, const QString& value, const QString& fileUnits)
{
    // Needs the units "mm" or "mm/sec", a double parameter, and a length or velocity unit to
    // match. Otherwise, also for a text that is no number, nullopt sends the value the ordinary
    // way through inTargetUnits and serverAccepts.
    const bool length = fileUnits == QLatin1String("mm");
    if (!length && fileUnits != QLatin1String("mm/sec")) return std::nullopt;
    ParameterType type = PT_STRING;
    check(parameter->get_Type(&type), "IParameter.Type");
    if (type != PT_DOUBLE) return std::nullopt;
    Units unit = PAR_NO_UNIT;
    check(parameter->get_Unit(&unit), "IParameter.Unit");
    if (unit != (length ? PAR_LEN_UNIT : PAR_VEL_UNIT)) return std::nullopt;
    return XmlDoc::readNumber(value.toStdString());
}

// What a list element hands to the list's parameters, each value checked by the server's
// rule; a refused one throws naming the file and the parameter.
std::vector<ParameterValue> planParameters(pugi::xml_node listElement, IParams* list, const QString& shown,
                                           bool reading)
{
    if (!list) notSet("IParams");
    // Collected here, written by the caller. A refusal throws out of the loop, so no caller ever
    // holds a half plan.
    std::vector<ParameterValue> plan;
    for (pugi::xml_node p = listElement.child("parameter"); p; p = p.next_sibling("parameter")) {
        const QString name = QString::fromUtf8(attributeAt(p, 0).value());
        QString value = QString::fromUtf8(attributeAt(p, 1).value());
        comrt::ComPtr<IParameter> parameter;
        check(list->Find(bstr(name).get(), parameter.put()), "IParams.Find");
        // A parameter the list does not know is skipped, not refused.
        if (!parameter) continue;
        // An unacceptable path is dropped and the rest still read. The message is logged in the
        // reading pass alone, or the check before it would log it a second time.
        if (name == QLatin1String(kPostBondFileName) && !acceptablePostBondPath(value)) {
            if (reading)
                AddLogMessage("The imported \"" + name.toStdString() + "\" " + value.toStdString() +
                              " names no file inside the data folder; the value is kept.",
                          2);
            continue;
        }
        VARIANT_BOOL numeric = VARIANT_FALSE;
        check(parameter->get_Numeric(&numeric), "IParameter.Numeric");
        // A "," decimal point of an older file is "." for the server.
        if (numeric != VARIANT_FALSE && value.contains(QLatin1Char(',')) && XmlDoc::readNumber(value.toStdString()))
            value.replace(QLatin1Char(','), QLatin1Char('.'));
        const QString fileUnits = QString::fromUtf8(attributeAt(p, 2).value());
        if (const auto stored = storedValue(parameter.get(), value, fileUnits)) {
            plan.push_back({parameter, value, stored});
            continue;
        }
        // The converted text is the one judged and later written, not the file's.
        value = inTargetUnits(value, fileUnits, parameter.get());
        QString why;
        if (!serverAccepts(parameter.get(), value, &why))
            FileCheck(shown.isEmpty() ? QString::fromUtf8(listElement.name()) : shown)
                .fail(13, QStringLiteral("the value \"%1\" of the parameter \"%2\" in %3 is refused: %4")
                              .arg(value, name, QString::fromUtf8(listElement.name()), why));
        plan.push_back({parameter, value, std::nullopt});
    }
    return plan;
}

}  // namespace

// Runs the plan and drops it: refusals throw, and nothing is written or logged.
void CheckParameters(pugi::xml_node listElement, IParams* list, const QString& shown)
{
    (void)planParameters(listElement, list, shown, false);
}

// The whole list is planned before the first write, so with three parameters and the second one
// refused, the first is not written either. Save() is reached only when each write succeeded.
void ReadParameters(pugi::xml_node listElement, IParams* list, const QString& shown)
{
    for (const ParameterValue& p : planParameters(listElement, list, shown, true)) {
        if (p.stored)
            check(p.parameter->put_DoubleVal(*p.stored), "IParameter.DoubleVal");
        else if (p.value.toStdString() != currentValue(p.parameter.get()))  // an unchanged value is not written
            check(p.parameter->put_Val(bstr(p.value).get()), "IParameter.Val");
    }
    check(list->Save(), "IParams.Save");
}

namespace {

// Falls back to 0 for a missing or unreadable number instead of failing; refusing such text is the
// check pass's task.
double numberAt(pugi::xml_node element, int position)
{
    return XmlDoc::readNumber(attributeAt(element, position).value()).value_or(0);
}

// Adds to what the shape holds, so callers empty it with deleteElements first. The attributes are,
// in order, X, Y, velocity and the line flag.
void readElements(IDispenseShape* shape, pugi::xml_node parent)
{
    for (pugi::xml_node e = parent.child("Dispense_Element"); e; e = e.next_sibling("Dispense_Element")) {
        comrt::ComPtr<IDispenseElement> element;
        check(shape->AddNewElement(element.put()), "IDispenseShape.AddNewElement");
        if (!element) notSet("IDispenseShape.AddNewElement");
        comrt::ComPtr<IPoint> point;
        check(element->get_Point(point.put()), "IDispenseElement.Point");
        if (!point) notSet("IDispenseElement.Point");
        check(point->put_X(numberAt(e, 0)), "IPoint.X");
        check(point->put_Y(numberAt(e, 1)), "IPoint.Y");
        check(element->put_Velocity(numberAt(e, 2)), "IDispenseElement.Velocity");
        // Only the integer 1 marks a line; another value or none is false.
        const bool line = XmlDoc::readInteger(attributeAt(e, 3).value()).value_or(0) == 1;
        check(element->put_IsLine(line ? VARIANT_TRUE : VARIANT_FALSE), "IDispenseElement.IsLine");
    }
}

// setItems gathers the elements before the first deletion, so the walk does not run over a set
// that is shrinking.
void deleteElements(IDispenseShape* shape)
{
    comrt::ComPtr<ISetEnumeration> set;
    check(shape->GetDispenseElements(set.put()), "IDispenseShape.GetDispenseElements");
    const auto elements = setItems<IDispenseElement>(set, "IDispenseElement");
    for (const auto& el : elements.items) check(shape->DeleteElement(el.get()), "IDispenseShape.DeleteElement");
}

comrt::ComPtr<IDispenseShape> newShape()
{
    comrt::ComPtr<IDispenseShape> shape;
    check(CoCreateInstance(CLSID_DispenseShape, nullptr, CLSCTX_ALL, IDispenseShape::iid, shape.putVoid()),
          "CreateObject DispenseShape");
    return shape;
}

// Replaces the stamping shape's elements, creating and attaching a shape if the die has none. A
// stamping element without children leaves the shape empty.
void ReadDispenseElements(IDie* die, pugi::xml_node stamping)
{
    comrt::ComPtr<IDispenseShape> shape;
    check(die->get_StampingShape(shape.put()), "IDie.StampingShape");
    if (!shape) {
        shape = newShape();
        check(die->putref_StampingShape(shape.get()), "IDie.StampingShape");
    }
    deleteElements(shape.get());
    readElements(shape.get(), stamping);
}

// Deletes every dispense set of the die.
void deleteDispenseSets(IDie* die)
{
    comrt::ComPtr<ISetEnumeration> all;
    check(die->getAllDispenseSets(all.put()), "IDie.getAllDispenseSets");
    const auto existing = setItems<IDispenseSet>(all, "IDispenseSet");
    for (const auto& set : existing.items) {
        VARIANT_BOOL done = VARIANT_FALSE;
        check(die->deleteDispenseSet(set.get(), &done), "IDie.deleteDispenseSet");
    }
}

int dispenseSetCount(IDie* die)
{
    comrt::ComPtr<ISetEnumeration> all;
    check(die->getAllDispenseSets(all.put()), "IDie.getAllDispenseSets");
    int32_t count = 0;
    if (all) check(all->get_Count(&count), "ISetEnumeration.Count");
    return count;
}

// Old sets go first; then for each file entry the tip and paste are found or made, the set is made
// from them, and its parameters and shape are read into it. Tip and paste must exist before
// createDispenseSet, which takes both.
void readDispenseSetsInto(IDie* die, pugi::xml_node sets, const QString& shown)
{
    deleteDispenseSets(die);
    for (pugi::xml_node e = sets.child("Dispense_Set"); e; e = e.next_sibling("Dispense_Set")) {
        const comrt::Bstr tipName = bstr(QString::fromUtf8(attributeAt(e, 1).value()));
        const comrt::Bstr pasteName = bstr(QString::fromUtf8(attributeAt(e, 2).value()));
        comrt::ComPtr<ITip> tip;
        check(bonder().getTipByName(tipName.get(), tip.put()), "IBonder.getTipByName");
        if (!tip) check(bonder().createTip(tipName.get(), tip.put()), "IBonder.createTip");
        comrt::ComPtr<IPaste> paste;
        check(bonder().getPasteByName(pasteName.get(), paste.put()), "IBonder.getPasteByName");
        if (!paste) check(bonder().createPaste(pasteName.get(), paste.put()), "IBonder.createPaste");
        if (!tip) notSet("IBonder.createTip");
        if (!paste) notSet("IBonder.createPaste");
        comrt::ComPtr<IDispenseSet> set;
        check(die->getDispenseSetByName(bstr(QString::fromUtf8(attributeAt(e, 0).value())).get(), set.put()),
              "IDie.getDispenseSetByName");
        // A set the die already returns under this name is turned to the file's tip and paste
        // instead of being made twice.
        if (!set) {
            check(die->createDispenseSet(tip.get(), paste.get(), set.put()), "IDie.createDispenseSet");
            if (!set) notSet("IDie.createDispenseSet");
        } else {
            check(set->putref_Tip(tip.get()), "IDispenseSet.Tip");
            check(set->putref_Paste(paste.get()), "IDispenseSet.Paste");
            check(set->Save(), "IDispenseSet.Save");
        }
        for (pugi::xml_node part = e.first_child(); part; part = part.next_sibling()) {
            if (std::strcmp(part.name(), "Dispense_Parameters") == 0) {
                comrt::ComPtr<IParams> params;
                check(set->get_DispenseParameters(params.put()), "IDispenseSet.DispenseParameters");
                ReadParameters(part, params.get(), shown);
            } else if (std::strcmp(part.name(), "Dispense_Shape") == 0) {
                comrt::ComPtr<IDispenseShape> shape;
                check(set->get_DispenseShape(shape.put()), "IDispenseSet.DispenseShape");
                if (!shape) {
                    shape = newShape();
                    check(set->putref_DispenseShape(shape.get()), "IDispenseSet.DispenseShape");
                }
                deleteElements(shape.get());
                readElements(shape.get(), part);
            }
        }
    }
}

// The die's dispense sets replaced by the file's. A value refused part-way takes the sets
// made here away again: a die that had none is left as it was.
void ReadDispenseSets(IDie* die, pugi::xml_node sets, const QString& shown)
{
    try {
        readDispenseSetsInto(die, sets, shown);
    } catch (const RuntimeError&) {
        try {
            deleteDispenseSets(die);
        } catch (const RuntimeError&) {
            // the first failure is the one reported
        }
        // The inner handler has ended by now, so this passes on the first error and not one from
        // the cleanup.
        throw;
    }
}

// The server's vision object reads the XML itself: it gets the document, the element and the
// export folder.
void importVision(IVision* vision, const XmlDoc& doc, pugi::xml_node element)
{
    if (!vision) notSet("Vision");
    const comrt::ComPtr<IDispatch> node = doc.dispatchOf(element);
    check(vision->ImportFromXML(doc.dispatch(), node.get(), bstr(state().g_sExportFolder).get()),
          "IVision.ImportFromXML");
}

}  // namespace

// Returns an empty name when no file was loaded, the file's name when the user cancels or the
// import fails after loading, and the final name on success, so a returned name is no sign of
// success. A RuntimeError is shown here in a message box.
QString ImportDieFromXML(const QString& name)
{
    ExchangeState& s = state();
    QString result;
    try {
        if (!LoadXMLDocument(name, kDieExt)) return result;
        result = name;
        // A hold of its own: plan.die points into this document, and ImportCarrierFromXML further
        // down loads another into g_xmlDoc.
        const std::shared_ptr<XmlDoc> doc = s.g_xmlDoc;
        // Done before the clash question, so that the user is not asked about a file that will be
        // refused.
        const DiePlan plan = checkDieAndCarrier(*doc, s.lastLoadError, name);

        const Clash clash =
            clashQuestion(name, mdlFGDie::GetDieNames(), "Import die", "The die with name ");
        // Nothing has been changed on the server yet, so leaving here needs no undo.
        if (clash.answer == ClashAnswer::Cancelled || clash.answer == ClashAnswer::NoUniqueName) return result;
        const QString finalName = clash.finalName;
        SetBusyPointer(true);
        // Decides what the handler below undoes: a die made here is removed, an overwritten one
        // stays.
        const bool created = clash.answer != ClashAnswer::Overwrite;
        if (created) check(bonder().addNewDie(bstr(finalName).get()), "IBonder.addNewDie");
        comrt::ComPtr<IDie> die;
        bool setsFirst = false;
        try {
            check(bonder().getDieByName(bstr(finalName).get(), die.put()), "IBonder.getDieByName");
            if (!die) notSet("IBonder.getDieByName");

            // Dispense parameters that no set could judge are read first, into a die without
            // sets: refused, they leave it without sets, as it was, before anything else changed.
            const pugi::xml_node setsElement = plan.die.child("Dispense_Sets");
            // Only for an existing die whose check found no set to judge by. A new die needs no
            // such order, since it is removed as a whole on failure.
            setsFirst = !created && !plan.dispenseChecked && setsElement;
            if (setsFirst) {
                // ReadDispenseSets deletes the die's sets and on refusal leaves none, so it may
                // run here only for a die that has none. The count is asked again because the
                // check ran before the question to the user.
                if (dispenseSetCount(die.get()) != 0)
                    FileCheck(shownPath(name, kDieExt)).fail(5, QStringLiteral("its dispense sets cannot be checked"));
                ReadDispenseSets(die.get(), setsElement, shownPath(name, kDieExt));
            }
            // The vision data next: the server checks the element as a whole before it
            // changes anything, so a refused element leaves the die's lists as they were.
            for (pugi::xml_node child = plan.die.child("Vision"); child; child = child.next_sibling("Vision")) {
                comrt::ComPtr<IVision> vision;
                check(die->get_Vision(vision.put()), "IDie.Vision");
                importVision(vision.get(), *doc, child);
            }
            // Same test as in checkDieFile, so the three numbers are read only when they were
            // checked.
            if (attributeCount(plan.die) > 1) {
                check(die->put_Width(numberAt(plan.die, 1)), "IDie.Width");
                check(die->put_Height(numberAt(plan.die, 2)), "IDie.Height");
                check(die->put_FocusPos(numberAt(plan.die, 3)), "IDie.FocusPos");
            }
            for (pugi::xml_node child = plan.die.first_child(); child; child = child.next_sibling()) {
                if (child.type() != pugi::node_element) continue;
                const char* element = child.name();
                for (const DieListElement& list : kDieListElements) {
                    if (std::strcmp(list.element, element) != 0) continue;
                    comrt::ComPtr<IParams> params;
                    check((die.get()->*list.get)(params.put()), list.element);
                    ReadParameters(child, params.get(), shownPath(name, kDieExt));
                }
                if (std::strcmp(element, "Dispense_Sets") == 0) {
                    // With setsFirst they were read above; a second read would delete the sets and
                    // make them again.
                    if (!setsFirst) ReadDispenseSets(die.get(), child, shownPath(name, kDieExt));
                } else if (std::strcmp(element, "Stamping_Shape") == 0) {
                    ReadDispenseElements(die.get(), child);
                }
                // "Vision" was read above; any other child is no part of the format.
            }

            QString carrierName = finalName;
            // The carrier file keeps the file's name while the carrier takes the die's: with A
            // imported as B, A's carrier file is read into carrier B. It comes after the lists
            // because the carrier's type is asked from the die on the server.
            ImportCarrierFromXML(clash.answer == ClashAnswer::NewName ? name : finalName, carrierName);
            check(die->Save(), "IDie.Save");
        } catch (const RuntimeError&) {
            // A die this reader made does not stay half read, nor sets it read first.
            if (created) {
                // The results are not passed to check(), so a failed removal cannot replace the
                // error being handled.
                bonder().removeDie(bstr(finalName).get());
                bonder().removeDieCarrier(bstr(finalName).get());
            } else if (setsFirst && die) {
                try {
                    deleteDispenseSets(die.get());
                } catch (const RuntimeError&) {
                    // the first failure is the one reported
                }
            }
            throw;
        }
        // Only an initialized programming screen that has this dialog holds a list to extend.
        if (IProgrammingScreen* screen = programmingScreen(); screen && screen->Initialized())
            if (SelectDlgForm* dialog = screen->GetSelCreateDialog(0)) dialog->AddSelectOption(finalName);
        result = finalName;
    } catch (const RuntimeError& e) {
        ShowProcedureError(e.number, e.description, "ImportDieFromXML", true);
    }
    return result;
}

// Runs the import's check without importing. Errors go to the caller, unlike in ImportDieFromXML,
// which shows them itself.
void CheckDieFiles(const QString& name)
{
    const auto file = exchangeFile(name, kDieExt);
    if (!file) FileCheck(shownPath(name, kDieExt)).fail(52, QStringLiteral("the name is no plain file name"));
    std::error_code ec;
    // No file is no failure, and the caller is not told of its absence. The error_code form keeps
    // the file system from throwing.
    if (!fs::is_regular_file(*file, ec)) return;
    XmlDoc doc;
    std::string why;
    if (!doc.load(*file, &why) && why.empty()) why = "cannot be read";
    checkDieAndCarrier(doc, why, name);
}

// carrierName names the die and the carrier to fill; passed empty, it comes back with the name
// from the file's root. When LoadXMLDocument returns false, or no die bears the name, the import
// ends without a change.
void ImportCarrierFromXML(const QString& fileName, QString& carrierName)
{
    ExchangeState& s = state();
    try {
        if (!LoadXMLDocument(fileName, kCarrierExt)) return;
        const std::shared_ptr<XmlDoc> doc = s.g_xmlDoc;
        const pugi::xml_node root = doc->root();
        // The root's kind is tested here because checkCarrierFile runs only afterwards, needing
        // the type that this name leads to.
        if (carrierName.isEmpty() && root && std::strcmp(root.name(), "Carrier") == 0)
            carrierName = QString::fromUtf8(attributeAt(root, 0).value());
        // The carrier takes the type of the die of its name; a name no die bears changes nothing.
        const DIE_CARRIERS_TYPE type = carrierName.isEmpty() ? DIE_CARRIER_UNKNOWN_TYPE : carrierTypeOfDie(carrierName);
        // Checked again although the die import did so: the type is now the one the server's die
        // has, and this function can be called on its own.
        const pugi::xml_node carrierElement =
            checkCarrierFile(*doc, s.lastLoadError, FileCheck(shownPath(fileName, kCarrierExt)), type);
        comrt::ComPtr<IDie> die;
        check(bonder().getDieByName(bstr(carrierName).get(), die.put()), "IBonder.getDieByName");
        if (!die) return;

        check(bonder().addNewDieCarrier(bstr(carrierName).get()), "IBonder.addNewDieCarrier");
        comrt::ComPtr<IDieCarrier> carrier;
        check(bonder().getDieCarrierByName(bstr(carrierName).get(), carrier.put()), "IBonder.getDieCarrierByName");
        if (!carrier) return;
        // From here the carrier's own type decides, not the die's.
        DIE_CARRIERS_TYPE actual = DIE_CARRIER_UNKNOWN_TYPE;
        check(carrier->get_Type(&actual), "IDieCarrier.Type");
        comrt::ComPtr<IWafer> wafer;
        // wafer stays null for the other types, and the branch further down tests it.
        if (actual == DIE_CARRIER_WAFER) {
            check(carrier->QueryInterface(IWafer::iid, wafer.putVoid()), "IWafer");
            // The wafer's vision data first: refused by the server, it leaves the carrier as it was.
            const pugi::xml_node vision = childAt(carrierElement, 2);
            if (vision && std::strcmp(vision.name(), "Vision") == 0) {
                comrt::ComPtr<IVision> v;
                check(wafer->get_Vision(v.put()), "IWafer.Vision");
                importVision(v.get(), *doc, vision);
            }
        }
        const pugi::xml_node general = childAt(carrierElement, 0);
        if (general && std::strcmp(general.name(), "General_Parameters") == 0) {
            comrt::ComPtr<IParams> params;
            check(carrier->get_GeneralParList(params.put()), "IDieCarrier.GeneralParList");
            ReadParameters(general, params.get(), shownPath(fileName, kCarrierExt));
        }
        if (wafer) {
            // Counts the elements taken from the file; left at 0, also for a map without elements,
            // it makes the wafer compute its map.
            int mapped = 0;
            const pugi::xml_node map = childAt(carrierElement, 1);
            if (map && std::strcmp(map.name(), "WaferMap") == 0 && map.child("WaferElement")) {
                int total = 0;
                for (pugi::xml_node e = map.child("WaferElement"); e; e = e.next_sibling("WaferElement")) ++total;
                ReadProgress progress(QStringLiteral("Reading the wafer map of %1: %2 dice").arg(carrierName).arg(total),
                                      total);
                // The file's map replaces the wafer's.
                check(wafer->clearMap(), "IWafer.clearMap");
                // The file has the code first, then the two coordinates; AddWaferElement takes the
                // coordinates first and the code last.
                for (pugi::xml_node e = map.child("WaferElement"); e; e = e.next_sibling("WaferElement")) {
                    check(wafer->AddWaferElement(numberAt(e, 1), numberAt(e, 2),
                                                 XmlDoc::readInteger(attributeAt(e, 0).value()).value_or(0)),
                          "IWafer.AddWaferElement");
                    progress.setValue(++mapped);
                }
            }
            // Children 3 to 6 in the order of needed[] in checkCarrierFile; a change to one must
            // be made in the other.
            pugi::xml_node c = childAt(carrierElement, 3);
            check(wafer->SetCenterCoordinates(numberAt(c, 0), numberAt(c, 1)), "IWafer.SetCenterCoordinates");
            c = childAt(carrierElement, 4);
            check(wafer->SetPitchCoordinates(numberAt(c, 0), numberAt(c, 1)), "IWafer.SetPitchCoordinates");
            c = childAt(carrierElement, 5);
            check(wafer->SetBindCoordinates(numberAt(c, 0), numberAt(c, 1)), "IWafer.SetBindCoordinates");
            c = childAt(carrierElement, 6);
            check(wafer->SetBindDieCorrectionCoordinates(numberAt(c, 0), numberAt(c, 1), numberAt(c, 2)),
                  "IWafer.SetBindDieCorrectionCoordinates");
            // A map from the file is kept; only a wafer without one gets the computed map.
            if (mapped == 0) check(wafer->generateMap(), "IWafer.generateMap");
            check(wafer->Save(), "IWafer.Save");
        } else {
            // For types without cavities only the general parameters come from the file.
            if (hasCavities(actual)) {
                check(carrier->put_CavityLength(numberAt(carrierElement, 1)), "IDieCarrier.CavityLength");
                check(carrier->put_CavityWidth(numberAt(carrierElement, 2)), "IDieCarrier.CavityWidth");
            }
            check(carrier->Save(), "IDieCarrier.Save");
        }
    } catch (const RuntimeError& e) {
        ShowProcedureError(e.number, e.description, "ImportCarrierFromXML", true);
    }
}

}  // namespace telvaro::mdlExportImport
