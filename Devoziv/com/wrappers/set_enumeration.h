#pragma once
// The enumerators of the server's object sets (ISetEnumeration): each is bound to one
// engine enumeration, a set of one element kind and whether that set is owned.
//
// Binding (_setCEnumeration) with an owned set copies it: the enumerator holds its own set
// of the elements, a snapshot that outlives the caller's set and keeps its Count when the
// engine's set shrinks. A set that is not owned is shared and read live. Items are the
// elements' wrappers; an index must be a 16- or 32-bit integer (else E_INVALIDARG), and an
// index out of range leaves the caller's variant as it was.
//
// Every element handed out (Item, _NewEnum) is kept in memory by a keeper: a set read from
// the database does not hold its elements, and in a process that did not make them the
// hold of the hand-out may be the only one; given back, the element would leave memory and
// its wrapper would answer as unbound. The keeper is the face that handed the enumerator
// out, when it gives one (the element then lives as long as that face), else the
// enumerator's own.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

#include <memory>

namespace odb {
class PtObjectSet;
}

namespace devoziv {

class KeptObjects;
using Keeper = std::shared_ptr<KeptObjects>;

// What the engine's getters of sets hand to an enumerator.
struct CEnumeration {
    odb::PtObjectSet* set = nullptr;
    bool owns = false;
    Keeper keeper = {};  // none: the enumerator's own
};

// A new enumerator of the set, bound; owned asks for a snapshot. Null when it cannot be
// made (hr, when given, says why).
comrt::ComPtr<ISetEnumeration> makeCarrierStateEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr = nullptr,
                                                     Keeper keeper = {});
comrt::ComPtr<ISetEnumeration> makeDispenseElementEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr = nullptr,
                                                     Keeper keeper = {});
comrt::ComPtr<ISetEnumeration> makeDispenseSetEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr = nullptr,
                                                     Keeper keeper = {});
// A wafer map's elements (WaferElementEnum).
comrt::ComPtr<ISetEnumeration> makeWaferElementEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr = nullptr,
                                                     Keeper keeper = {});
// The bonder's sets: tips, pastes, tools, reel-feeder devices and users.
comrt::ComPtr<ISetEnumeration> makeTipEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr = nullptr,
                                                     Keeper keeper = {});
comrt::ComPtr<ISetEnumeration> makePasteEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr = nullptr,
                                                     Keeper keeper = {});
comrt::ComPtr<ISetEnumeration> makeToolEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr = nullptr,
                                                     Keeper keeper = {});
comrt::ComPtr<ISetEnumeration> makeRFDeviceEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr = nullptr,
                                                     Keeper keeper = {});
comrt::ComPtr<ISetEnumeration> makeUserEnum(odb::PtObjectSet& set, bool owned, HRESULT* hr = nullptr,
                                                     Keeper keeper = {});

}  // namespace devoziv
