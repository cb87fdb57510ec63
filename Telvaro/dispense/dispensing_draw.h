#pragma once
// ctlDispensingDraw: one dispense shape drawn on a scaled picture of the die, edited with
// the mouse. This is the drawing model, in twips and without widgets: the picture's
// persistent drawing (the die grid), the controls made inside the picture at run time
// (a square and a number label per dot, a line per join) in the order they were made, the
// scale, and the press, move and release handling. DispensingDrawWidget paints it and
// feeds it the mouse.
//
// Every change goes to the bound IDispenseShape at once; storing the shape as a whole is
// left to the host. Element positions are relative to the die centre:
//   picture x = m_CenterX + m_Scale * X,  picture y = m_CenterY + m_Scale * Y   (display units)
//
//   ctlDispensingDraw draw;
//   draw.setControlSize(6000, 4500);          // the widget's size in twips
//   draw.LinesAllowed(true);
//   draw.Init(shape, 10.0, 8.0);              // binds, fits the picture, rebuilds
//   draw.MouseDown(kLeftButton, x, y);        // a new dot, OnDotCreate then OnDrawPoint
//
// Errors (a missing dot, no shape bound, a failing server call, a die without size) are
// thrown as RuntimeError to the caller, whose error handling reports them.

#include "shape_generators.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace telvaro {

// Colours of the picture (blue in the high byte).
inline constexpr uint32_t kDotRed = 0x0000FF;
inline constexpr uint32_t kDotBlue = 0xFF0000;
inline constexpr uint32_t kDotGreen = 0x00FF00;
inline constexpr uint32_t kGridGreen = 0x00FF00;
inline constexpr uint32_t kPictureWhite = 0xFFFFFF;

// Mouse buttons as the picture's events pass them (held buttons while moving).
inline constexpr int kLeftButton = 1;
inline constexpr int kRightButton = 2;

// Dots and lines (twips).
inline constexpr double kDotSize = 100;        // square side
inline constexpr double kDotHitMargin = 100;   // around the square: a box of 300 x 300
inline constexpr double kMinLineDrag = 100;    // shorter drags across and down join nothing
inline constexpr double kPictureMargin = 200;  // between the die and the picture's edges
inline constexpr double kGridStep = 200;

// One control made inside the picture at run time.
struct DrawControl {
    enum class Kind { Shape, Label, Line };
    Kind kind = Kind::Shape;
    std::string name;
    bool visible = true;
    // Shape and label: place and size.
    double left = 0, top = 0, width = 0, height = 0;
    uint32_t colour = kDotRed;  // the shape's fill
    std::string caption;        // the label's text
    // Line: start and end.
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};
using DrawControlPtr = std::shared_ptr<DrawControl>;

// A straight segment of the picture's persistent drawing.
struct DrawSegment {
    double x1, y1, x2, y2;
    uint32_t colour;
};

// One drawn dot.
class CDot {
public:
    float X = 0;  // centre on the picture, twips
    float Y = 0;
    std::string Key;  // "d" and the dot's number
    DrawControlPtr name;      // the number label
    DrawControlPtr DotShape;  // the square
    comrt::ComPtr<IDispenseElement> Element;
    // Every line that starts or ends here, by the line's name, in the order added.
    std::vector<std::pair<std::string, DrawControlPtr>> Lines;
    int32_t LinesCnt = 0;

    // Adds the line under its name; a name already there raises the collection's error 457.
    void AddLineToCollection(const DrawControlPtr& CurLine);
    void AddElement(const comrt::ComPtr<IDispenseElement>& newEl) { Element = newEl; }
};
using CDotPtr = std::shared_ptr<CDot>;

class ctlDispensingDraw final : public QObject, public dispense::ShapeGeneratorSink {
    Q_OBJECT
public:
    explicit ctlDispensingDraw(QObject* parent = nullptr);
    ~ctlDispensingDraw() override;

    // The control's size (twips); the picture takes it in FitPicture. A size source, when
    // set, is asked for it then (the painting widget's own size).
    void setControlSize(double width, double height);
    void setSizeSource(std::function<std::pair<double, double>()> source) { m_sizeSource = std::move(source); }
    double controlWidth() const { return m_controlWidth; }
    double controlHeight() const { return m_controlHeight; }
    double pictureWidth() const { return m_picWidth; }
    double pictureHeight() const { return m_picHeight; }

    // Public members.
    void Init(comrt::ComPtr<IDispenseShape>& shape, double ShapeWidth, double ShapeHeight);
    void InitNew(comrt::ComPtr<IDispenseShape>& shape, double DieWidth, double DieHeight);
    const comrt::ComPtr<IDispenseShape>& DispenseShape() const { return m_shape; }
    void setDispenseShape(const comrt::ComPtr<IDispenseShape>& shape) { m_shape = shape; }
    void DeleteElement(const comrt::ComPtr<IDispenseElement>& el);
    void AddElement(int32_t Pos);
    std::vector<DrawControlPtr> HitTest(double X, double Y) const;
    void SelectDot(const std::string& DotName);
    void Clear();
    CDotPtr CurrentDot(const std::string& DotName) const;
    void grid();
    void ClearDrawArea();
    void RefreshAll(bool bDrawAriaOnly = false);
    void DrawLine(const DrawControlPtr& line, double nX, double nY);
    void AddDot(const std::string& Key);
    void DrawDot();
    void DrawName();
    void MoveAllLines(double nX, double nY);
    void Enabled(bool enabled);
    bool Enabled() const { return m_enabled; }
    bool LinesAllowed() const { return m_LinesAllowed; }
    void LinesAllowed(bool allowed) { m_LinesAllowed = allowed; }

