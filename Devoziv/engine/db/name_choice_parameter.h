#pragma once
// String parameters whose choices are the names of the stored objects of one class.

#include "engine/db/parameter.h"

class NameChoiceParameter : public Parameter {
    PT_CLASS(NameChoiceParameter, 103)
public:
    NameChoiceParameter() = default;
    // Abstract: the database never makes one (no database constructor).

protected:
    explicit NameChoiceParameter(DbCtor t) : Parameter(t) {}
};

// "Tip": the names of all stored tips.
class TipChoiceParameter : public NameChoiceParameter {
    PT_CLASS(TipChoiceParameter, 104)
public:
    TipChoiceParameter() = default;
    explicit TipChoiceParameter(DbCtor t) : NameChoiceParameter(t) {}
};

// "Tip Disp2": the second dispenser's tip; the same choices as "Tip".
class TipDisp2 : public NameChoiceParameter {
    PT_CLASS(TipDisp2, 222)
public:
    TipDisp2() = default;
    explicit TipDisp2(DbCtor t) : NameChoiceParameter(t) {}
};

// "Paste": the names of all stored pastes.
class PasteChoiceParameter : public NameChoiceParameter {
    PT_CLASS(PasteChoiceParameter, 105)
public:
    PasteChoiceParameter() = default;
    explicit PasteChoiceParameter(DbCtor t) : NameChoiceParameter(t) {}
};

// "Paste Disp2": the same choices as "Paste".
class PasteDisp2 : public NameChoiceParameter {
    PT_CLASS(PasteDisp2, 223)
public:
    PasteDisp2() = default;
    explicit PasteDisp2(DbCtor t) : NameChoiceParameter(t) {}
};

// "Pickup Tool Name": the names of the stored tools of tool type 1 or 5.
class PickupToolNameParameter : public NameChoiceParameter {
    PT_CLASS(PickupToolNameParameter, 106)
public:
    PickupToolNameParameter() = default;
    explicit PickupToolNameParameter(DbCtor t) : NameChoiceParameter(t) {}
};

// "Stamper Tool Name": the names of the stored tools of tool type 0.
class StamperToolNameParameter : public NameChoiceParameter {
    PT_CLASS(StamperToolNameParameter, 107)
public:
    StamperToolNameParameter() = default;
    explicit StamperToolNameParameter(DbCtor t) : NameChoiceParameter(t) {}
};
