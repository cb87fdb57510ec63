/*
 * Drives one axis through the ACS controller library. Caller-thread commands store their arguments
 * under the object lock and wake the worker; runCommand then carries out the move, homing or
 * centring and pushes AXIS_STOPPED. Lengths, velocities and accelerations are divided by m_SF on
 * their way to the controller, and positions and velocities are multiplied by it on the way back.
 * Homing ties the parts together: it disconnects the old error-map correction, searches the limit
 * switch and perhaps the encoder index, sets the position and loads the correction program again.
 * The first part builds the controller program texts and holds native models that carry out two of
 * them on the simulated controller.
 */
#include "engine/devices/core/box_poster.h"
#include "engine/devices/axes/hw_axis.h"

#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/equipment_session.h"
#include "engine/devices/axes/wafer_diameter.h"
#include "engine/devices/core/trace.h"
#include "engine/devices/factory/lld_factory.h"
#include "engine/devices/io/acs_connections.h"
#include "engine/devices/io/effector.h"
#include "engine/devices/io/sensor.h"
#include "motion/sim_controller.h"
#include "motion/sim_machine.h"
#include "win/notify.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <thread>

using engine::CritSecLock;
using engine::EngineError;
using engine::ErrorOut;

// No stored fields of its own: the board and axis numbers live in the general parameter list, and
// bindToController reads them from there.
PT_REGISTER_CLASS(hwAx, linAx, 118, 9);

namespace engine {
namespace {

// Guards both g_machine and g_devices. The getters copy the whole struct out under it, so a caller
// works on one consistent snapshot and holds no lock afterwards.
std::mutex g_machineLock;
// Never destroyed: engine threads still run while a process that kept the session ends.
HwAxisMachine& g_machine = *new HwAxisMachine;
HwAxisDevices& g_devices = *new HwAxisDevices;

// The engine's text of a double: shortest form that reads back as the same value.
std::string numberText(double value)
{
    char buffer[64];
    // Seventeen significant digits are enough for any double to read back unchanged. Text with an
    // exponent is passed over, so 250 goes through "2e+02" and "2.5e+02" and ends as "250"; a
    // value such as 1e-7, written with an exponent at each precision, leaves the loop with its
    // 17-digit text.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strchr(buffer, 'e') == nullptr && std::strtod(buffer, nullptr) == value)
            break;
    }
    return buffer;
}

// ---- Native models of the axis's controller programs --------------------------------------

constexpr const char* kCorrectionHead = "GLOBAL REAL ERR_MAP_";
// The newline belongs to the head: it tells this text from a name that goes on, such as AXIS_NUM_3
// in the correction program.
constexpr const char* kClearingHead = "GLOBAL INT AXIS_NUM\n";

bool isCorrectionProgram(std::string_view text)
{
    // A reverse search from position 0 can match only at the start, so the first test is a plain
    // prefix test.
    return text.rfind(kCorrectionHead, 0) == 0 && text.find(" CONNECT RPOS(AXIS_NUM_") != std::string_view::npos;
}

// The table's name, first position and spacing, from the CONNECT line's MAP(...).
bool parseMapCall(std::string_view text, std::string& table, double& x0, double& d)
{
    // The match begins at the parenthesis that closes APOS(...), and the 2 skips it and the comma.
    // For axis 1, first position 0 and spacing 10, args becomes "ERR_MAP_1,0,10".
    // correctionProgramText writes this form, so the two must change together.
    const auto at = text.find("),ERR_MAP_");
    if (at == std::string_view::npos)
        return false;
    const auto end = text.find(")\n", at + 2);
    if (end == std::string_view::npos)
        return false;
    const std::string args(text.substr(at + 2, end - at - 2));  // ERR_MAP_A,X0,D
    const auto c1 = args.find(',');
    const auto c2 = args.find(',', c1 + 1);
    // If the first comma is missing, c1 + 1 wraps to 0 and the second search starts over; that
    // does no harm, since this test rejects the text.
    if (c1 == std::string::npos || c2 == std::string::npos)
        return false;
    table = args.substr(0, c1);
    char* stop = nullptr;
    const std::string xs = args.substr(c1 + 1, c2 - c1 - 1), ds = args.substr(c2 + 1);
    x0 = std::strtod(xs.c_str(), &stop);
    if (*stop != '\0')
        return false;
    d = std::strtod(ds.c_str(), &stop);
    // The number must fill the whole argument, and a spacing of 0 is refused because runCorrection
    // divides by it.
    return *stop == '\0' && d != 0.0;
}

// Connects RPOS of the axis to APOS plus the table's value, interpolated linearly and
// held at the ends, and sets RPOS for the axis standing at ZERO_POS.
int32_t runCorrection(motion::ProgramRun& run)
{
    const std::string& text = run.text();
    std::string table;
    double x0 = 0.0, d = 0.0;
    if (!parseMapCall(text, table, x0, d))
        return 1;
    // Drops the eight characters of "ERR_MAP_", which parseMapCall has made sure are there, and
    // keeps the axis number: ERR_MAP_3 leads to AXIS_NUM_3.
    const std::string variable = "AXIS_NUM_" + table.substr(8);
    double axisValue = 0.0;
    if (run.read(variable, axisValue) != 0)
        return 1;
    std::vector<double> values;
    // The table's length is not taken from the text; the elements are read upward from 0 until a
    // read fails.
    for (int32_t i = 0;; ++i) {
        double v = 0.0;
        if (run.read(table, v, i) != 0)
            break;
        values.push_back(v);
    }
    if (values.empty())
        return 1;
    // The table is captured by value, so the function stays usable after this run and its local
    // vector are gone.
    auto correction = [values, x0, d](double apos) {
        // Position in units of table steps. With values 0, 0.2 and 0.6, x0 0 and d 10, a position
        // of 15 gives at 1.5, so i 1 and f 0.5, and the correction is 0.2 + 0.5 * 0.4 = 0.4.
        const double at = (apos - x0) / d;
        if (at <= 0.0)
            return values.front();
        const size_t last = values.size() - 1;
        // Holding the last value here also keeps values[i + 1] below inside the table, even when
        // the table has a single element.
        if (at >= static_cast<double>(last))
            return values.back();
        const size_t i = static_cast<size_t>(at);
        const double f = at - static_cast<double>(i);
        return values[i] + f * (values[i + 1] - values[i]);
    };
    const int32_t axis = static_cast<int32_t>(axisValue);
    run.controller().setPositionCorrection(axis, correction);
    // The reference position is set for the zero position the homing handed over: the
    // axis position becomes ZERO_POS and stays where the motor stands.
    double zero = 0.0;
    if (run.read("ZERO_POS", zero) != 0)
        return 1;
    // RPOS is set to the zero position plus its own correction, because the connection just made
    // defines RPOS as APOS plus the table value; APOS then comes out as ZERO_POS.
    return run.controller().setRPosition(axis, zero + correction(zero)) == 0 ? 0 : 1;
}

int32_t runClearing(motion::ProgramRun& run)
{
    double axisValue = 0.0;
    if (run.read("AXIS_NUM", axisValue) != 0)
        return 1;
    // An empty function takes the place of the correction, the counterpart of CONNECT RPOS = APOS
    // in the program text.
    run.controller().setPositionCorrection(static_cast<int32_t>(axisValue), {});
    return 0;
}

}  // namespace

// Replaces the settings as a whole. Axes fetch them anew at each use, so a change applies from the
// next operation on and needs no rebinding.
void setHwAxisMachine(const HwAxisMachine& machine)
{
    std::lock_guard guard(g_machineLock);
    g_machine = machine;
}

void setHwAxisDevices(const HwAxisDevices& devices)
{
    std::lock_guard guard(g_machineLock);
    g_devices = devices;
}

namespace {

// The copy holds plain pointers and takes no reference, so the devices set here must outlive the
// operations that use them.
HwAxisDevices hwAxisDevices()
{
    std::lock_guard guard(g_machineLock);
    return g_devices;
}

}  // namespace

HwAxisMachine hwAxisMachine()
{
    std::lock_guard guard(g_machineLock);
    return g_machine;
}

void flushLimitFaultBoxes()
{
    BoxPoster::instance().flush();
}

// Makes the feedback position equal to the reference position and clears the position error, with
// the axis disabled while the values are written. Homing runs it as its last controller step, for
// axis 4, or for axis 2 on a Pelsira machine.
std::string gantryProgramText(int32_t g)
{
    const std::string a = std::to_string(g);
    return "DISABLE (" + a + ")\nSET FPOS" + a + "=RPOS" + a + "\nSET PE" + a + "=0\nENABLE (" + a + ")\nSTOP\n";
}

// The axis number is passed in through the AXIS_NUM variable, so one text serves all axes. Flag
// bit 17 is 0 while the connection is changed and 1 again afterwards, whereas the correction
// program leaves it at 0.
std::string clearingProgramText()
{
    const std::string in = "\t\t ";
    return std::string(kClearingHead) + in + "MFLAGS(AXIS_NUM).17 = 0\n" + in +
           "CONNECT RPOS(AXIS_NUM) = APOS(AXIS_NUM)\n" + in + "DEPENDS (AXIS_NUM),(AXIS_NUM)\n" + in +
           "MFLAGS(AXIS_NUM).17 = 1\n" + in + "STOP\n";
}