    // A new stored element at a picture point with its dot, selected (the generators use it
    // for every point). Velocity in display units.
    void AddShapeElement(double x, double y, double velocity, bool isLine);
    double LengthToTwips(double length) const { return length * m_Scale; }

    // The shape generators (the parameter vector by reference; DrawKiss writes into it).
    void DrawUserDefined(std::vector<double>& val) { dispense::DrawUserDefined(*this, val); }
    void DrawMatrix(std::vector<double>& val) { dispense::DrawMatrix(*this, val); }
    void DrawDotPerimeter(std::vector<double>& val) { dispense::DrawDotPerimeter(*this, val); }
    void DrawPerimeter(std::vector<double>& val) { dispense::DrawPerimeter(*this, val); }
    void DrawSpiral(std::vector<double>& val) { dispense::DrawSpiral(*this, val); }
    void DrawSnake(std::vector<double>& val) { dispense::DrawSnake(*this, val); }
    void DrawX(std::vector<double>& val) { dispense::DrawX(*this, val); }
    void DrawSolidX(std::vector<double>& val) { dispense::DrawSolidX(*this, val); }
    void DrawKiss(std::vector<double>& val) { dispense::DrawKiss(*this, val); }
    void DrawFlag(std::vector<double>& val) { dispense::DrawFlag(*this, val); }
    void DrawFishbone(std::vector<double>& val) { dispense::DrawFishbone(*this, val); }
    void DrawCircle(std::vector<double>& val) { dispense::DrawCircle(*this, val); }

    // What the generators use: a point in display units from the die centre becomes a
    // picture point (single precision) and goes through AddShapeElement.
    bool linesAllowed() const override { return m_LinesAllowed; }
    void addShapeElement(double x, double y, double velocity, bool isLine) override;
    void refreshAll() override { RefreshAll(false); }
    void clearCurrentDot() override { m_CurDot.reset(); }
    double TwipsToLength(double twips) const { return twips / m_Scale; }

    // The picture's mouse, in twips (buttons: kLeftButton, kRightButton; while moving, the
    // buttons held).
    void MouseDown(int button, double x, double y);
    void MouseMove(int button, double x, double y);
    void MouseUp(int button, double x, double y);

    // What is drawn: the persistent drawing and the controls in the order made.
    const std::vector<DrawSegment>& drawing() const { return m_drawing; }
    const std::vector<DrawControlPtr>& controls() const { return m_controls; }
    int dotCount() const { return int(m_Dots.size()); }
    CDotPtr currentDot() const { return m_CurDot; }
    CDotPtr selectedDot() const { return m_SelDot; }
    double scale() const { return m_Scale; }
    double centerX() const { return m_CenterX; }
    double centerY() const { return m_CenterY; }
    double left() const { return m_Left; }
    double top() const { return m_Top; }
    double dieWidth() const { return m_DieWidth; }
    double dieHeight() const { return m_DieHeight; }

signals:
    void OnDotCreate(IDispenseElement* el);
    void OnRefreshAll(bool bDrawAriaOnly);
    void OnSelectDot(telvaro::CDot* dot);
    void OnDrawPoint();
    void KeyUp(int KeyCode, int shift);
    void KeyDown(int KeyCode, int shift);
    void KeyPress(int KeyAscii);
    // The drawing changed: the widget repaints.
    void changed();

private:
    void ComputeScale(double extentX, double extentY);
    void FitPicture();
    void DrawElement(const comrt::ComPtr<IDispenseElement>& el);
    void StartLine(double x, double y);
    void FinishLine(double x, double y);
    void FinishMove(double x, double y);
    DrawControlPtr addControl(DrawControl::Kind kind, const std::string& name);
    void removeAllControls();
    void colour(const CDotPtr& dot, uint32_t c);
    // The dot of a hit square.
    CDotPtr dotOf(const DrawControlPtr& hit) const;
    CDotPtr findDot(const std::string& key) const;

    comrt::ComPtr<IDispenseShape> m_shape;
    comrt::ComPtr<ISetEnumeration> m_elementsHeld;  // keeps the drawn elements loaded
    bool m_LinesAllowed = false;
    bool m_enabled = true;
    double m_controlWidth = 0, m_controlHeight = 0;
    std::function<std::pair<double, double>()> m_sizeSource;
    double m_picWidth = 0, m_picHeight = 0;
    double m_DieWidth = 0, m_DieHeight = 0;
    double m_Scale = 1;
    double m_Left = 0, m_Top = 0;
    double m_CenterX = 0, m_CenterY = 0;
    std::vector<std::pair<std::string, CDotPtr>> m_Dots;
    int32_t m_NextDotNo = 1;
    CDotPtr m_CurDot;
    CDotPtr m_SelDot;
    CDotPtr m_HoverDot;
    DrawControlPtr m_CurLine;
    bool m_Drawing = false;
    bool m_Moving = false;
    bool m_LineOnDot = false;
    std::vector<DrawSegment> m_drawing;
    std::vector<DrawControlPtr> m_controls;
};

// The key of dot n ("d3") and the number of a key.
std::string dotKey(int32_t number);

}  // namespace telvaro
