/*
 * Turns a dispense shape into numbered squares, labels and join lines on a scaled picture, and
 * turns presses and drags on that picture back into changes of the shape. RefreshAll is the
 * centre: it reads the elements, sets the scale and rebuilds the controls through DrawElement,
 * while AddShapeElement adds one stored element together with its dot. A mouse gesture runs
 * MouseDown, MouseMove, MouseUp and shares m_CurDot, m_CurLine, m_Drawing and m_Moving along the
 * way. Joins and moves end in RefreshAll, so the picture shows what the shape holds. The scale
 * must be set before any length or point is converted.
 */
#include "dispensing_draw.h"

#include "dispense_server.h"
#include "shell/error_box.h"
#include "shell/forms.h"

#include <algorithm>
#include <cmath>

namespace telvaro {

namespace {

constexpr const char* kSource = "ctlDispensingDraw";

[[noreturn]] void collectionError(int32_t number, const char* description)
{
    throw RuntimeError(number, QString::fromLatin1(description), QString::fromLatin1(kSource));
}

}  // namespace

std::string dotKey(int32_t number)
{
    return "d" + std::to_string(number);
}

// The same line control is added to both dots it joins, so moving either dot can adjust its own
// end. The name is checked before anything changes, so a refused line leaves Lines and LinesCnt as
// they were.
void CDot::AddLineToCollection(const DrawControlPtr& CurLine)
{
    for (const auto& [key, line] : Lines)
        if (key == CurLine->name)
            collectionError(457, "This key is already associated with an element of this collection");
    Lines.emplace_back(CurLine->name, CurLine);
    ++LinesCnt;
}

ctlDispensingDraw::ctlDispensingDraw(QObject* parent) : QObject(parent) {}

ctlDispensingDraw::~ctlDispensingDraw() = default;

void ctlDispensingDraw::setControlSize(double width, double height)
{
    m_controlWidth = std::max(0.0, width);
    m_controlHeight = std::max(0.0, height);
}

// Must run before ComputeScale, which derives the scale from the picture size copied here.
void ctlDispensingDraw::FitPicture()
{
    if (m_sizeSource) {
        const auto [w, h] = m_sizeSource();
        setControlSize(w, h);
    }
    m_picWidth = m_controlWidth;
    m_picHeight = m_controlHeight;
}

void ctlDispensingDraw::Init(comrt::ComPtr<IDispenseShape>& shape, double ShapeWidth, double ShapeHeight)
{
    m_shape = shape;
    m_DieWidth = ShapeWidth;
    m_DieHeight = ShapeHeight;
    FitPicture();
    RefreshAll(false);
    shape = m_shape;
}

// Sets up scale and centre for a shape without drawing anything: no grid, no dots, no
// OnRefreshAll. With extents of 0 the die alone decides the scale.
void ctlDispensingDraw::InitNew(comrt::ComPtr<IDispenseShape>& shape, double DieWidth, double DieHeight)
{
    m_shape = shape;
    m_DieWidth = DieWidth;
    m_DieHeight = DieHeight;
    FitPicture();
    ComputeScale(0, 0);
    shape = m_shape;
}

// The die (or, once an element lies half the die size or more from the centre, twice the
// largest distance) fills the picture less its margins. A span of 0 (a die without width or
// height and nothing off the centre) has no scale: refused before anything is drawn.
void ctlDispensingDraw::ComputeScale(double extentX, double extentY)
{
    const double wt = roundHalfEven(m_picWidth - 2 * kPictureMargin);
    const double ht = roundHalfEven(m_picHeight - 2 * kPictureMargin);
    // RefreshAll passes half the die plus the farthest element distance as the extent. With a die
    // 10 wide and an element 4 from the centre, the extent is 9, below 10, so the span stays 10.
    // With an element at 6 the extent is 11 and the span becomes 22, which shrinks the die on the
    // picture to make room.
    const double spanX = m_DieWidth > extentX ? m_DieWidth : 2 * extentX;
    const double spanY = m_DieHeight > extentY ? m_DieHeight : 2 * extentY;
    if (!(spanX > 0) || !(spanY > 0) || !std::isfinite(spanX) || !std::isfinite(spanY))
        throw RuntimeError(5,
                           QStringLiteral("The die has no size to draw the dispense shape on: width and height must be "
                                          "above 0"),
                           QStringLiteral("ctlDispensingDraw.ComputeScale"));
    // The tighter direction wins, so the die keeps its proportions. A 6000 x 4500 picture and a 10
    // x 8 die give wt 5600, ht 4100 and a scale of min(560, 512.5) = 512.5; then m_Left is 437.5,
    // m_Top 200 and the centre (3000, 2250).
    m_Scale = std::min(wt / spanX, ht / spanY);
    m_Left = (wt - m_Scale * m_DieWidth) / 2 + kPictureMargin;
    m_Top = (ht - m_Scale * m_DieHeight) / 2 + kPictureMargin;
    m_CenterX = m_Left + m_Scale * m_DieWidth / 2;
    m_CenterY = m_Top + m_Scale * m_DieHeight / 2;
}

// Squares of 200 twips from the die's upper-left corner to the control's size less the same
// margins (the die's own edges while the picture fills the control).
void ctlDispensingDraw::grid()
{
    const double w = m_controlWidth;
    const double h = m_controlHeight;
    double y = m_Top;
    for (; y <= h - m_Top; y += kGridStep) m_drawing.push_back({m_Left, y, w - m_Left, y, kGridGreen});
    // The steps need not land on the far edge, so it is drawn separately. With m_Top 200 and a
    // height of 4500, the loop's last line is at 4200 and this one closes the grid at 4300.
    m_drawing.push_back({m_Left, h - m_Top, w - m_Left, h - m_Top, kGridGreen});
    double x = m_Left;
    for (; x <= w - m_Left; x += kGridStep) m_drawing.push_back({x, m_Top, x, h - m_Top, kGridGreen});
    m_drawing.push_back({w - m_Left, m_Top, w - m_Left, h - m_Top, kGridGreen});
    emit changed();
}

void ctlDispensingDraw::ClearDrawArea()
{
    m_drawing.clear();
    emit changed();
}

DrawControlPtr ctlDispensingDraw::addControl(DrawControl::Kind kind, const std::string& name)
{
    auto control = std::make_shared<DrawControl>();
    control->kind = kind;
    control->name = name;
    m_controls.push_back(control);
    return control;
}

// Dots hold their controls through shared pointers, so a dot still referenced elsewhere keeps its
// square, though it is no longer listed for drawing or hit tests.
void ctlDispensingDraw::removeAllControls()
{
    m_controls.clear();
}

// Rebuilds dots, labels and lines from the bound shape; CDot pointers taken earlier no longer
// belong to the picture afterwards. DrawElement selects as it goes, so a shape with elements ends
// with its last dot both current and selected.
void ctlDispensingDraw::RefreshAll(bool bDrawAriaOnly)
{
    ClearDrawArea();
    if (!m_shape) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                     QStringLiteral("ctlDispensingDraw.RefreshAll"));
    const auto elements = dispenseElements(m_shape);
    m_CurLine.reset();
    // Both stay 0 for an empty shape, which leaves the scale to the die alone.
    double maxX = 0, maxY = 0;
    for (const auto& el : elements) {
        const auto [x, y] = elementPosition(el);
        maxX = std::max(maxX, std::fabs(x));
        maxY = std::max(maxY, std::fabs(y));
    }
    try {
        ComputeScale(m_DieWidth / 2 + maxX, m_DieHeight / 2 + maxY);
    } catch (...) {
        // Nothing of the former drawing stays on a picture that cannot be scaled.
        m_Dots.clear();
        m_CurDot.reset();
        m_SelDot.reset();
        m_HoverDot.reset();
        removeAllControls();
        emit changed();
        throw;
    }
    grid();
    // Numbering restarts here, so a dot's number is its element's place in the shape's order,
    // starting at 1.
    m_NextDotNo = 1;
    m_Dots.clear();
    m_HoverDot.reset();
    removeAllControls();
    m_SelDot.reset();
    m_elementsHeld = elements.holder;
    for (const auto& el : elements) DrawElement(el);
    emit changed();
    emit OnRefreshAll(bDrawAriaOnly);
}

