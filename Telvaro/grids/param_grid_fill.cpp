/*
 * Turns parameter lists and sites read over COM into grid rows, and string lists into the items of
 * combo and list boxes. A parameter goes through fillRows, which reads its properties, finds or
 * adds the group of its category and writes value, units, type and colours; a list found inside a
 * list sends fillRows into itself. The row fillers run inside trapped, which ends the fill at the
 * first exception and shows it, while the box helpers throw to their caller.
 */
#include "param_grid_fill.h"

#include "ctl_flex_grid.h"
#include "flex_grid_commander.h"
#include "flex_grid_group.h"
#include "flex_grid_item_model.h"
#include "flex_grid_parameter.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "shell/numeric_input.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPalette>

#include <optional>
#include <stdexcept>

namespace grids {

namespace {

constexpr int32_t kHeadTAxis = 5;    // LLD_O_AXIS_HEAD_T
constexpr int32_t kWaferTAxis = 77;  // LLD_O_AXIS_WAFER_T

// Copies the characters, so the result stays valid after the caller's Bstr has gone.
QString text(BSTR value)
{
    return QString::fromStdU16String(std::u16string(comrt::view(value)));
}

// One reader for the string properties of a parameter: get picks the property, call is the label
// handed to check with its result. The Bstr owns the returned string and frees it on the way out,
// also when an exception leaves.
QString readText(IParameter* p, HRESULT (IParameter::*get)(BSTR*), const char* call)
{
    comrt::Bstr value;
    telvaro::check((p->*get)(value.put()), call);
    return text(value.get());
}

bool readFlag(IParameter* p, HRESULT (IParameter::*get)(VARIANT_BOOL*), const char* call)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    telvaro::check((p->*get)(&value), call);
    // VARIANT_TRUE is -1, not 1, so the test is against VARIANT_FALSE and other non-zero values
    // count as true.
    return value != VARIANT_FALSE;
}

// Swaps a length unit for the display name of its angular counterpart: "mm" becomes the name of
// PAR_ANGLE_UNIT. The match is exact, and a unit outside the three gives an empty text, which
// leaves the units cell blank. Just the label is replaced; fillRows writes the value as the
// parameter returns it.
QString angularUnitsName(const QString& storedUnits)
{
    Units unit;
    if (storedUnits == "mm") unit = PAR_ANGLE_UNIT;
    else if (storedUnits == "mm/sec") unit = PAR_ANGLE_VEL_UNIT;
    else if (storedUnits == "mm/sec2") unit = PAR_ANGLE_ACC_UNIT;
    else return {};
    comrt::Bstr name;
    telvaro::check(telvaro::unitConverter().getUnitsName(unit, name.put()), "IUnitConverter::getUnitsName");
    return text(name.get());
}

// A double as the runtime turns it into text: up to 15 significant digits.
QString numberText(double value)
{
    // 0.1 + 0.2 shows as "0.3" rather than 0.30000000000000004, and 1e15 as "1e+15", since 'g'
    // turns to an exponent once the digits run out. The decimal point does not depend on the
    // locale.
    return QString::number(value, 'g', 15);
}

void fillRows(IParams* params, CFlexGridCommander& commander, const QString& category, bool nested, int32_t axisId)
{
    ctlFlexGrid* control = commander.GetFlexGridCtr();
    if (!params || !control) throw std::invalid_argument("Object variable not set");
    // A nested pass adds to the table its outer pass is still filling, so clearing here would drop
    // the rows and row types added so far.
    if (!nested) {
        commander.ClearAll();
        control->InitRowDataTypeCol();
    }
    int32_t count = 0;
    telvaro::check(params->Count(&count), "IParams::Count");
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        telvaro::check(params->Item(i, item.put()), "IParams::Item");
        // Both variant types hold an interface pointer in the same union slot, and IDispatch
        // derives from IUnknown, so punkVal serves for either. Entries of another type, or without
        // IParameter, are skipped without an error.
        if (item.get()->vt != VT_DISPATCH && item.get()->vt != VT_UNKNOWN) continue;
        auto parameter = comrt::queryInterface<IParameter>(item.get()->punkVal);
        if (!parameter) continue;
        IParameter* p = parameter.get();

        const QString name = readText(p, &IParameter::get_Name, "IParameter::Name");
        // Written to the parameter itself, before the category filter, so a fixed name is disabled
        // even when its row is not shown. It must also come before get_Disable is read below,
        // which gives the row its grey colours.
        if (IsReadOnlyParameterName(name)) telvaro::check(p->put_Disable(VARIANT_TRUE), "IParameter::Disable");

        ParameterType type = PT_STRING;
        telvaro::check(p->get_Type(&type), "IParameter::Type");
        // A list parameter gets no row of its own. Its first entry decides: if that is a list too,
        // the rows come from that inner list; if it is a plain parameter, or the list is null or
        // empty, nothing is added.
        if (type == PT_PARLIST) {
            comrt::ComPtr<IParams> list;
            telvaro::check(p->get_ParListVal(list.put()), "IParameter::ParListVal");
            int32_t entries = 0;
            if (list) telvaro::check(list->Count(&entries), "IParams::Count");
            if (entries > 0) {
                comrt::Variant first;
                telvaro::check(list->Item(0, first.put()), "IParams::Item");
                auto inner = (first.get()->vt == VT_DISPATCH || first.get()->vt == VT_UNKNOWN)
                                 ? comrt::queryInterface<IParameter>(first.get()->punkVal)
                                 : comrt::ComPtr<IParameter>();
                ParameterType innerType = PT_STRING;
                if (inner) telvaro::check(inner->get_Type(&innerType), "IParameter::Type");
                if (inner && innerType == PT_PARLIST) {
                    comrt::ComPtr<IParams> innerList;
                    telvaro::check(inner->get_ParListVal(innerList.put()), "IParameter::ParListVal");
                    // The category filter carries on into the inner list, but axisId -1 matches
                    // neither rotary axis, so nested rows keep their units as stored.
                    fillRows(innerList.get(), commander, category, true, -1);
                }
            }
            continue;
        }

        const QString parCategory = readText(p, &IParameter::get_Category, "IParameter::Category");
        if (!category.isEmpty() && category != parCategory) continue;

        // Looking the group up first gathers parameters of one category under one heading even
        // when the list mixes them: categories A, B, A give two groups, with the third parameter
        // under A.
        auto group = commander.GetGroupByName(parCategory);
        if (!group) group = commander.AddGroup(parCategory);
        auto row = group->AddGroup(name)->AddParameter(kSiteAppend);
        row->SetValue(1, readText(p, &IParameter::get_Val, "IParameter::Val"));

        const QString units = readText(p, &IParameter::get_UnitsName, "IParameter::UnitsName");
        row->SetValue(2, axisId == kHeadTAxis || axisId == kWaferTAxis ? angularUnitsName(units) : units);

        // Reached once for every row added, as all the skips come before the row is made; a new
        // skip between the two would leave a row without a type.
        control->AddRowDataType(type);
        if (readFlag(p, &IParameter::get_Disable, "IParameter::Disable")) {
            row->SetBackColorValue(1, buttonFaceColour());
            row->SetForeColorValue(1, greyTextColour());
            row->SetForeColorValue(0, greyTextColour());
        }
        // The order of these colour steps matters, as a later one replaces an earlier one: a
        // parameter both disabled and selectable ends with a highlighted value cell and a grey
        // name, and a nested row's light grey replaces either background.
        if (readFlag(p, &IParameter::get_Selectable, "IParameter::Selectable")) {
            row->SetForeColorValue(1, kWhite);
            row->SetBackColorValue(1, highlightColour());
        }
        if (nested) row->SetBackColorValue(1, kLightGrey);
    }
}

