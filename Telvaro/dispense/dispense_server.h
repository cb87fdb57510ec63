#pragma once
// The dispense editor's calls into the server: a shape's elements, an element's position
// and velocity in display units (through the program's unit converter), the joins the
// server decides, a new client-made shape, and the edited die's size. A failing call throws
// the program's RuntimeError (ComError).

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <QString>

#include <utility>
#include <vector>

namespace telvaro {

// Display units <-> system units of a category (PAR_LEN_UNIT, PAR_VEL_UNIT).
double toDisplay(Units units, double value);
double toSystem(Units units, double value);
QString unitsName(Units units);

// The shape's elements in the shape's order, with the enumeration they came from: the
// elements of a shape read from the database stay loaded (and their references bound) only
// while the enumeration is held, so it is kept as long as the elements are used.
struct ShapeElements {
    comrt::ComPtr<ISetEnumeration> holder;
    std::vector<comrt::ComPtr<IDispenseElement>> items;

    auto begin() const { return items.begin(); }
    auto end() const { return items.end(); }
    size_t size() const { return items.size(); }
    bool empty() const { return items.empty(); }
    const comrt::ComPtr<IDispenseElement>& operator[](size_t i) const { return items[i]; }
};
ShapeElements dispenseElements(const comrt::ComPtr<IDispenseShape>& shape);
// The element's point in display length units.
std::pair<double, double> elementPosition(const comrt::ComPtr<IDispenseElement>& el);
// Sets the element's point from display length units (not stored).
void setElementPosition(const comrt::ComPtr<IDispenseElement>& el, double x, double y);
void setElementX(const comrt::ComPtr<IDispenseElement>& el, double x);
void setElementY(const comrt::ComPtr<IDispenseElement>& el, double y);
// Velocity in display velocity units.
double elementVelocity(const comrt::ComPtr<IDispenseElement>& el);
void setElementVelocity(const comrt::ComPtr<IDispenseElement>& el, double velocity);
bool elementIsLine(const comrt::ComPtr<IDispenseElement>& el);

// The server's join and merge; false when it refused.
bool connectElements(const comrt::ComPtr<IDispenseShape>& shape, const comrt::ComPtr<IDispenseElement>& a,
                     const comrt::ComPtr<IDispenseElement>& b);
bool combineElements(const comrt::ComPtr<IDispenseShape>& shape, const comrt::ComPtr<IDispenseElement>& a,
                     const comrt::ComPtr<IDispenseElement>& b);

// A new, empty shape of the client's own, made from the server's class.
comrt::ComPtr<IDispenseShape> newDispenseShape();

// The die's general parameters "Width (X Dimension)" and "Height (Y Dimension)" in display
// length units.
std::pair<double, double> dieSize(const comrt::ComPtr<IDie>& die);

}  // namespace telvaro
