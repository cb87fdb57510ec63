#pragma once
// The wafer: a matrix carrier with two wafer maps of elements, its centre, bind position,
// street centre, vision controller and site.

#include "engine/db/die_carrier.h"

class CarrierSite;
class Vision;

// One die position of a wafer map with its code (WaferElementCode).
class WaferElement : public PtObject {
    PT_CLASS(WaferElement, 199)
public:
    WaferElement() = default;
    explicit WaferElement(DbCtor t) : PtObject(t) {}

    void Activate() override;

    int32_t m_value0 = -1;  // -1 for an element made new
    double m_x = 0;
    double m_y = 0;
    int32_t m_code = 0;

private:
    void* m_proxy = nullptr;  // transient: the COM wrapper
};

// Kept as set kind 2 by the original store; here every set keeps its elements in order.
using WaferElementSet = PtTypedSet<WaferElement, 215>;
using WaferElementQuery = PtQueryOf<WaferElement>;

class Wafer : public MatrixCarrier {
    PT_CLASS(Wafer, 200)
public:
    Wafer() { m_type = DIE_CARRIER_WAFER; }
    explicit Wafer(const PtString& name) : MatrixCarrier(name) { m_type = DIE_CARRIER_WAFER; }
    explicit Wafer(DbCtor t) : MatrixCarrier(t) {}

    // Clears the transient pointer; unless a restore is in progress, builds the parameters.
    void Activate() override;
    // Deleting a wafer deletes the model files of its vision controller's eye points first.
    int PreDelete(int mode, odb::PtLockArg lock, odb::PtWatchArg watch) override;

    // The map positions of a wafer come from its map (the wafer model); until then a die
    // position is (0, 0).
    double getDieX(int32_t) override { return 0.0; }
    double getDieY(int32_t) override { return 0.0; }
    void getDiePosition(int32_t, double& x, double& y) override { x = 0; y = 0; }

    // The current map: the first when member 2 is 0, the second otherwise.
    WaferElementSet& getMap() { return m_currentMap == 0 ? m_map1 : m_map2; }

    // Persistent members, in stored order.
    WaferElementSet m_map1;
    WaferElementSet m_map2;
    int32_t m_currentMap = 0;
    double m_centerX = 0;
    double m_centerY = 0;
    double m_bindX = 0;
    double m_bindY = 0;
    int32_t m_streetTaught = 0;
    double m_streetX = 0;
    double m_streetY = 0;
    double m_bindCorrX = 0;
    double m_bindCorrY = 0;
    double m_bindCorrT = 0;
    Vision* m_vision = nullptr;
    CarrierSite* m_site = nullptr;
    PtString m_mapFileName;

private:
    void* m_transient = nullptr;
};

using WaferQuery = PtQueryOf<Wafer>;