// Runs body and shows what it throws, so the caller gets no sign of failure beyond the box.
// Nothing is rolled back. Standard exceptions, such as the invalid_argument for a null list or
// site, are shown as number 5 under the procedure's name.
template <class Body>
void trapped(const char* procedure, Body&& body)
{
    try {
        body();
    } catch (const telvaro::RuntimeError& e) {
        telvaro::ShowError(e);
    } catch (const std::exception& e) {
        telvaro::ShowError(5, e.what(), procedure);
    }
}

double siteValue(ISiteParameter* site, HRESULT (ISiteParameter::*get)(double*), const char* call)
{
    double value = 0;
    telvaro::check((site->*get)(&value), call);
    return value;
}

QString siteText(ISiteParameter* site, HRESULT (ISiteParameter::*get)(BSTR*), const char* call)
{
    comrt::Bstr value;
    telvaro::check((site->*get)(value.put()), call);
    return text(value.get());
}

bool siteFlag(ISiteParameter* site, HRESULT (ISiteParameter::*get)(VARIANT_BOOL*), const char* call)
{
    VARIANT_BOOL value = VARIANT_FALSE;
    telvaro::check((site->*get)(&value), call);
    return value != VARIANT_FALSE;
}

// Values from index first on: X, Y, Z in the display length unit, T as stored, enabled.
void writeSiteValues(CFlexGridParameter& row, ISiteParameter* site, int32_t first)
{
    // Takes five columns in a row: first = 2 fills 2 to 6 and leaves 7 free for the pre-bond text,
    // first = 3 fills 3 to 7. T skips ConvertUnits because it is not a length.
    row.SetValue(first, numberText(telvaro::ConvertUnits(siteValue(site, &ISiteParameter::get_X, "ISiteParameter::X"), 1)));
    row.SetValue(first + 1,
                 numberText(telvaro::ConvertUnits(siteValue(site, &ISiteParameter::get_Y, "ISiteParameter::Y"), 1)));
    row.SetValue(first + 2,
                 numberText(telvaro::ConvertUnits(siteValue(site, &ISiteParameter::get_Z, "ISiteParameter::Z"), 1)));
    row.SetValue(first + 3, numberText(siteValue(site, &ISiteParameter::get_T, "ISiteParameter::T")));
    row.SetValue(first + 4,
                 siteFlag(site, &ISiteParameter::get_Enabled, "ISiteParameter::Enabled") ? "Enabled" : "Disabled");
}

