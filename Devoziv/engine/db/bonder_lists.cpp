/*
 * Registers the six list classes under numbers 208 to 213, the same numbers the header passes to
 * its macro, each with m_items as its one registered member.
 */
#include "engine/db/bonder_lists.h"

PT_REGISTER_CLASS(DieList, PtObject, 208, 0).Set(&DieList::m_items);
PT_REGISTER_CLASS(SCList, PtObject, 209, 0).Set(&SCList::m_items);
PT_REGISTER_CLASS(MCList, PtObject, 210, 0).Set(&MCList::m_items);
PT_REGISTER_CLASS(TrayList, PtObject, 211, 0).Set(&TrayList::m_items);
PT_REGISTER_CLASS(ApplicationList, PtObject, 212, 0).Set(&ApplicationList::m_items);
PT_REGISTER_CLASS(DieCarrierList, PtObject, 213, 0).Set(&DieCarrierList::m_items);
