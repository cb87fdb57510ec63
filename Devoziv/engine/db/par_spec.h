#pragma once
// A parameter an object builds when its list lacks the name: the tables of defaults that
// carriers, dispense sets and the handling devices keep, and the one way they are added.

#include "engine/db/par_list.h"
#include "engine/db/parameter.h"

#include <cstdint>
#include <span>

namespace engine {

// The choices of a yes-or-no parameter.
inline constexpr const char* kYesNo = "Yes|No";

struct ParSpec {
    const char* name;
    ParameterType type;
    Units units;
    const char* value;  // system units, as setValString reads it
    const char* choices = "";
    int32_t selectable = -1;  // -1: selectable when it has choices
    int32_t disable = 0;
};

// A new parameter of the spec holding its default value.
inline Parameter* newParameter(const ParSpec& s)
{
    const int32_t selectable = s.selectable >= 0 ? s.selectable : (*s.choices != '\0' ? 1 : 0);
    auto* p = new Parameter(s.name, s.type, selectable, 0, s.choices, PtString(), s.units, s.disable);
    p->setValString(s.value);
    return p;
}

// Adds to the list, in table order, each parameter it lacks (assign as ParList::add
// takes it); how many were added.
inline int addMissingParameters(ParList& list, std::span<const ParSpec> specs, int assign = 1)
{
    int added = 0;
    for (const ParSpec& s : specs) {
        if (list.exists(s.name))
            continue;
        list.add(newParameter(s), assign);
        ++added;
    }
    return added;
}

}  // namespace engine
