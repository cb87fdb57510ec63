/*
 * Holds the state and logic of a shape parameters panel: the kinds on offer, a grid of names,
 * values and units, the preview key and the vector that OK produces. InitNew reads the die's size,
 * fills the kind list and selects the first kind, which rebuilds the grid with defaults scaled to
 * the die. Edits pass through startEdit and endEdit into the grid's text, and ok parses that text
 * back into numbers. The fish bone's orientation is shared with the generators through
 * g_FishboneHorizontal.
 */
#include "dispense/shape_props.h"

#include "grids/flex_grid_parameter.h"
#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "shell/numeric_input.h"

#include "comrt/variant.h"

#include <QString>

#include <algorithm>

namespace dispense {

namespace {

constexpr const char* kWidthParameter = "Width (X Dimension)";
constexpr const char* kHeightParameter = "Height (Y Dimension)";
constexpr double kDefaultVelocity = 10;
constexpr int32_t kValueCol = 1;

std::string unitsText(Units units)
{
    comrt::Bstr name;
    telvaro::check(telvaro::unitConverter().getUnitsName(units, name.put()), "IUnitConverter::getUnitsName");
    return name.utf8();
}

// A die's general parameter in display length units.
double dieLength(IParams& list, const char* name)
{
    comrt::ComPtr<IParameter> parameter;
    telvaro::check(list.Find(comrt::Bstr(name).get(), parameter.put()), "IParams::Find");
    // Tested apart from the result code, so a Find that succeeds without a parameter raises error
    // 91 here instead of a call through a null pointer below.
    if (!parameter) throw telvaro::RuntimeError(91, QStringLiteral("Object variable not set"), QString::fromUtf8(name));
    comrt::Bstr text;
    telvaro::check(parameter->get_Val(text.put()), "IParameter::Val");
    double shown = 0;
    // The parameter holds its value as text in system units, so it is parsed first and converted
    // to display units after.
    telvaro::check(telvaro::unitConverter().System2GUI(PAR_LEN_UNIT, telvaro::val(QString::fromStdString(text.utf8())), &shown),
                   "IUnitConverter::System2GUI");
    return shown;
}

// Plain number text: up to 15 significant digits, the locale's decimal separator.
std::string numberText(double value)
{
    QString text = QString::number(value, 'g', 15);
    // Only an exponent brings a letter e, so 0.0000001 reads 1E-07.
    if (text.contains(QLatin1Char('e'))) text = text.toUpper();
    return text.replace(QLatin1Char('.'), telvaro::decimalSeparator()).toStdString();
}

}  // namespace

// In the order of ShapeKind, so a kind is also the index of its text. The first three are the dot
// kinds, which FillShapeKinds relies on.
const char* const kShapeKindTexts[kShapeKindCount] = {
    "User Defined", "Matrix", "Dots Perimeter", "Perimeter", "Spiral", "Snake",
    "X", "Solid X", "Kiss", "British Flag", "Fish Bone", "Circle",
};

// Solid X shares the picture of X. User Defined and unknown kinds give an empty key, for which
// shapePreview returns a null image.
std::string previewKey(int32_t kind, bool fishboneHorizontal)
{
    switch (kind) {
    case kShapeMatrix: return "matrix";
    case kShapeDotPerimeter: return "dotsperim";
    case kShapePerimeter: return "perimeter";
    case kShapeSpiral: return "spiral";
    case kShapeSnake: return "snake";
    case kShapeX:
    case kShapeSolidX: return "x";
    case kShapeKiss: return "kiss";
    case kShapeFlag: return "flag";
    case kShapeFishbone: return fishboneHorizontal ? "fishbone_h" : "fishbone_v";
    case kShapeCircle: return "circle";
    default: return {};
    }
}

// Rows must come in the order in which the kind's generator reads its vector: ok() turns row 1
// into index 0, row 2 into index 1 and so on, so a moved or inserted row shifts the parameters
// after it. Sizes are fractions of the die. For w = 10 and h = 4, Matrix starts at 9 by 3.6 with 3
// rows and 4 columns, which the generator spaces 9 / 3 = 3 across and 3.6 / 2 = 1.8 down.
std::vector<ShapeParamRow> shapeParamRows(int32_t kind, double w, double h, bool fishboneHorizontal,
                                          const std::string& lengthUnit, const std::string& velocityUnit)
{
    auto length = [&](const char* caption, double value) { return ShapeParamRow{caption, value, lengthUnit, kValueFormat}; };
    auto count = [](const char* caption, double value) { return ShapeParamRow{caption, value, {}, kCountFormat}; };
    auto velocity = [&](const char* word) {
        return ShapeParamRow{std::string(word) + " :", kDefaultVelocity, velocityUnit, kValueFormat};
    };
    const ShapeParamRow dimX = length("Shape Dimension X :", 0.9 * w);
    const ShapeParamRow dimY = length("Shape Dimension Y :", 0.9 * h);
    switch (kind) {
    case kShapeUserDefined: return {dimX, dimY};
    case kShapeMatrix:
    case kShapeDotPerimeter: return {dimX, dimY, count("Rows :", 3), count("Columns :", 4)};
    case kShapePerimeter: return {dimX, dimY, length("Gap Size :", 0.06 * h), velocity("Velocity")};
    case kShapeSpiral:
    case kShapeSnake: return {dimX, dimY, count("Number of Turns :", 3), velocity("Velocity")};
    case kShapeX:
    case kShapeSolidX: return {dimX, dimY, velocity("Velocity")};
    case kShapeKiss:
        return {dimX, dimY, length("Box Width :", 0.5 * w), length("Box Height :", 0.5 * h),
                length("Side Length :", 0.4 * w), length("Side Height :", 0.4 * h), length("Gap Size :", 0.06 * w),
                count("Number of Patterns :", 1), velocity("Velocity"), velocity("Diagonal Velocity")};
    case kShapeFlag:
        // Each straight piece runs from 0.15 to 0.15 + 0.25 = 0.4 of the die's side off the
        // centre, inside the ends of the diagonals at 0.45.
        return {dimX, dimY, length("Horizontal Piece Length :", 0.25 * w), length("Vertical Piece Length :", 0.25 * h),
                length("Distance from Center X :", 0.15 * w), length("Distance from Center Y :", 0.15 * h),
                velocity("Velocity"), velocity("Diagonal Velocity")};
    case kShapeFishbone:
        return {length("Shape Width :", 0.9 * w), length("Shape Height :", 0.9 * h),
                length("Trunk :", fishboneHorizontal ? 0.5 * w : 0.5 * h), velocity("Velocity"),
                velocity("Diagonal Velocity")};
    case kShapeCircle:
        return {length("Center X :", 0), length("Center Y :", 0), length("Diameter :", 0.9 * h),
                ShapeParamRow{"# Of Segments :", 12, {}, kValueFormat}, length("Gap :", 0.1), velocity("Velocity")};
    default: return {};
    }
}

std::string formatValue(double value, const std::string& format)
{
    // Seventeen significant digits carry a double through text without loss, so any rounding is
    // left to the pattern.
    return grids::FormatWithPattern(QString::number(value, 'g', 17), QString::fromStdString(format)).toStdString();
}

ShapeProps::ShapeProps()
{
    InitParamsGrid();
}

void ShapeProps::notify()
{
    if (changed) changed();
}

void ShapeProps::InitParamsGrid()
{
    m_grid.setCols(3);
    // Leaves the heading row alone, so the rows AddParamRow appends start at row 1.
    m_grid.setRows(1);
    m_grid.setFixedRows(1);
    m_grid.setFixedCols(1);
    m_grid.setTextMatrix(0, 0, "Parameter Name");
    m_grid.setTextMatrix(0, 1, "Value");
    m_grid.setTextMatrix(0, 2, "Units");
    // The floor keeps a width from going negative when m_gridWidth is below 255.
    for (int32_t c = 0; c < 3; ++c) m_grid.setColWidth(c, std::max(0.0, m_gridWidth / 3 - 85));
}

void ShapeProps::InitNew()
{
    m_lengthUnit = unitsText(PAR_LEN_UNIT);
    const comrt::ComPtr<IDie> die = editedDie ? editedDie() : comrt::ComPtr<IDie>();
    InitParamsGrid();
    // Without a die only the grid is reset; the kind list, die size and selection keep what they
    // held.
    if (!die) {
        notify();
        return;
    }
    comrt::ComPtr<IParams> general;
    telvaro::check(die->get_GeneralParList(general.put()), "IDie::GeneralParList");
    if (!general) throw telvaro::RuntimeError(91, QStringLiteral("Object variable not set"), QStringLiteral("GeneralParList"));
    m_dieWidth = dieLength(*general, kWidthParameter);
    m_dieHeight = dieLength(*general, kHeightParameter);
    m_dieSizeText = "Die size: " + numberText(m_dieWidth) + " X " + numberText(m_dieHeight);
    FillShapeKinds();
    InitShape(m_kindIndex);
    notify();
}

void ShapeProps::FillShapeKinds()
{
    // The line kinds are appended behind the three dot kinds, so an index in m_kinds equals the
    // kind with or without them. selectKind and ok() use it as such.
    m_kinds.assign(kShapeKindTexts, kShapeKindTexts + 3);
    if (m_linesAllowed) {
        m_kinds.insert(m_kinds.end(), kShapeKindTexts + 3, kShapeKindTexts + kShapeKindCount);
        if (m_positions.empty()) m_positions = {kFishboneHorizontalText, kFishboneVerticalText};
    }
    m_kindIndex = -1;
    selectKind(0);
}

void ShapeProps::InitShape(int32_t kind)
{
    if (kind < 0 || kind >= kShapeKindCount) return;
    if (isLineKind(kind) && !m_linesAllowed) return;
    // Choosing the fish bone resets the orientation from the die: 6 by 2.2 gives horizontal, 2 by
    // 5 vertical. It must come before the picture and the rows, since both depend on it.
    if (kind == kShapeFishbone) g_FishboneHorizontal = m_dieWidth >= m_dieHeight;
    m_picture = previewKey(kind, g_FishboneHorizontal);
    showRows(kind);
    notify();
}

void ShapeProps::showRows(int32_t kind)
{
    InitParamsGrid();
    // Dot kinds have no velocity row, so the unit is looked up for line kinds only.
    const std::string velocityUnit = isLineKind(kind) ? unitsText(PAR_VEL_UNIT) : std::string();
    for (const ShapeParamRow& row : shapeParamRows(kind, m_dieWidth, m_dieHeight, g_FishboneHorizontal, m_lengthUnit, velocityUnit))
        AddParamRow(row);
}

void ShapeProps::AddParamRow(const ShapeParamRow& row)
{
    m_grid.AddItem(row.caption + "\t" + formatValue(row.value, row.format) + "\t" + row.units);
    m_grid.setEnabled(true);
}

void ShapeProps::selectKind(int32_t index)
{
    if (index < 0 || index >= int32_t(m_kinds.size())) return;
    m_kindIndex = index;
    // Must run before selectPosition below, which takes the orientation InitShape has just set.
    InitShape(index);
    if (m_kinds[size_t(index)] == kShapeKindTexts[kShapeFishbone]) {
        m_positionVisible = true;
        selectPosition(g_FishboneHorizontal ? 0 : 1);
    } else {
        m_positionVisible = false;
    }
    notify();
}

// Switches the orientation and the picture but doesn't rebuild the grid, so values already typed
// stay.
void ShapeProps::selectPosition(int32_t index)
{
    if (index < 0 || index >= int32_t(m_positions.size())) return;
    m_positionIndex = index;
    g_FishboneHorizontal = index == 0;
    m_picture = previewKey(kShapeFishbone, g_FishboneHorizontal);
    notify();
}

// True lets the edit begin. Only value cells below the heading qualify, and the row is remembered
// because endEdit writes there, wherever the grid's current cell is by then.
bool ShapeProps::startEdit(int32_t row, int32_t col)
{
    if (col != kValueCol || row < m_grid.FixedRows() || row >= m_grid.Rows()) return false;
    m_editRow = row;
    return true;
}

void ShapeProps::endEdit(const std::string& editorText)
{
    // Checked again because a change of kind since startEdit may have rebuilt the grid with fewer
    // rows.
    if (m_editRow < m_grid.FixedRows() || m_editRow >= m_grid.Rows()) return;
    const int32_t row = m_grid.Row();
    const int32_t col = m_grid.Col();
    // setText writes to the current cell, so the cell is moved to the edited one and put back
    // afterwards.
    m_grid.setRowCol(m_editRow, kValueCol);
    m_grid.setText(formatValue(telvaro::val(QString::fromStdString(editorText)), kValueFormat));
    m_grid.setRowCol(row, col);
    notify();
}

void ShapeProps::ok()
{
    std::vector<double> values;
    for (int32_t r = 1; r < m_grid.Rows(); ++r)
        values.push_back(telvaro::val(QString::fromStdString(m_grid.TextMatrix(r, kValueCol))));
    // Replaced only after each row has been parsed, so an exception on the way leaves the previous
    // values. Values and kind are both set before onOK, whose handler can then read them.
    m_values = std::move(values);
    SType = m_kindIndex;
    if (onOK) onOK();
}

void ShapeProps::cancel()
{
    if (onCancel) onCancel();
}

}  // namespace dispense