// Needs two entries at least, since at() throws on a shorter map; applyErrorMap checks this first.
// The spacing comes from the first two axis coordinates alone, so the map is taken as evenly
// spaced. Entries (10, 10.5) and (20, 20.25) give a table of 2, a first position of 10.5 and a
// spacing of 10. The table's values are not in the text; applyErrorMap writes them after
// compiling.
std::string correctionProgramText(int32_t axisNumber, const ErrMapPairs& map)
{
    const std::string a = std::to_string(axisNumber);
    const std::string n = std::to_string(map.size());
    const std::string x0 = numberText(map.at(0).second);
    const std::string d = numberText(map.at(1).first - map.at(0).first);
    const std::string v = "AXIS_NUM_" + a;
    const std::string mapCall = ") + MAP(APOS(" + v + "),ERR_MAP_" + a + "," + x0 + "," + d + ")";
    return "GLOBAL REAL ERR_MAP_" + a + "(" + n + ")\n" + "GLOBAL INT " + v + "\n" + " GLOBAL REAL ZERO_POS\n" +
           " MFLAGS(" + v + ").17 = 0\n" + " CONNECT RPOS(" + v + ") = APOS(" + v + mapCall + "\n" + "DEPENDS (" +
           v + "),(" + v + ")\n" + " SET RPOS(" + v + ")= APOS(" + v + mapCall + "\n" + "STOP\n";
}

void registerHwAxisProgramModels()
{
    // A static local is initialised once even when several threads build axes together, so each
    // model is registered a single time although the constructors all call this.
    static const bool once = [] {
        motion::registerProgramModel({"axis error-map correction", isCorrectionProgram, {}, runCorrection});
        motion::registerProgramModel({"axis correction clearing",
                                      [](std::string_view text) {
                                          // The two models test for different opening words, so a
                                          // text can match one of them at most.
                                          return text.rfind(kClearingHead, 0) == 0 &&
                                                 text.find("CONNECT RPOS(AXIS_NUM) = APOS(AXIS_NUM)") !=
                                                     std::string_view::npos;
                                      },
                                      {}, runClearing});
        return true;
    }();
    (void)once;
}

}  // namespace engine

namespace {

// These names are the lookup keys in the axis's parameter list. With a changed text the stored
// value would no longer be found, and checkParams would add a new parameter with the default.
constexpr const char* kBoardNumber = "Board Number";
constexpr const char* kAxisNumber = "Axis Number";
constexpr const char* kZeroPosition = "Zero Position";
constexpr const char* kZeroDistance = "Zero Distance";
constexpr const char* kHighVel = "Init High Velocity";
constexpr const char* kLowVel = "Init Low Velocity";
constexpr const char* kZeroDirection = "Init Zero Direction";
constexpr const char* kBackwardDistance = "Backward Distance";
constexpr const char* kIndexDistance = "Encoder Index Distance";

// Holds the motion-controller lock for a scope.
class ControllerLock {
public:
    ControllerLock() : m_guard(engine::motionControllerLock()) {}

private:
    CritSecLock m_guard;
};

constexpr int32_t kEffUsVacuum = 110;      // LLD_O_EFF_US_VACUUM
constexpr int32_t kAxisUltrasonicT = 136;  // LLD_O_AXIS_ULTRASONIC_T
constexpr int32_t kSenMainAirPressure = 16;  // LLD_O_SEN_MAIN_AIR_PRESSURE
constexpr int32_t kEffMainAir = 33;        // LLD_O_EFF_MAIN_AIR
// Compared with the bonder's ultrasonic parameter as whole text, so the exact spelling and case
// matter.
constexpr const char* kClosedLoopTheta = "Closed Loop Theta";

// A device fetched for one use: the factory's twins are held and released here, the
// stand-ins of a lone axis are not.
template <class T>
class DeviceRef {
public:
    DeviceRef(T* device, bool held) : m_device(device), m_held(held) {}
    ~DeviceRef()
    {
        if (m_device && m_held)
            m_device->Forget();
    }
    // A copy would call Forget on the same device a second time. The functions below return braced
    // lists, which build the result in place and need no copy.
    DeviceRef(const DeviceRef&) = delete;
    DeviceRef& operator=(const DeviceRef&) = delete;
    T* operator->() const { return m_device; }
    explicit operator bool() const { return m_device != nullptr; }

private:
    T* m_device;
    bool m_held;
};

// The second argument is a pointer to member that picks which field of HwAxisDevices to use when
// there is no factory. The result can be empty on either way, so callers test it before use.
DeviceRef<eff> effector(int32_t id, eff* engine::HwAxisDevices::*standIn)
{
    if (LLDObjFactory* factory = rootLLDObjFactory())
        return {factory->getEffector(id), true};
    return {engine::hwAxisDevices().*standIn, false};
}

DeviceRef<sensor> sensorDevice(int32_t id, sensor* engine::HwAxisDevices::*standIn)
{
    if (LLDObjFactory* factory = rootLLDObjFactory())
        return {factory->getSensor(id), true};
    return {engine::hwAxisDevices().*standIn, false};
}

DeviceRef<linAx> ultrasonicThetaAxis()
{
    if (LLDObjFactory* factory = rootLLDObjFactory())
        return {factory->getAxis(kAxisUltrasonicT), true};
    return {engine::hwAxisDevices().ultrasonicTheta, false};
}

// A general parameter of the root's bonder as text; fallback while there is no root or
// bonder, or the bonder lacks the parameter.
std::string bonderText(Equipment* root, const char* name, const std::string& fallback)
{
    std::shared_lock guard(engine::rootmembers::bonderLock());  // the close waits for the read
    Bonder* bonder = root ? root->getBonder() : nullptr;
    if (!bonder)
        return fallback;
    Parameter* p = bonder->m_generalParams.getPar(PtString(name));
    if (!p)
        return fallback;
    // The text is copied out before Forget gives back the reference that getPar added; the
    // parameter must not be touched after that.
    std::string text = p->getValString().str();
    p->Forget();
    return text;
}

// The bond head's ultrasonic mount flag: the root's bonder's head, else the lone axis's.
bool ultrasonicMounted()
{
    Equipment* root = engine::equipmentRoot();
    std::shared_lock guard(engine::rootmembers::bonderLock());  // the close waits for the read
    Bonder* bonder = root ? root->getBonder() : nullptr;
    BHead* head = bonder ? bonder->m_head : engine::hwAxisDevices().head;
    // No head at all counts as no ultrasonic tool mounted.
    return head && head->getUltrasonicMountFlag() != 0;
}

std::string ultrasonicText()
{
    return bonderText(engine::equipmentRoot(), engine::kUltrasonicParameter, engine::hwAxisMachine().ultrasonic);
}

// Only the exact text "Enable" switches the monitoring on; any other text counts as off.
// privateMotionEndWait asks once per wait, so a change applies from the next wait and not to one
// under way.
bool monitorAxesLimits()
{
    const bool fallback = engine::hwAxisMachine().monitorAxesLimits;
    return bonderText(engine::equipmentRoot(), engine::kMonitorAxesLimitsParameter, fallback ? "Enable" : "Disable") ==
           "Enable";
}

}  // namespace

// ---- Construction and binding -----------------------------------------------------------------

hwAx::hwAx()
{
    engine::registerHwAxisProgramModels();
    // The parameter list is completed before the worker starts. A new axis is not bound to a
    // controller here; that happens when it is stored or activated.
    checkParams();
    startWorker();
}

// Starts no worker and adds no parameters, because the stored members are not read yet; Activate
// does both later.
hwAx::hwAx(DbCtor t) : linAx(t)
{
    engine::registerHwAxisProgramModels();
}

// Copies the name, the motion parameters and the travel, with no general parameters, points or
// error map: the general parameters get the defaults of checkParams, so the board and axis numbers
// of the source are not taken over. No worker is started and no controller is bound here.
hwAx::hwAx(const hwAx& other) : linAx()
{
    engine::registerHwAxisProgramModels();
    checkParams();
    // The getters are virtual and not const, so the cast is needed to read the source through
    // them; the source is not changed.
    auto& src = const_cast<hwAx&>(other);
    setName(other.getName());
    m_SF = other.m_SF;
    m_maxVel = src.maxVelGet();
    m_slowVel = src.slowVelGet();
    m_fastVel = src.fastVelGet();
    m_acc = src.accGet();
    m_slowAcc = src.slowAccGet();
    m_fastAcc = src.fastAccGet();
    m_decel = src.decelGet();
    m_killDec = src.killDecGet();
    m_BackLashDistance = other.m_BackLashDistance;
    m_rotary = other.m_rotary;
    m_traceNumber = other.m_traceNumber;
    m_travel = src.travelGet();
}

hwAx::~hwAx()
{
    // A bound axis halts and drops its motor flag whether or not a worker runs (a
    // restoring copy that was stored is bound but has none).
    if (m_connection.load() != nullptr) {
        (void)setMFlagsBit(0);
        (void)motKill();
    }
    // Raised before stopWorker, because the repetitive move polls it between strokes. The worker
    // has to end here and not in a base destructor: it calls runCommand, and the virtual
    // operations of this class are gone once its destructor has finished.
    m_quitFlag = 1;
    stopWorker();
}

// Order matters: checkParams fills in parameters that the stored axis lacks, and bindToController
// then reads the board and axis numbers from that list.
void hwAx::Activate()
{
    linAx::Activate();
    checkParams();
    startWorker();
    bindToController();
    // With both flags at 0 the next homing loads the stored error map; a set m_correctionCleared
    // would make applyErrorMap skip it.
    m_correctionCleared = 0;
    m_correctionActive = 0;
}

