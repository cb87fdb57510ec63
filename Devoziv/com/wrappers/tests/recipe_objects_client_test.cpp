// A dispense pattern as the operator program's pattern editor makes it: DispenseShape
// created by class identifier through the real server library, edited through
// IDispenseShape, IDispenseElement and IPoint.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using comrt::ComPtr;

namespace {

using Elements = std::vector<ComPtr<IDispenseElement>>;

// One element of a test pattern. Only X is given, because the pattern operations are checked by
// order and joins alone. The last element of each pattern in the tables has line false, since
// nothing follows it.
struct Dot {
    double x;
    bool line;  // joined to the next element
};

class RecipeObjectsAcceptanceClientShape : public equipmenttest::ServerLibraryTest {
protected:
    // A failed creation is recorded but doesn't end the test, since a fatal assertion can't be
    // used in a function that returns a value. The caller must check the pointer for null before
    // using it.
    static ComPtr<IDispenseShape> newShape()
    {
        ComPtr<IDispenseShape> shape;
        EXPECT_EQ(CoCreateInstance(CLSID_DispenseShape, nullptr, CLSCTX_ALL, IDispenseShape::iid, shape.putVoid()), S_OK);
        return shape;
    }

    // The returned point must be live, not a copy: build() writes X through one call and pattern()
    // reads it back through another.
    static ComPtr<IPoint> pointOf(IDispenseElement* e)
    {
        ComPtr<IPoint> p;
        EXPECT_EQ(e->get_Point(p.put()), S_OK);
        return p;
    }

