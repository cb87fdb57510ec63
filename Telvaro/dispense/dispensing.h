#pragma once
// The dispense shape editor (ctlDispensing) without widgets: the drawing area DrawArea
// (ctlDispensingDraw), the dots grid fgDots (one row per element, in the shape's order: row
// r shows dot r), the cell editor txtEdit, and the buttons' states. The editor never
// stores the shape itself: "Save" raises OnSave (the host gives the shape to its owner and
// saves it), "Undo" raises OnCancel (the host rebinds the stored shape through
// DispenseShape), "Parameters" raises OnProps (the host hides the editor).
//
// The host tells where the die being edited comes from (the die page's GetEditedDie) and
// where the owner's stored shape is (the current dispense set's shape unless the host names
// another owner, e.g. the die's stamping shape); "Undo" acts only while the owner has one:
//
//   DispensingEditor editor;
//   editor.setEditedDieSource([] { return GetEditedDie(); });
//   editor.LinesAllowed(true);
//   editor.Init(shape);                           // draws it and fills the grid
//   connect(&editor, &DispensingEditor::OnSave, host, [&] { ...editor.DispenseShape()... });
//
// ctlDispensing (dispensing_form.h) is the widget over it.

#include "dispensing_draw.h"

#include "grids/flex_grid_model.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace telvaro {

// The grid's columns.
inline constexpr int32_t kColDot = 0;
inline constexpr int32_t kColX = 1;
inline constexpr int32_t kColY = 2;
inline constexpr int32_t kColConnect = 3;
inline constexpr int32_t kColVelocity = 4;

// The "Connect to next" check box: its glyphs (checked, clear) and its state, kept as the
// row's RowData (1 checked).
inline const QString kCheckedGlyph = QStringLiteral("\u2611");
inline const QString kClearGlyph = QStringLiteral("\u2610");

// The buttons, in the order of their captions.
enum class DispensingButton : int { AddDot, Delete, Clear, Apply, Props, Save, Cancel };
inline constexpr int kDispensingButtonCount = 7;
inline constexpr std::array<const char*, kDispensingButtonCount> kDispensingButtonNames = {
    "cmdAddDot", "cmdDelete", "cmdClear", "cmdApply", "cmdProps", "cmdSave", "cmdCancel"};
inline constexpr std::array<const char*, kDispensingButtonCount> kDispensingButtonCaptions = {
    "Insert Dot", "Delete Dot", "Clear ", "Apply First Dot Velocity", "Parameters", "Save", "Undo"};

inline constexpr const char* kSelectToDelete = "Please select element to delete.";
inline constexpr const char* kDeleteTitle = "Delete element";
inline constexpr const char* kAskDelete = "Are you sure to want to delete the selected element";
inline constexpr const char* kAskSaveChanges = "Do you want to save changes?";

class DispensingEditor final : public QObject {
    Q_OBJECT
public:
    explicit DispensingEditor(QObject* parent = nullptr);
    ~DispensingEditor() override;

    using DieSource = std::function<comrt::ComPtr<IDie>()>;
    using ShapeSource = std::function<comrt::ComPtr<IDispenseShape>()>;
    void setEditedDieSource(DieSource source) { m_editedDie = std::move(source); }
    // The owner's stored shape, which "Undo" restores; by default the shape of
    // g_CurDispenseSet.
    void setStoredShapeSource(ShapeSource source) { m_storedShape = std::move(source); }

    // Public members.
    bool LinesAllowed() const { return m_linesAllowed; }
    void LinesAllowed(bool allowed);
    const comrt::ComPtr<IDispenseShape>& DispenseShape() const { return m_shape; }
    void setDispenseShape(const comrt::ComPtr<IDispenseShape>& shape);
    void InitShape(comrt::ComPtr<IDispenseShape>& shape, std::vector<double>& val, int32_t shape_type);
    void Init(comrt::ComPtr<IDispenseShape>& shape);
    void GenerateShape(int32_t kind, std::vector<double>& values);
    bool bEdit = false;

    ctlDispensingDraw& DrawArea() { return m_draw; }
    grids::FlexGridModel& fgDots() { return m_grid; }
    // The grid's width (twips), for the column widths.
    void setGridWidth(double twips) { m_gridWidth = twips; }

    // Buttons.
    bool buttonEnabled(DispensingButton b) const { return m_enabled[size_t(b)]; }
    bool buttonVisible(DispensingButton b) const { return m_visible[size_t(b)]; }
    void click(DispensingButton b);
    void cmdAddDot_Click();
    void cmdDelete_Click();
    void cmdClear_Click();
    void cmdApply_Click();
    void cmdProps_Click();
    void cmdSave_Click();
    void cmdCancel_Click();

    // The grid's mouse and keys: a press on a cell (any button), a double click on the
    // current cell, a character typed on the grid, a scroll.
    void fgDots_MouseDown(int32_t row, int32_t col);
    void fgDots_DblClick();
    void fgDots_KeyPress(QChar key);
    void fgDots_Scroll();

    // The cell editor: shown over the cell (edit row and column) with its text. A typed
    // character is passed (true) or dropped; Enter returns the focus to the grid.
    bool editorVisible() const { return m_editorVisible; }
    const QString& editorText() const { return m_editorText; }
    void setEditorText(const QString& text) { m_editorText = text; }
    int32_t editRow() const { return m_editRow; }
    int32_t editCol() const { return m_editCol; }
    bool txtEdit_KeyPress(QChar key);
    void txtEdit_LostFocus();

    int32_t selectedRow() const { return m_selRow; }
    const comrt::ComPtr<IDispenseElement>& selectedElement() const { return m_selElement; }
    bool rowChecked(int32_t row) const { return m_grid.RowData(row) != 0; }

signals:
    void OnSave();
    void OnCancel();
    void OnProps();
    // Buttons, editor or selection changed: the form mirrors them.
    void viewChanged();
    // The editor gives the focus back to the grid (Enter).
    void focusGrid();
    // The form opens the editor over the current cell and gives it the focus.
    void editorOpened();

private:
    void PrepareDotsGrid();
    void prepareGrid(const QString& lengthUnit);
    bool readDieSize();
    void StartEmptyShape();
    void onDotCreate(IDispenseElement* el);
    void onRefreshAll(bool bDrawAriaOnly);
    void onSelectDot(CDot* dot);
    void onDrawPoint();
    void paintRow(int32_t row, grids::Colour colour);
    void openEditor();
    void setChecked(int32_t row, bool checked);
    void enable(DispensingButton b, bool enabled);
    void enableSaveUndo(bool enabled);
    std::string dotNameOfRow(int32_t row) const;

    ctlDispensingDraw m_draw;
    grids::FlexGridModel m_grid;
    comrt::ComPtr<IDispenseShape> m_shape;
    bool m_linesAllowed = false;
    double m_dieWidth = 0;
    double m_dieHeight = 0;
    double m_gridWidth = 6000;
    int32_t m_nextDotNo = 1;
    int32_t m_selRow = -1;
    comrt::ComPtr<IDispenseElement> m_selElement;
    int32_t m_editRow = 0;
    int32_t m_editCol = 0;
    bool m_editorVisible = false;
    QString m_editorText;
    std::array<bool, kDispensingButtonCount> m_enabled{true, true, true, true, true, true, true};
    std::array<bool, kDispensingButtonCount> m_visible{true, true, true, true, true, true, true};
    DieSource m_editedDie;
    ShapeSource m_storedShape;
};

// A value as the grid shows it ("0.0000").
QString fixed4(double value);
// Whether the text reads as a number as a whole (blanks around it allowed).
bool isNumericText(const QString& text);

}  // namespace telvaro
