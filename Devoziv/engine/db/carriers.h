#pragma once
// The concrete die carriers: reel feeder, workholder, waffle pack, gel pack and the grid
// that holds a die's sinter parameters.

#include "engine/db/die_carrier.h"

class CarrierSite;

// Shared by the carriers with one cavity and a site of their own.
class SingleCavityCarrier : public DieCarrier {
public:
    int32_t getRows() override { return 1; }
    int32_t getColumns() override { return 1; }
    double getDieX(int32_t index) override;
    double getDieY(int32_t index) override;
    void getDiePosition(int32_t index, double& x, double& y) override;
    double getUpHeight() override { return doubleParameter(carrier_par::kUpHeight); }
    double getUpVelocity() override { return doubleParameter(carrier_par::kUpVelocity); }
    double getCavityLength() override { return m_cavityLength; }
    double getCavityWidth() override { return m_cavityWidth; }
    void setCavityLength(double v) override { m_cavityLength = v; }
    void setCavityWidth(double v) override { m_cavityWidth = v; }
    void Activate() override;

    double m_cavityLength = 0;
    double m_cavityWidth = 0;
    CarrierSite* m_site = nullptr;

protected:
    SingleCavityCarrier() = default;
    explicit SingleCavityCarrier(const PtString& name) : DieCarrier(name) {}
    explicit SingleCavityCarrier(DbCtor t) : DieCarrier(t) {}
};

class ReelFeederCarrier : public SingleCavityCarrier {
    PT_CLASS(ReelFeederCarrier, 142)
public:
    ReelFeederCarrier() { m_type = DIE_CARRIER_REEL_FEEDER; }
    explicit ReelFeederCarrier(const PtString& name) : SingleCavityCarrier(name) { m_type = DIE_CARRIER_REEL_FEEDER; }
    explicit ReelFeederCarrier(DbCtor t) : SingleCavityCarrier(t) {}
};

class WorkholderCarrier : public SingleCavityCarrier {
    PT_CLASS(WorkholderCarrier, 216)
public:
    WorkholderCarrier() { m_type = DIE_CARRIER_WORKHOLDER; }
    explicit WorkholderCarrier(const PtString& name) : SingleCavityCarrier(name) { m_type = DIE_CARRIER_WORKHOLDER; }
    explicit WorkholderCarrier(DbCtor t) : SingleCavityCarrier(t) {}
};

class WaffleCarrier : public MatrixCarrier {
    PT_CLASS(WaffleCarrier, 143)
public:
    WaffleCarrier() { m_type = DIE_CARRIER_WAFFLE; }
    explicit WaffleCarrier(const PtString& name) : MatrixCarrier(name) { m_type = DIE_CARRIER_WAFFLE; }
    explicit WaffleCarrier(DbCtor t) : MatrixCarrier(t) {}

    void Activate() override;
    double getDieX(int32_t index) override;
    double getDieY(int32_t index) override;
    void getDiePosition(int32_t index, double& x, double& y) override;
    double getCavityLength() override { return m_cavityLength; }
    double getCavityWidth() override { return m_cavityWidth; }
    void setCavityLength(double v) override { m_cavityLength = v; }
    void setCavityWidth(double v) override { m_cavityWidth = v; }

    double m_cavityLength = 0;
    double m_cavityWidth = 0;
};

class GelPackCarrier : public MatrixCarrier {
    PT_CLASS(GelPackCarrier, 144)
public:
    GelPackCarrier() { m_type = DIE_CARRIER_GEL_PACK; }
    explicit GelPackCarrier(const PtString& name) : MatrixCarrier(name) { m_type = DIE_CARRIER_GEL_PACK; }
    explicit GelPackCarrier(DbCtor t) : MatrixCarrier(t) {}

    void Activate() override;
    double getDieX(int32_t index) override;
    double getDieY(int32_t index) override;
    void getDiePosition(int32_t index, double& x, double& y) override;
    double getUpHeight() override { return doubleParameter(carrier_par::kUpHeight); }
    double getUpVelocity() override { return doubleParameter(carrier_par::kUpVelocity); }
    double getCavityLength() override { return m_cavityLength; }
    double getCavityWidth() override { return m_cavityWidth; }
    void setCavityLength(double v) override { m_cavityLength = v; }
    void setCavityWidth(double v) override { m_cavityWidth = v; }

    double m_value0 = 0;  // stored and read back; no reader among the carrier operations
    double m_value1 = 0;
    double m_cavityLength = 0;
    double m_cavityWidth = 0;
};

// The sinter grid of a die: its parameter list is the die's sinter parameter list.
class GridCarrier : public MatrixCarrier {
    PT_CLASS(GridCarrier, 219)
public:
    GridCarrier() = default;
    explicit GridCarrier(const PtString& name) : MatrixCarrier(name) {}
    explicit GridCarrier(DbCtor t) : MatrixCarrier(t) {}

    void Activate() override;
    double getDieX(int32_t) override { return 0.0; }
    double getDieY(int32_t) override { return 0.0; }
    void getDiePosition(int32_t, double&, double&) override {}
    double getUpHeight() override { return doubleParameter(carrier_par::kUpHeight); }
    double getUpVelocity() override { return doubleParameter(carrier_par::kUpVelocity); }
    double getCavityLength() override { return m_cavityLength; }
    double getCavityWidth() override { return m_cavityWidth; }
    void setCavityLength(double v) override { m_cavityLength = v; }
    void setCavityWidth(double v) override { m_cavityWidth = v; }

    double m_value0 = 1.0;  // stored and read back; no reader among the carrier operations
    double m_value1 = 1.0;
    double m_cavityLength = 1.0;
    double m_cavityWidth = 1.0;
    CarrierSite* m_site = nullptr;
};

using ReelFeederCarrierQuery = PtQueryOf<ReelFeederCarrier>;
using WorkholderCarrierQuery = PtQueryOf<WorkholderCarrier>;
using WaffleCarrierQuery = PtQueryOf<WaffleCarrier>;
using GelPackCarrierQuery = PtQueryOf<GelPackCarrier>;
using GridCarrierQuery = PtQueryOf<GridCarrier>;
