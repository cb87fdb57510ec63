#pragma once
// One bonding cycle of an application: a die position (multi cell, single cell and die
// indexes) with one operation, dispense or pick-up and bond. The controller keeps cycles
// by value in its sequences; the application stores copies in its cycle set.

#include "engine/db/proxy_slot.h"
#include "odb/schema.h"

#include <mutex>

class Die;
struct ICycle;


class Cycle : public PtObject {
    PT_CLASS(Cycle, 164)
public:
    Cycle() = default;
    explicit Cycle(DbCtor t) : PtObject(t) {}
    // A cycle of the die at that position; the die is held while the cycle lives.
    Cycle(Die* die, int32_t mcIdx, int32_t scIdx, int32_t dieIdx);
    Cycle(Die* die, int32_t mcIdx, int32_t scIdx, int32_t dieIdx, const PtString& label);
    // Every member but the COM wrapper; the die is held again.
    Cycle(const Cycle& other);
    // Indexes, operation, results and flags of the other; the label and the wrapper stay.
    Cycle& operator=(const Cycle& other);
    // Gives the die back; a wrapper still held by a client is detached.
    ~Cycle() override;

    void Activate() override;

    // The same die position: equal MC, SC and die indexes (operation and flags do not count).
    bool operator==(const Cycle& other) const;

    Die* getDie() const { return m_die; }
    int32_t getMCIdx() const { return m_mcIdx; }
    int32_t getSCIdx() const { return m_scIdx; }
    int32_t getDieIdx() const { return m_dieIdx; }
    int32_t getCycleOperation() const { return m_operation; }
    int32_t IsDetectSurface() const { return m_detectSurface; }
    int32_t getEnable() const { return m_enable; }
    int32_t getDoBond() const { return m_flag13; }
    double getDetectedZ() const { return m_value7; }
    int32_t getSurfaceDetected() const { return m_value6; }
    double getAlignDX() const { return m_value8; }
    double getAlignDY() const { return m_value9; }
    double getAlignDT() const { return m_value10; }
    PtString getLabel() const { return m_text1; }
    // The die's choice index of its "Pickup Tool Name": -1 without a die, without the
    // parameter, or when the tool named is no longer among the tools.
    int32_t getToolIdx() const;

    // Writers of the run: no store.
    void putEnable(int32_t enable) { m_enable = enable; }
    void setCycleOperation(int32_t operation) { m_operation = operation; }
    void setDetectSurface(int32_t detect) { m_detectSurface = detect; }
    void setDoBond(int32_t doBond) { m_flag13 = doBond; }
    void setSurfaceDetected(int32_t value) { m_value6 = value; }
    void setDetectedZ(double z) { m_value7 = z; }
    void setAlignDX(double value) { m_value8 = value; }
    void setAlignDY(double value) { m_value9 = value; }
    void setAlignDT(double value) { m_value10 = value; }

    // The COM wrapper with one added reference, made once; null when it cannot be made.
    ICycle* getProxy();

    // Serialises the client's reads and edits of listed cycles (their wrappers, the cycle
    // list face) with the controller replacing the list they belong to.
    static std::recursive_mutex& listLock();

    Die* m_die = nullptr;
    PtString m_text1;          // the label
    int32_t m_mcIdx = -1;
    int32_t m_scIdx = -1;
    int32_t m_dieIdx = -1;
    int32_t m_operation = 0;   // BondingCycleOperation
    int32_t m_value6 = 0;      // the dot index (dotIdx): the surface-detected value of the dispense step
    double m_value7 = 0;       // detected Z
    double m_value8 = 0;       // alignment dX
    double m_value9 = 0;       // alignment dY
    double m_value10 = 0;      // alignment dT
    int32_t m_detectSurface = 0;
    int32_t m_enable = 1;
    int32_t m_flag13 = 1;      // DoBond

private:
    void holdDie(Die* die);
    void releaseDie();

    bool m_holdsDie = false;   // transient: this cycle took its own hold on m_die
    engine::ProxySlot m_proxy;  // transient: the COM wrapper
};

using CycleSet = PtTypedSet<Cycle, 180>;
using CycleQuery = PtQueryOf<Cycle>;