// The board or axis number may have changed with the parameters, so the binding is renewed after a
// store, whatever its result. PostRefresh does the same after a refresh.
int hwAx::PostStore(int result)
{
    bindToController();
    return linAx::PostStore(result);
}

int hwAx::PostRefresh(int result)
{
    bindToController();
    return linAx::PostRefresh(result);
}

int32_t hwAx::parInt(const char* name, int32_t fallback)
{
    return GeneralParList.intValue(name, fallback);
}

double hwAx::parDouble(const char* name, double fallback)
{
    return GeneralParList.doubleValue(name, fallback);
}

// A missing parameter counts as 0 for both numbers. The switches are placed last, since that step
// uses the connection and axis number set just before.
void hwAx::bindToController()
{
    const int32_t board = parInt(kBoardNumber, 0);
    const int32_t axisNumber = parInt(kAxisNumber, 0);
    {
        CritSecLock guard(lock());
        m_boardNumber = board;
        m_axisNumber = axisNumber;
        m_connection = engine::getACSHandle(board);
    }
    placeSimulatedSwitches();
}

// The controller behind the library is simulated, and a simulated axis has no switches
// until someone places them: the homing's search would then jog for ever and the homing
// fail. An axis whose switches nobody placed gets them where the machine has them, at the
// ends of this axis's travel: the left one at motor position 0, the right one 10 length
// units beyond the travel (none on a rotary axis, which turns freely once homed).
void hwAx::placeSimulatedSwitches()
{
    // Written as a negated comparison so that a scale factor that is not a number is caught as
    // well as 0 and negative ones.
    const double sf = m_SF;
    if (!(sf > 0.0))
        return;
    // Switch positions are in motor counts: a travel of 500 with m_SF 0.001 puts the right switch
    // at 510 / 0.001 = 510000.
    const double right = isRotary() ? std::numeric_limits<double>::infinity() : (travelGet() + 10.0) / sf;
    motion::sim::placeLimitSwitchesIfNone(m_connection, m_axisNumber, 0.0, right);
}

// Adds the parameters that are missing and leaves those present untouched, so it can run at
// construction and again after loading without losing a stored value.
int hwAx::checkParams()
{
    struct Def {
        const char* name;
        const char* group;
        ParameterType type;
        Units unit;
        double value;
    };
    // The defaults match the fallbacks that the parInt and parDouble calls give, so keep them
    // equal. The index distance of -1 means that homing uses the limit switch alone, since an
    // index is searched only when the distance comes to more than 0 counts.
    const Def defs[] = {
        {kBoardNumber, "HW Parameters", PT_INTEGER, PAR_NO_UNIT, static_cast<double>(m_boardNumber)},
        {kAxisNumber, "HW Parameters", PT_INTEGER, PAR_NO_UNIT, static_cast<double>(m_axisNumber)},
        {kZeroPosition, "Init Parameters", PT_DOUBLE, PAR_LEN_UNIT, 3.0},
        {kZeroDistance, "Init Parameters", PT_DOUBLE, PAR_LEN_UNIT, 3.0},
        {kHighVel, "Init Parameters", PT_DOUBLE, PAR_VEL_UNIT, 50.0},
        {kLowVel, "Init Parameters", PT_DOUBLE, PAR_VEL_UNIT, 20.0},
        {kZeroDirection, "Init Parameters", PT_INTEGER, PAR_NO_UNIT, -1.0},
        {kBackwardDistance, "Init Parameters", PT_DOUBLE, PAR_LEN_UNIT, 5.0},
        {kIndexDistance, "Init Parameters", PT_DOUBLE, PAR_LEN_UNIT, -1.0},
    };
    for (const Def& def : defs) {
        if (GeneralParList.exists(def.name))
            continue;
        // Integer defaults are held as double in the table and converted here; all of them are
        // whole numbers.
        auto* p = new Parameter(def.name, def.type, def.unit, def.group);
        if (def.type == PT_INTEGER)
            (void)p->setIntVal(static_cast<int32_t>(def.value));
        else
            (void)p->setDoubleVal(def.value);
        GeneralParList.add(p, 1);
    }
    return 1;
}

// In length units; the homing divides it by m_SF before it goes to the controller.
double hwAx::zeroPositionGet()
{
    return parDouble(kZeroPosition, 3.0);
}

