#pragma once
// String parameters whose choices are the names of the stored objects of one class.
//
// The choice list is not stored: it is built from the class extent each time it is asked
// for, so a tip, paste or tool made later is offered at once. The extent is read in the
// parameter's own database, or in the main database while the parameter is in none yet.
// Every class keeps its class and members through copies (clone makes an object of its
// own class), so a copied list keeps its choice parameters.

#include "engine/db/parameter.h"

class NameChoiceParameter : public Parameter {
    PT_CLASS(NameChoiceParameter, 103)
public:
    NameChoiceParameter() = default;
    // Abstract: the database never makes one (no database constructor).

    // The value's index among the current names (-1 when the named object is gone).
    int getChoiceIndex() const override;

protected:
    // A selectable string parameter of that name, with no stored choices.
    explicit NameChoiceParameter(const PtString& name);
    NameChoiceParameter(const NameChoiceParameter& other) = default;
    explicit NameChoiceParameter(DbCtor t) : Parameter(t) {}
    // The database whose extents give the names.
    PtBase* nameDatabase() const;
    // One of the current names, read when asked, or the empty text (none chosen, as a
    // list starts while there is no choice to make); with no names only the empty text.
    bool isChoice(const PtString& text) const override;
};

// "Tip": the names of all stored tips.
class TipChoiceParameter : public NameChoiceParameter {
    PT_CLASS(TipChoiceParameter, 104)
public:
    TipChoiceParameter();
    TipChoiceParameter(const TipChoiceParameter& other) = default;
    explicit TipChoiceParameter(DbCtor t) : NameChoiceParameter(t) {}
    [[nodiscard]] Parameter* clone() const override { return new TipChoiceParameter(*this); }
    PtString getChoices() const override;
};

// "Tip Disp2": the second dispenser's tip; the same choices as "Tip".
class TipDisp2 : public NameChoiceParameter {
    PT_CLASS(TipDisp2, 222)
public:
    TipDisp2();
    TipDisp2(const TipDisp2& other) = default;
    explicit TipDisp2(DbCtor t) : NameChoiceParameter(t) {}
    [[nodiscard]] Parameter* clone() const override { return new TipDisp2(*this); }
    PtString getChoices() const override;
};

// "Paste": the names of all stored pastes.
class PasteChoiceParameter : public NameChoiceParameter {
    PT_CLASS(PasteChoiceParameter, 105)
public:
    PasteChoiceParameter();
    PasteChoiceParameter(const PasteChoiceParameter& other) = default;
    explicit PasteChoiceParameter(DbCtor t) : NameChoiceParameter(t) {}
    [[nodiscard]] Parameter* clone() const override { return new PasteChoiceParameter(*this); }
    PtString getChoices() const override;
};

// "Paste Disp2": the same choices as "Paste".
class PasteDisp2 : public NameChoiceParameter {
    PT_CLASS(PasteDisp2, 223)
public:
    PasteDisp2();
    PasteDisp2(const PasteDisp2& other) = default;
    explicit PasteDisp2(DbCtor t) : NameChoiceParameter(t) {}
    [[nodiscard]] Parameter* clone() const override { return new PasteDisp2(*this); }
    PtString getChoices() const override;
};

// "Pickup Tool Name": the names of the stored tools of tool type 1 or 5.
class PickupToolNameParameter : public NameChoiceParameter {
    PT_CLASS(PickupToolNameParameter, 106)
public:
    PickupToolNameParameter();
    PickupToolNameParameter(const PickupToolNameParameter& other) = default;
    explicit PickupToolNameParameter(DbCtor t) : NameChoiceParameter(t) {}
    [[nodiscard]] Parameter* clone() const override { return new PickupToolNameParameter(*this); }
    PtString getChoices() const override;

protected:
    // Also the name of the tool in a slot of the running machine's tool station.
    bool isChoice(const PtString& text) const override;
};

// "Stamper Tool Name": the names of the stored tools of tool type 0.
class StamperToolNameParameter : public NameChoiceParameter {
    PT_CLASS(StamperToolNameParameter, 107)
public:
    StamperToolNameParameter();
    StamperToolNameParameter(const StamperToolNameParameter& other) = default;
    explicit StamperToolNameParameter(DbCtor t) : NameChoiceParameter(t) {}
    [[nodiscard]] Parameter* clone() const override { return new StamperToolNameParameter(*this); }
    PtString getChoices() const override;

protected:
    // Also the name of the tool in a slot of the running machine's tool station.
    bool isChoice(const PtString& text) const override;
};

namespace name_choice {
inline constexpr const char* kTip = "Tip";
inline constexpr const char* kTipDisp2 = "Tip Disp2";
inline constexpr const char* kPaste = "Paste";
inline constexpr const char* kPasteDisp2 = "Paste Disp2";
inline constexpr const char* kPickupToolName = "Pickup Tool Name";
inline constexpr const char* kStamperToolName = "Stamper Tool Name";
inline constexpr const char* kCameraFormat = "Camera Format";
}  // namespace name_choice