// Draws one element and, where lines are allowed, chains it to its neighbours. m_CurLine carries
// the line left open by the previous element, so elements must come in the shape's order. If
// elements 1 and 2 are lines and 3 is not, line d1_0 ends at dot 2, line d2_1 ends at dot 3, and
// dot 2 holds both.
void ctlDispensingDraw::DrawElement(const comrt::ComPtr<IDispenseElement>& el)
{
    auto dot = std::make_shared<CDot>();
    m_CurDot = dot;
    const auto [x, y] = elementPosition(el);
    dot->X = float(m_CenterX + LengthToTwips(x));
    dot->Y = float(m_CenterY + LengthToTwips(y));
    dot->AddElement(el);
    const std::string key = dotKey(m_NextDotNo);
    AddDot(key);
    m_Dots.emplace_back(key, dot);
    // SelectDot looks the dot up in m_Dots, so the dot has to be listed first; it also turns the
    // red square from AddDot blue.
    SelectDot(std::to_string(m_NextDotNo));
    ++m_NextDotNo;
    if (!m_LinesAllowed) return;
    if (m_CurLine) {
        dot->AddLineToCollection(m_CurLine);
        m_CurLine->visible = true;
        m_CurLine->X2 = dot->X;
        m_CurLine->Y2 = dot->Y;
    }
    if (!elementIsLine(el)) {
        m_CurLine.reset();
        return;
    }
    auto line = addControl(DrawControl::Kind::Line, dot->Key + "_" + std::to_string(dot->LinesCnt));
    line->X1 = line->X2 = dot->X;
    line->Y1 = line->Y2 = dot->Y;
    line->visible = false;  // until the next element gives its end
    dot->AddLineToCollection(line);
    m_CurLine = line;
}

