/*
 * Generates six PtObject classes from one macro, each wrapping a single public set, together with
 * a query alias for each.
 */
#pragma once
// The bonder's collection objects: one set each of dice, single cells, multi cells, trays,
// applications and die carriers.

#include "engine/db/application.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/die_carrier.h"
#include "engine/db/tray.h"

// Name##Query pastes the tokens, so BONDER_LIST_CLASS(DieList, 208, DieSet) yields class DieList
// and alias DieListQuery. The DbCtor constructor passes its tag to PtObject alone; m_items is
// default-constructed there.
#define BONDER_LIST_CLASS(Name, Number, SetType)        \
    class Name : public PtObject {                      \
        PT_CLASS(Name, Number)                          \
    public:                                             \
        Name() = default;                               \
        explicit Name(DbCtor t) : PtObject(t) {}        \
        SetType m_items;                                \
    };                                                  \
    using Name##Query = PtQueryOf<Name>;

// Each number here also stands in the class's registration, so change both together.
BONDER_LIST_CLASS(DieList, 208, DieSet)
BONDER_LIST_CLASS(SCList, 209, SCSet)
BONDER_LIST_CLASS(MCList, 210, MCSet)
BONDER_LIST_CLASS(TrayList, 211, TraySet)
BONDER_LIST_CLASS(ApplicationList, 212, ApplicationSet)
BONDER_LIST_CLASS(DieCarrierList, 213, DieCarrierSet)

#undef BONDER_LIST_CLASS
