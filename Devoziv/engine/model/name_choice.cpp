// Choice parameters filled from object names: the tip, paste and tool name lists walk the
// class extents at the moment they are asked for.

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/camera_format_parameter.h"
#include "engine/db/dispense.h"
#include "engine/db/equipment_session.h"
#include "engine/db/name_choice_parameter.h"
#include "engine/db/tool.h"
#include "engine/db/tool_station.h"

#include <functional>
#include <string>

namespace {

// The names of the extent's objects that qualify, in extent order, joined with "|".
template <class T>
PtString namesOf(PtBase* base, const std::function<bool(const T&)>& qualifies)
{
    if (!base)
        return PtString();
    PtAllSetOf<T> extent(base);
    std::string names;
    bool first = true;
    for (uint32_t i = 0;; ++i) {
        T* obj = nullptr;
        if (extent.Get(obj, i) != 0 || !obj)
            break;
        if (qualifies(*obj)) {
            if (!first)
                names += '|';
            names += obj->m_name.str();
            first = false;
        }
        extent.Unget(obj);
    }
    return PtString(names);
}

PtString tipNames(PtBase* base)
{
    return namesOf<Tip>(base, [](const Tip&) { return true; });
}

PtString pasteNames(PtBase* base)
{
    return namesOf<Paste>(base, [](const Paste&) { return true; });
}

// Whether a slot of the running machine's tool station holds a tool of that name. A
// slot's name is the name of the tool it holds, and the operator names the slots, so a
// die may name a tool that the stored tools (rebuilt from a fixed table at each start) do
// not list; a free slot ("Empty Slot") holds none.
bool inToolStation(const std::string& name)
{
    if (name.empty() || name == "Empty Slot")
        return false;
    Bonder* bonder = engine::runningBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    ToolStation* station = head ? head->getToolStation() : nullptr;
    if (!station)
        return false;
    bool found = false;
    for (uint32_t i = 0; !found && i < station->m_slots.GetNum(); ++i) {
        ToolSlot* slot = nullptr;
        if (station->m_slots.Get(slot, i) != 0 || !slot)
            continue;
        found = slot->m_name.str() == name;
        station->m_slots.Unget(slot);
    }
    return found;
}

}  // namespace

NameChoiceParameter::NameChoiceParameter(const PtString& name)
    : Parameter(name, PT_STRING, 1, 0, PtString(), PtString(), PAR_NO_UNIT, 0)
{
}

PtBase* NameChoiceParameter::nameDatabase() const
{
    return GetBase() ? GetBase() : engine::mainDatabase();
}

int NameChoiceParameter::getChoiceIndex() const { return indexInChoices(getChoices()); }

bool NameChoiceParameter::isChoice(const PtString& text) const
{
    return text.str().empty() || isOneOf(getChoices().str(), text.str());
}

TipChoiceParameter::TipChoiceParameter() : NameChoiceParameter(name_choice::kTip) { selectFirstChoice(); }
PtString TipChoiceParameter::getChoices() const { return tipNames(nameDatabase()); }

TipDisp2::TipDisp2() : NameChoiceParameter(name_choice::kTipDisp2) { selectFirstChoice(); }
PtString TipDisp2::getChoices() const { return tipNames(nameDatabase()); }

PasteChoiceParameter::PasteChoiceParameter() : NameChoiceParameter(name_choice::kPaste) { selectFirstChoice(); }
PtString PasteChoiceParameter::getChoices() const { return pasteNames(nameDatabase()); }

PasteDisp2::PasteDisp2() : NameChoiceParameter(name_choice::kPasteDisp2) { selectFirstChoice(); }
PtString PasteDisp2::getChoices() const { return pasteNames(nameDatabase()); }

PickupToolNameParameter::PickupToolNameParameter() : NameChoiceParameter(name_choice::kPickupToolName)
{
    selectFirstChoice();
}

PtString PickupToolNameParameter::getChoices() const
{
    return namesOf<Tool>(nameDatabase(), [](const Tool& t) {
        return t.m_type == TOOL_TYPE_PICKUP || t.m_type == TOOL_TYPE_ULTRASONIC;
    });
}

StamperToolNameParameter::StamperToolNameParameter() : NameChoiceParameter(name_choice::kStamperToolName)
{
    selectFirstChoice();
}

PtString StamperToolNameParameter::getChoices() const
{
    return namesOf<Tool>(nameDatabase(), [](const Tool& t) { return t.m_type == TOOL_TYPE_STAMPER; });
}

bool PickupToolNameParameter::isChoice(const PtString& text) const
{
    return NameChoiceParameter::isChoice(text) || inToolStation(text.str());
}

bool StamperToolNameParameter::isChoice(const PtString& text) const
{
    return NameChoiceParameter::isChoice(text) || inToolStation(text.str());
}

// CameraFormatParameter's constructor and getChoices live with the cameras.

// The classes' registrations, beside their constructors and virtual functions.
PT_REGISTER_CLASS(NameChoiceParameter, Parameter, 103, 1).Abstract();

PT_REGISTER_CLASS(TipChoiceParameter, NameChoiceParameter, 104, 1);

PT_REGISTER_CLASS(TipDisp2, NameChoiceParameter, 222, 0);

PT_REGISTER_CLASS(PasteChoiceParameter, NameChoiceParameter, 105, 1);

PT_REGISTER_CLASS(PasteDisp2, NameChoiceParameter, 223, 0);

PT_REGISTER_CLASS(PickupToolNameParameter, NameChoiceParameter, 106, 1);

PT_REGISTER_CLASS(StamperToolNameParameter, NameChoiceParameter, 107, 1);