// Takes picture twips, unlike addShapeElement, which takes display units. The element is stored
// and saved before its dot is made. A join is not drawn here even when isLine is set; it appears
// with the next RefreshAll.
void ctlDispensingDraw::AddShapeElement(double x, double y, double velocity, bool isLine)
{
    // After Clear no shape is bound, so the first new point creates one.
    if (!m_shape) m_shape = newDispenseShape();
    comrt::ComPtr<IDispenseElement> el;
    check(m_shape->AddNewElement(el.put()), "IDispenseShape::AddNewElement");
    if (!el) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                QStringLiteral("ctlDispensingDraw.AddShapeElement"));
    setElementPosition(el, TwipsToLength(x - m_CenterX), TwipsToLength(y - m_CenterY));
    setElementVelocity(el, velocity);
    check(el->put_IsLine(isLine ? VARIANT_TRUE : VARIANT_FALSE), "IDispenseElement::IsLine");
    check(el->Save(), "IDispenseElement::Save");

    auto dot = std::make_shared<CDot>();
    m_CurDot = dot;
    dot->X = float(x);
    dot->Y = float(y);
    dot->AddElement(el);
    const std::string key = dotKey(m_NextDotNo);
    AddDot(key);
    m_Dots.emplace_back(key, dot);
    SelectDot(std::to_string(m_NextDotNo));
    emit changed();
    emit OnDotCreate(el.get());
    // Advanced after the signal, so m_NextDotNo is still the new dot's number while OnDotCreate is
    // handled.
    ++m_NextDotNo;
}

void ctlDispensingDraw::addShapeElement(double x, double y, double velocity, bool isLine)
{
    // Narrowed first because CDot keeps its place as float; the stored position is then worked out
    // from the same point at which the dot is drawn.
    const float px = float(m_CenterX + LengthToTwips(x));
    const float py = float(m_CenterY + LengthToTwips(y));
    AddShapeElement(px, py, velocity, isLine);
}