bool ultrasonicEnabled()
{
    // Without a bonder ultrasonic counts as off, so the choice is hidden rather than an error
    // raised.
    if (!g_Bonder) return false;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    telvaro::check(g_Bonder->get_UltrasonicEnable(&enabled), "IBonder::UltrasonicEnable");
    return enabled != VARIANT_FALSE;
}

QStringList shownItems(const QStringList& items)
{
    QStringList shown;
    // Empty until the first "Ultrasonic" turns up: lists without it never query the bonder, and
    // repeats reuse the one answer.
    std::optional<bool> ultrasonic;
    for (const QString& item : items) {
        if (item == "Ultrasonic") {
            if (!ultrasonic) ultrasonic = ultrasonicEnabled();
            if (!*ultrasonic) continue;
        }
        shown << item;
    }
    return shown;
}

}  // namespace

bool IsReadOnlyParameterName(const QString& name)
{
    for (const char* fixed : kReadOnlyParameterNames)
        if (QString::fromLatin1(fixed).contains(name, Qt::CaseSensitive)) return true;
    return false;
}

Colour buttonFaceColour()
{
    return fromQColor(QApplication::palette().color(QPalette::Active, QPalette::Button));
}

Colour greyTextColour()
{
    // Grey comes from the palette's Disabled group, unlike the button and highlight colours, which
    // use the Active one.
    return fromQColor(QApplication::palette().color(QPalette::Disabled, QPalette::Text));
}

