#pragma once
// A persistent, ordered list of parameters found by name.
//
// The list owns its parameters: it holds each one while it is in the list and deletes
// them from the database when they leave it (deleteAll, removePar, assign). Parameters
// handed out by Item and getPar are held for the caller, who gives them back (Forget).
// A list read from the database (loaded or refreshed) knows its parameters only by
// identity; the ones it hands out it keeps in memory from then on, so that a change made
// through them is written by the next Store of the list's owner and not lost with the
// caller's Forget.
//
// Owners build their lists by name, adding a parameter only when the name is missing:
//
//     if (!list.exists("Bond Force")) {
//         auto* p = new Parameter("Bond Force", PT_DOUBLE, PAR_FORCE_UNIT);
//         p->setDoubleVal(50);
//         list.add(p, 1);
//     }

#include "engine/db/parameter.h"

#include <mutex>
#include <vector>

class ParList : public PtObject {
    PT_CLASS(ParList, 108)
public:
    // An empty list, not yet in a database.
    ParList() = default;
    explicit ParList(DbCtor t) : PtObject(t) {}
    // A new list holding clones of the other list's parameters, in order; the clones are
    // assigned to the other list's database (when it has one).
    ParList(const ParList& other);
    // Same as assign.
    ParList& operator=(const ParList& other);
    ~ParList() override;

    // deleteAll, then clones of the other list's parameters as the copy does. A list
    // assigned from itself stays as it is.
    ParList& assign(const ParList& other);

    // Stores every parameter of the list and the list itself, so changed parameters are
    // written whatever the mode: at depth 3 in one transaction with the list, below that
    // each parameter first with the same arguments. Parameters not yet in a database are
    // assigned to the list's.
    int Store(int mode = 3, odb::PtLockArg lock = -1, odb::PtWatchArg watch = -1) override;

    uint32_t Count() const { return m_params.GetNum(); }
    // The parameter at the 0-based position, held for the caller, or null.
    Parameter* Item(uint32_t index);
    // 1 when the list holds a parameter of exactly that name.
    int exists(const PtString& name);
    // The first parameter of that name, held for the caller, or null.
    Parameter* getPar(const PtString& name);
    // The value of the first parameter of that name, or fallback when it is missing or of
    // another type: a double parameter, and an integer one (integer or long).
    double doubleValue(const PtString& name, double fallback = 0.0);
    int32_t intValue(const PtString& name, int32_t fallback = 0);
    // Appends the parameter (the list holds it). With assign set, the parameter is
    // assigned to the list's database now; a list not yet in a database assigns its
    // parameters when it is stored. Names are not checked: builders call exists first.
    // Returns 1.
    int add(Parameter* parameter, int assign);
    // Takes every parameter out of the list; each is deleted from the database (depth 1)
    // with the list's next store.
    void deleteAll();
    // Takes the first parameter of that name out of the list, deleted from the database
    // (depth 1) with the list's next store; nothing when the list has none.
    void removePar(const PtString& name);
    // True when any parameter has its changed flag set; false for an empty list.
    bool IsChanged();

    // The COM wrapper with one added reference (the caller releases it), created and
    // bound on the first call; null when it cannot be created.
    IParams* getProxy();

    ParameterSet m_params;  // persistent

private:
    engine::ProxySlot m_proxy;  // transient: the COM wrapper
    // Parameters handed out, held while the list lives or until they leave it.
    void keep(Parameter* p);
    void release(Parameter* p);
    std::mutex m_keptLock;
    std::vector<Parameter*> m_kept;  // transient
    void addClone(const Parameter& source, PtBase* base);
    // Takes the element at the set's current position out of the list (deleted with the
    // list's next store).
    void dropCurrent(Parameter* p);
};

using ParListQuery = PtQueryOf<ParList>;