// Needs m_CurDot set to the new dot, and leaves adding it to m_Dots to the caller. For key "d3"
// the square is named "d3", which lets dotOf find the dot from a hit, the label is named "nd3",
// and the caption is "3".
void ctlDispensingDraw::AddDot(const std::string& Key)
{
    m_CurDot->Key = Key;
    m_CurDot->DotShape = addControl(DrawControl::Kind::Shape, Key);
    m_CurDot->name = addControl(DrawControl::Kind::Label, "n" + Key);
    m_CurDot->name->caption = Key.substr(1);
    DrawDot();
}

// Resets the fill to red as well as the place, so a selection colour has to be applied afterwards.
// The label is placed from the square's new corner, hence DrawName comes last.
void ctlDispensingDraw::DrawDot()
{
    DrawControl& square = *m_CurDot->DotShape;
    square.colour = kDotRed;
    square.left = m_CurDot->X - kDotSize / 2;
    square.top = m_CurDot->Y - kDotSize / 2;
    square.width = kDotSize;
    square.height = kDotSize;
    square.visible = true;
    DrawName();
}

void ctlDispensingDraw::DrawName()
{
    DrawControl& label = *m_CurDot->name;
    label.left = m_CurDot->DotShape->left + kDotSize;
    label.top = m_CurDot->DotShape->top;
}

void ctlDispensingDraw::colour(const CDotPtr& dot, uint32_t c)
{
    if (dot && dot->DotShape) dot->DotShape->colour = c;
}

CDotPtr ctlDispensingDraw::findDot(const std::string& key) const
{
    for (const auto& [k, dot] : m_Dots)
        if (k == key) return dot;
    return {};
}

// Takes the bare number, such as "3", and adds the "d" itself; a number without a dot raises error
// 5.
CDotPtr ctlDispensingDraw::CurrentDot(const std::string& DotName) const
{
    CDotPtr dot = findDot("d" + DotName);
    if (!dot) collectionError(5, "Invalid procedure call or argument");
    return dot;
}

void ctlDispensingDraw::SelectDot(const std::string& DotName)
{
    colour(m_SelDot, kDotRed);
    CDotPtr dot = CurrentDot(DotName);
    m_CurDot = dot;
    m_SelDot = dot;
    colour(dot, kDotBlue);
    emit changed();
}

// Releases the shape as well as the dots, but keeps the scale and the die grid, so new points can
// be placed straight away.
void ctlDispensingDraw::Clear()
{
    removeAllControls();
    m_NextDotNo = 1;
    m_shape.reset();
    m_elementsHeld.reset();
    m_SelDot.reset();
    m_Dots.clear();
    m_CurDot.reset();
    m_CurLine.reset();
    m_HoverDot.reset();
    emit changed();
}

void ctlDispensingDraw::DeleteElement(const comrt::ComPtr<IDispenseElement>& el)
{
    if (!m_shape) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                     QStringLiteral("ctlDispensingDraw.DeleteElement"));
    check(m_shape->DeleteElement(el.get()), "IDispenseShape::DeleteElement");
}

// Creates the element and then moves it to Pos. Like DeleteElement, it changes the shape alone;
// the dots follow with the next RefreshAll.
void ctlDispensingDraw::AddElement(int32_t Pos)
{
    if (!m_shape) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                     QStringLiteral("ctlDispensingDraw.AddElement"));
    comrt::ComPtr<IDispenseElement> el;
    check(m_shape->AddNewElement(el.put()), "IDispenseShape::AddNewElement");
    VARIANT_BOOL moved = VARIANT_FALSE;
    check(m_shape->PositionElement(el.get(), Pos, &moved), "IDispenseShape::PositionElement");
}

// Hits come back in the order the controls were made, and callers that take the first hit depend
// on that. Labels are never hit.
std::vector<DrawControlPtr> ctlDispensingDraw::HitTest(double X, double Y) const
{
    std::vector<DrawControlPtr> hits;
    for (const auto& c : m_controls) {
        switch (c->kind) {
        case DrawControl::Kind::Shape:
            if (c->left - kDotHitMargin < X && X < c->left + c->width + kDotHitMargin && c->top - kDotHitMargin < Y &&
                Y < c->top + c->height + kDotHitMargin)
                hits.push_back(c);
            break;
        case DrawControl::Kind::Line:
            if (c->X1 < X && X < c->X2 && c->Y1 < Y && Y < c->Y2) hits.push_back(c);
            break;
        case DrawControl::Kind::Label: break;
        }
    }
    return hits;
}

