#include "engine/db/root_members.h"

#include "engine/db/equipment.h"

namespace engine::rootmembers {

// Nothing here yet: the wizard page model and the check list come with the wizards.
void createAssistantAndCheckList() {}
void deleteAssistantAndCheckList() {}

// Until their subsystems exist, these create nothing and leave the root unchanged.
bool completeLLDObjFactory(Equipment&, PtBase*) { return false; }
bool completeBonder(Equipment&, PtBase*) { return false; }
bool completeAppController(Equipment&, PtBase*) { return false; }
bool completeDLC(Equipment&, PtBase*) { return false; }
bool completeULC(Equipment&, PtBase*) { return false; }
bool completeMTS(Equipment&, PtBase*) { return false; }
bool completeWCH(Equipment&, PtBase*) { return false; }

}  // namespace engine::rootmembers
