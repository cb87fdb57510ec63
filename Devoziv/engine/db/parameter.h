#pragma once
// A typed, named parameter of a parameter list.

#include "odb/schema.h"

class ParList;

class Parameter : public PtObject {
    PT_CLASS(Parameter, 102)
public:
    Parameter() = default;
    explicit Parameter(DbCtor t) : PtObject(t) {}

    // The changed flag is transient: clear after a load, a successful store or refresh,
    // kept after a failed one so the parameter still counts as unsaved.
    void Activate() override;
    int PostStore(int result) override;
    int PostRefresh(int result) override;

    bool isChanged() const { return m_changed; }
    // Marks the parameter changed, in memory and for the database.
    void setChanged();
    PtString getName() const { return m_name; }

    // Persistent members, in stored order.
    double m_value = 0;          // integer and long parameters keep their value here too
    PtString m_strValue;
    ParList* m_subList = nullptr;  // only for a parameter of type PT_PARLIST
    int32_t m_units = 0;         // Units
    PtString m_name;             // the key of every lookup in a parameter list
    int32_t m_type = 0;          // ParameterType
    PtString m_choices;          // separated by "|"
    PtString m_category;
    int32_t m_selectable = 0;
    int32_t m_teachable = 0;
    int32_t m_disabled = 0;

protected:
    bool m_changed = false;
};

using ParameterSet = PtTypedSet<Parameter, 119>;
using ParameterQuery = PtQueryOf<Parameter>;
