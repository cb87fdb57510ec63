// The die recipe: its eight parameter lists with their defaults, the vision tasks, the
// constructors and the copy, the activation that completes dice of older builds, the
// parameter reset and the save.

#include "engine/db/bonder.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/db/equipment_session.h"
#include "engine/db/name_choice_parameter.h"
#include "engine/db/par_spec.h"
#include "engine/db/restore_database.h"
#include "engine/db/vision.h"
#include "engine/devices/core/trace.h"

#include <span>

namespace {

// One parameter of a die's list, built when the list lacks its name.
struct DiePar {
    const char* name;
    ParameterType type;
    Units units;
    const char* value;  // system units, as setValString reads it
    // Choices separated by '|', in the order that gives each its index. Empty means a free value,
    // and newParameter then makes the parameter not selectable.
    const char* choices = "";
    // Passed on as the last argument of the Parameter constructor. Rows such as "Solenoid Delay"
    // set it to 1 while the switch they belong to, "Activate Solenoid", defaults to "No".
    int32_t disable = 0;
    int32_t selectable = -1;  // -1: 1 with choices, 0 without
};

// The rows whose parameter is not a plain one: the two name-choice classes and the
// nested list of the bond offsets.
const DiePar kPickupToolRow{name_choice::kPickupToolName, PT_STRING, PAR_NO_UNIT, ""};
// Only the name of these special rows counts. buildList recognises it and creates the parameter
// with its own class or call, so the type, units and value written here have no effect.
const DiePar kStamperToolRow{name_choice::kStamperToolName, PT_STRING, PAR_NO_UNIT, ""};
const DiePar kBondOffsetsRow{die_par::kBondOffsets, PT_PARLIST, PAR_NO_UNIT, ""};

using engine::kYesNo;
// The same two words exist in two orders because position matters: counted from 0, "Disable" is
// choice 1 here and choice 0 in the next string. Swapping them changes what code that works by
// index sees.
constexpr const char* kEnableDisable = "Enable|Disable";
constexpr const char* kDisableEnable = "Disable|Enable";
constexpr const char* kInkDotChoices = "Before Align|After Align|Disable";
constexpr const char* kProcessControl = "Process Control";

// A default takes effect only where the list lacks the name, so changing one here leaves existing
// dice as they are until changeParlist rebuilds their lists.
const DiePar kGeneralPars[] = {
    {die_par::kWidth, PT_DOUBLE, PAR_LEN_UNIT, "5"},
    {die_par::kHeight, PT_DOUBLE, PAR_LEN_UNIT, "3"},
    {"Thickness", PT_DOUBLE, PAR_LEN_UNIT, "0.5"},
    {"Die Orientations", PT_STRING, PAR_ANGLE_UNIT, "0", "0|0,90|0,180|0,90,180,270"},
    {die_par::kAngleCalculation, PT_STRING, PAR_NO_UNIT, "Manual", "Auto|Manual"},
    {die_par::kMaximumAngle, PT_DOUBLE, PAR_ANGLE_UNIT, "30"},
    {die_par::kGetDieFrom, PT_STRING, PAR_NO_UNIT, "Waffle", die_par::kGetDieFromChoices},
};

// The only table built with a category: buildParameters passes kProcessControl for it, while the
// other lists get the empty default.
const DiePar kCyclePars[] = {
    {"Dispensing", PT_STRING, PAR_NO_UNIT, "Disable", kDisableEnable},
    {"Stamping", PT_STRING, PAR_NO_UNIT, "Disable", kDisableEnable},
    {"Surface Detection", PT_STRING, PAR_NO_UNIT, "None", "Tip|Tool|Tool & Die|None"},
    {"Flipper", PT_STRING, PAR_NO_UNIT, "Disable", kEnableDisable},
    {"Die Ink Dot", PT_STRING, PAR_NO_UNIT, "Disable", kInkDotChoices},
    {"Pick & Place", PT_STRING, PAR_NO_UNIT, "Enable", kEnableDisable},
    {"Fluxer", PT_STRING, PAR_NO_UNIT, "Disable", kInkDotChoices},
    {"High Accuracy Flip Chip", PT_STRING, PAR_NO_UNIT, "Disable", kEnableDisable},
    {"ULC", PT_STRING, PAR_NO_UNIT, "Disable", kEnableDisable},
    {"ULC Accurate Theta", PT_STRING, PAR_NO_UNIT, "Disable", kEnableDisable, 1},
    {"ULC Accurate Theta Tolerance", PT_DOUBLE, PAR_ANGLE_UNIT, "3", "", 1},
    {die_par::kPostBondInspection, PT_STRING, PAR_NO_UNIT, "Disable", kEnableDisable},
    {die_par::kPostBondInspectionLatency, PT_LONG, PAR_NO_UNIT, "0", "", 1},
    {"Post-Bond Inspection Write To", PT_STRING, PAR_NO_UNIT, "Write to Log", "Write to Log|Write to File", 1},
    {"Post-Bond Inspection File Name", PT_STRING, PAR_NO_UNIT, "", "", 1},
    {"Pre-Pickup Align", PT_STRING, PAR_NO_UNIT, "Disable", "Disable|DLC|2nd Camera|Both DLC and 2nd Camera"},
    {"In Case of Failure", PT_STRING, PAR_NO_UNIT, "Discard Die", "Place Die on PU Site|Discard Die"},
    {"Silver Sintering", PT_STRING, PAR_NO_UNIT, "Disable", kEnableDisable},
    {"Precising", PT_STRING, PAR_NO_UNIT, "Disable", kEnableDisable},
};

const DiePar kPUPars[] = {
    {"Pickup Tool Rotation", PT_STRING, PAR_NO_UNIT, "0", "0|90|180|270"},
    kPickupToolRow,
    {"Pickup Time", PT_LONG, PAR_TIME_UNIT, "100"},
    {"Pickup Force", PT_LONG, PAR_FORCE_UNIT, "400"},
    {"Pickup Search Velocity", PT_DOUBLE, PAR_VEL_UNIT, "3"},
    {"Pickup Search Height", PT_DOUBLE, PAR_LEN_UNIT, "1.5"},
    {"Activate Solenoid", PT_STRING, PAR_NO_UNIT, "No", kYesNo},
    {"Solenoid Delay", PT_LONG, PAR_TIME_UNIT, "2500", "", 1},
    {"Solenoid Time", PT_LONG, PAR_TIME_UNIT, "500", "", 1},
    {"One-step Pickup", PT_STRING, PAR_NO_UNIT, "Disable", kDisableEnable},
    {"X Pickup Offset", PT_DOUBLE, PAR_NO_UNIT, "0"},
    {"Y Pickup Offset", PT_DOUBLE, PAR_NO_UNIT, "0"},
};

// Names need to be unique only within one list. "Solenoid Delay" is here with 100 and in the
// pickup table with 2500, and the two stay separate because buildList searches just the list it is
// filling.
const DiePar kBondPars[] = {
    {"Bond Time", PT_LONG, PAR_TIME_UNIT, "100"},
    {"Bond Force", PT_LONG, PAR_FORCE_UNIT, "400"},
    {"Search Velocity", PT_DOUBLE, PAR_VEL_UNIT, "3"},
    {"Search Height", PT_DOUBLE, PAR_LEN_UNIT, "1.5"},
    {"Bond Thickness Control", PT_STRING, PAR_NO_UNIT, "No", kYesNo},
    {"Bond Line Thickness", PT_DOUBLE, PAR_LEN_UNIT, "0", "", 1},
    {"Z Offset", PT_DOUBLE, PAR_LEN_UNIT, "0", "", 1},
    {"Contact Time", PT_LONG, PAR_TIME_UNIT, "0", "", 1},
    {"Scrubbing", PT_STRING, PAR_NO_UNIT, "None", "None|Cross|Box"},
    {"Scrubbing Delay", PT_LONG, PAR_TIME_UNIT, "0", "", 1},
    {"Number of Cycles", PT_LONG, PAR_NO_UNIT, "1", "", 1},
    {"X Amplitude", PT_DOUBLE, PAR_LEN_UNIT, "3", "", 1},
    {"Y Amplitude", PT_DOUBLE, PAR_LEN_UNIT, "3", "", 1},
    {"X Velocity", PT_DOUBLE, PAR_VEL_UNIT, "5", "", 1},
    {"Y Velocity", PT_DOUBLE, PAR_VEL_UNIT, "5", "", 1},
    {"X Cycles", PT_LONG, PAR_NO_UNIT, "3", "", 1},
    {"Y Cycles", PT_LONG, PAR_NO_UNIT, "3", "", 1},
    {"Activate Solenoid", PT_STRING, PAR_NO_UNIT, "No", kYesNo},
    {"Solenoid Delay", PT_LONG, PAR_TIME_UNIT, "100", "", 1},
    {"Solenoid Time", PT_LONG, PAR_TIME_UNIT, "500", "", 1},
    {"Gripper Delay", PT_LONG, PAR_TIME_UNIT, "100", "", 1},
    {"Gripper Time", PT_LONG, PAR_TIME_UNIT, "500", "", 1},
    {"Activate Ultrasonic", PT_STRING, PAR_NO_UNIT, "No", kYesNo},
    {"Ultrasonic Delay", PT_LONG, PAR_TIME_UNIT, "100"},
    {"Ultrasonic Time", PT_LONG, PAR_TIME_UNIT, "500"},
    kBondOffsetsRow,
    {"One-step Bond", PT_STRING, PAR_NO_UNIT, "Disable", kDisableEnable},
    {die_par::kKeepVacuumON, PT_STRING, PAR_NO_UNIT, "No", kYesNo},
};

const DiePar kStampingPars[] = {
    kStamperToolRow,
    {"Stamping Time", PT_LONG, PAR_TIME_UNIT, "100"},
    {"Search Height", PT_DOUBLE, PAR_LEN_UNIT, "1.5"},
    {"Search Force", PT_LONG, PAR_FORCE_UNIT, "300"},
    {"Search Velocity", PT_DOUBLE, PAR_VEL_UNIT, "3"},
    {"Dipping Time", PT_LONG, PAR_TIME_UNIT, "100"},
    {"Dipping Height Delta", PT_DOUBLE, PAR_LEN_UNIT, "0.5"},
};

const DiePar kFluxingPars[] = {
    {"Fluxing Time", PT_LONG, PAR_TIME_UNIT, "500"},
    {"Fluxing Force", PT_LONG, PAR_FORCE_UNIT, "500"},
    {"Fluxing Search Velocity", PT_DOUBLE, PAR_VEL_UNIT, "2"},
    {"Fluxing Search Height", PT_DOUBLE, PAR_LEN_UNIT, "1"},
    {"Fluxing Up Velocity", PT_DOUBLE, PAR_VEL_UNIT, "2"},
    {"Fluxing Up Height", PT_DOUBLE, PAR_LEN_UNIT, "1"},
};

// The exact spelling of a name, "Place Search Hight" included, is the key by which a stored list
// is searched. With another spelling buildList would not find the old entry and would add a second
// parameter beside it.
const DiePar kFlipperPars[] = {
    {"Place Time", PT_LONG, PAR_TIME_UNIT, "500"},
    {"Place Force", PT_LONG, PAR_FORCE_UNIT, "500"},
    {"Place Search Velocity", PT_DOUBLE, PAR_VEL_UNIT, "3"},
    {"Place Search Hight", PT_DOUBLE, PAR_LEN_UNIT, "1"},
    {"Pickup Time", PT_LONG, PAR_TIME_UNIT, "500"},
    {"Pickup Force", PT_LONG, PAR_FORCE_UNIT, "500"},
    {"Pickup Search Velocity", PT_DOUBLE, PAR_VEL_UNIT, "3"},
    {"Pickup Search Height", PT_DOUBLE, PAR_LEN_UNIT, "1"},
    {"Air Puff Time", PT_LONG, PAR_TIME_UNIT, "100"},
    {"Mode", PT_STRING, PAR_NO_UNIT, "Sequential", "Parallel|Sequential"},
};

const DiePar kPrecisingPars[] = {
    {"Precising Force", PT_LONG, PAR_FORCE_UNIT, "250"},
    {"Precising Search Velocity", PT_DOUBLE, PAR_VEL_UNIT, "2"},
    {"Precising Search Height", PT_DOUBLE, PAR_LEN_UNIT, "1.5"},
    {"Precising Pickup Time", PT_LONG, PAR_TIME_UNIT, "500"},
    {"Precising Placement Time", PT_LONG, PAR_TIME_UNIT, "500"},
    {"Precising Up Velocity", PT_DOUBLE, PAR_VEL_UNIT, "2"},
    {"Precising Up Height", PT_DOUBLE, PAR_LEN_UNIT, "1"},
};

// The vision tasks of a new controller: configurations by name and eye-point count.
struct Config {
    const char* name;
    // newDieVision passes the count before the name, the reverse of the field order here.
    int32_t epCount;
};
struct Task {
    const char* name;
    // The backing arrays of these lists live as long as kTasks because it is a namespace-scope
    // object. A Task filled by later assignment from a braced list would be left pointing at a
    // dead array.
    std::initializer_list<Config> configs;
    const char* active;  // null: none set
};
// Where an active name is given, it must be one of the configurations in the same row, since
// newDieVision selects it by that name after adding them.
const Task kTasks[] = {
    {"1st Cam Align", {{"1p", 2}, {"2p", 4}}, "1p"},
    {"1st Cam Theta Align", {{"1p", 2}, {"2p", 4}}, "1p"},
    {"2nd Cam Align", {{"", 2}}, nullptr},
    {"3rd Cam Align", {{"1p", 2}, {"2p", 4}}, "1p"},
    {"1st Cam Ink dot", {{"1p", 2}}, nullptr},
    {"2nd Cam Ink dot", {{"1p", 2}}, nullptr},
    {"Post bond align", {{"1p", 2}, {"2p", 4}}, "1p"},
};

// Builds an unattached parameter from a row; buildList hands it straight to the list. The value is
// set after construction, when type and units are already in place for reading the text.
Parameter* newParameter(const DiePar& row, const char* category)
{
    // An explicit selectable in the row wins; otherwise the choices decide. "Scrubbing" has
    // choices and gets 1, "Scrubbing Delay" has none and gets 0. No row of the present tables sets
    // the field itself.
    auto* p = new Parameter(row.name, row.type, row.selectable >= 0 ? row.selectable : (*row.choices ? 1 : 0), 0,
                            row.choices, category, row.units, row.disable);
    p->setValString(row.value);
    return p;
}

// A list of five bond-offset groups: group k holds "Bond Offset" 90 x k and X, Y, Z, Theta 0.
ParList* newBondOffsets(PtBase* base)
{
    // With a null base the lists are still built in full, just not assigned to a database.
    auto* offsets = new ParList;
    if (base)
        offsets->Assign(base);
    // The end value is included, giving 0, 90, 180, 270 and 360. The full turn therefore has a
    // group of its own, apart from the one for 0.
    for (int angle = 0; angle <= 360; angle += 90) {
        auto* group = new ParList;
        if (base)
            group->Assign(base);
        auto* offset = new Parameter("Bond Offset", PT_DOUBLE, PAR_ANGLE_UNIT);
        offset->setDoubleVal(angle);
        group->add(offset, 1);
        for (const char* axis : {"X", "Y", "Z"}) {
            auto* p = new Parameter(axis, PT_DOUBLE, PAR_LEN_UNIT);
            p->setDoubleVal(0.0);
            group->add(p, 1);
        }
        auto* theta = new Parameter("Theta", PT_DOUBLE, PAR_ANGLE_UNIT);
        theta->setDoubleVal(0.0);
        group->add(theta, 1);
        // All five holders carry the same name, so a lookup by name cannot tell the groups apart.
        // The "Bond Offset" value inside each group does.
        auto* holder = new Parameter(die_par::kBondOffsetsGroup, PT_PARLIST, PAR_NO_UNIT);
        offsets->add(holder, 1);
        holder->setParListVal(group);
    }
    return offsets;
}

// Adds only what is missing, so it can run over the same list any number of times: on
// construction, copy, activation and reset. Values already in the list are not touched.
void buildList(ParList& list, std::span<const DiePar> rows, const char* category = "")
{
    for (const DiePar& row : rows) {
        // A stored "Pickup Time" of 250 stays 250, while a list saved without "Air Puff Time"
        // gains it with its default of 100.
        if (list.exists(row.name))
            continue;
        // These tests compare pointers, not text. They hold because the tables copy the row
        // objects themselves, name pointer included. A row that spelled the same name as a literal
        // of its own could miss the branch and get a plain parameter.
        if (row.name == kPickupToolRow.name) {
            list.add(new PickupToolNameParameter, 1);
        } else if (row.name == kStamperToolRow.name) {
            list.add(new StamperToolNameParameter, 1);
        } else if (row.name == kBondOffsetsRow.name) {
            auto* offsets = new Parameter(die_par::kBondOffsets, PT_PARLIST, PAR_NO_UNIT);
            list.add(offsets, 1);
            offsets->setParListVal(newBondOffsets(list.GetBase()));
        } else {
            list.add(newParameter(row, category), 1);
        }
    }
}

Vision* newDieVision()
{
    auto* vision = engine::newVision();
    for (const Task& task : kTasks) {
        auto* entry = new VisionDataEntry(task.name);
        for (const Config& c : task.configs)
            entry->addConfiguration(c.epCount, c.name);
        // Comes after the loop because the active configuration is chosen by name among those just
        // added. Tasks with a null name are left with no choice made here.
        if (task.active)
            entry->setActiveConfiguration(task.active);
        vision->addDataEntry(entry);
    }
    return vision;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Life cycle

Die::Die(const PtString& name)
{
    m_name = name;
    // The lists start empty here, so every table row is created with its default, and the default
    // vision controller is made as well.
    buildParameters();
    m_widthTaught = 1;
    m_heightTaught = 1;
}

// The base part, the eight lists and m_text11 go through their own copy constructors. The stamping
// shape, the dispense sets and the vision controller are duplicated in the body, so that editing
// the copy does not reach into the source's objects.
Die::Die(const PtString& newName, const Die& source)
    : Site(source),
      m_generalParams(source.m_generalParams),
      m_cycleParams(source.m_cycleParams),
      m_puParams(source.m_puParams),
      m_bondParams(source.m_bondParams),
      m_stampingParams(source.m_stampingParams),
      m_fluxingParams(source.m_fluxingParams),
      m_flipperParams(source.m_flipperParams),
      m_precisingParams(source.m_precisingParams),
      m_text11(source.m_text11)
{
    m_name = newName;
    // One destination serves all the parts copied below: the one derived from the source's
    // database, or the main database for a source that has none. If it is null, the parts stay
    // unassigned.
    PtBase* base = source.GetBase() ? copyDestination(source.GetBase()) : engine::mainDatabase();
    if (source.m_stampingShape) {
        m_stampingShape = new DispenseShape(*source.m_stampingShape);
        if (base)
            m_stampingShape->Assign(base);
    }
    auto& sets = const_cast<DispenseSetSet&>(source.m_dispenseSets);  // fetching takes holds
    for (uint32_t i = 0; i < sets.GetNum(); ++i) {
        DispenseSet* set = nullptr;
        // A set that cannot be fetched is skipped, so the copy may hold fewer sets than the
        // source.
        if (sets.Get(set, i) != 0)
            continue;
        auto* copy = new DispenseSet(set->getName(), *set);
        // The fetched set is given back only after its copy has been made; an earlier Unget could
        // drop the object that is being read.
        sets.Unget(set);
        if (base)
            copy->Assign(base);
        m_dispenseSets.Append(copy);
    }
    if (source.m_vision) {
        m_vision = engine::newVision(source.m_vision);
        if (base)
            m_vision->Assign(base);
    }
    holdMembers();
    // Completes lists copied from a die of an older build, and gives the copy a default vision
    // controller if the source had none.
    buildParameters();
    m_widthTaught = 1;
    m_heightTaught = 1;
}

// The wrapper holder detaches the wrapper as the die goes; the held references are given
// back by their holders.
Die::~Die() { m_proxy.release(); }

// Brings the holders in line with the raw member pointers. It has to run again whenever one of the
// three pointers may have changed, as after activation, a refresh or the creation of a vision
// controller; otherwise the holder keeps the old object instead of the new one.
void Die::holdMembers()
{
    m_heldVision.hold(m_vision);
    m_heldShape.hold(m_stampingShape);
    m_heldSinter.hold(m_sinterHolder);
}

// A die that is not yet in a database falls back to the main one, so the result can be null only
// if that is null too.
PtBase* Die::database() const { return GetBase() ? GetBase() : engine::mainDatabase(); }

void Die::Activate()
{
    m_proxy.release();
    holdMembers();
    // The holds on members, sets and parameters are taken before the restore test, so they are in
    // place on the early return as well.
    m_keptSets.keepAll(m_dispenseSets);
    keepParameters();
    if (restoreInProgress()) {
        PtObject::Activate();  // a die read from the backup stays as it is there
        return;
    }
    Site::Activate();
    // Adds the parameters that a die stored by an older build lacks. During a restore this is
    // skipped, since it would make the copy differ from the backup.
    buildParameters();
}

int Die::Refresh(odb::PtLockArg lock, odb::PtWatchArg watch)
{
    // Holds are taken before the reload and again in PostRefresh: the first keep the present
    // objects in memory while the die is read anew, the second cover objects that the refresh has
    // brought in.
    keepParameters();
    m_keptSets.keepAll(m_dispenseSets);
    return Site::Refresh(lock, watch);
}

int Die::PostRefresh(int result)
{
    holdMembers();
    keepParameters();
    m_keptSets.keepAll(m_dispenseSets);
    return result;
}

namespace {
// Goes down into nested lists before keeping the parameter that contains them. The bond offsets as
// built here give 31 parameters: the entry itself, five holders, and five values in each of the
// five groups.
void keepList(ParList& list, engine::KeptElements& kept)
{
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        if (!p)
            continue;
        ParList* sub = nullptr;
        if (p->getType() == PT_PARLIST && p->getParListVal(sub) && sub)
            keepList(*sub, kept);
        kept.keep(p);  // takes over the Item's hold
    }
}
}  // namespace

// A list added to the class must be named here too, and likewise in changeParlist and IsChanged,
// which each spell out the eight lists for themselves.
void Die::keepParameters()
{
    for (ParList* list : {&m_generalParams, &m_cycleParams, &m_puParams, &m_bondParams, &m_stampingParams,
                          &m_fluxingParams, &m_flipperParams, &m_precisingParams})
        keepList(*list, m_keptParams);
}

IDie* Die::getProxy() { return m_proxy.getProxy(this); }

void Die::buildParameters()
{
    // A die without a vision controller gets the default one. It is marked as modified so that the
    // addition counts as a change to be stored, and the holders are updated because m_vision has
    // changed.
    if (!m_vision) {
        m_vision = newDieVision();
        if (PtBase* base = database())
            m_vision->Assign(base);
        MarkModified();
        holdMembers();
    }
    buildList(m_puParams, kPUPars);
    buildList(m_bondParams, kBondPars);
    buildList(m_generalParams, kGeneralPars);
    buildList(m_cycleParams, kCyclePars, kProcessControl);
    buildList(m_stampingParams, kStampingPars);
    buildList(m_fluxingParams, kFluxingPars);
    buildList(m_flipperParams, kFlipperPars);
    buildList(m_precisingParams, kPrecisingPars);
    // A list that already had this parameter keeps the choices it was stored with, so they are
    // replaced by the present ones on each call. The selected value is left alone, and Forget
    // gives back the hold taken by getPar.
    if (Parameter* from = m_generalParams.getPar(die_par::kGetDieFrom)) {
        from->setChoices(die_par::kGetDieFromChoices);
        from->Forget();
    }
}

// Resets the die to its defaults, together with its carrier and sinter holder. The return value is
// 1 in every case; whether the store worked is reported only through stored, which may be null.
int Die::changeParlist(int* stored)
{
    if (DieCarrier* c = carrier())
        c->changeParlist();
    else
        engine::traceLog("*no carrier : " + m_name.str(), 1);
    if (m_sinterHolder)
        m_sinterHolder->changeParlist();
    for (ParList* list : {&m_cycleParams, &m_puParams, &m_bondParams, &m_stampingParams, &m_fluxingParams,
                          &m_flipperParams, &m_precisingParams, &m_generalParams})
        list->deleteAll();
    m_keptParams.clear();  // deleted; the new ones are held by their lists
    // With the lists empty, every row is created anew and all values set by the user are gone. The
    // vision controller is kept, because it is built only when missing.
    buildParameters();
    const int rc = Store(3);
    if (stored)
        *stored = rc;
    return 1;
}

int Die::Save()
{
    // The die is stored before its carrier is looked after, and the result is that of the store
    // alone.
    const int rc = Store(3);
    ensureCarrier();
    return rc;
}

// The running bonder keeps one carrier of the die's name and of its "Get Die From" kind;
// outside a session, or for a die the bonder does not hold, a save stores the die only.
void Die::ensureCarrier()
{
    if (Bonder* bonder = engine::runningBonder())
        bonder->addNewDieCarrier(m_name);
}

// The lists are asked one by one as well as the die itself, so an edit inside a list counts even
// when the die's own modified flag is not set.
bool Die::IsChanged()
{
    for (ParList* list : {&m_generalParams, &m_cycleParams, &m_puParams, &m_bondParams, &m_stampingParams,
                          &m_fluxingParams, &m_flipperParams, &m_precisingParams})
        if (list->IsChanged())
            return true;
    return IsModified() != 0;
}

int Die::refreshForEditing()
{
    // Only the result of the die's own refresh is returned; those of the lists and parameters are
    // dropped.
    const int rc = Refresh();
    for (ParList* list : {&m_generalParams, &m_cycleParams, &m_puParams, &m_bondParams, &m_stampingParams}) {
        list->Refresh();
        for (uint32_t i = 0; i < list->Count(); ++i) {
            if (Parameter* p = list->Item(i)) {
                p->Refresh();
                // Gives back the hold that came with Item; without it each refresh would leave one
                // more hold on every parameter.
                p->Forget();
            }
        }
    }
    return rc;
}

DieCarrier* Die::carrier()
{
    // Finds the carrier by the die's own name, so the two must be named alike. Outside a session
    // there is no bonder and the result is null, which callers have to expect.
    Bonder* bonder = engine::runningBonder();
    return bonder ? bonder->getDieCarrierByName(m_name) : nullptr;
}

// The class's registration, beside its constructors and virtual functions.
PT_REGISTER_CLASS(Die, Site, 145, 24)
    .QueryOffset(99)
    .Ref(&Die::m_unused)
    .Embedded(&Die::m_generalParams)
    .Embedded(&Die::m_cycleParams)
    .Embedded(&Die::m_puParams)
    .Embedded(&Die::m_bondParams)
    .Embedded(&Die::m_stampingParams)
    .Embedded(&Die::m_fluxingParams)
    .Embedded(&Die::m_flipperParams)
    .Embedded(&Die::m_precisingParams)
    .Ref(&Die::m_sinterHolder)
    .Ref(&Die::m_vision)
    .String(&Die::m_text11)
    .Set(&Die::m_dispenseSets)
    .Ref(&Die::m_stampingShape);
