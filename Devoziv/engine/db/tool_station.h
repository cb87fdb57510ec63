#pragma once
// The tool-change station and its slots.

#include "engine/db/sys_obj.h"
#include "win/sync.h"

#include <memory>

struct IToolStation;

namespace pugi { class xml_node; }

class ToolSlot : public PtObject {
    PT_CLASS(ToolSlot, 156)
public:
    ToolSlot() = default;
    // A slot for index i: named "Tool " and i + 1, type 0, missing-die sensor delta 2.0.
    explicit ToolSlot(int32_t index);
    explicit ToolSlot(DbCtor t) : PtObject(t) {}

    PtString getName() const { return m_name; }
    // Assigns the name and stores the slot.
    void setName(const PtString& name);
    double getHomePosition() const { return m_homePosition; }
    double getDipHeight() const { return m_dipHeight; }
    // Sets one field and stores the slot at once.
    void setField(double ToolSlot::*field, double value);
    // Stores the slot when it is in a database.
    void storeNow();

    double m_x = 0;
    double m_y = 0;
    double m_t = 0;
    double m_z = 0;
    double m_offsetX = 0;
    double m_offsetY = 0;
    double m_offsetZ = 0;
    double m_homePosition = 0;
    double m_replacePosition = 0;
    double m_angle = 0;
    double m_dipHeight = 0;
    double m_headXOffset = 0;
    double m_headYOffset = 0;
    double m_runoutTheta = 0;
    double m_runoutRadius = 0;
    double m_missDieSensDelta = 2.0;
    PtString m_name;       // also the name of the tool in the slot
    int32_t m_type = 0;    // the slot type
    int32_t m_index = 0;   // a number, kept in a flag member
};

using ToolSlotSet = PtTypedSet<ToolSlot, 169>;
using ToolSlotQuery = PtQueryOf<ToolSlot>;

class ToolStation : public sysObj {
    PT_CLASS(ToolStation, 157)
public:
    // Named "Tool Change Station". The station has no worker thread: every operation runs
    // on the caller's thread.
    ToolStation();
    explicit ToolStation(DbCtor t);
    ~ToolStation() override;

    // A focus position below 0.0, above 25.0 or not a number reads back as 0.0; the
    // devices, the simulator and the wrapper are cleared.
    void Activate() override;

    // Binds the lift output and the two end sensors, installs the simulator rules on a
    // simulated station and initialises the three devices.
    void initialize();
    // Output to 1.0, then up to 10000 ms for the upper sensor: 1 when it came on.
    int liftStation(engine::ErrorOut error = nullptr);
    // Output to 0.0, then up to 10000 ms for the down sensor: 1 when it came on.
    int lowerStation(engine::ErrorOut error = nullptr);
    // True while the lift output stands at 1.0: the station is lifted (or on its way up).
    bool isLifted();

    // Adds a new slot (the station takes it): 0 for a name the station already has or a
    // database failure.
    int addSlot(ToolSlot* slot);
    int getSlotCount();
    // The first slot of that name / stored index, held for the caller (Forget it), or null.
    ToolSlot* getSlot(const PtString& name);
    ToolSlot* getSlotByIndex(int32_t index);

    // The wrapper with one added reference, made on first use; null when it cannot be made.
    IToolStation* getProxy();

    // "FocusPos" on the element and a "ToolSlots" child with one "ToolSlot" per slot. 1.
    int exportToXML(pugi::xml_node& element);
    // Reads the slots by position; the "Ultrasonic" slot becomes "Empty Slot" and every
    // slot's index its position. A file with an attribute missing or out of order is
    // refused with the reason, nothing changed: 0.
    int importFromXML(const pugi::xml_node& element, std::string* error = nullptr);
    // True when importFromXML would take the element; why otherwise.
    bool checkXML(const pugi::xml_node& element, std::string* why = nullptr);

    ToolSlotSet m_slots;   // "ToolSlots"
    double m_focusPos = 0;

private:
    struct Devices;
    struct Wrapper;

    int move(double value, bool up, engine::ErrorOut error);
    // The first slot for which match is true, held for the caller; under the slot lock.
    template <class Match>
    ToolSlot* findSlot(Match match);

    std::unique_ptr<Devices> m_devices;  // transient, under the lock
    std::unique_ptr<Wrapper> m_wrapper;  // transient
    // Guards the slot set's walks and additions. Not the object lock: the database takes
    // that one inside its own when it reads the station (Activate), and the slot set is
    // read through the database, so its walks would take the two the other way round.
    win::CriticalSection m_slotLock;
};

using ToolStationQuery = PtQueryOf<ToolStation>;