CDotPtr ctlDispensingDraw::dotOf(const DrawControlPtr& hit) const
{
    if (!hit || hit->kind != DrawControl::Kind::Shape) return {};
    return findDot(hit->name);
}

void ctlDispensingDraw::Enabled(bool enabled)
{
    m_enabled = enabled;
    emit changed();
}

// The left button selects the dot under it or creates one, then prepares a line from it. The right
// button picks up a dot to move; on an empty spot it clears m_CurDot, which makes the following
// moves and release do nothing to the shape.
void ctlDispensingDraw::MouseDown(int button, double x, double y)
{
    x = float(x);  // the picture's mouse events give single-precision twips
    y = float(y);
    m_LineOnDot = false;
    const auto hits = HitTest(x, y);
    const CDotPtr hitDot = hits.empty() ? CDotPtr() : dotOf(hits.front());
    if (button == kLeftButton) {
        m_Drawing = true;
        if (hitDot) {
            m_CurDot = hitDot;
            colour(m_SelDot, kDotRed);
            m_SelDot = hitDot;
            colour(hitDot, kDotBlue);
            emit changed();
            emit OnSelectDot(hitDot.get());
        } else {
            AddShapeElement(x, y, 0, false);
            emit OnDrawPoint();
        }
        // Dropped first because StartLine would otherwise attach the previous line to this dot.
        m_CurLine.reset();
        if (m_LinesAllowed && m_CurDot) StartLine(m_CurDot->X, m_CurDot->Y);
        // MouseMove sets the flag again once a drag begins, so a plain click reaches MouseUp with
        // it false and FinishLine is not run.
        m_Drawing = false;
    } else if (button == kRightButton) {
        m_Drawing = false;
        if (hitDot) {
            m_CurDot = hitDot;
            m_Moving = true;
        } else {
            m_CurDot.reset();
            m_Moving = false;
        }
    }
}

void ctlDispensingDraw::MouseMove(int button, double x, double y)
{
    x = float(x);
    y = float(y);
    if (!m_CurDot) return;
    const auto hits = HitTest(x, y);
    if (button == kLeftButton && m_LinesAllowed) {
        colour(m_HoverDot, kDotRed);
        m_HoverDot.reset();
        if (m_Moving) {
            MoveAllLines(x, y);
            emit changed();
            return;
        }
        m_Drawing = true;
        DrawLine(m_CurLine, x, y);
        for (const auto& hit : hits)
            if (CDotPtr dot = dotOf(hit)) {
                colour(dot, kDotBlue);
                m_HoverDot = dot;
            }
    } else if (button == kRightButton && m_Moving) {
        // A hit on another dot marks it green as the drop target and ends the search. The dragged
        // dot's own square is no target, and a hit on it clears the earlier mark.
        for (const auto& hit : hits) {
            CDotPtr dot = dotOf(hit);
            if (dot && hit->name != m_CurDot->Key) {
                colour(dot, kDotGreen);
                m_HoverDot = dot;
                MoveAllLines(x, y);
                emit changed();
                return;
            }
            colour(m_HoverDot, kDotRed);
            m_HoverDot.reset();
        }
    }
    if (m_Moving) MoveAllLines(x, y);
    emit changed();
}

void ctlDispensingDraw::MouseUp(int button, double x, double y)
{
    x = float(x);
    y = float(y);
    if (button == kLeftButton) {
        if (m_Drawing && m_LinesAllowed && !m_LineOnDot) {
            FinishLine(x, y);
            m_Drawing = false;
        }
    } else if (button == kRightButton) {
        FinishMove(x, y);
        emit OnDrawPoint();
    }
}

void ctlDispensingDraw::StartLine(double x, double y)
{
    if (!m_Drawing || !m_LinesAllowed) {
        m_CurLine.reset();
        return;
    }
    if (m_CurLine) m_CurDot->AddLineToCollection(m_CurLine);
    // LinesCnt only grows, so pressing the same dot repeatedly gives its lines new names and
    // AddLineToCollection does not refuse them.
    auto line = addControl(DrawControl::Kind::Line, m_CurDot->Key + "_" + std::to_string(m_CurDot->LinesCnt));
    m_CurDot->AddLineToCollection(line);
    m_CurLine = line;
    DrawLine(m_CurLine, x, y);
}