Colour highlightColour()
{
    return fromQColor(QApplication::palette().color(QPalette::Active, QPalette::Highlight));
}

void FillParamGrid(IParams* params, CFlexGridCommander& commander, const QString& category, bool nested,
                   int32_t axisId)
{
    trapped("FillParamGrid", [&] { fillRows(params, commander, category, nested, axisId); });
}

void FillParamGridPlain(IParams* params, CFlexGridCommander& commander, const QString& category)
{
    trapped("FillParamGridPlain", [&] {
        // Calls fillRows rather than FillParamGrid so that one trapped covers both steps: a failed
        // fill is reported once and leaves the selection end row alone.
        fillRows(params, commander, category, false, -1);
        if (FlexGridModel* grid = commander.GetFlexGrid()) grid->setRowSel(0);
    });
}

void AddSiteRow(CFlexGridCommander& commander, ISiteParameter* site, bool withPreBond)
{
    trapped("AddSiteRow", [&] {
        if (!site) throw std::invalid_argument("Object variable not set");
        // Read before the group is added, so a failure here leaves no empty group behind; a later
        // one leaves the row partly filled.
        const QString alias = siteText(site, &ISiteParameter::get_alias, "ISiteParameter::alias");
        auto row = commander.AddGroup(alias)->AddParameter(kSiteAppend);
        row->SetValue(0, alias);
        row->SetValue(1, siteText(site, &ISiteParameter::get_Name, "ISiteParameter::Name"));
        writeSiteValues(*row, site, 2);
        if (withPreBond)
            row->SetValue(7, siteFlag(site, &ISiteParameter::get_PreBondAlignEnabled,
                                      "ISiteParameter::PreBondAlignEnabled")
                                 ? "Yes"
                                 : "No");
    });
}

void AddSiteRowWithDevType(CFlexGridCommander& commander, ISiteParameter* site)
{
    trapped("AddSiteRowWithDevType", [&] {
        if (!site) throw std::invalid_argument("Object variable not set");
        const QString alias = siteText(site, &ISiteParameter::get_alias, "ISiteParameter::alias");
        auto row = commander.AddGroup(alias)->AddParameter(kSiteAppend);
        row->SetValue(0, alias);
        row->SetValue(1, siteText(site, &ISiteParameter::get_devType, "ISiteParameter::devType"));
        row->SetValue(2, siteText(site, &ISiteParameter::get_Name, "ISiteParameter::Name"));
        writeSiteValues(*row, site, 3);
    });
}

QStringList SplitText(const QString& text, const QString& delimiter)
{
    if (delimiter.isEmpty()) throw std::invalid_argument("Invalid procedure call or argument");
    // Empty parts are kept so that positions hold: "a||c" gives "a", "" and "c", and an empty text
    // gives one empty part.
    return text.split(delimiter, Qt::KeepEmptyParts, Qt::CaseSensitive);
}

void FillComboFromArray(QComboBox* box, const QStringList& items)
{
    if (!box) throw std::invalid_argument("Object variable not set");
    box->clear();
    // The filter runs after the clear, so if asking the bonder fails the box stays empty and the
    // exception reaches the caller.
    box->addItems(shownItems(items));
}

void FillComboFromArray(QListWidget* box, const QStringList& items)
{
    if (!box) throw std::invalid_argument("Object variable not set");
    box->clear();
    box->addItems(shownItems(items));
}

void FillComboFromList(QComboBox* box, const QString& text)
{
    // The box is checked and cleared after the split, and an empty part such as the middle of
    // "Yes||No" becomes a blank item.
    FillComboFromArray(box, SplitText(text, "|"));
}

void FillComboFromList(QListWidget* box, const QString& text)
{
    FillComboFromArray(box, SplitText(text, "|"));
}

}  // namespace grids
