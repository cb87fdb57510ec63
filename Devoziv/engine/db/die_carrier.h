#pragma once
// The die carriers' common base and the matrix carrier: the virtual interface every carrier
// answers, with the defaults the two abstract classes give.

#include "engine/db/par_list.h"
#include "engine/db/site.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"

#include <string>

class DieCarrier : public Site {
    PT_CLASS(DieCarrier, 140)
public:
    // Abstract: the database never makes one.
    DieCarrier() = default;
    // A new carrier: the name, no die, an empty list; the concrete classes build the rest.
    explicit DieCarrier(const PtString& name) { m_name = name; }
    // A copy under a new name: the site part (size, focus), the type and a copy of the
    // parameter list; the die name becomes the new name; not taught by file.
    DieCarrier(const PtString& newName, const DieCarrier& source);
    ~DieCarrier() override;

    // A loaded carrier is untaught and gets a new wrapper on its next getProxy.
    void Activate() override;

    // 1: the COM wrapper, made once and handed out with a reference added (null when the
    // class cannot be created).
    virtual IDieCarrier* getProxy();
    // Completes the parameter list (and the carrier's own site where it has one): only
    // missing names are added, with their defaults. Nothing in the base.
    virtual int buildParams() { return 0; }
    // 2: every parameter back to its default, then the carrier is stored (depth 3); 1 when
    // stored. Nothing in the base (0).
    virtual int changeParlist() { return 0; }
    // 3-7.
    virtual int32_t getRows() = 0;
    virtual int32_t getColumns() = 0;
    virtual double getDieX(int32_t index) = 0;
    virtual double getDieY(int32_t index) = 0;
    virtual void getDiePosition(int32_t index, double& x, double& y) = 0;
    // 8-13: 0.0 unless a carrier has the value.
    virtual double getUpHeight() { return 0.0; }
    virtual double getUpVelocity() { return 0.0; }
    virtual double getCavityLength() { return 0.0; }
    virtual double getCavityWidth() { return 0.0; }
    virtual double getXPitch() { return 0.0; }
    virtual double getYPitch() { return 0.0; }
    // 14-15: write the member only; the caller saves.
    virtual void setCavityLength(double) {}
    virtual void setCavityWidth(double) {}
    // 16.
    virtual int32_t getCavityCount() { return getColumns() * getRows(); }

    // The width and height of the die named by the die name, found through the running
    // session's bonder; false and (0, 0) when no die has that name, and then every die
    // position is (0, 0) with a trace line.
    virtual bool getDieSize(double& width, double& height);

    PtString getName() const { return m_name; }
    PtString getDieName() const { return m_dieName; }
    void putDieName(const PtString& name) { m_dieName = name; }
    DIE_CARRIERS_TYPE getType() const { return m_type; }
    int32_t getTaughtByFile() const { return m_taughtByFile; }
    void putTaughtByFile(int32_t v) { m_taughtByFile = v ? 1 : 0; }
    ParList& getGeneralParList() { return m_params; }
    // The choice index of "Die Location" (-1 when missing or not a choice).
    int32_t getDieLocationIndex();
    // Re-reads the carrier, its list and every parameter of it; 0 on success.
    int refreshAll();