void ctlDispensingDraw::DrawLine(const DrawControlPtr& line, double nX, double nY)
{
    if (!line || !m_LinesAllowed || !m_CurDot) return;
    line->visible = true;
    line->X1 = m_CurDot->X;
    line->Y1 = m_CurDot->Y;
    line->X2 = nX;
    line->Y2 = nY;
    // An exact comparison works because the mouse handlers narrow their coordinates to float, the
    // type of the dot's own X and Y. MouseUp then skips FinishLine for a line that has come back
    // to its start.
    m_LineOnDot = nX == m_CurDot->X && nY == m_CurDot->Y;
    emit changed();
}

void ctlDispensingDraw::FinishLine(double x, double y)
{
    const auto hits = HitTest(x, y);
    if (!m_LinesAllowed) return;
    // Kept aside because AddShapeElement makes the new dot current.
    CDotPtr start = m_CurDot;
    m_Drawing = false;
    if (!start) return;
    bool tried = false;
    if (CDotPtr target = hits.empty() ? CDotPtr() : dotOf(hits.front())) {
        if (target != start) {
            connectElements(m_shape, target->Element, start->Element);
            tried = true;
        }
    } else if (!(std::fabs(x - start->X) < kMinLineDrag && std::fabs(y - start->Y) < kMinLineDrag)) {
        AddShapeElement(x, y, 0, false);
        const comrt::ComPtr<IDispenseElement> added = m_CurDot->Element;
        // A join the server refuses takes the dot made for it away again.
        if (!connectElements(m_shape, start->Element, added))
            check(m_shape->DeleteElement(added.get()), "IDispenseShape::DeleteElement");
        tried = true;
    }
    if (tried) RefreshAll(false);
    // m_Drawing is already false here, so this call just clears m_CurLine.
    StartLine(m_CurDot ? m_CurDot->X : x, m_CurDot ? m_CurDot->Y : y);
}

// Ends a right-button drag. Dropped on another dot, the two elements are combined; otherwise the
// place MoveAllLines last gave the dot is converted to die units and written to its element. The
// release point itself serves for the hit test alone.
void ctlDispensingDraw::FinishMove(double x, double y)
{
    if (!m_CurDot) return;
    m_Moving = false;
    const auto hits = HitTest(x, y);
    CDotPtr target;
    for (const auto& hit : hits)
        if (CDotPtr dot = dotOf(hit); dot && hit->name != m_CurDot->Key) {
            target = dot;
            break;
        }
    if (target) {
        (void)combineElements(m_shape, target->Element, m_CurDot->Element);
    } else {
        setElementPosition(m_CurDot->Element, TwipsToLength(m_CurDot->X - m_CenterX),
                           TwipsToLength(m_CurDot->Y - m_CenterY));
    }
    RefreshAll(false);
}

void ctlDispensingDraw::MoveAllLines(double nX, double nY)
{
    if (!m_CurDot) return;
    // Which end belongs to the dot is told by comparing it with the dot's old place, so X and Y
    // must be updated after this loop. With the dot at (1000, 500), a line from (1000, 500) to
    // (2000, 900) has its start moved, and a line ending at the dot has its end moved. A line of
    // zero length is skipped, since its ends cannot be told apart.
    for (auto& [key, line] : m_CurDot->Lines) {
        if (line->X1 == line->X2 && line->Y1 == line->Y2) continue;
        if (std::fabs(line->X1 - m_CurDot->X) < 1 && std::fabs(line->Y1 - m_CurDot->Y) < 1) {
            line->X1 = nX;
            line->Y1 = nY;
        } else {
            line->X2 = nX;
            line->Y2 = nY;
        }
    }
    m_CurDot->X = float(nX);
    m_CurDot->Y = float(nY);
    DrawDot();
}

}  // namespace telvaro
