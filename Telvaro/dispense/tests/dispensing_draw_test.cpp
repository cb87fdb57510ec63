// The drawing area on shapes of the real server, the mouse given in twips through QTest:
// scale and grid, new dots, lines dragged from dot to dot, dots moved and merged.

#include "dispensing_test_support.h"

#include "dispense/dispensing_draw_widget.h"
#include "shell/error_box.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace dispensetest {
namespace {

using telvaro::CDotPtr;
using telvaro::ctlDispensingDraw;
using telvaro::DrawControl;

// The picture is 400 x 300 pixels (6000 x 4500 twips); the die 10 x 8 mm fills its height:
// 512.5 twips per mm, the centre at (3000, 2250).
constexpr double kScale = 512.5;
constexpr double kCenterX = 3000;
constexpr double kCenterY = 2250;

class DispenseEditorAcceptanceDraw : public DispenseServerTest {
protected:
    void SetUp() override
    {
        DispenseServerTest::SetUp();
        if (HasFatalFailure()) return;
        m_pic = std::make_unique<telvaro::DispensingDrawWidget>(m_draw);
        m_pic->resize(400, 300);
        m_shape = telvaro::newDispenseShape();
        QObject::connect(&m_draw, &ctlDispensingDraw::OnDotCreate, [this] { m_events.push_back("OnDotCreate"); });
        QObject::connect(&m_draw, &ctlDispensingDraw::OnDrawPoint, [this] { m_events.push_back("OnDrawPoint"); });
        QObject::connect(&m_draw, &ctlDispensingDraw::OnSelectDot, [this](telvaro::CDot* dot) {
            m_events.push_back("OnSelectDot(" + dot->Key + ")");
        });
        QObject::connect(&m_draw, &ctlDispensingDraw::OnRefreshAll,
                         [this](bool flag) { m_events.push_back(flag ? "OnRefreshAll(True)" : "OnRefreshAll(False)"); });
    }
    void TearDown() override
    {
        m_pic.reset();
        m_draw.Clear();
        m_shape.reset();
        DispenseServerTest::TearDown();
    }

    void init(bool lines, const std::vector<Elem>& elements)
    {
        m_draw.LinesAllowed(lines);
        addElements(m_shape, elements);
        m_draw.Init(m_shape, 10, 8);
        m_events.clear();
    }

    // A point just below and right of dot n's centre: on its square, never inside the box
    // of a line that ends there.
    QPoint onDot(int n) const
    {
        CDotPtr dot = m_draw.CurrentDot(std::to_string(n));
        return {int(std::floor(dot->X / 15)) + 3, int(std::floor(dot->Y / 15)) + 3};
    }
    void dragPx(Qt::MouseButton b, QPoint from, QPoint to)
    {
        QTest::mousePress(m_pic.get(), b, {}, from);
        QTest::mouseMove(m_pic.get(), (from + to) / 2);
        QTest::mouseMove(m_pic.get(), to);
        QTest::mouseRelease(m_pic.get(), b, {}, to);
    }
    static double mmAt(int pixel, double centre) { return (pixel * 15 - centre) / kScale; }

    int visibleLines() const
    {
        int n = 0;
        for (const auto& c : m_draw.controls())
            n += c->kind == DrawControl::Kind::Line && c->visible && (c->X1 != c->X2 || c->Y1 != c->Y2);
        return n;
    }

