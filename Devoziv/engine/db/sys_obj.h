#pragma once
// Persistent part of the machine object base: the object's name. The run-time state of
// a machine object (events, lock, error record, worker thread) is added by the machine
// object base itself; a loaded object gets it back in Activate.

#include "odb/schema.h"

class sysObj : public PtObject {
    PT_CLASS(sysObj, 100)
public:
    sysObj() = default;
    explicit sysObj(DbCtor t) : PtObject(t) {}

    // Called by the database once the object and what it references have been read.
    // Runs the base's activation, then the worker hook.
    void Activate() override;

    PtString getName() const { return m_name; }
    void setName(const PtString& name) { m_name = name; }

protected:
    // Where a loaded machine object starts its worker thread; new objects start theirs in
    // their constructors. Nothing runs here until the worker threads exist.
    virtual void startWorkerThreadAfterLoad() {}

public:
    PtString m_name;  // persistent
};

using sysObjQuery = PtQueryOf<sysObj>;

// On-demand reference to a machine object: names it without loading it.
class sysObjOnDemand : public PtOnDemandOf<sysObj, 188> {
public:
    using PtOnDemandOf::PtOnDemandOf;
    // Clears obj, loads the object and hands it out held when the result is 0.
    int Get(sysObj*& obj, odb::PtLockArg lock = -1, odb::PtWatchArg watch = -1)
    {
        return PtOnDemandOf::Get(obj, lock, watch);
    }
};