// With m_SF at 0.5 a length of 10.75 gives 21.5 and so 21 counts, and -10.75 gives -21.
int32_t hwAx::toCounts(double length) const
{
    // Truncated toward zero; a count beyond the 32-bit range is its nearest end and a
    // length that gives no number (an unusable scale factor) counts 0, never a cast of
    // an out-of-range value.
    const double counts = std::trunc(length / m_SF);
    if (std::isnan(counts))
        return 0;
    if (counts >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    if (counts <= static_cast<double>(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(counts);
}

// ---- Caller-thread operations ------------------------------------------------------------------

int hwAx::caller(int ok, const char* operation, const char* description, ErrorOut error)
{
    // The library's calls return 0 on failure, so their result can be passed in directly.
    if (ok)
        return 1;
    // Building the record already logs it, so a failure leaves a trace even when the caller passed
    // no error parameter.
    auto record = std::make_unique<EngineError>(this, 2, operation, description, 0);
    if (error)
        *error = std::move(record);
    return 0;
}

// Ends the motion with acsc_Halt, which slows down with the normal deceleration. Go by the library
// call and not by the name: it is motStop that uses acsc_Kill.
int hwAx::motKill(ErrorOut error)
{
    ControllerLock cl;
    return caller(acsc_Halt(m_connection, m_axisNumber, ACSC_SYNCHRONOUS), "hwAx::motKill", "Error Killing Axis",
                  error);
}

// Uses acsc_Kill, which brakes with the kill deceleration, the value that privateKillDecelSet
// hands over.
int hwAx::motStop(ErrorOut error)
{
    ControllerLock cl;
    return caller(acsc_Kill(m_connection, m_axisNumber, ACSC_SYNCHRONOUS), "hwAx::motStop", "Error Stoping Axis",
                  error);
}

int hwAx::motBreak(ErrorOut error)
{
    ControllerLock cl;
    return caller(acsc_Break(m_connection, m_axisNumber, ACSC_SYNCHRONOUS), "hwAx::motBreak",
                  "Error Breaking Axis", error);
}

// Takes length units per second and sends counts: 50 with m_SF 0.001 becomes 50000. There is no
// range check here, as axis::velSet has made it before calling; the acceleration setters below
// convert in the same way.
int hwAx::privateVelSet(double value, ErrorOut error)
{
    ControllerLock cl;
    return caller(acsc_SetVelocity(m_connection, m_axisNumber, value / m_SF, ACSC_SYNCHRONOUS),
                  "hwAx::privateVelSet", "Error Setting Velocity", error);
}

int hwAx::privateAccSet(double value, ErrorOut error)
{
    ControllerLock cl;
    return caller(acsc_SetAcceleration(m_connection, m_axisNumber, value / m_SF, ACSC_SYNCHRONOUS),
                  "hwAx::privateAccSet", "Error Setting Acceleration", error);
}

int hwAx::privateDecelSet(double value, ErrorOut error)
{
    ControllerLock cl;
    return caller(acsc_SetDeceleration(m_connection, m_axisNumber, value / m_SF, ACSC_SYNCHRONOUS),
                  "hwAx::privateDecelSet", "Error Setting Decceleration", error);
}

int hwAx::privateKillDecelSet(double value, ErrorOut error)
{
    ControllerLock cl;
    return caller(acsc_SetKillDeceleration(m_connection, m_axisNumber, value / m_SF, ACSC_SYNCHRONOUS),
                  "hwAx::privateKillDecelSet", "Error Setting Kill Decceleration", error);
}

int hwAx::privateEnable(int32_t on, ErrorOut error)
{
    ControllerLock cl;
    if (on) {
        if (!caller(acsc_Enable(m_connection, m_axisNumber, ACSC_SYNCHRONOUS), "hwAx::privateEnable",
                    "Error enabling axis", error))
            return 0;
        // The enable call returns before the motor is ready, so the state is awaited for up to 5
        // seconds. A timeout returns 0 without an error record, and the controller lock is held
        // for the whole wait.
        return acsc_WaitMotorEnabled(m_connection, m_axisNumber, 1, 5000) ? 1 : 0;
    }
    return caller(acsc_Disable(m_connection, m_axisNumber, ACSC_SYNCHRONOUS), "hwAx::privateEnable",
                  "Error enabling axis", error);
}

double hwAx::privateCurVelGet()
{
    ControllerLock cl;
    double v = 0.0;
    // A failed read gives -1 and builds no error record.
    if (!acsc_GetFVelocity(m_connection, m_axisNumber, &v, ACSC_SYNCHRONOUS))
        return -1.0;
    return v * m_SF;
}

// APOS + FPOS - RPOS is a whole count only up to the rounding of the sum: with a fractional
// correction connected, 10 counts can come out as 9.999999999999998, which a plain
// truncation reads as 9. A sum within a millionth of a count of a whole one is that count.
static double truncatedCounts(double counts)
{
    // A sum of 9.7 lies 0.3 from 10 and is cut to 9, while 9.9999999 lies within the tolerance and
    // becomes 10.
    const double nearest = std::round(counts);
    return std::fabs(counts - nearest) <= 1e-6 ? nearest : std::trunc(counts);
}

// Adds the following error, FPOS - RPOS, to APOS. Without a correction RPOS equals APOS and the
// result is the feedback position. With one, RPOS contains the table value and the subtraction
// takes it out again: APOS 100, RPOS and FPOS 100.2 give 100. A failed read gives -1.
double hwAx::privateCurPosGet()
{
    double apos = 0.0, rpos = 0.0, fpos = 0.0;
    if (!acsc_ReadReal(m_connection, ACSC_NONE, "APOS", m_axisNumber, m_axisNumber, ACSC_NONE, ACSC_NONE, &apos,
                       ACSC_SYNCHRONOUS) ||
        !acsc_GetRPosition(m_connection, m_axisNumber, &rpos, ACSC_SYNCHRONOUS) ||
        !acsc_GetFPosition(m_connection, m_axisNumber, &fpos, ACSC_SYNCHRONOUS))
        return -1.0;
    return fromCounts(truncatedCounts(apos + fpos - rpos));
}

int hwAx::privateAbsMove(double target, ErrorOut)
{
    {
        // The target is kept in counts from here on and is stored before the worker is woken, so
        // absMovePass finds the new value.
        CritSecLock guard(lock());
        m_target = toCounts(target);
    }
    // The 1 returned after this means that the move was accepted; a failure on the worker is
    // recorded through errSet.
    wakeWorker(engine::AX_ABS_MOVE);
    return 1;
}

int hwAx::privateInfMove(int32_t direction, ErrorOut)
{
    {
        // Only the direction is handed over; infMovePass takes the velocity from m_vel.
        CritSecLock guard(lock());
        m_infDirection = direction;
    }
    wakeWorker(engine::AX_INF_MOVE);
    return 1;
}

// Only hands the homing to the worker. Its success shows in the initialised flag, which
// privateAxisInit clears first and sets at its very end; the conveyor initialisation and the
// centring work the same way.
int hwAx::privateInit(ErrorOut)
{
    wakeWorker(engine::AX_INIT);
    return 1;
}

int hwAx::privateMTSInit(ErrorOut)
{
    wakeWorker(engine::AX_MTS_INIT);
    return 1;
}

int hwAx::privateFindCenter(ErrorOut)
{
    wakeWorker(engine::AX_FIND_CENTER);
    return 1;
}

// The sense is the reverse of the other operations: 1 means refused. The comma operator drops the
// 0 that refuse returns. Call it with the object lock held, so that the state cannot change
// between the check and the start of the move.
int hwAx::testMoveRefused(const char* operation, ErrorOut error)
{
    if (isBlocked())
        return refuse(std::make_unique<EngineError>(this, 1009, operation, "axis is blocked", 0), error), 1;
    if (!isInit())
        return refuse(std::make_unique<EngineError>(this, 1012, operation, "axis is not init`!", 0), error), 1;
    if (isBusy())
        return refuse(std::make_unique<EngineError>(this, 1002, operation, "axis is busy", 0), error), 1;
    return 0;
}

int hwAx::startRepitativeMove(double minimum, double maximum, double velocity, ErrorOut error)
{
    const char* op = "hwAx::startRepitativeMove";
    if (!inRange(minimum))
        return refuse(std::make_unique<EngineError>(this, 1001, op,
                                                    "Invalid Min. pos. = " + engine::formatNumber(minimum, 4), 0),
                      error);
    if (!inRange(maximum))
        return refuse(std::make_unique<EngineError>(this, 1001, op,
                                                    "Invalid Max. pos. = " + engine::formatNumber(maximum, 4), 0),
                      error);
    // Held from the checks to the wake-up, so a second caller cannot pass the busy test in
    // between.
    CritSecLock guard(lock());
    if (testMoveRefused(op, error))
        return 0;
    // Kept in length units; the worker converts them to counts for each stroke.
    m_repMin = minimum;
    m_repMax = maximum;
    m_repVel = velocity;
    std::atomic_ref<int32_t>(m_testStop).store(0);
    // The event is reset before the worker runs, and the guard covers the way out when the
    // acceleration is refused. Once the worker has been woken, the guard is dismissed and the
    // event is the worker's to signal.
    readyEvent()->reset();
    engine::ReadyEventGuard ready(this);
    m_stopRequest = 0;
    if (!currAccSet(m_acc, error))
        return 0;
    // A test move leaves the axis's error as it is.
    wakeWorker(engine::AX_START_REPITATIVE_MOVE);
    ready.dismiss();
    return 1;
}

// Does not cut off the stroke under way: the worker looks at the flag after a stroke has ended and
// then leaves its loop.
int hwAx::stopRepetitiveMove(ErrorOut)
{
    // Written without the object lock while the worker polls it between moves.
    std::atomic_ref<int32_t>(m_testStop).store(1);
    return 1;
}

int hwAx::startInfiniteMove(double velocity, ErrorOut error)
{
    CritSecLock guard(lock());
    if (testMoveRefused("hwAx::startInfiniteMove", error))
        return 0;
    // Signed, in length units: startJog takes the direction from the sign. m_vel is not involved,
    // unlike in the endless moves of infVelMove.
    m_infVel = velocity;
    readyEvent()->reset();
    engine::ReadyEventGuard ready(this);
    if (!currAccSet(m_acc, error))
        return 0;
    wakeWorker(engine::AX_START_INFINITE_MOVE);
    ready.dismiss();
    return 1;
}

// No worker waits on an endless jog, so the stop goes straight to the controller instead of
// through a flag as in stopRepetitiveMove.
int hwAx::stopInfiniteMove(ErrorOut)
{
    (void)motStop();
    return 1;
}

// Runs on the caller's thread and returns when the axis has stopped: a jog at the high
// initialisation velocity in the zero direction, ended by the limit switch. It sets no position
// and leaves the initialised flag as it is.
int hwAx::moveToLimit(ErrorOut)
{
    (void)setMFlagsBit(1);
    {
        // Applies only to a pressure sensor in mode 0; every sensor the machine creates is
        // in mode 1, so this never refuses on a machine as built.
        auto pressure = sensorDevice(kSenMainAirPressure, &engine::HwAxisDevices::mainAirPressure);
        auto air = effector(kEffMainAir, &engine::HwAxisDevices::mainAir);
        if (pressure && air && pressure->mode() == 0 && pressure->valGet() < air->m_defaultValue) {
            engine::traceLog("Main pressure is too low !!!", 5);
            return 0;
        }
    }
    const std::string name = getName().str();
    engine::traceLog("moveToLimit Axis" + name + "\"", 1);
    // Comes before m_axisNumber is read below, because it may move this axis to another controller
    // axis.
    closedLoopThetaSwitch("moveToLimit");

    // With the ultrasonic tool on a closed-loop theta, the head theta searches with the
    // settings of the ultrasonic theta axis.
    bool ultrasonicSearch = false;
    int32_t z = -1;
    double velocity = 0.0;
    if (name == "Head T Axis" && ultrasonicText() == kClosedLoopTheta) {
        auto vacuum = effector(kEffUsVacuum, &engine::HwAxisDevices::usVacuum);
        if (vacuum && vacuum->valGet() != 0.0) {
            if (auto theta = ultrasonicThetaAxis()) {
                z = theta->generalParList().intValue(kZeroDirection, -1);
                const double highVel = theta->generalParList().doubleValue(kHighVel, 50.0);
                engine::traceLog("moveToLimit::highVel" + engine::numberText(highVel), 1);
                // Converted with the scale factor of the ultrasonic theta axis, whose settings
                // apply here, and not with m_SF.
                velocity = highVel / theta->SFGet();
                // accSet also stores the value, so the head theta keeps the ultrasonic axis's
                // acceleration after this search.
                if (!accSet(theta->accGet()) || !decelSet(theta->decelGet()) || !killDecSet(theta->killDecGet()))
                    return 0;
                ultrasonicSearch = true;
            }
        }
    }
    if (!ultrasonicSearch) {
        // Both ways leave the velocity in counts per second, so the jog below is the same for
        // either.
        z = parInt(kZeroDirection, -1);
        velocity = parDouble(kHighVel, 50.0) / m_SF;
        if (!accSet(m_acc) || !decelSet(m_decel) || !killDecSet(m_killDec))
            return 0;
    }
    // Only -1 means toward smaller coordinates; every other value, 0 included, searches toward
    // larger ones.
    const double s = z == -1 ? -1.0 : 1.0;
    const ACSC_HANDLE h = m_connection;
    const int32_t ax = m_axisNumber;
    {
        ControllerLock cl;
        // The left limit fault is enabled again because homing switches it off on a rotary axis.
        // The chain stops at the first call that fails, so no jog starts unless the motor is
        // enabled and the velocity set.
        if (!acsc_EnableFault(h, ax, ACSC_FAULT_LEFT_LIMIT, ACSC_SYNCHRONOUS) || !acsc_Enable(h, ax, ACSC_SYNCHRONOUS) ||
            !acsc_WaitMotorEnabled(h, ax, 1, 5000) || !acsc_SetVelocity(h, ax, velocity, ACSC_SYNCHRONOUS) ||
            !acsc_Jog(h, ACSC_AMF_VELOCITY, ax, s * velocity, ACSC_SYNCHRONOUS))
            return 0;
    }
    return privateMotionEndWait(100000, 1);
}

void hwAx::closedLoopThetaSwitch(const char* op, const char* oldPelsira, const char* oldTelvaro)
{
    // Moves a theta axis to the controller axis that the closed-loop ultrasonic tool uses, 5 on a
    // Pelsira machine and 3 otherwise. It applies to the two named axes, when the ultrasonic
    // vacuum is on or the tool is mounted, and when the ultrasonic parameter asks for the closed
    // loop. In all other cases it changes nothing and traces the matching text if one was passed.
    const engine::HwAxisMachine machine = engine::hwAxisMachine();
    const std::string name = getName().str();
    bool applies = false;
    if (name == "Head T Axis" || name == "Ultrasonic T Axis") {
        auto vacuum = effector(kEffUsVacuum, &engine::HwAxisDevices::usVacuum);
        applies = (vacuum && vacuum->valGet() != 0.0) || ultrasonicMounted();
    }
    if (applies && ultrasonicText() == kClosedLoopTheta) {
        const int32_t controllerAxis = machine.pelsiraMachine ? 5 : 3;
        if (auto theta = ultrasonicThetaAxis()) {
            // The ultrasonic theta's parameter is changed as well, so a later bindToController of
            // that axis keeps the new number.
            if (Parameter* p = theta->generalParList().getPar(kAxisNumber)) {
                (void)p->setIntVal(controllerAxis);
                p->Forget();
            }
        }
        // Changes the working number only. On the head theta the axis's own parameter keeps the
        // old number, and the next bindToController goes back to it. Operations that copy
        // m_axisNumber must therefore do so after this call.
        m_axisNumber = controllerAxis;
        engine::traceLog(std::string(op) + (machine.pelsiraMachine ? "::The machine is Pelsira and new ultrasonic"
                                                                   : "::The machine is Telvaro and new ultrasonic"),
                         1);
        return;
    }
    if (const char* text = machine.pelsiraMachine ? oldPelsira : oldTelvaro)
        engine::traceLog(text, 1);
}

// ---- The worker ----------------------------------------------------------------------------------

void hwAx::fail(const char* operation)
{
    // The worker's counterpart of caller(): a command on the worker has no error parameter to
    // fill, so the record is set on the axis.
    errSet(std::make_unique<EngineError>(this, 2, operation, 0));
}

// The absolute and the endless move record their own failures, so their results are dropped here;
// the other commands return 0 and get one general record.
sysObj::CommandOutcome hwAx::runCommand(int32_t code)
{
    switch (code) {
    case engine::AX_INIT:
        if (!privateAxisInit())
            fail("hwAx: Init Error");
        break;
    case engine::AX_ABS_MOVE:
        (void)absMovePass();
        break;
    case engine::AX_INF_MOVE:
        (void)infMovePass();
        break;
    case engine::AX_FIND_CENTER:
        if (!privateAxisFindCenter())
            fail("hwAx: Axis Find Center Error");
        break;
    case engine::AX_START_REPITATIVE_MOVE:
        if (!privateStartRepitativeMove())
            fail("hwAx: Start Repitative Move Error");
        break;
    case engine::AX_START_INFINITE_MOVE:
        if (!privateStartInfiniteMove())
            fail("hwAx: Start Infinite Move Error");
        break;
    case engine::AX_MTS_INIT:
        if (!privateMTSAxisInit())
            fail("hwAx: MTS Init Error");
        break;
    default:
        break;
    }
    // Pushed after every command, failed ones included, so a listener that waits for the end of a
    // move is not left waiting.
    pushEvent(engine::AXIS_STOPPED);
    // The failure records are this class's own; the base adds none.
    return unknownCommand();
}

// On a rotary axis m_target is a distance to turn, moved relative to the present position; on a
// linear axis it is an absolute position. Both are in counts.
int hwAx::absMovePass()
{
    double target;
    {
        CritSecLock guard(lock());
        target = m_target;
    }
    const bool rotary = isRotary() != 0;
    if (rotary && m_BackLashDistance != 0.0 && target != 0.0) {
        // Backlash is taken up by ending in the negative direction. With target 1000, a backlash
        // of 0.5 and m_SF 0.001, the axis first turns +1500 and then -500, which makes 1000. A
        // negative target already ends that way, so its first move is 0 and the whole distance
        // follows.
        const double pre = target > 0.0 ? target + m_BackLashDistance / m_SF : 0.0;
        int started;
        {
            ControllerLock cl;
            started = acsc_ToPoint(m_connection, ACSC_AMF_RELATIVE, m_axisNumber, pre, ACSC_SYNCHRONOUS);
        }
        if (!started) {
            fail("hwAx::ToPoint Error");
            return 0;
        }
        if (target > 0.0)
            target = -m_BackLashDistance / m_SF;
        // The preliminary move reports its own start and end, so a listener sees two pairs of
        // events for one command. If the wait fails, runCommand still pushes the closing
        // AXIS_STOPPED.
        pushEvent(engine::AXIS_MOVING);
        if (!privateMotionEndWait(100000, 0)) {
            fail("hwAx:: ToPoint Wait Error");
            return 0;
        }
        pushEvent(engine::AXIS_STOPPED);
    }
    if (!acsc_ToPoint(m_connection, rotary ? ACSC_AMF_RELATIVE : 0, m_axisNumber, target, ACSC_SYNCHRONOUS)) {
        fail("hwAx::ToPoint Error");
        return 0;
    }
    // Pushed once the controller has taken the move; a refused one gives no AXIS_MOVING.
    pushEvent(engine::AXIS_MOVING);
    if (!privateMotionEndWait(100000, 0)) {
        fail("hwAx:: ToPoint Wait Error");
        return 0;
    }
    return 1;
}

// The object lock is never taken while the motion-controller lock is held (callers take
// them the other way round), so the switch, the velocity and the failure record are
// handled outside the controller calls.
//
// The jog runs in the direction handed to privateInfMove at the velocity that the
// endless move set (axis::velSet handed it to the controller before the command).
int hwAx::infMovePass()
{
    // Done first, since it may change the m_axisNumber that is copied below.
    startInfiniteMoveSwitch();
    double velocity;
    {
        CritSecLock guard(lock());
        const double vel = m_vel;
        // m_vel is a magnitude, so the sign is put on here; startJog reads the direction from it.
        velocity = (m_infDirection < 0 ? -vel : vel) / m_SF;
    }
    const ACSC_HANDLE h = m_connection;
    const int32_t ax = m_axisNumber;
    // Gives the text of the step that failed, or null once the jog is running.
    const char* failure = [&]() -> const char* {
        ControllerLock cl;
        if (!acsc_EnableFault(h, ax, ACSC_FAULT_LEFT_LIMIT, ACSC_SYNCHRONOUS))
            return "hwAx::Jogging enable fault Error";
        (void)objSleep(50);
        if (!acsc_Enable(h, ax, ACSC_SYNCHRONOUS))
            return "hwAx::Jogging enable Error";
        (void)objSleep(50);
        if (!acsc_WaitMotorEnabled(h, ax, 1, 5000))
            return "hwAx::Jogging Wait Error";
        (void)objSleep(50);
        if (!startJog(velocity))
            return "hwAx: Start Infinite Move Error";
        return nullptr;
    }();
    if (failure) {
        fail(failure);
        return 0;
    }
    // There is no wait for the end: the jog goes on after the command has finished, until a stop
    // is issued or the controller ends it.
    return 1;
}

void hwAx::startInfiniteMoveSwitch()
{
    closedLoopThetaSwitch("privateStartInfiniteMove",
                          "privateStartInfiniteMove::The machine is Pelsira and old ultrasonic or not ultrasonic",
                          "privateStartInfiniteMove::The machine is Telvaro and old ultrasonic or not ultrasonic");
}

// The controller takes the magnitude as the velocity; the jog's sign is the direction.
int hwAx::startJog(double velocityCounts)
{
    if (!acsc_SetVelocity(m_connection, m_axisNumber, std::fabs(velocityCounts), ACSC_SYNCHRONOUS))
        return 0;
    return acsc_Jog(m_connection, ACSC_AMF_VELOCITY, m_axisNumber, velocityCounts, ACSC_SYNCHRONOUS) ? 1 : 0;
}

// Unlike infMovePass it does not enable the motor, so the drive must be on already. The velocity
// passes through toCounts, which cuts it to whole counts and keeps its sign: -20.7 counts per
// second become -20.
int hwAx::privateStartInfiniteMove()
{
    startInfiniteMoveSwitch();
    double velocity;
    {
        CritSecLock guard(lock());
        velocity = toCounts(m_infVel);
    }
    return startJog(velocity);
}

int hwAx::privateStartRepitativeMove()
{
    closedLoopThetaSwitch("privateStartRepitativeMove",
                          "privateStartRepitativeMove::The machine is Pelsira and old ultrasonic or not ultrasonic",
                          "privateStartRepitativeMove:;The machine is Telvaro and old ultrasonic or not ultrasonic");
    double low, high, velocity;
    {
        // The limits are copied once, so the strokes use the same values for the whole test.
        CritSecLock guard(lock());
        low = m_repMin;
        high = m_repMax;
        velocity = m_repVel;
    }
    if (!acsc_SetVelocity(m_connection, m_axisNumber, toCounts(velocity), ACSC_SYNCHRONOUS))
        return 0;
    std::atomic_ref<int32_t> stop(m_testStop);
    // These conditions are looked at between strokes, never during one. A stop request is also
    // tested after the lower stroke, so it does not have to wait for the upper one; a shutdown is
    // noticed once the pair is complete.
    while (stop.load() == 0 && cmdGet() != engine::AX_DESTRUCT && !m_quitFlag.load()) {
        if (!acsc_ToPoint(m_connection, 0, m_axisNumber, toCounts(low), ACSC_SYNCHRONOUS) ||
            !privateMotionEndWait(100000, 0))
            return 0;
        if (stop.load() != 0)
            break;
        if (!acsc_ToPoint(m_connection, 0, m_axisNumber, toCounts(high), ACSC_SYNCHRONOUS) ||
            !privateMotionEndWait(100000, 0))
            return 0;
    }
    return 1;
}

void hwAx::limitFault(int32_t fault)
{
    // A switch is reported only when it fits the stored direction, the right one for 1 and the
    // left one for 0. A fault word of 0 posts nothing.
    const std::string name = getName().str();
    // Reported through the box only.
    if ((fault & ACSC_FAULT_RIGHT_LIMIT) && m_direction == 1)
        engine::BoxPoster::instance().post(
            name + " has entered its right limit. Please perform initialization for this axis.", "Right Limit fault",
            MB_ICONERROR | MB_SYSTEMMODAL);
    if ((fault & ACSC_FAULT_LEFT_LIMIT) && m_direction == 0)
        engine::BoxPoster::instance().post(
            name + " has entered its left limit. Please perform initialization for this axis.", "Left Limit fault",
            MB_ICONERROR | MB_SYSTEMMODAL);
}

int hwAx::privateMotionEndWait(int32_t timeoutMs, int32_t logical)
{
    // Returns 1 when the motion ended acceptably and 0 otherwise. With limit monitoring on, it
    // waits in short slices and checks the position in between; with it off, it makes one long
    // wait and looks at the state only when that wait fails. timeoutMs and logical have an effect
    // only with monitoring on: the other way waits for the logical end, for 100000 ms.
    const std::string name = getName().str();
    int32_t error = 0, state = 0;
    if (monitorAxesLimits()) {
        auto wait = logical ? acsc_WaitLogicalMotionEnd : acsc_WaitMotionEnd;
        // A timeout of 100000 gives 10000 slices of 10 ms. The position checks come on top, so the
        // real limit is somewhat longer.
        const int32_t slices = timeoutMs / 10;
        bool ended = false;
        for (int32_t i = 0; i < slices; ++i) {
            // A 0 may be a mere timeout of the slice, so it is not treated as a failure and the
            // loop goes on.
            if (wait(m_connection, m_axisNumber, 10)) {
                ended = true;
                break;
            }
            // During homing and centring the axis is marked not initialised and curPosGet gives
            // -1, so this check cannot stop the search for a switch. Only the upper end of the
            // travel is tested.
            if (travelGet() < curPosGet()) {
                (void)motKill();
                engine::traceLog(name + " Current position is overtravel", 5);
                return 0;
            }
        }
        if (!ended)
            return 0;
        if (!acsc_GetMotionError(m_connection, m_axisNumber, &error, ACSC_SYNCHRONOUS))
            error = 0;
        if (!acsc_GetMotorState(m_connection, m_axisNumber, &state, ACSC_SYNCHRONOUS))
            state = 0;
        // A motor in position counts as success here whatever the motion error says.
        if (state == ACSC_MST_INPOS)
            return 1;
        int32_t fault = 0;
        // The fault word is read only while a correction is connected; otherwise it stays 0 and
        // limitFault reports nothing.
        if (m_correctionActive && !acsc_GetFault(m_connection, m_axisNumber, &fault, ACSC_SYNCHRONOUS))
            fault = 0;
        limitFault(fault);
        // The same codes are accepted in the branch without monitoring, so change both together.
        if (error <= 5008 || error == 5010 || error == 5011)
            return 1;
        engine::traceLog(name + " Motion ended with Error Code: " + std::to_string(error), 5);
        return 0;
    }
    if (acsc_WaitLogicalMotionEnd(m_connection, m_axisNumber, 100000))
        return 1;
    if (!acsc_GetMotionError(m_connection, m_axisNumber, &error, ACSC_SYNCHRONOUS))
        error = 0;
    if (!acsc_GetMotorState(m_connection, m_axisNumber, &state, ACSC_SYNCHRONOUS))
        state = 0;
    // Reached only after the long wait has failed. Here the error code is tested before the motor
    // state, so a refused code fails even when the motor is in position.
    if (error > 5008 && error != 5010 && error != 5011)
        return 0;
    // Unlike the monitored way, a code below 5000 is not enough by itself; the motor must also be
    // in position.
    if (error >= 5000 || state == ACSC_MST_INPOS)
        return 1;
    if (travelGet() < curPosGet()) {
        (void)motStop();
        engine::traceLog(name + " Current position is overtravel", 5);
    }
    return 0;
}

// ---- Homing, conveyor initialisation, centring -------------------------------------------------

int hwAx::loadProgram(int32_t buffer, const std::string& text, bool gantry)
{
    const auto report = [&](const char* description) {
        // The temporary record is built for its log entry alone; the caller learns of the failure
        // from the 0.
        if (gantry)
            (void)EngineError(nullptr, 1025, "hwAx::gantry program", description, 0);
        return 0;
    };
    if (!acsc_LoadBuffer(m_connection, buffer, text.c_str(), static_cast<int32_t>(text.size()), ACSC_SYNCHRONOUS))
        return report("Failed to Load Buffer");
    if (!acsc_CompileBuffer(m_connection, buffer, ACSC_SYNCHRONOUS))
        return report("Failed to Compile Buffer");
    // A gantry program is also run and waited for here; any other program is only loaded and
    // compiled, ready for its variables to be written.
    if (gantry) {
        if (!acsc_RunBuffer(m_connection, buffer, nullptr, ACSC_SYNCHRONOUS))
            return report("Failed to Run Buffer");
        if (!acsc_WaitProgramEnd(m_connection, buffer, 100000))
            return report("Failed to WaitProgramEnd");
    }
    return 1;
}

// Homes in stages: jog fast onto the limit switch, back off, then fix the position either by the
// encoder index passed on the way back or by a second, slow approach to the switch. The correction
// is loaded after that, since it needs the axis at its zero position. Any failed step returns 0 at
// once.
int hwAx::privateAxisInit()
{
    // Cleared first, so an early return leaves the axis marked not initialised and ordinary moves
    // are refused.
    setInitialised(0);
    // The old correction is disconnected so that the search runs on plain positions.
    // clearCorrection sets m_correctionCleared, which has to be taken back here or applyErrorMap
    // would skip the map at the end.
    if (isErrMapExists()) {
        (void)clearCorrection();
        m_correctionCleared = 0;
    }
    (void)setMFlagsBit(1);
    const double zp = parDouble(kZeroPosition, 3.0);
    const double zd = parDouble(kZeroDistance, 3.0);
    const double hv = parDouble(kHighVel, 50.0);
    const double lv = parDouble(kLowVel, 20.0);
    const int32_t z = parInt(kZeroDirection, -1);
    const double bd = parDouble(kBackwardDistance, 5.0);
    const double eid = parDouble(kIndexDistance, -1.0);
    const double s = z == -1 ? -1.0 : 1.0;
    const double sf = m_SF;
    // In whole counts. The default distance of -1, or one shorter than a count, is not above 0 and
    // selects the way by the limit switch.
    const double index = toCounts(eid);

    // Hands the stored value to the controller again before any motion; accSet refuses 0 or less,
    // which ends the homing here.
    if (!accSet(m_acc)) {
        engine::traceLog("Acc doesn't set !!!", 5);
        return 0;
    }
    if (!decelSet(m_decel)) {
        engine::traceLog("Decel doesn't set!!!", 5);
        return 0;
    }
    if (!killDecSet(m_killDec)) {
        engine::traceLog("Kill Decel doesn't set !!!", 5);
        return 0;
    }
    const ACSC_HANDLE h = m_connection;
    const int32_t ax = m_axisNumber;
    {
        ControllerLock cl;
        // An earlier homing of a rotary axis has switched the left limit fault off; without it the
        // jog would run past that switch.
        if (!acsc_EnableFault(h, ax, ACSC_FAULT_LEFT_LIMIT, ACSC_SYNCHRONOUS) || !acsc_Enable(h, ax, ACSC_SYNCHRONOUS) ||
            !acsc_WaitMotorEnabled(h, ax, 1, 5000) || !acsc_SetVelocity(h, ax, hv / sf, ACSC_SYNCHRONOUS) ||
            !acsc_Jog(h, ACSC_AMF_VELOCITY, ax, s * hv / sf, ACSC_SYNCHRONOUS))
            return 0;
    }
    if (!privateMotionEndWait(100000, 1)) {
        engine::traceLog("Motion End doesn't wait !!!", 5);
        return 0;
    }
    // Away from the switch, hence -s. With s -1, a backward distance of 5 and m_SF 0.001 this is
    // +5000 counts. With an index expected at 2000 counts it is 2000 + 10000 = 12000, which
    // carries the axis 10 length units past it, and the backward distance is not used.
    const double backOff = index > 0.0 ? -s * (index + 10.0 / sf) : -s * bd / sf;
    {
        ControllerLock cl;
        // The index latch is reset before the axis backs off, so a mark found later belongs to
        // this move and not to the jog before.
        if (!acsc_ResetIndexState(h, ax, ACSC_IST_IND, ACSC_SYNCHRONOUS) ||
            !acsc_SetVelocity(h, ax, lv / sf, ACSC_SYNCHRONOUS))
            return 0;
    }
    (void)objSleep(300);
    {
        ControllerLock cl;
        if (!acsc_ToPoint(h, ACSC_AMF_RELATIVE, ax, backOff, ACSC_SYNCHRONOUS))
            return 0;
    }
    if (!privateMotionEndWait(100000, 0))
        return 0;

    const std::string name = getName().str();
    if (index > 0.0) {
        {
            ControllerLock cl;
            int32_t state = 0;
            if (!acsc_GetIndexState(h, ax, &state, ACSC_SYNCHRONOUS))
                return 0;
            const int bit = (state & ACSC_IST_IND) ? 1 : 0;
            engine::traceLog(name + "Index State =  " + std::to_string(bit), 0);
            // The back-off should have crossed the mark; without it there is no reference and the
            // homing fails.
            if (!bit)
                return 0;
            double ind = 0.0;
            if (!acsc_ReadReal(h, ACSC_NONE, "IND", ax, ax, ACSC_NONE, ACSC_NONE, &ind, ACSC_SYNCHRONOUS))
                return 0;
            // Read through the private operation, because curPosGet gives -1 while the axis is not
            // initialised.
            const double cur = privateCurPosGet();
            (void)objSleep(100);
            // Shifts the scale so that the index mark lies at its expected place: with the mark
            // latched at 1500, expected at 2000 and the axis at 11000, the axis is now at 11500.
            const double newPos = toCounts(cur) + index - ind;
            engine::traceLog(name + " Index found = " + engine::formatNumber(ind * sf, 4) + " Expected index = " +
                                 engine::formatNumber(index * sf, 4) + " New Cur pos = " +
                                 engine::formatNumber(newPos * sf, 4),
                             0);
            // A mark more than 0.15 length units off is traced, but the homing goes on with it.
            if (std::fabs(ind * sf - index * sf) > 0.15)
                engine::traceLog("Expected position is too far", 2);
            // Feedback and reference position are set to the same value, because their difference
            // is the position error that the drive would try to remove. The move to the zero
            // position is then absolute on the new scale.
            if (!acsc_SetFPosition(h, ax, newPos, ACSC_SYNCHRONOUS) ||
                !acsc_SetRPosition(h, ax, newPos, ACSC_SYNCHRONOUS) ||
                !acsc_SetVelocity(h, ax, hv / sf, ACSC_SYNCHRONOUS) ||
                !acsc_ToPoint(h, 0, ax, zp / sf, ACSC_SYNCHRONOUS))
                return 0;
        }
        if (!privateMotionEndWait(100000, 0))
            return 0;
        // Once homed, a rotary axis may turn past the switch, so the left limit no longer stops
        // it.
        if (isRotary()) {
            ControllerLock cl;
            if (!acsc_DisableFault(h, ax, ACSC_FAULT_LEFT_LIMIT, ACSC_SYNCHRONOUS))
                return 0;
        }
        // The axis stands at the zero position now, which is the value the correction program sets
        // RPOS for.
        if (isErrMapExists() && !applyErrorMap(zp / sf))
            return 0;
        setInitialised(1);
        return 1;
    }

    // Limit steps.
    (void)objSleep(300);
    {
        ControllerLock cl;
        // The second approach is made at the low velocity, so the switch is met more exactly than
        // by the fast jog.
        if (!acsc_SetVelocity(h, ax, lv / sf, ACSC_SYNCHRONOUS) ||
            !acsc_Jog(h, ACSC_AMF_VELOCITY, ax, s * lv / sf, ACSC_SYNCHRONOUS))
            return 0;
    }
    if (!privateMotionEndWait(100000, 0))
        return 0;
    {
        ControllerLock cl;
        // The place reached here is called the zero position. With the defaults, 3 for both the
        // distance and the position and a search toward smaller coordinates, the switch itself
        // lies at 0.
        if (!acsc_SetVelocity(h, ax, hv / sf, ACSC_SYNCHRONOUS) ||
            !acsc_ToPoint(h, ACSC_AMF_RELATIVE, ax, -s * zd / sf, ACSC_SYNCHRONOUS))
            return 0;
    }
    if (!privateMotionEndWait(100000, 0))
        return 0;
    if (isErrMapExists()) {
        // The correction program sets RPOS itself, with the table value included, so only the
        // feedback position remains to be set here.
        if (!applyErrorMap(zp / sf))
            return 0;
        ControllerLock cl;
        if (!acsc_SetFPosition(h, ax, zp / sf, ACSC_SYNCHRONOUS))
            return 0;
    } else {
        ControllerLock cl;
        if (!acsc_SetFPosition(h, ax, zp / sf, ACSC_SYNCHRONOUS) || !acsc_SetRPosition(h, ax, zp / sf, ACSC_SYNCHRONOUS))
            return 0;
    }
    if (isRotary()) {
        ControllerLock cl;
        if (!acsc_DisableFault(h, ax, ACSC_FAULT_LEFT_LIMIT, ACSC_SYNCHRONOUS))
            return 0;
    }
    const engine::HwAxisMachine machine = engine::hwAxisMachine();
    // Which axes are left out of the next step depends on the board and the machine. On board 0 of
    // a machine that is neither Pelsira nor dispenser, axes 0, 1, 2 and 3 are left out and axis 4
    // is not; on another board 6 takes the place of 3. A dispenser machine no longer leaves out
    // the axis in a.
    const int32_t r = m_boardNumber != 0 ? 6 : 3;
    const int32_t a = machine.pelsiraMachine ? 5 : 1;
    if (ax != 0 && ax != 2 && ax != r && (machine.dispenserMachine || ax != a)) {
        if (!acsc_SetFPosition(h, ax, zp / sf, ACSC_SYNCHRONOUS) || !acsc_SetRPosition(h, ax, zp / sf, ACSC_SYNCHRONOUS) ||
            !acsc_Enable(h, ax, ACSC_SYNCHRONOUS) || !acsc_WaitMotorEnabled(h, ax, 1, 5000))
            return 0;
    }
    // Only this axis runs the gantry program. It uses buffer 1, which clearCorrection also loads,
    // so neither can count on finding its program there later.
    const int32_t g = machine.pelsiraMachine ? 2 : 4;
    if (ax == g && !loadProgram(1, engine::gantryProgramText(g), true))
        return 0;
    // The last step: from here on the axis accepts moves and curPosGet gives a real position.
    setInitialised(1);
    engine::traceLog("Axis was init: \"" + name + "\"", 0);
    return 1;
}

// Enables the motor without searching a switch or setting a position, so the axis counts as
// initialised wherever the controller has it. The controller lock is held through the enabling and
// the pause.
int hwAx::privateMTSAxisInit()
{
    setInitialised(0);
    ControllerLock cl;
    if (!acsc_EnableFault(m_connection, m_axisNumber, ACSC_FAULT_LEFT_LIMIT, ACSC_SYNCHRONOUS) ||
        !acsc_Enable(m_connection, m_axisNumber, ACSC_SYNCHRONOUS) ||
        !acsc_WaitMotorEnabled(m_connection, m_axisNumber, 1, 5000))
        return 0;
    (void)objSleep(500);
    setInitialised(1);
    return 1;
}

int hwAx::privateAxisFindCenter()
{
    // Measures the distance between the two limit switches, drives to the middle and gives that
    // place the coordinate of half the travel. As in the homing, the axis stays marked not
    // initialised until all steps are done.
    setInitialised(0);
    closedLoopThetaSwitch("privateAxisFindCenter");
    const int32_t z = parInt(kZeroDirection, -1);
    const double lv = parDouble(kLowVel, 20.0);
    const double bd = parDouble(kBackwardDistance, 5.0);
    const double s = z == -1 ? -1.0 : 1.0;
    const double s2 = -s;
    const double sf = m_SF;
    const ACSC_HANDLE h = m_connection;
    const int32_t ax = m_axisNumber;
    // The switch met first: the left one toward smaller coordinates, else the right one.
    const int32_t first = s < 0 ? ACSC_FAULT_LEFT_LIMIT : ACSC_FAULT_RIGHT_LIMIT;
    const int32_t second = s < 0 ? ACSC_FAULT_RIGHT_LIMIT : ACSC_FAULT_LEFT_LIMIT;
    const int32_t both = ACSC_FAULT_LEFT_LIMIT | ACSC_FAULT_RIGHT_LIMIT;
    if (!accSet(m_acc) || !decelSet(m_decel) || !killDecSet(m_killDec))
        return 0;
    {
        ControllerLock cl;
        // Only the switch ahead may stop the first search; the opposite one is off until that
        // switch has been met.
        if (!acsc_EnableFault(h, ax, first, ACSC_SYNCHRONOUS) || !acsc_DisableFault(h, ax, second, ACSC_SYNCHRONOUS) ||
            !acsc_Enable(h, ax, ACSC_SYNCHRONOUS) || !acsc_WaitMotorEnabled(h, ax, 1, 5000) ||
            !acsc_SetVelocity(h, ax, lv / sf, ACSC_SYNCHRONOUS) ||
            !acsc_Jog(h, ACSC_AMF_VELOCITY, ax, s * lv / sf, ACSC_SYNCHRONOUS))
            return 0;
    }
    if (!privateMotionEndWait(100000, 0))
        return 0;
    {
        ControllerLock cl;
        // The axis stands on the switch now, so both limit faults are switched off to let it move
        // away.
        if (!acsc_DisableFault(h, ax, both, ACSC_SYNCHRONOUS))
            return 0;
    }
    (void)objSleep(50);
    {
        ControllerLock cl;
        // The first switch becomes 0 before the axis leaves it, so the position read at the second
        // one is the distance between the two.
        if (!acsc_SetFPosition(h, ax, 0, ACSC_SYNCHRONOUS) || !acsc_SetRPosition(h, ax, 0, ACSC_SYNCHRONOUS) ||
            !acsc_ToPoint(h, ACSC_AMF_RELATIVE, ax, s2 * bd / sf, ACSC_SYNCHRONOUS))
            return 0;
    }
    if (!privateMotionEndWait(100000, 0))
        return 0;
    {
        ControllerLock cl;
        // The velocity is still the low one set for the first search. The axis is off the first
        // switch by the backward distance, so both faults can be on again.
        if (!acsc_EnableFault(h, ax, both, ACSC_SYNCHRONOUS) ||
            !acsc_Jog(h, ACSC_AMF_VELOCITY, ax, s2 * lv / sf, ACSC_SYNCHRONOUS))
            return 0;
    }
    if (!privateMotionEndWait(100000, 0))
        return 0;
    // The distance between the switches, whichever way the search went.
    const double p = std::fabs(privateCurPosGet());
    // On the axis of this name the measured distance is reported as the wafer diameter too.
    if (getName() == PtString("Wafer Y Axis"))
        engine::reportWaferDiameter(p);
    {
        ControllerLock cl;
        // Steps off the second switch toward the first, again with the limit faults off.
        if (!acsc_DisableFault(h, ax, both, ACSC_SYNCHRONOUS) ||
            !acsc_ToPoint(h, ACSC_AMF_RELATIVE, ax, s * bd / sf, ACSC_SYNCHRONOUS))
            return 0;
    }
    if (!privateMotionEndWait(100000, 0))
        return 0;
    {
        ControllerLock cl;
        // Covers what is left to the middle. With s -1, p 200 and a backward distance of 5, the
        // axis stands at 195 and moves by 5 - 100 = -95, which ends at 100.
        if (!acsc_ToPoint(h, ACSC_AMF_RELATIVE, ax, -s * (bd - p * 0.5) / sf, ACSC_SYNCHRONOUS))
            return 0;
    }
    if (!privateMotionEndWait(100000, 0))
        return 0;
    {
        ControllerLock cl;
        // Half the nominal travel and not half the measured distance: a travel of 500 with m_SF
        // 0.001 gives 250000 counts.
        const double middle = travelGet() * 0.5 / sf;
        // The limit faults come back on last, since they were off from the step away from the
        // second switch.
        if (!acsc_SetFPosition(h, ax, middle, ACSC_SYNCHRONOUS) || !acsc_SetRPosition(h, ax, middle, ACSC_SYNCHRONOUS) ||
            !acsc_EnableFault(h, ax, both, ACSC_SYNCHRONOUS))
            return 0;
    }
    setInitialised(1);
    return 1;
}

// ---- Error-map correction --------------------------------------------------------------------

int hwAx::applyCorrection(engine::ErrMapPairs pairs)
{
    // Replaces the stored map and sends nothing to the controller; the new map takes effect when
    // the next homing calls applyErrorMap. Both flags go back to 0 so that this call does not skip
    // it.
    CritSecLock guard(lock());
    replaceErrMap(pairs);
    m_correctionCleared = 0;
    m_correctionActive = 0;
    return 1;
}

int hwAx::clearCorrectionMap()
{
    // Drops the stored map only. Disconnecting the correction on the controller is the work of
    // clearCorrection.
    CritSecLock guard(lock());
    replaceErrMap({});
    m_correctionCleared = 0;
    m_correctionActive = 0;
    return 1;
}

int hwAx::clearCorrection()
{
    ControllerLock cl;
    const std::string text = engine::clearingProgramText();
    int32_t perr = -1;
    int32_t axisNumber = m_axisNumber;
    // The order is fixed: AXIS_NUM is declared by the program and can be written only once that is
    // compiled, and it must be written before the run, which uses it. The flags change only when
    // the whole chain has succeeded, while the method returns 1 in either case.
    if (acsc_LoadBuffer(m_connection, 1, text.c_str(), static_cast<int32_t>(text.size()), ACSC_SYNCHRONOUS) &&
        acsc_CompileBuffer(m_connection, 1, ACSC_SYNCHRONOUS) &&
        acsc_ReadInteger(m_connection, ACSC_NONE, "PERR", 0, 0, ACSC_NONE, ACSC_NONE, &perr, ACSC_SYNCHRONOUS) &&
        perr == 0 &&
        acsc_WriteInteger(m_connection, ACSC_NONE, "AXIS_NUM", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE,
                          &axisNumber, ACSC_SYNCHRONOUS) &&
        acsc_RunBuffer(m_connection, 1, nullptr, ACSC_SYNCHRONOUS) && acsc_WaitProgramEnd(m_connection, 1, 100000)) {
        // Keeps applyErrorMap from connecting the map again until a new map, an activation or a
        // homing resets it.
        m_correctionCleared = 1;
        m_correctionActive = 0;
    }
    return 1;
}

// Loads the stored map into the controller and connects it. The axis must stand at the zero
// position, given in counts, because the program sets RPOS for that place.
int hwAx::applyErrorMap(double zeroPositionCounts)
{
    CritSecLock guard(lock());
    const engine::ErrMapPairs map = errMapGet();
    // Nothing to connect, or cleared on purpose: both count as success, so the homing goes on.
    if (map.empty() || m_correctionCleared)
        return 1;
    m_correctionCleared = 0;
    if (map.size() < 2)
        return 0;  // one entry gives no spacing: nothing sound to load
    const int32_t a = m_axisNumber;
    const std::string text = engine::correctionProgramText(a, map);
    // The global names carry the axis number and so does the buffer, a + 1, which keeps the tables
    // of several axes apart on one controller.
    const std::string v = "AXIS_NUM_" + std::to_string(a);
    const std::string table = "ERR_MAP_" + std::to_string(a);
    std::vector<double> values;
    // The table holds axis minus laser coordinate, and the program adds it to APOS to get RPOS. An
    // axis at 10 that the laser measured at 10.25 gets -0.25.
    for (const auto& [axisCoord, laserCoord] : map)
        values.push_back(axisCoord - laserCoord);
    ControllerLock cl;
    const int32_t buffer = a + 1;
    int32_t perr = -1;
    int32_t axisNumber = a;
    double zero = zeroPositionCounts;
    // The program must be compiled without error first, since its declarations create the
    // variables and size the table that the next calls write.
    if (!acsc_LoadBuffer(m_connection, buffer, text.c_str(), static_cast<int32_t>(text.size()), ACSC_SYNCHRONOUS) ||
        !acsc_CompileBuffer(m_connection, buffer, ACSC_SYNCHRONOUS) ||
        !acsc_ReadInteger(m_connection, ACSC_NONE, "PERR", 0, 0, ACSC_NONE, ACSC_NONE, &perr, ACSC_SYNCHRONOUS) ||
        perr != 0)
        return 0;
    // The axis number, the zero position and the whole table, elements 0 to size - 1, are in place
    // before the program runs and reads them.
    if (!acsc_WriteInteger(m_connection, ACSC_NONE, v.c_str(), ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE,
                           &axisNumber, ACSC_SYNCHRONOUS) ||
        !acsc_WriteReal(m_connection, ACSC_NONE, "ZERO_POS", ACSC_NONE, ACSC_NONE, ACSC_NONE, ACSC_NONE, &zero,
                        ACSC_SYNCHRONOUS) ||
        !acsc_WriteReal(m_connection, ACSC_NONE, table.c_str(), 0, static_cast<int32_t>(values.size()) - 1,
                        ACSC_NONE, ACSC_NONE, values.data(), ACSC_SYNCHRONOUS) ||
        !acsc_RunBuffer(m_connection, buffer, nullptr, ACSC_SYNCHRONOUS) ||
        !acsc_WaitProgramEnd(m_connection, buffer, 100000))
        return 0;
    // From now on privateMotionEndWait reads the fault word and can report limit faults.
    m_correctionActive = 1;
    return 1;
}

int hwAx::setMFlagsBit(int32_t on)
{
    // Two axes have this flag, number 2 on a board other than 0 and number 6 on board 0; for the
    // rest nothing is sent. Homing and moveToLimit set it and the destructor clears it. The
    // command's result is ignored, so a failure here stops neither of them.
    const char* command = nullptr;
    if (m_axisNumber == 2 && m_boardNumber != 0)
        command = on == 1 ? "MFLAGS(2).5 = 1\r" : "MFLAGS(2).5 = 0\r";
    else if (m_axisNumber == 6 && m_boardNumber == 0)
        command = on == 1 ? "MFLAGS(5).5 = 1\r" : "MFLAGS(5).5 = 0\r";
    if (command)
        (void)acsc_Command(m_connection, command, static_cast<int32_t>(std::string_view(command).size()),
                           ACSC_SYNCHRONOUS);
    return 1;
}

namespace engine {

// Collects the settings from the root and returns them; they take effect for the axes only when
// handed to setHwAxisMachine. An absent ultrasonic parameter leaves the struct's own default, and
// an absent monitoring parameter counts as off.
HwAxisMachine hwAxisMachineOf(Equipment& root)
{
    HwAxisMachine machine;
    machine.pelsiraMachine = root.isPelsiraMachine() != 0;
    machine.dispenserMachine = root.isDispenserMachine() != 0;
    machine.monitorAxesLimits = bonderText(&root, kMonitorAxesLimitsParameter, "Disable") == "Enable";
    machine.ultrasonic = bonderText(&root, kUltrasonicParameter, machine.ultrasonic);
    return machine;
}

}  // namespace engine