    // Adds the elements in the order of dots, so index i in the result is the element made from
    // dots[i]. If an element can't be created, the result is cut short there, and a caller can
    // detect that by comparing sizes.
    static Elements build(IDispenseShape* shape, const std::vector<Dot>& dots)
    {
        Elements out;
        for (const Dot& d : dots) {
            ComPtr<IDispenseElement> e;
            EXPECT_EQ(shape->AddNewElement(e.put()), S_OK);
            if (!e) return out;
            EXPECT_EQ(pointOf(e.get())->put_X(d.x), S_OK);
            EXPECT_EQ(e->put_IsLine(d.line ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
            out.push_back(e);
        }
        return out;
    }

    // The pattern as the client reads it: each element's X, "-" when joined to the next.
    static std::string pattern(IDispenseShape* shape)
    {
        ComPtr<ISetEnumeration> elements;
        EXPECT_EQ(shape->GetDispenseElements(elements.put()), S_OK);
        if (!elements) return "?";
        int32_t count = 0;
        elements->get_Count(&count);
        std::string out;
        for (int32_t i = 0; i < count; ++i) {
            comrt::Variant item;
            EXPECT_EQ(elements->Item(*comrt::Variant::i4(i), item.put()), S_OK);
            ComPtr<IDispenseElement> e;
            // The type is tested first because pdispVal is only meaningful in the variant's union
            // when it holds VT_DISPATCH. A bad item ends the text with "?", which no expected
            // pattern contains, so the row fails.
            if (item.vt() != VT_DISPATCH || !item->pdispVal ||
                FAILED(item->pdispVal->QueryInterface(IDispenseElement::iid, e.putVoid())))
                return out + "?";
            double x = 0;
            VARIANT_BOOL line = 0;
            pointOf(e.get())->get_X(&x);
            e->get_IsLine(&line);
            // The cast drops fractions, so X values must be whole numbers to be told apart. An
            // unjoined element leaves a space, hence the trailing space in each expected text: {0,
            // true}, {1, false} reads "0-1 ".
            out += std::to_string(static_cast<int>(x)) + (line == VARIANT_TRUE ? "-" : " ");
        }
        return out;
    }
};

// Fault caught: any pattern operation that scales, cuts, joins, merges or moves elements
// otherwise than the pattern rules say, or reports success for a refused operation.
TEST_F(RecipeObjectsAcceptanceClientShape, PatternOperationsAsTheEditorUsesThem)
{
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    struct Row {
        const char* name;
        std::vector<Dot> dots;
        std::function<VARIANT_BOOL(IDispenseShape*, const Elements&)> op;
        // VARIANT_TRUE is -1 and VARIANT_FALSE is 0, so 1 can't be mistaken for either.
        VARIANT_BOOL result;  // 1: the operation has no result
        const char* after;
    };
    // Binds a method and two indices rather than element pointers, because the table is built
    // before any row's shape exists. The indices are looked up when the row runs.
    auto call = [](HRESULT (IDispenseShape::*m)(IDispenseElement*, IDispenseElement*, VARIANT_BOOL*), size_t a,
                   size_t b) {
        return [m, a, b](IDispenseShape* s, const Elements& e) {
            // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so a method that returns S_OK without
            // setting its result fails the row.
            VARIANT_BOOL r = 7;
            EXPECT_EQ((s->*m)(e[a].get(), e[b].get(), &r), S_OK);
            return r;
        };
    };
    auto position = [](size_t element, int32_t to) {
        return [element, to](IDispenseShape* s, const Elements& e) {
            VARIANT_BOOL r = 7;
            EXPECT_EQ(s->PositionElement(e[element].get(), to, &r), S_OK);
            return r;
        };
    };
    // Indices refer to the order in dots, not to X. In the second row, elements 3 and 0 have X 1
    // and 10, so joining them puts 10-11 after 0-1. In the last row, moving element 1 out of
    // 0-1-2-3 drops the joins 0-1 and 1-2 but keeps 2-3.
    const Row table[] = {
        {"deleting the middle of a three-point line leaves two dots", {{0, true}, {1, true}, {2, false}},
         [](IDispenseShape* s, const Elements& e) {
             EXPECT_EQ(s->DeleteElement(e[1].get()), S_OK);
             return VARIANT_BOOL(1);
         },
         1, "0 2 "},
        {"A's end connected to B's start gives one line, B after A", {{10, true}, {11, false}, {0, true}, {1, false}},
         call(&IDispenseShape::ConnectElements, 3, 0), VARIANT_TRUE, "0-1-10-11 "},
        {"B's start and A's end the other way round: the same line", {{10, true}, {11, false}, {0, true}, {1, false}},
         call(&IDispenseShape::ConnectElements, 0, 3), VARIANT_TRUE, "0-1-10-11 "},
        {"two points of one line do not connect", {{0, true}, {1, true}, {2, false}},
         call(&IDispenseShape::ConnectElements, 0, 2), VARIANT_FALSE, "0-1-2 "},
        {"a dot combined with a line's start replaces it", {{5, false}, {0, true}, {1, false}},
         call(&IDispenseShape::CombineElements, 0, 1), VARIANT_TRUE, "5-1 "},
        {"positioning at the count is refused", {{0, false}, {1, false}, {2, false}}, position(0, 3), VARIANT_FALSE,
         "0 1 2 "},
        {"positioning at its own index changes nothing", {{0, true}, {1, false}, {2, false}}, position(1, 1),
         VARIANT_TRUE, "0-1 2 "},
        {"positioning an element cuts the lines through it", {{0, true}, {1, true}, {2, true}, {3, false}},
         position(1, 3), VARIANT_TRUE, "0 2-3 1 "},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        ComPtr<IDispenseShape> shape = newShape();
        ASSERT_TRUE(shape);
        Elements elements = build(shape.get(), row.dots);
        ASSERT_EQ(elements.size(), row.dots.size());
        const VARIANT_BOOL result = row.op(shape.get(), elements);
        if (row.result != 1) {
            EXPECT_EQ(result, row.result);
        }
        EXPECT_EQ(pattern(shape.get()), row.after);
        // Holds for refused operations too, since the shape has been built but never saved.
        VARIANT_BOOL changed = 0;
        ASSERT_EQ(shape->IsChanged(&changed), S_OK);
        EXPECT_EQ(changed, VARIANT_TRUE) << "a new shape is not saved";
    }
}

// Fault caught: a scale that divides by a size of 0, keeps the old size, or scales the
// wrong axis.
TEST_F(RecipeObjectsAcceptanceClientShape, ScaleSizeScalesByNewOverOldSizePerAxis)
{
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    struct Row {
        const char* name;
        double sizeX, sizeY;  // before
        // With old size 1 and start 0.5, X becomes 0.5 * 2 / 1 = 1.0 and Y becomes 0.5 * 3 / 1 =
        // 1.5. With an old X size of 0, X stays 0.5 while Y still scales.
        double x, y;          // the element after ScaleSize(2, 3)
    };
    const Row table[] = {
        {"size (1, 1)", 1.0, 1.0, 1.0, 1.5},
        {"size X 0 keeps X", 0.0, 1.0, 0.5, 1.5},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        ComPtr<IDispenseShape> shape = newShape();
        ASSERT_TRUE(shape);
        ComPtr<IPoint> size;
        ASSERT_EQ(shape->get_Size(size.put()), S_OK);
        // Starting at -1 keeps a failed read from passing as the expected 1.0.
        double x = -1, y = -1;
        size->get_X(&x);
        size->get_Y(&y);
        ASSERT_EQ(std::pair(x, y), std::pair(1.0, 1.0)) << "a new shape's size";
        // Writing through this point has to change the shape's own size, and it must be done
        // before ScaleSize, which uses it as the divisor.
        size->put_X(row.sizeX);
        size->put_Y(row.sizeY);
        Elements e = build(shape.get(), {{0.5, false}});
        // build() sets only X, so Y is given its starting value here.
        ASSERT_EQ(pointOf(e[0].get())->put_Y(0.5), S_OK);
        ASSERT_EQ(shape->ScaleSize(2.0, 3.0), S_OK);
        ComPtr<IPoint> p = pointOf(e[0].get());
        p->get_X(&x);
        p->get_Y(&y);
        // Exact comparison works because 0.5, 1.0 and 1.5 have exact binary forms.
        EXPECT_EQ(x, row.x);
        EXPECT_EQ(y, row.y);
        // The size must become (2, 3) even on an axis whose old size was 0, read through the same
        // point obtained before scaling.
        size->get_X(&x);
        size->get_Y(&y);
        EXPECT_EQ(std::pair(x, y), std::pair(2.0, 3.0));
    }
}

}  // namespace
