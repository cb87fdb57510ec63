// The equipment restore's part of the bonder: the head's parts and the bonder's devices
// copied from the restored root's bonder, and started once the restored device factory is
// the root's. They create the head's parts, whose classes are above the bonder's layer.

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/dispenser.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/db/force.h"
#include "engine/db/pup_tool.h"
#include "engine/db/restore_database.h"
#include "engine/db/station_devices.h"
#include "engine/db/tool_station.h"
#include "engine/db/wafer_device.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// Copies of the head's four parts, written to the database of the head that takes them:
// the source's parts belong to the other database, which a reference of this one cannot
// name. Each copy carries the persistent content; its devices are bound when the head is
// initialised. The sources were just read from the backup and run no command.
Dispenser* copyPart(Dispenser& source)
{
    auto* copy = new Dispenser;
    copy->setName(source.getName());
    copy->m_xOffset = source.m_xOffset;
    copy->m_yOffset = source.m_yOffset;
    copy->m_zOffset = source.m_zOffset;
    copy->m_xOffset2 = source.m_xOffset2;
    copy->m_yOffset2 = source.m_yOffset2;
    copy->m_zOffset2 = source.m_zOffset2;
    copy->m_selected = source.m_selected;
    copy->m_pasteLife = source.m_pasteLife;
    copy->m_pasteTimeUsed = source.m_pasteTimeUsed;
    copy->m_couplingDelay = source.m_couplingDelay;
    copy->m_calibrationParams.assign(source.m_calibrationParams);
    return copy;
}

PUpTool* copyPart(PUpTool& source)
{
    auto* copy = new PUpTool;
    copy->setName(source.getName());
    copy->m_toolName = source.m_toolName;
    return copy;
}

Force* copyPart(Force& source)
{
    auto* copy = new Force;
    copy->setName(source.getName());
    for (uint32_t i = 0; i < source.m_map.GetNum(); ++i) {
        ForceMapEntry* entry = nullptr;
        if (source.m_map.Get(entry, i) != 0 || !entry)
            continue;
        copy->m_map.Append(new ForceMapEntry(entry->m_force, entry->m_output, entry->m_feedback));
        entry->Forget();
    }
    copy->m_trackingForce = source.m_trackingForce;
    copy->m_maxFeedbackDiff = source.m_maxFeedbackDiff;
    copy->m_value3 = source.m_value3;
    copy->m_calibrationParams.assign(source.m_calibrationParams);
    return copy;
}

ToolStation* copyPart(ToolStation& source)
{
    auto* copy = new ToolStation;
    copy->setName(source.getName());
    for (uint32_t i = 0; i < source.m_slots.GetNum(); ++i) {
        ToolSlot* slot = nullptr;
        if (source.m_slots.Get(slot, i) != 0 || !slot)
            continue;
        auto* twin = new ToolSlot;
        for (double ToolSlot::*field :
             {&ToolSlot::m_x, &ToolSlot::m_y, &ToolSlot::m_t, &ToolSlot::m_z, &ToolSlot::m_offsetX,
              &ToolSlot::m_offsetY, &ToolSlot::m_offsetZ, &ToolSlot::m_homePosition, &ToolSlot::m_replacePosition,
              &ToolSlot::m_angle, &ToolSlot::m_dipHeight, &ToolSlot::m_headXOffset, &ToolSlot::m_headYOffset,
              &ToolSlot::m_runoutTheta, &ToolSlot::m_runoutRadius, &ToolSlot::m_missDieSensDelta})
            twin->*field = slot->*field;
        twin->m_name = slot->m_name;
        twin->m_type = slot->m_type;
        twin->m_index = slot->m_index;
        copy->m_slots.Append(twin);
        slot->Forget();
    }
    copy->m_focusPos = source.m_focusPos;
    return copy;
}

// Gives back the hold taken on a replaced object in place of the bonder's reference: it
// leaves memory (its worker stopped) once nobody else holds it, and whoever does (a
// wizard, a client's wrapper, another part) keeps it alive until it lets go. The object
// stays in the database.
void releaseFromMemory(PtObject* object)
{
    if (object)
        object->Forget();
}

}  // namespace

bool Bonder::restoreDevicesFrom()
{
    Equipment* restored = restoredRoot();
    auto* source = restored ? dynamic_cast<Bonder*>(restored->m_bonder) : nullptr;
    PtBase* db = GetBase() ? GetBase() : engine::mainDatabase();
    if (!source || source == this || !db)
        return false;
    // Each device in turn: the copy becomes the bonder's and is stored with what it
    // reaches; the replaced objects leave memory once the bonder no longer names them
    // (they stay in the database). The copies are bound to the machine by
    // startRestoredDevices, once the device factory is the restored one.
    // Each replaced object is held here, so it stays alive until it is released below,
    // whoever else lets it go meanwhile.
    std::vector<PtObject*> replaced;
    auto keep = [&](PtObject* old) {
        if (old) {
            old->Remember();
            replaced.push_back(old);
        }
    };
    auto install = [&](auto*& member, auto* copy) {
        copy->Assign(db);
        keep(std::exchange(member, copy));
        copy->Store(3);
    };
    if (source->m_waferDevice)
        install(m_waferDevice, WaferDevice::copyOf(*source->m_waferDevice));
    if (source->m_head) {
        if (BHead* current = m_head)
            for (PtObject* part : std::initializer_list<PtObject*>{current->m_dispenser, current->m_pickUpTool,
                                                                    current->m_force, current->m_toolStation})
                keep(part);
        auto* copy = new BHead(*source->m_head);
        BHead& from = *source->m_head;
        copy->m_dispenser = from.m_dispenser ? copyPart(*from.m_dispenser) : nullptr;
        copy->m_pickUpTool = from.m_pickUpTool ? copyPart(*from.m_pickUpTool) : nullptr;
        copy->m_force = from.m_force ? copyPart(*from.m_force) : nullptr;
        copy->m_toolStation = from.m_toolStation ? copyPart(*from.m_toolStation) : nullptr;
        for (PtObject* part : std::initializer_list<PtObject*>{copy->m_dispenser, copy->m_pickUpTool,
                                                                copy->m_force, copy->m_toolStation})
            if (part)
                part->Assign(db);
        install(m_head, copy);
    }
    if (source->m_flipper)
        install(m_flipper, new Flipper(*source->m_flipper));
    if (source->m_fluxer)
        install(m_fluxer, new Fluxer(*source->m_fluxer));
    MarkModified();
    const bool stored = Store(0) == 0;
    // The bonder's store gave back its holds on the replaced objects; the old head goes
    // before its parts.
    std::stable_partition(replaced.begin(), replaced.end(), [](PtObject* o) { return dynamic_cast<BHead*>(o); });
    for (PtObject* old : replaced)
        releaseFromMemory(old);
    return stored;
}

void Bonder::startRestoredDevices()
{
    // The bonder's own valves, sensors and axes came from the replaced factory.
    if (LLDObjFactory* factory = rootLLDObjFactory()) {
        bindDevices(factory);
        installSimulator(factory);
    }
    if (m_waferDevice)
        m_waferDevice->attach();
    if (m_fluxer)
        m_fluxer->initialize();
    if (m_head) {
        m_head->initialize();
        m_head->setBonder(this);
    }
    if (m_flipper)
        m_flipper->init();
}
