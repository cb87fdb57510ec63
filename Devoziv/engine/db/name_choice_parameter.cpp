/*
 * Registers the abstract name-choice parameter and the six concrete kinds derived from it; none
 * adds a stored member to what Parameter already stores.
 */
#include "engine/db/name_choice_parameter.h"

PT_REGISTER_CLASS(NameChoiceParameter, Parameter, 103, 1).Abstract();
PT_REGISTER_CLASS(TipChoiceParameter, NameChoiceParameter, 104, 1);
PT_REGISTER_CLASS(TipDisp2, NameChoiceParameter, 222, 0);
PT_REGISTER_CLASS(PasteChoiceParameter, NameChoiceParameter, 105, 1);
PT_REGISTER_CLASS(PasteDisp2, NameChoiceParameter, 223, 0);
PT_REGISTER_CLASS(PickupToolNameParameter, NameChoiceParameter, 106, 1);
PT_REGISTER_CLASS(StamperToolNameParameter, NameChoiceParameter, 107, 1);
