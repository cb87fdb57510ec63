#pragma once
// The shape editor's tests: the standard machine's server in this process, a die "D1" of
// 10 x 8 mm with a dispense set of tip T1 and paste P1, shapes made as the program makes
// them, and mouse input in twips on the drawing area's picture (15 twips per pixel).

#include "dispense/dispense_server.h"
#include "dispense/dispensing_draw.h"
#include "test_kit.h"

#include "shell/forms.h"
#include "shell/globals.h"

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <QTest>
#include <QWidget>

#include <utility>
#include <vector>

namespace dispensetest {

using comrt::ComPtr;

// One element as the server holds it (system units).
struct Elem {
    double x = 0;
    double y = 0;
    double velocity = 0;
    bool isLine = false;
};

inline std::vector<Elem> elementsOf(const ComPtr<IDispenseShape>& shape)
{
    std::vector<Elem> out;
    const telvaro::ShapeElements elements = telvaro::dispenseElements(shape);
    for (const auto& el : elements) {
        ComPtr<IPoint> p;
        EXPECT_EQ(el->get_Point(p.put()), S_OK);
        if (!p) {
            ADD_FAILURE() << "element " << out.size() << " has no point";
            return out;
        }
        Elem e;
        EXPECT_EQ(p->get_X(&e.x), S_OK);
        EXPECT_EQ(p->get_Y(&e.y), S_OK);
        EXPECT_EQ(el->get_Velocity(&e.velocity), S_OK);
        VARIANT_BOOL line = VARIANT_FALSE;
        EXPECT_EQ(el->get_IsLine(&line), S_OK);
        e.isLine = line != VARIANT_FALSE;
        out.push_back(e);
    }
    return out;
}

// Appends stored elements (system units).
inline void addElements(const ComPtr<IDispenseShape>& shape, const std::vector<Elem>& elements)
{
    for (const Elem& e : elements) {
        ComPtr<IDispenseElement> el;
        ASSERT_EQ(shape->AddNewElement(el.put()), S_OK);
        ComPtr<IPoint> p;
        ASSERT_EQ(el->get_Point(p.put()), S_OK);
        ASSERT_EQ(p->put_X(e.x), S_OK);
        ASSERT_EQ(p->put_Y(e.y), S_OK);
        ASSERT_EQ(el->put_Velocity(e.velocity), S_OK);
        ASSERT_EQ(el->put_IsLine(e.isLine ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
        ASSERT_EQ(el->Save(), S_OK);
    }
}

class DispenseServerTest : public telvarotest::TelvaroServerTest {
protected:
    void SetUp() override
    {
        TelvaroServerTest::SetUp();
        if (HasFatalFailure()) return;
        makeDie();
    }
    void TearDown() override
    {
        // The converter is one per process: back to millimetres for the next test.
        if (g_UnitConverter) {
            EXPECT_EQ(g_UnitConverter->setScaleFactor(PAR_LEN_UNIT, 1.0), S_OK);
        }
        m_set.reset();
        m_die.reset();
        TelvaroServerTest::TearDown();
    }

    void makeDie()
    {
        ASSERT_EQ(g_Bonder->addNewDie(comrt::Bstr("D1").get()), S_OK);
        ASSERT_EQ(g_Bonder->getDieByName(comrt::Bstr("D1").get(), m_die.put()), S_OK);
        ASSERT_TRUE(m_die);
        setDieSize("10", "8");
        ComPtr<ITip> tip;
        ComPtr<IPaste> paste;
        ASSERT_EQ(g_Bonder->createTip(comrt::Bstr("T1").get(), tip.put()), S_OK);
        ASSERT_EQ(g_Bonder->createPaste(comrt::Bstr("P1").get(), paste.put()), S_OK);
        ASSERT_TRUE(tip && paste);
        ASSERT_EQ(m_die->createDispenseSet(tip.get(), paste.get(), m_set.put()), S_OK);
        ASSERT_TRUE(m_set);
    }

    void setDieSize(const char* width, const char* height)
    {
        ComPtr<IParams> list;
        ASSERT_EQ(m_die->get_GeneralParList(list.put()), S_OK);
        for (auto [name, value] : {std::pair{"Width (X Dimension)", width}, std::pair{"Height (Y Dimension)", height}}) {
            ComPtr<IParameter> par;
            ASSERT_EQ(list->Find(comrt::Bstr(name).get(), par.put()), S_OK);
            ASSERT_TRUE(par) << name;
            ASSERT_EQ(par->put_Val(comrt::Bstr(value).get()), S_OK);
        }
        ASSERT_EQ(list->Save(), S_OK);
    }

    // Stores the shape as the die page does on the editor's OnSave.
    void giveToSet(const ComPtr<IDispenseShape>& shape)
    {
        ASSERT_EQ(m_set->putref_DispenseShape(shape.get()), S_OK);
        ComPtr<IDispenseShape> stored;
        ASSERT_EQ(m_set->get_DispenseShape(stored.put()), S_OK);
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->Save(), S_OK);
    }

    ComPtr<IDie> m_die;
    ComPtr<IDispenseSet> m_set;
};

// Mouse input on the picture, in twips (QTest in pixels: 15 twips each).
inline QPoint pixelAt(double xTwips, double yTwips)
{
    return {telvaro::twipsToPixelsX(xTwips), telvaro::twipsToPixelsY(yTwips)};
}
inline void press(QWidget* pic, Qt::MouseButton b, double x, double y)
{
    QTest::mousePress(pic, b, {}, pixelAt(x, y));
}
inline void moveTo(QWidget* pic, double x, double y)
{
    QTest::mouseMove(pic, pixelAt(x, y));
}
inline void release(QWidget* pic, Qt::MouseButton b, double x, double y)
{
    QTest::mouseRelease(pic, b, {}, pixelAt(x, y));
}
inline void drag(QWidget* pic, Qt::MouseButton b, double x0, double y0, double x1, double y1)
{
    press(pic, b, x0, y0);
    moveTo(pic, (x0 + x1) / 2, (y0 + y1) / 2);
    moveTo(pic, x1, y1);
    release(pic, b, x1, y1);
}

}  // namespace dispensetest