    // Persistent members, in stored order.
    DIE_CARRIERS_TYPE m_type = DIE_CARRIER_WAFFLE;
    PtString m_dieName;
    int32_t m_taughtByFile = 0;
    ParList m_params;  // embedded: "GeneralParList"

protected:
    explicit DieCarrier(DbCtor t) : Site(t), m_params(t) {}
    // Clears the site's transient state and drops the wrapper.
    void resetTransient();
    // The value of a parameter of the carrier's list: a double parameter's value, 0.0
    // when the list has no such parameter or it is of another type.
    double doubleParameter(const PtString& name);
    // A long (or integer) parameter's value; 0 when missing or of another type.
    int32_t integerParameter(const PtString& name);
    // The index of a choice parameter's value among its choices, -1 when missing.
    int32_t choiceIndex(const PtString& name);
    // Where a die lies in a cavity of length x width, by "Die Location"; false (and 0, 0)
    // for an unknown die (with a trace line) or a location outside the choices.
    bool positionInCavity(double length, double width, double& x, double& y);
    // The width and height of the carrier's die for a position; false with a trace line
    // naming the carrier and the die when the die is not known.
    bool dieSizeForPosition(double& width, double& height);
    // A trace line: why the position of die index of this carrier is (0, 0).
    void traceNoPosition(int32_t index, const std::string& why);
    // Store at depth 3 after the list was rebuilt: 1 when stored.
    int rebuildParams();

private:
    comrt::WrapperHolder<IDieCarrier> m_proxy{CLSID_DieCarrier};  // transient
};

using DieCarrierSet = PtTypedSet<DieCarrier, 178>;
using DieCarrierQuery = PtQueryOf<DieCarrier>;

// A grid of equal cavities, X and Y pitch apart; rows and columns are parameters.
class MatrixCarrier : public DieCarrier {
    PT_CLASS(MatrixCarrier, 141)
public:
    MatrixCarrier() = default;
    explicit MatrixCarrier(const PtString& name) : DieCarrier(name) {}
    // The carrier copy with the source's pitches.
    MatrixCarrier(const PtString& newName, const MatrixCarrier& source)
        : DieCarrier(newName, source), m_xPitch(source.m_xPitch), m_yPitch(source.m_yPitch)
    {
    }

    // "Number of Rows" and "Number of Columns" of the parameter list.
    int32_t getRows() override;
    int32_t getColumns() override;
    // Read from the database: reset and its parameter list completed, except while a
    // restore copies it.
    void Activate() override;
    // getDiePosition's X and Y.
    double getDieX(int32_t index) override;
    double getDieY(int32_t index) override;
    double getXPitch() override { return m_xPitch; }
    double getYPitch() override { return m_yPitch; }
    // 17-18.
    virtual void setXPitch(double v) { m_xPitch = v; }
    virtual void setYPitch(double v) { m_yPitch = v; }
    // Set "Number of Rows" ("Number of Columns") and store the carrier at once (depth 3):
    // 1 when stored, 0 when the list has no such long parameter or the store failed.
    int setRows(int32_t rows);
    int setColumns(int32_t columns);

    double m_xPitch = 5.0;
    double m_yPitch = 5.0;

protected:
    explicit MatrixCarrier(DbCtor t) : DieCarrier(t) {}
    // Row and column of die index (counted row by row); false, with a trace line, when the
    // carrier has no rows or columns or the index is negative.
    bool cellOf(int32_t index, int32_t& column, int32_t& row);

private:
    int setCount(const char* name, int32_t value);
};

using MatrixCarrierQuery = PtQueryOf<MatrixCarrier>;

// Parameter names the carriers read.
namespace carrier_par {
inline constexpr const char* kRows = "Number of Rows";
inline constexpr const char* kColumns = "Number of Columns";
inline constexpr const char* kUpHeight = "Up Height";
inline constexpr const char* kUpVelocity = "Up Velocity";
inline constexpr const char* kDieLocation = "Die Location";
inline constexpr const char* kDimension = "Dimension";
inline constexpr const char* kXIndex = "X Index";
inline constexpr const char* kYIndex = "Y Index";
inline constexpr const char* kTouchDownTime = "Touch Down Time";
inline constexpr const char* kTouchDownForce = "Touch Down Force";
inline constexpr const char* kSearchVelocity = "Search Velocity";
inline constexpr const char* kSearchHeight = "Search Height";
inline constexpr const char* kBondSolenoid = "Bond Solenoid";
inline constexpr const char* kSolenoidDelay = "Solenoid delay";
inline constexpr const char* kSolenoidTime = "Solenoid time";
}  // namespace carrier_par
