// The wafer's geometry: centre, bind point and corrections, the round and rectangular
// maps, the inside test, and the cassette slots on the elevator axis.

#include "engine/db/bonder.h"
#include "engine/db/wafer.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"

#include <cmath>
#include <memory>

namespace {

// Below this magnitude a stored centre coordinate counts as unset.
constexpr double kUnsetCentre = 0.001;
constexpr int32_t kElevatorAxis = LLD_O_AXIS_ELEVATOR;
constexpr int32_t kElevatorWait = 100000;  // ms

// The elevator axis the factory handed out, given back when the slot move ends.
struct GiveBack {
    void operator()(linAx* axis) const { axis->Forget(); }
};
using HeldAxis = std::unique_ptr<linAx, GiveBack>;

bool within(double px, double py, double cx, double cy, double r) { return std::hypot(px - cx, py - cy) <= r; }

// Whether the four corners of the cell centred at (x, y) lie within r of (cx, cy).
bool cellWithin(double x, double y, double hx, double hy, double cx, double cy, double r)
{
    return within(x - hx, y + hy, cx, cy, r) && within(x + hx, y + hy, cx, cy, r) &&
           within(x - hx, y - hy, cx, cy, r) && within(x + hx, y - hy, cx, cy, r);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Centre and bind point

double Wafer::getCenterX()
{
    double x = 0, y = 0;
    if (std::fabs(m_centerX) < kUnsetCentre && tableCenter(x, y))
        return x;
    return m_centerX;
}

double Wafer::getCenterY()
{
    double x = 0, y = 0;
    if (std::fabs(m_centerY) < kUnsetCentre && tableCenter(x, y))
        return y;
    return m_centerY;
}

void Wafer::setCenterX(double x)
{
    m_centerX = x;
    MarkModified();
    Store(3);
}

void Wafer::setCenterY(double y)
{
    m_centerY = y;
    MarkModified();
    Store(3);
}

void Wafer::setBindX(double x)
{
    m_bindX = x;
    MarkModified();
    Store(3);
}

void Wafer::setBindY(double y)
{
    m_bindY = y;
    MarkModified();
    Store(3);
}

void Wafer::setBindDieCorrection(double x, double y, double t)
{
    m_bindCorrX = x;
    m_bindCorrY = y;
    m_bindCorrT = t;
}

void Wafer::getBindDieCorrection(double& x, double& y, double& t) const
{
    x = m_bindCorrX;
    y = m_bindCorrY;
    t = m_bindCorrT;
}

// ---------------------------------------------------------------------------------------
// Maps and the inside test

namespace {

// Each cell of a round map of rows by columns laid out from the bind point (the first
// column moved left while its die still lies within the wafer), with whether it lies
// within the wafer of radius r about (cx, cy).
template <class Fn>
void forEachRoundMapCell(double px, double py, double r, double cx, double cy, double bindX, double bindY,
                         int32_t rows, int32_t columns, Fn&& fn)
{
    const double hx = px / 2, hy = py / 2;
    double x0 = bindX;
    if (px > 0) {
        while (std::fabs(x0 - cx) < r - hx)
            x0 -= px;
        if (x0 != bindX)
            x0 += px;
    }
    for (int32_t i = 0; i < rows; ++i) {
        const double y = bindY - i * py;
        for (int32_t j = 0; j < columns; ++j) {
            const double x = x0 + j * px;
            fn(x, y, cellWithin(x, y, hx, hy, cx, cy, r));
        }
    }
}

}  // namespace

void Wafer::generateMap()
{
    const int32_t rows = getRows(), columns = getColumns();
    clearMap();
    int32_t good = 0;
    // The stored centre, as it is.
    forEachRoundMapCell(getXIndex(), getYIndex(), getDiameter() / 2, m_centerX, m_centerY, m_bindX, m_bindY, rows,
                        columns, [&](double x, double y, bool within) {
                            if (within)
                                AddWaferElement(new WaferElement(x, y, BIN_CODE_GOOD_DIE, good++));
                            else
                                AddWaferElement(new WaferElement(x, y, BIN_CODE_NO_DIE));
                        });
}

int32_t Wafer::roundMapDice(int32_t rows, int32_t columns, double bindX, double bindY, double centreX,
                            double centreY)
{
    int32_t good = 0;
    forEachRoundMapCell(getXIndex(), getYIndex(), getDiameter() / 2, centreX, centreY, bindX, bindY, rows, columns,
                        [&](double, double, bool within) { good += within ? 1 : 0; });
    return good;
}

void Wafer::generateRectangularMap()
{
    const double px = getXIndex(), py = getYIndex();
    const int32_t rows = getRows(), columns = getColumns();
    const double hw = columns * px / 2, hh = rows * py / 2;
    setDiameter(2 * std::sqrt(hw * hw + hh * hh));
    clearMap();
    for (int32_t i = 0; i < rows; ++i)
        for (int32_t j = 0; j < columns; ++j)
            AddWaferElement(new WaferElement(m_bindX + j * px, m_bindY - i * py, BIN_CODE_GOOD_DIE));
    const double bindX = m_bindX, bindY = m_bindY;
    setCenterX(bindX + hw);
    setCenterY(bindY - hh);
    setBindX(bindX);
    setBindY(bindY);
}

bool Wafer::isDieInside(WaferElement*, double x, double y)
{
    if (!isRound())
        return true;
    return cellWithin(x, y, getXIndex() / 2, getYIndex() / 2, getCenterX(), getCenterY(), getDiameter() / 2);
}

// ---------------------------------------------------------------------------------------
// Cassette slots

linAx* Wafer::elevatorAxis()
{
    LLDObjFactory* factory = rootLLDObjFactory();
    return factory ? factory->getAxis(kElevatorAxis) : nullptr;
}

int Wafer::moveElevator(linAx& elevator, double target)
{
    if (elevator.absMove(target) != 1)
        return 0;
    return elevator.wt(kElevatorWait) == 1 ? 1 : 0;
}

int Wafer::moveToNextSlot()
{
    const HeldAxis elevator(elevatorAxis());
    if (!elevator) {
        engine::traceLog("Wafer::moveToNextSlot: no elevator axis", 4);
        return 0;
    }
    const double index = getIndex();
    const double target = elevator->curPosGet() + index;
    if (target > getFirstSlotLocation() + getNumberOfWafersPerCassette() * index) {
        engine::traceLog("Error: You've reached the Top slot - No More next slot", 4);
        return 0;
    }
    return moveElevator(*elevator, target);
}

int Wafer::moveToPrevSlot()
{
    const HeldAxis elevator(elevatorAxis());
    if (!elevator) {
        engine::traceLog("Wafer::moveToPrevSlot: no elevator axis", 4);
        return 0;
    }
    const double target = elevator->curPosGet() - getIndex();
    if (getFirstSlotLocation() > target) {
        engine::traceLog("Error: You've reached the first slot - No More previous slot", 4);
        return 0;
    }
    return moveElevator(*elevator, target);
}

int Wafer::moveToFirstSlot() { return moveToSlot(0); }

int Wafer::moveToSlot(int32_t slot)
{
    const HeldAxis elevator(elevatorAxis());
    if (!elevator) {
        engine::traceLog("Wafer::moveToSlot: no elevator axis", 4);
        return 0;
    }
    // A refused move is a failure too: the elevator did not reach the slot.
    return moveElevator(*elevator, getFirstSlotLocation() + slot * getIndex());
}

bool Wafer::tableCenter(double& x, double& y)
{
    Bonder* bonder = engine::runningBonder();
    if (!bonder || !bonder->m_waferDevice)
        return false;
    bonder->m_waferDevice->getCenter(x, y);
    return true;
}
