#pragma once
// The concrete die carriers: reel feeder, workholder, waffle pack, gel pack and the grid
// that holds a die's sinter parameters.
//
// Each builds its parameter list by name (only missing names are added, with defaults) when
// it is made, copied and read from the database; the reel feeder, the workholder and the
// grid also make their own carrier site then (named after the carrier, the carrier's name
// as alias) when they have none. changeParlist puts every parameter back to its default
// and stores the carrier.

#include "engine/db/die_carrier.h"
#include "engine/db/held_ref.h"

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
    int32_t getCavityCount() override { return 1; }
    ~SingleCavityCarrier() override;
    void Activate() override;
    int PostRefresh(int result) override;
    int buildParams() override;
    int changeParlist() override;
    CarrierSite* getSite() const { return m_site; }

    double m_cavityLength = 0;
    double m_cavityWidth = 0;
    CarrierSite* m_site = nullptr;

protected:
    SingleCavityCarrier() = default;
    explicit SingleCavityCarrier(const PtString& name) : DieCarrier(name) {}
    // The carrier copy with the source's cavity size and no site (the builder makes one).
    SingleCavityCarrier(const PtString& newName, const SingleCavityCarrier& source)
        : DieCarrier(newName, source), m_cavityLength(source.m_cavityLength), m_cavityWidth(source.m_cavityWidth)
    {
    }
    explicit SingleCavityCarrier(DbCtor t) : DieCarrier(t) {}

private:
    HeldRef<CarrierSite> m_heldSite;  // transient: the carrier's hold on its own site
};

class ReelFeederCarrier : public SingleCavityCarrier {
    PT_CLASS(ReelFeederCarrier, 142)
public:
    ReelFeederCarrier() { m_type = DIE_CARRIER_REEL_FEEDER; }
    explicit ReelFeederCarrier(const PtString& name);
    ReelFeederCarrier(const PtString& newName, const ReelFeederCarrier& source);
    explicit ReelFeederCarrier(DbCtor t) : SingleCavityCarrier(t) {}
};

class WorkholderCarrier : public SingleCavityCarrier {
    PT_CLASS(WorkholderCarrier, 216)
public:
    WorkholderCarrier() { m_type = DIE_CARRIER_WORKHOLDER; }
    explicit WorkholderCarrier(const PtString& name);
    WorkholderCarrier(const PtString& newName, const WorkholderCarrier& source);
    explicit WorkholderCarrier(DbCtor t) : SingleCavityCarrier(t) {}
};

class WaffleCarrier : public MatrixCarrier {
    PT_CLASS(WaffleCarrier, 143)
public:
    WaffleCarrier() { m_type = DIE_CARRIER_WAFFLE; }
    explicit WaffleCarrier(const PtString& name);
    // The copy keeps the source's list as it is (the builder does not run).
    WaffleCarrier(const PtString& newName, const WaffleCarrier& source);
    explicit WaffleCarrier(DbCtor t) : MatrixCarrier(t) {}

    int buildParams() override;
    int changeParlist() override;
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
    explicit GelPackCarrier(const PtString& name);
    // The copy leaves the cavity size at 0 (the operator program sets it before use).
    GelPackCarrier(const PtString& newName, const GelPackCarrier& source);
    explicit GelPackCarrier(DbCtor t) : MatrixCarrier(t) {}

    int buildParams() override;
    int changeParlist() override;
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
    explicit GridCarrier(const PtString& name);
    GridCarrier(const PtString& newName, const GridCarrier& source);
    explicit GridCarrier(DbCtor t) : MatrixCarrier(t) {}
    ~GridCarrier() override;

    void Activate() override;
    int PostRefresh(int result) override;
    int buildParams() override;
    int changeParlist() override;
    double getDieX(int32_t) override { return 0.0; }
    double getDieY(int32_t) override { return 0.0; }
    void getDiePosition(int32_t, double&, double&) override {}
    double getUpHeight() override { return doubleParameter(carrier_par::kUpHeight); }
    double getUpVelocity() override { return doubleParameter(carrier_par::kUpVelocity); }
    double getCavityLength() override { return m_cavityLength; }
    double getCavityWidth() override { return m_cavityWidth; }
    void setCavityLength(double v) override { m_cavityLength = v; }
    void setCavityWidth(double v) override { m_cavityWidth = v; }
    CarrierSite* getSite() const { return m_site; }

    // The sinter values by name.
    double getSearchHeight() { return doubleParameter(carrier_par::kSearchHeight); }
    double getSearchVelocity() { return doubleParameter(carrier_par::kSearchVelocity); }
    double getXIndex() { return doubleParameter(carrier_par::kXIndex); }
    double getYIndex() { return doubleParameter(carrier_par::kYIndex); }
    int32_t getTouchDownTime() { return integerParameter(carrier_par::kTouchDownTime); }
    int32_t getTouchDownForce() { return integerParameter(carrier_par::kTouchDownForce); }
    int32_t getSolenoidDelay() { return integerParameter(carrier_par::kSolenoidDelay); }
    int32_t getSolenoidTime() { return integerParameter(carrier_par::kSolenoidTime); }
    // True when "Bond Solenoid" is its first choice, "Yes".
    bool getBondSolenoid();
    double getSpanX() { return getXIndex() * getColumns(); }
    double getSpanY() { return getYIndex() * getRows(); }
    int32_t getCellCount() { return getColumns() * getRows(); }

    double m_value0 = 1.0;  // stored and read back; no reader among the carrier operations
    double m_value1 = 1.0;
    double m_cavityLength = 1.0;
    double m_cavityWidth = 1.0;
    CarrierSite* m_site = nullptr;

private:
    HeldRef<CarrierSite> m_heldSite;  // transient: the carrier's hold on its own site
};

using ReelFeederCarrierQuery = PtQueryOf<ReelFeederCarrier>;
using WorkholderCarrierQuery = PtQueryOf<WorkholderCarrier>;
using WaffleCarrierQuery = PtQueryOf<WaffleCarrier>;
using GelPackCarrierQuery = PtQueryOf<GelPackCarrier>;
using GridCarrierQuery = PtQueryOf<GridCarrier>;
