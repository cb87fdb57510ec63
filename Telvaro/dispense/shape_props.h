#pragma once
// The shape parameters panel's logic (the form is shape_props_form.h, ctlShapeProps): the
// list of shape kinds (the three dot kinds always, the line kinds only where lines are
// allowed), the preview picture's key, the edited die's size, and the grid of the chosen
// kind's parameters with defaults from the die size. OK builds the parameter vector (one
// value per grid row, in row order) that the shape editor hands to the generator of the kind.
//
//   dispense::ShapeProps props;
//   props.editedDie = [] { return dieOfThePage(); };
//   props.setLinesAllowed(true);
//   props.InitNew();                  // kind 0 with its defaults
//   props.selectKind(dispense::kShapeKiss);
//   props.ok();                       // Values(): ten numbers, SType: 8
//
// Lengths are display length units, velocities display velocity units (the server's unit
// converter); counts are plain numbers.

#include "dispense/shape_generators.h"
#include "grids/flex_grid_model.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dispense {

// The kind list's texts, by kind.
extern const char* const kShapeKindTexts[kShapeKindCount];
// The orientation list of the fish bone.
inline constexpr const char* kFishboneHorizontalText = "Horizontal";
inline constexpr const char* kFishboneVerticalText = "Vertical";

// The preview picture of a kind: "" for kind 0 (no picture) and kinds outside 0 to 11.
std::string previewKey(int32_t kind, bool fishboneHorizontal);

// Formats of the value column.
inline constexpr const char* kCountFormat = "####0";
inline constexpr const char* kValueFormat = "###0.####";

// One parameter row: caption, default value, units column, value format.
struct ShapeParamRow {
    std::string caption;
    double value = 0;
    std::string units;
    std::string format;
};

// The rows of a kind for a die of width w and height h (display length units); empty for a
// kind outside 0 to 11.
std::vector<ShapeParamRow> shapeParamRows(int32_t kind, double w, double h, bool fishboneHorizontal,
                                          const std::string& lengthUnit, const std::string& velocityUnit);

// A value as the grid shows it with a format ("####0", "###0.####").
std::string formatValue(double value, const std::string& format);

class ShapeProps {
public:
    ShapeProps();
    ShapeProps(const ShapeProps&) = delete;
    ShapeProps& operator=(const ShapeProps&) = delete;

    // The die edited on the die page (GetEditedDie); none when no die is loaded.
    std::function<comrt::ComPtr<IDie>()> editedDie;
    // The panel's events: OK pressed (Values and SType ready), Cancel pressed.
    std::function<void()> onOK;
    std::function<void()> onCancel;
    // Called after every change the form must show (lists, picture, label, grid).
    std::function<void()> changed;

    bool LinesAllowed() const { return m_linesAllowed; }
    void setLinesAllowed(bool allowed) { m_linesAllowed = allowed; }
    // A copy of the vector the last OK built.
    std::vector<double> Values() const { return m_values; }
    int32_t SType = 0;

    // A new shape of the edited die: the grid, the die size, the kind list, kind 0's rows.
    // Without an edited die it stops after preparing the grid. Server failures throw.
    void InitNew();
    // The picture and the rows of a kind; a line kind only while lines are allowed; a kind
    // outside 0 to 11 changes nothing.
    void InitShape(int32_t kind);

    // A choice in the kind list (by the user, or in code): the kind's rows; the orientation
    // list shows for "Fish Bone" only.
    void selectKind(int32_t index);
    // A choice in the orientation list: the flag and the picture; the rows stay.
    void selectPosition(int32_t index);

    // Cell editing on the value column: startEdit answers whether an editor opens over the
    // cell (the value column of a parameter row) and remembers the row; endEdit writes the
    // leading number of the editor's text into that row's value, formatted "###0.####".
    bool startEdit(int32_t row, int32_t col);
    void endEdit(const std::string& editorText);
    int32_t editRow() const { return m_editRow; }

    // OK: the vector from the value cells, SType, then onOK. Cancel: onCancel.
    void ok();
    void cancel();

    // What the form shows.
    grids::FlexGridModel& grid() { return m_grid; }
    const grids::FlexGridModel& grid() const { return m_grid; }
    const std::vector<std::string>& kinds() const { return m_kinds; }
    int32_t kindIndex() const { return m_kindIndex; }
    const std::vector<std::string>& positions() const { return m_positions; }
    int32_t positionIndex() const { return m_positionIndex; }
    bool positionVisible() const { return m_positionVisible; }
    const std::string& picture() const { return m_picture; }
    const std::string& dieSizeText() const { return m_dieSizeText; }
    double dieWidth() const { return m_dieWidth; }
    double dieHeight() const { return m_dieHeight; }

    // The grid's width in twips (the form's, on every layout): the columns' widths follow it.
    void setGridWidth(double twips) { m_gridWidth = twips; }

private:
    void InitParamsGrid();
    void FillShapeKinds();
    void showRows(int32_t kind);
    void AddParamRow(const ShapeParamRow& row);
    void notify();

    bool m_linesAllowed = false;
    std::vector<double> m_values;
    double m_dieWidth = 0;
    double m_dieHeight = 0;
    std::string m_lengthUnit;
    int32_t m_editRow = 0;
    double m_gridWidth = 0;

    grids::FlexGridModel m_grid;
    std::vector<std::string> m_kinds;
    int32_t m_kindIndex = -1;
    std::vector<std::string> m_positions;
    int32_t m_positionIndex = -1;
    bool m_positionVisible = false;
    std::string m_picture;
    std::string m_dieSizeText;
};

}  // namespace dispense
