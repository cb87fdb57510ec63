#include "engine/db/root_members.h"

#include "engine/db/equipment.h"
#include "engine/devices/factory/lld_factory.h"

namespace engine::rootmembers {

// Nothing here yet: the wizard page model and the check list come with the wizards.
void createAssistantAndCheckList() {}
void deleteAssistantAndCheckList() {}

// A new factory creates every device pair; one read from the database has completed
// itself in its activation. Either way the root is stored when pairs were added.
bool completeLLDObjFactory(Equipment& root, PtBase* db)
{
    if (!root.m_lldObjFactory) {
        auto* factory = new LLDObjFactory;
        factory->Assign(db);
        root.m_lldObjFactory = factory;
        return true;
    }
    auto* factory = dynamic_cast<LLDObjFactory*>(root.m_lldObjFactory);
    return factory && factory->modified();
}

// Until their subsystems exist, these create nothing and leave the root unchanged.
bool completeBonder(Equipment&, PtBase*) { return false; }
bool completeAppController(Equipment&, PtBase*) { return false; }
bool completeDLC(Equipment&, PtBase*) { return false; }
bool completeULC(Equipment&, PtBase*) { return false; }
bool completeMTS(Equipment&, PtBase*) { return false; }
bool completeWCH(Equipment&, PtBase*) { return false; }

}  // namespace engine::rootmembers