    ctlDispensingDraw m_draw;
    std::unique_ptr<telvaro::DispensingDrawWidget> m_pic;
    ComPtr<IDispenseShape> m_shape;
    std::vector<std::string> m_events;
};

// A scale or grid fault draws the die off the picture or leaves its edges out.
TEST_F(DispenseEditorAcceptanceDraw, EmptyShapeDrawsTheDieGridOnly)
{
    m_draw.LinesAllowed(true);
    m_draw.Init(m_shape, 10, 8);
    EXPECT_TRUE(m_draw.controls().empty());
    EXPECT_DOUBLE_EQ(m_draw.scale(), kScale);
    EXPECT_DOUBLE_EQ(m_draw.top(), 200);
    EXPECT_DOUBLE_EQ(m_draw.left(), 437.5);
    EXPECT_DOUBLE_EQ(m_draw.centerX(), kCenterX);
    EXPECT_DOUBLE_EQ(m_draw.centerY(), kCenterY);
    ASSERT_FALSE(m_draw.drawing().empty());
    bool rightEdge = false, bottomEdge = false;
    for (const auto& s : m_draw.drawing()) {
        EXPECT_EQ(s.colour, telvaro::kGridGreen);
        EXPECT_GE(std::min(s.x1, s.x2), 437.5);
        EXPECT_LE(std::max(s.x1, s.x2), 6000 - 437.5);
        EXPECT_GE(std::min(s.y1, s.y2), 200);
        EXPECT_LE(std::max(s.y1, s.y2), 4500 - 200);
        rightEdge |= s.x1 == 6000 - 437.5 && s.x2 == s.x1;
        bottomEdge |= s.y1 == 4500 - 200 && s.y2 == s.y1;
    }
    EXPECT_TRUE(rightEdge);
    EXPECT_TRUE(bottomEdge);
    const auto& first = m_draw.drawing().front();
    EXPECT_DOUBLE_EQ(first.y1, 200);  // the top edge, then every 200 twips
    EXPECT_DOUBLE_EQ(m_draw.drawing()[1].y1, 400);
}

// A resized control: the picture keeps its size (and the drawing its scale) until the next
// Init, while the grid already reaches the control's new size less the die's margins.
TEST_F(DispenseEditorAcceptanceDraw, ResizeIsFollowedAtTheNextInit)
{
    const auto rightmost = [this] {
        double x = 0;
        for (const auto& s : m_draw.drawing()) x = std::max({x, s.x1, s.x2});
        return x;
    };
    init(true, {{0, 0}});
    m_pic->show();
    m_pic->resize(480, 300);  // 7200 x 4500 twips
    m_draw.RefreshAll();
    EXPECT_DOUBLE_EQ(m_draw.scale(), kScale);
    EXPECT_DOUBLE_EQ(m_draw.left(), 437.5);
    EXPECT_DOUBLE_EQ(m_draw.CurrentDot("1")->X, kCenterX);
    EXPECT_DOUBLE_EQ(rightmost(), 7200 - 437.5);

    m_draw.Init(m_shape, 10, 8);
    EXPECT_DOUBLE_EQ(m_draw.pictureWidth(), 7200);
    EXPECT_DOUBLE_EQ(m_draw.scale(), kScale);
    EXPECT_DOUBLE_EQ(m_draw.left(), 1037.5);
    EXPECT_DOUBLE_EQ(m_draw.CurrentDot("1")->X, 3600);
    EXPECT_DOUBLE_EQ(rightmost(), 7200 - 1037.5);
}

// The picture must shrink once an element reaches half the die size, and only then.
TEST_F(DispenseEditorAcceptanceDraw, ScaleFollowsTheFarthestElement)
{
    struct Case {
        const char* name;
        Elem element;
        double scale;
    };
    const Case cases[] = {
        {"inside the die", {4.99, 3.99}, kScale},
        {"half the width", {5, 0}, 5600.0 / 20},
        {"half the height above", {0, -4}, 4100.0 / 16},
        {"beyond the die", {-7.5, 0}, 5600.0 / 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_shape = telvaro::newDispenseShape();
        init(true, {c.element});
        EXPECT_DOUBLE_EQ(m_draw.scale(), c.scale);
        CDotPtr dot = m_draw.CurrentDot("1");
        EXPECT_NEAR(dot->X, m_draw.centerX() + c.scale * c.element.x, 0.01);
        EXPECT_NEAR(dot->Y, m_draw.centerY() + c.scale * c.element.y, 0.01);
    }
}

// A click must make exactly one stored lone dot, numbered after the others, selected, with
// the events in the order the editor needs.
TEST_F(DispenseEditorAcceptanceDraw, LeftClickOnEmptyPlaceMakesOneSelectedDot)
{
    init(true, {{-3, -2}, {3, 2}});
    ASSERT_EQ(m_draw.selectedDot()->Key, "d2");
    QTest::mouseClick(m_pic.get(), Qt::LeftButton, {}, QPoint(100, 200));
    const auto elements = elementsOf(m_shape);
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_NEAR(elements[2].x, mmAt(100, kCenterX), 1e-4);
    EXPECT_NEAR(elements[2].y, mmAt(200, kCenterY), 1e-4);
    EXPECT_EQ(elements[2].velocity, 0);
    EXPECT_FALSE(elements[2].isLine);
    EXPECT_EQ(m_draw.selectedDot()->Key, "d3");
    EXPECT_EQ(m_draw.selectedDot()->DotShape->colour, telvaro::kDotBlue);
    EXPECT_EQ(m_draw.CurrentDot("2")->DotShape->colour, telvaro::kDotRed);
    EXPECT_EQ(m_events, (std::vector<std::string>{"OnDotCreate", "OnDrawPoint"}));
    EXPECT_EQ(visibleLines(), 0);  // a line of no length only
}

// A drag long enough must make a joined dot; a short one nothing.
TEST_F(DispenseEditorAcceptanceDraw, LeftDragFromDotMakesJoinedDotWhenLongEnough)
{
    struct Case {
        const char* name;
        int dx, dy;  // pixels
        bool joined;
    };
    const Case cases[] = {
        {"165 twips across", 11, 0, true},
        {"165 twips down", 0, 11, true},
        {"far up and right", 40, -20, true},
        {"90 twips across and down: on the start dot", 6, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_shape = telvaro::newDispenseShape();
        init(true, {{0, 0}});
        const QPoint from(200, 150);  // the dot at the centre
        dragPx(Qt::LeftButton, from, from + QPoint(c.dx, c.dy));
        const auto elements = elementsOf(m_shape);
        if (!c.joined) {
            EXPECT_EQ(elements.size(), 1u);
            EXPECT_FALSE(elements[0].isLine);
            EXPECT_EQ(std::count(m_events.begin(), m_events.end(), "OnRefreshAll(False)"), 0);
            continue;
        }
        ASSERT_EQ(elements.size(), 2u);
        EXPECT_TRUE(elements[0].isLine);
        EXPECT_NEAR(elements[1].x, mmAt(200 + c.dx, kCenterX), 1e-4);
        EXPECT_NEAR(elements[1].y, mmAt(150 + c.dy, kCenterY), 1e-4);
        EXPECT_FALSE(elements[1].isLine);
        EXPECT_EQ(m_events.back(), "OnRefreshAll(False)");
        EXPECT_EQ(visibleLines(), 1);
    }
}

// A release on another dot must join by the server's rules, and the rebuild must number the
// dots in the new element order.
TEST_F(DispenseEditorAcceptanceDraw, ReleaseOnAnotherDotJoinsByServerRules)
{
    struct Case {
        const char* name;
        std::vector<Elem> elements;
        int from, to;  // dot numbers
        std::vector<double> xs;
        std::vector<bool> lines;
    };
    const Case cases[] = {
        {"two lone dots: the line runs from the dot released on", {{-3, -2}, {3, 2}}, 1, 2, {3, -3}, {true, false}},
        {"one chain: refused", {{-3, -2, 0, true}, {3, 2}}, 2, 1, {-3, 3}, {true, false}},
        {"onto a chain's start: the chain follows", {{-3, -2, 0, true}, {0, 2}, {3, -2}}, 3, 1, {3, -3, 0},
         {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_shape = telvaro::newDispenseShape();
        init(true, c.elements);
        dragPx(Qt::LeftButton, onDot(c.from), onDot(c.to));
        const auto elements = elementsOf(m_shape);
        ASSERT_EQ(elements.size(), c.xs.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            EXPECT_DOUBLE_EQ(elements[i].x, c.xs[i]) << i;
            EXPECT_EQ(elements[i].isLine, c.lines[i]) << i;
            // dot i + 1 shows element i
            CDotPtr dot = m_draw.CurrentDot(std::to_string(i + 1));
            EXPECT_NEAR(dot->X, kCenterX + kScale * c.xs[i], 0.01) << i;
        }
        EXPECT_EQ(m_draw.dotCount(), int(c.xs.size()));
    }
}

// A join the server refuses must not leave the dot made for it behind.
TEST_F(DispenseEditorAcceptanceDraw, RefusedJoinTakesTheNewDotAway)
{
    // The middle dot starts a line and ends one: no join to it or from it is allowed.
    init(true, {{-3, -2, 0, true}, {0, 0, 0, true}, {3, 2}});
    dragPx(Qt::LeftButton, onDot(2), QPoint(100, 250));
    const auto elements = elementsOf(m_shape);
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_DOUBLE_EQ(elements[0].x, -3);
    EXPECT_DOUBLE_EQ(elements[1].x, 0);
    EXPECT_DOUBLE_EQ(elements[2].x, 3);
    EXPECT_EQ(m_draw.dotCount(), 3);
    EXPECT_EQ(m_events.back(), "OnRefreshAll(False)");
}

// A right drag must move the element, merge two dots the server allows, or spring back.
TEST_F(DispenseEditorAcceptanceDraw, RightDragMovesCombinesOrSpringsBack)
{
    const std::vector<Elem> chainAndDot = {{-3, -2, 0, true}, {0, 2}, {3, -2}};
    struct Case {
        const char* name;
        std::vector<Elem> elements;
        int from;
        int to;  // 0: the empty place (100, 60)
        std::vector<double> xs;
        std::vector<bool> lines;
    };
    const Case cases[] = {
        {"to an empty place", {{0, 0}}, 1, 0, {mmAt(100, kCenterX)}, {false}},
        {"onto a dot that takes it: combined", chainAndDot, 1, 3, {3, 0}, {true, false}},
        {"onto a dot that starts a line: springs back", chainAndDot, 3, 1, {-3, 0, 3}, {true, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_shape = telvaro::newDispenseShape();
        init(true, c.elements);
        dragPx(Qt::RightButton, onDot(c.from), c.to ? onDot(c.to) : QPoint(100, 60));
        const auto elements = elementsOf(m_shape);
        ASSERT_EQ(elements.size(), c.xs.size());
        for (size_t i = 0; i < elements.size(); ++i) {
            EXPECT_NEAR(elements[i].x, c.xs[i], 1e-4) << i;
            EXPECT_EQ(elements[i].isLine, c.lines[i]) << i;
        }
        if (!c.to) {
            EXPECT_NEAR(elements[0].y, mmAt(60, kCenterY), 1e-4);
        }
        EXPECT_EQ(m_events.back(), "OnDrawPoint");
    }
}

// A right press and release on empty space only raises OnDrawPoint.
TEST_F(DispenseEditorAcceptanceDraw, RightClickOnEmptyPlaceOnlyRaisesDrawPoint)
{
    init(true, {{0, 0}});
    QTest::mouseClick(m_pic.get(), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_EQ(m_events, (std::vector<std::string>{"OnDrawPoint"}));
    EXPECT_EQ(elementsOf(m_shape).size(), 1u);
}

// The hit test walks controls in creation order: a line made before a dot wins over the
// dot's square where its box covers the press.
TEST_F(DispenseEditorAcceptanceDraw, PressInsideEarlierLineBoxMakesNewDot)
{
    struct Case {
        const char* name;
        QPoint offset;  // from the second dot's pixel (200, 150)
        size_t elements;
        std::string event;
    };
    const Case cases[] = {
        {"above and left: inside the incoming line's box", {-3, -3}, 3, "OnDotCreate"},
        {"below and right: on the dot", {3, 3}, 2, "OnSelectDot(d2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_shape = telvaro::newDispenseShape();
        init(true, {{-3, -2, 0, true}, {0, 0}});
        QTest::mouseClick(m_pic.get(), Qt::LeftButton, {}, QPoint(200, 150) + c.offset);
        EXPECT_EQ(elementsOf(m_shape).size(), c.elements);
        ASSERT_FALSE(m_events.empty());
        EXPECT_EQ(m_events.front(), c.event);
    }
}

// Without lines allowed a drag only presses, and rebuilt shapes show no line; with lines a
// last element marked as a line shows none either.
TEST_F(DispenseEditorAcceptanceDraw, LinesOnlyWhereAllowed)
{
    init(false, {{-3, -2, 0, true}, {0, 2, 0, true}});
    EXPECT_EQ(visibleLines(), 0);
    for (const auto& c : m_draw.controls()) EXPECT_NE(c->kind, DrawControl::Kind::Line);
    dragPx(Qt::LeftButton, onDot(1), QPoint(300, 250));
    EXPECT_EQ(elementsOf(m_shape).size(), 2u);
    EXPECT_EQ(m_events, (std::vector<std::string>{"OnSelectDot(d1)"}));
    EXPECT_EQ(m_draw.selectedDot()->Key, "d1");

    m_draw.LinesAllowed(true);
    m_draw.RefreshAll();
    EXPECT_EQ(visibleLines(), 1);  // d1 to d2; d2's own line has no next element
}

// A die without width or height gave infinite coordinates: it is refused before anything is
// drawn.
TEST_F(DispenseEditorAcceptanceDraw, ZeroDieSizeIsRefusedAndDrawsNothing)
{
    struct Case {
        const char* name;
        double width, height;
    };
    for (const Case& c : {Case{"no width", 0, 8}, Case{"no height", 10, 0}}) {
        SCOPED_TRACE(c.name);
        m_shape = telvaro::newDispenseShape();
        addElements(m_shape, {{0, 0}});
        m_draw.LinesAllowed(true);
        EXPECT_THROW(m_draw.Init(m_shape, c.width, c.height), telvaro::RuntimeError);
        EXPECT_TRUE(m_draw.controls().empty());
        EXPECT_TRUE(m_draw.drawing().empty());
        EXPECT_EQ(m_draw.dotCount(), 0);
    }
    // An element off the centre on that axis gives a span again (2 x 2 mm across).
    m_shape = telvaro::newDispenseShape();
    addElements(m_shape, {{2, 0}});
    EXPECT_NO_THROW(m_draw.Init(m_shape, 0, 8));
    EXPECT_DOUBLE_EQ(m_draw.scale(), kScale);
    EXPECT_EQ(m_draw.dotCount(), 1);
}

}  // namespace
}  // namespace dispensetest
