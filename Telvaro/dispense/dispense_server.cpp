/*
 * Wraps the dispense server's COM interfaces in plain functions. Lengths and velocities pass
 * through toDisplay when read and toSystem when written, so callers work in display units. Result
 * codes go through check, and the helpers that follow an object reference raise error 91 when it
 * is missing. Elements normally come from dispenseElements and are then handed to the element
 * functions one at a time.
 */
#include "dispense_server.h"

#include "shell/error_box.h"
#include "shell/forms.h"
#include "shell/globals.h"

#include "comrt/variant.h"

namespace telvaro {

namespace {

// Tells a missing element from an element without a point by the source text of the error. The
// setters write through the point returned here.
comrt::ComPtr<IPoint> pointOf(const comrt::ComPtr<IDispenseElement>& el)
{
    if (!el) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                QStringLiteral("IDispenseElement"));
    comrt::ComPtr<IPoint> point;
    check(el->get_Point(point.put()), "IDispenseElement::Point");
    if (!point) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                   QStringLiteral("IDispenseElement::Point"));
    return point;
}

// Parameters hold their values as text, so the number is parsed with val(). The list must not be
// empty; dieSize tests it before calling.
double paramValue(const comrt::ComPtr<IParams>& list, const char* name)
{
    comrt::ComPtr<IParameter> par;
    check(list->Find(comrt::Bstr(name).get(), par.put()), "IParams::Find");
    if (!par) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                 QStringLiteral("IParams::Find(%1)").arg(QString::fromLatin1(name)));
    comrt::Bstr text;
    check(par->get_Val(text.put()), "IParameter::Val");
    return val(QString::fromStdString(text.utf8()));
}

}  // namespace

double toDisplay(Units units, double value)
{
    double out = 0;
    check(unitConverter().System2GUI(units, value, &out), "IUnitConverter::System2GUI");
    return out;
}

double toSystem(Units units, double value)
{
    double out = 0;
    check(unitConverter().GUI2System(units, value, &out), "IUnitConverter::GUI2System");
    return out;
}

QString unitsName(Units units)
{
    comrt::Bstr name;
    check(unitConverter().getUnitsName(units, name.put()), "IUnitConverter::getUnitsName");
    return QString::fromStdString(name.utf8());
}

ShapeElements dispenseElements(const comrt::ComPtr<IDispenseShape>& shape)
{
    ShapeElements out;
    // A reference into the result, so the enumeration is returned together with the elements and
    // stays held as long as the result does.
    comrt::ComPtr<ISetEnumeration>& set = out.holder;
    check(shape->GetDispenseElements(set.put()), "IDispenseShape::GetDispenseElements");
    // No enumeration gives an empty result and is not treated as an error.
    if (!set) return out;
    int32_t count = 0;
    check(set->get_Count(&count), "ISetEnumeration::Count");
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        check(set->Item(*comrt::Variant::i4(i).get(), item.get()), "ISetEnumeration::Item");
        // Entries that are not objects are passed over, so positions can differ from the server's:
        // of three entries with the middle one empty, server index 2 becomes items[1].
        if (item.get()->vt != VT_DISPATCH || !item.get()->pdispVal) continue;
        comrt::ComPtr<IDispenseElement> el;
        // Takes its own reference to the element, which outlives the Variant released at the end
        // of this pass. An object without this interface is an error, unlike an empty entry.
        check(item.get()->pdispVal->QueryInterface(IDispenseElement::iid, el.putVoid()), "IDispenseElement");
        out.items.push_back(el);
    }
    return out;
}

std::pair<double, double> elementPosition(const comrt::ComPtr<IDispenseElement>& el)
{
    // Fetched once, so X and Y are read from the same point.
    const comrt::ComPtr<IPoint> point = pointOf(el);
    double x = 0, y = 0;
    check(point->get_X(&x), "IPoint::X");
    check(point->get_Y(&y), "IPoint::Y");
    return {toDisplay(PAR_LEN_UNIT, x), toDisplay(PAR_LEN_UNIT, y)};
}

void setElementX(const comrt::ComPtr<IDispenseElement>& el, double x)
{
    check(pointOf(el)->put_X(toSystem(PAR_LEN_UNIT, x)), "IPoint::X");
}

void setElementY(const comrt::ComPtr<IDispenseElement>& el, double y)
{
    check(pointOf(el)->put_Y(toSystem(PAR_LEN_UNIT, y)), "IPoint::Y");
}

// Two separate writes, X before Y: if the second fails, the new X stays in place.
void setElementPosition(const comrt::ComPtr<IDispenseElement>& el, double x, double y)
{
    setElementX(el, x);
    setElementY(el, y);
}

double elementVelocity(const comrt::ComPtr<IDispenseElement>& el)
{
    double v = 0;
    check(el->get_Velocity(&v), "IDispenseElement::Velocity");
    return toDisplay(PAR_VEL_UNIT, v);
}

void setElementVelocity(const comrt::ComPtr<IDispenseElement>& el, double velocity)
{
    check(el->put_Velocity(toSystem(PAR_VEL_UNIT, velocity)), "IDispenseElement::Velocity");
}

bool elementIsLine(const comrt::ComPtr<IDispenseElement>& el)
{
    VARIANT_BOOL line = VARIANT_FALSE;
    check(el->get_IsLine(&line), "IDispenseElement::IsLine");
    // COM's true is -1 and not 1, so the test is against VARIANT_FALSE.
    return line != VARIANT_FALSE;
}

// False is the server's own answer that the two were not connected; a failed call goes through
// check instead.
bool connectElements(const comrt::ComPtr<IDispenseShape>& shape, const comrt::ComPtr<IDispenseElement>& a,
                     const comrt::ComPtr<IDispenseElement>& b)
{
    VARIANT_BOOL ok = VARIANT_FALSE;
    check(shape->ConnectElements(a.get(), b.get(), &ok), "IDispenseShape::ConnectElements");
    return ok != VARIANT_FALSE;
}

bool combineElements(const comrt::ComPtr<IDispenseShape>& shape, const comrt::ComPtr<IDispenseElement>& a,
                     const comrt::ComPtr<IDispenseElement>& b)
{
    VARIANT_BOOL ok = VARIANT_FALSE;
    check(shape->CombineElements(a.get(), b.get(), &ok), "IDispenseShape::CombineElements");
    return ok != VARIANT_FALSE;
}

// COM must already be initialised on the calling thread. CLSCTX_ALL accepts a server inside the
// process or outside it.
comrt::ComPtr<IDispenseShape> newDispenseShape()
{
    comrt::ComPtr<IDispenseShape> shape;
    check(CoCreateInstance(CLSID_DispenseShape, nullptr, CLSCTX_ALL, IDispenseShape::iid, shape.putVoid()),
          "CreateObject DispenseShape");
    return shape;
}

// Returns width first, although height is read first: a height of 3 and a width of 5 in display
// units give {5, 3}. The parameters are looked up by these exact names, and a missing one raises
// an error that quotes the name.
std::pair<double, double> dieSize(const comrt::ComPtr<IDie>& die)
{
    comrt::ComPtr<IParams> list;
    check(die->get_GeneralParList(list.put()), "IDie::GeneralParList");
    if (!list) throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"),
                                  QStringLiteral("IDie::GeneralParList"));
    const double height = toDisplay(PAR_LEN_UNIT, paramValue(list, "Height (Y Dimension)"));
    const double width = toDisplay(PAR_LEN_UNIT, paramValue(list, "Width (X Dimension)"));
    return {width, height};
}

}  // namespace telvaro
