/*
 * Simulates a motion controller in process: axes, coordinated paths, signals, variables and
 * program buffers, held in State behind one mutex. Operations that depend on motion lock it, call
 * sync() to bring machine time up to the present, then read or change the state. A tick thread
 * does the same about every millisecond while something moves, and joins ended programs. Each
 * buffer run has its own thread, and a dispatcher thread delivers callbacks. Code that runs under
 * the mutex, such as a position correction, must not call back into an operation that locks it.
 */
#include "motion/sim_controller.h"

#include "motion/acsc.h"
#include "motion/program_text.h"
#include "win/instant.h"
#include "win/timescale.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <pthread.h>

namespace motion {

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPosTol = 1e-6;  // counts
// Speeds this close count as equal, so a rounding remainder does not start another tiny ramp.
constexpr double kVelTol = 1e-9;

// ---- Program model registry ----

struct ModelRegistry {
    // Guards the list and the id counter. findModel releases it before it calls a recogniser.
    std::mutex mutex;
    int32_t nextId = 1;
    // Kept in order of registration, which decides between two models that recognise the same
    // text.
    std::vector<std::pair<int32_t, std::shared_ptr<const ProgramModel>>> models;
};

ModelRegistry& models()
{
    static ModelRegistry* r = new ModelRegistry;  // never destroyed: programs start at exit
    return *r;
}

std::shared_ptr<const ProgramModel> findModel(std::string_view text)
{
    // The models are copied out and asked without the registry lock, so a recogniser may itself
    // register or unregister models. The shared pointers keep a model alive if it is removed
    // meanwhile. Null means that no model knows the text.
    std::vector<std::shared_ptr<const ProgramModel>> copy;
    {
        std::lock_guard lock(models().mutex);
        for (auto& [id, m] : models().models)
            copy.push_back(m);
    }
    for (auto& m : copy) {
        if (m->recognises && m->recognises(text))
            return m;
    }
    return nullptr;
}

// ---- One-dimensional trapezoid profile ----

struct Profile {
    // A finished move or stop sets its kind to None, which is how advanceAxis and advanceGroup
    // learn that it has ended. A Jog does not end by itself.
    enum class Kind { None, Ptp, Jog, Stop } kind = Kind::None;
    double x = 0.0;       // position
    double v = 0.0;       // signed velocity
    double target = 0.0;  // Ptp
    double jogVel = 0.0;  // Jog
    // Copied in when a motion starts. acc and dec must be above zero because the steps divide by
    // them; checkPositive guards the setters.
    double vmax = 1.0, acc = 1.0, dec = 1.0;  // Stop brakes with dec

    // Advances at most t seconds, up to the next change of phase; returns the time used.
    double step(double t)
    {
        // A result below t means that a phase ended, and the caller calls again with the time that
        // is left. Zero is a valid result: the phase changed or the motion ended without time
        // passing.
        switch (kind) {
        case Kind::None:
            return t;
        case Kind::Jog:
        case Kind::Stop:
            return stepVelocity(t, kind == Kind::Jog ? jogVel : 0.0);
        case Kind::Ptp:
            return stepPtp(t);
        }
        return t;
    }

private:
    static double sign(double a) { return a > 0 ? 1.0 : (a < 0 ? -1.0 : 0.0); }

    // Moves the speed towards vt, one ramp per call. A reversal is split: from 100 to -50 the
    // profile first brakes to 0 with dec, and a later call speeds up to -50 with acc. The position
    // therefore never turns within a step, which crossAt relies on.
    double stepVelocity(double t, double vt)
    {
        // Through zero first when the direction changes.
        const double vi = (v != 0.0 && (vt == 0.0 || sign(vt) != sign(v))) ? 0.0 : vt;
        if (std::fabs(v - vi) <= kVelTol) {
            v = vi;
            if (vi == vt) {
                // A stop is finished at speed zero; a jog that has its speed uses up the whole of
                // t.
                if (vt == 0.0) {
                    kind = Kind::None;
                    return 0.0;
                }
                x += v * t;
                return t;
            }
            return 0.0;
        }
        // dec applies while the speed falls and acc while it grows. From 100 to 0 with dec 1000
        // the ramp takes 0.1 s and covers 100 * 0.1 - 0.5 * 1000 * 0.01 = 5 counts.
        const double rate = std::fabs(vi) < std::fabs(v) ? dec : acc;
        const double sg = vi > v ? 1.0 : -1.0;
        const double tr = std::fabs(vi - v) / rate;
        const double s = std::min(t, tr);
        x += v * s + 0.5 * sg * rate * s * s;
        // The end speed is assigned rather than computed, so the next call finds it reached.
        v = s >= tr ? vi : v + sg * rate * s;
        return s;
    }

    // One phase of a move to target, chosen afresh from position and speed on each call. From
    // rest, with acc and dec 1000000 and vmax 10000, a move of 1000 counts speeds up for 0.01 s
    // over 50 counts, cruises for 0.09 s over 900 and brakes for 0.01 s over 50.
    double stepPtp(double t)
    {
        const double s = target - x;
        const double dist = std::fabs(s);
        if (dist <= kPosTol && std::fabs(v) <= 1e-6) {
            x = target;
            v = 0.0;
            kind = Kind::None;
            return 0.0;
        }
        double d = sign(s);
        // On the target but still moving: d is set against the motion, so the next branch brakes.
        // The axis overshoots, stops and comes back in later steps.
        if (dist <= kPosTol)
            d = -sign(v);
        if (v * d < 0.0 || dist <= kPosTol) {
            // Moving away from the target: brake to zero first.
            const double sv = sign(v);
            const double tr = std::fabs(v) / dec;
            const double st = std::min(t, tr);
            x += v * st - sv * 0.5 * dec * st * st;
            v = st >= tr ? 0.0 : v - sv * dec * st;
            return st;
        }
        double u = std::fabs(v);
        // The way needed to stop from speed u with dec. Braking starts when no more than this is
        // left.
        const double stopDist = u * u / (2.0 * dec);
        if (stopDist >= dist - kPosTol) {
            // An axis that practically stands this close is put on the target, which also avoids
            // dividing by u below.
            if (u <= kVelTol) {
                x = target;
                v = 0.0;
                kind = Kind::None;
                return 0.0;
            }
            // Brake so as to stop exactly at the target.
            const double a = u * u / (2.0 * dist);
            // Constant deceleration over dist ends after 2 * dist / u seconds: 50 counts at 10000
            // take 0.01 s, with a equal to 1000000. When the target is nearer than stopDist, a
            // comes out above dec, and the axis still ends on the target.
            const double tr = 2.0 * dist / u;
            if (t >= tr) {
                x = target;
                v = 0.0;
                kind = Kind::None;
                return tr;
            }
            x += d * (u * t - 0.5 * a * t * t);
            v = d * (u - a * t);
            return t;
        }
        // Too fast, for example when a slower move was started on an axis already in motion: come
        // down to vmax first.
        if (u > vmax + kVelTol) {
            const double tr = (u - vmax) / dec;
            const double st = std::min(t, tr);
            x += d * (u * st - 0.5 * dec * st * st);
            u = st >= tr ? vmax : u - dec * st;
            v = d * u;
            return st;
        }
        if (u < vmax - kVelTol) {
            // tsw is the last moment to stop accelerating. It solves u*t + acc*t*t/2 + (u +
            // acc*t)^2/(2*dec) = dist, the way covered while speeding up plus the way to stop
            // again, written as a2*t*t + a1*t = c0. A move of 10 counts from rest with acc and dec
            // 1000000 gives tsw of about 0.00316 s, before a vmax of 10000 is reached at 0.01 s.
            const double a2 = 0.5 * acc * (1.0 + acc / dec);
            const double a1 = u * (1.0 + acc / dec);
            const double c0 = dist - stopDist;
            const double tsw = (-a1 + std::sqrt(a1 * a1 + 4.0 * a2 * c0)) / (2.0 * a2);
            const double tv = (vmax - u) / acc;
            const double st = std::min({t, tsw, tv});
            x += d * (u * st + 0.5 * acc * st * st);
            u = st >= tv ? vmax : u + acc * st;
            v = d * u;
            return st;
        }
        u = vmax;
        // Cruises until only the stopping distance is left: 950 counts to go with 50 needed to
        // stop gives 0.09 s at 10000.
        const double tsw = (dist - stopDist) / u;
        const double st = std::min(t, tsw);
        x += d * u * st;
        v = d * u;
        return st;
    }
};

struct Variable {
    bool real = false;
    // Zero stands for a missing dimension; a scalar has zero in both.
    int32_t size1 = 0;
    int32_t size2 = 0;
    // Row by row, and as doubles for integer variables too: whoever stores a value truncates it
    // when real is false.
    std::vector<double> values;

    Variable() = default;
    Variable(bool r, int32_t s1, int32_t s2) : real(r), size1(s1), size2(s2)
    {
        // A scalar still gets one element, so values[0] exists in a variable built this way.
        values.assign(static_cast<size_t>(std::max(1, s1)) * static_cast<size_t>(std::max(1, s2)), 0.0);
    }
};

// The elements that an index selection names, row by row; an error code when it is out
// of range. A dimension of an array must be selected by its indices: "none" there would
// hand a caller who expects one value the whole array.
int32_t selectElements(const Variable& v, int32_t from1, int32_t to1, int32_t from2, int32_t to2,
                       std::vector<size_t>& out)
{
    auto range = [](int32_t size, int32_t from, int32_t to, int32_t& lo, int32_t& hi) {
        if (from == ACSC_NONE && to == ACSC_NONE) {
            lo = 0;
            hi = 0;
            return size == 0;
        }
        // A missing dimension counts as one element, so index 0 is accepted there as well as
        // "none".
        const int32_t n = std::max(1, size);
        if (from < 0 || to < from || to >= n)
            return false;
        lo = from;
        hi = to;
        return true;
    };
    int32_t lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
    if (!range(v.size1, from1, to1, lo1, hi1) || !range(v.size2, from2, to2, lo2, hi2))
        return ACSC_ERR_INVALID_INDEX;
    // The flat position is row * cols + column. In a 4 by 3 array, rows 1 to 2 with columns 0 to 1
    // give 3, 4, 6 and 7. A refused selection has returned before this and leaves out as it was.
    const int32_t cols = std::max(1, v.size2);
    out.clear();
    for (int32_t i = lo1; i <= hi1; ++i) {
        for (int32_t j = lo2; j <= hi2; ++j)
            out.push_back(static_cast<size_t>(i) * static_cast<size_t>(cols) + static_cast<size_t>(j));
    }
    return 0;
}

}  // namespace

// ---- Program runs ----

struct ProgramRun::Control {
    // Atomic, so that stopRequested() can read it without the mutex.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable cv;

    void requestStop()
    {
        {
            // Set under the mutex, so that a pause() between its test of the flag and its sleep
            // cannot miss the notification.
            std::lock_guard lock(mutex);
            stop = true;
        }
        cv.notify_all();
    }
};

ProgramRun::ProgramRun(SimController& controller, int32_t buffer, std::string text, std::string label,
                       std::shared_ptr<Control> control)
    : m_controller(controller), m_buffer(buffer), m_text(std::move(text)), m_label(std::move(label)),
      m_control(std::move(control))
{
}

bool ProgramRun::stopRequested() const
{
    return m_control->stop.load();
}

// Sleeps for a scaled number of milliseconds and returns false when a stop was requested, which
// also cuts the sleep short. A negative ms counts as zero, and in instant mode there is no sleep
// at all.
bool ProgramRun::pause(int64_t ms) const
{
    std::unique_lock lock(m_control->mutex);
    if (win::instantMode())
        return !m_control->stop.load();
    const auto until = Clock::now() + std::chrono::milliseconds(win::scaledMs(std::max<int64_t>(ms, 0)));
    m_control->cv.wait_until(lock, until, [&] { return m_control->stop.load(); });
    return !m_control->stop.load();
}

// Tests the condition about every millisecond and returns true as soon as it holds; a stop or the
// timeout gives false. The condition is tested before the time, so it gets at least one chance
// unless a stop came first. A negative timeout waits without limit. The condition runs without a
// lock held here, so it may call the controller.
bool ProgramRun::waitUntil(const std::function<bool()>& condition, int64_t timeoutMs) const
{
    const auto start = Clock::now();
    const auto limit = std::chrono::milliseconds(win::scaledMs(timeoutMs));
    while (!stopRequested()) {
        if (condition())
            return true;
        if (timeoutMs >= 0 && Clock::now() - start >= limit)
            return false;
        std::unique_lock lock(m_control->mutex);
        m_control->cv.wait_for(lock, std::chrono::milliseconds(1), [&] { return m_control->stop.load(); });
    }
    return false;
}

// Reads one element by using index as both ends of the range; ACSC_NONE reads a scalar. On an
// error value is left as it was. Locals of the program's own buffer are found before globals.
int32_t ProgramRun::read(std::string_view name, double& value, int32_t index) const
{
    std::vector<double> out;
    const int32_t rc = m_controller.readVariable(m_buffer, name, index, index, ACSC_NONE, ACSC_NONE, out);
    if (rc == 0)
        value = out.empty() ? 0.0 : out.front();
    return rc;
}

int32_t ProgramRun::write(std::string_view name, double value, int32_t index) const
{
    return m_controller.writeVariable(m_buffer, name, index, index, ACSC_NONE, ACSC_NONE, {value});
}

// Ids only count up, so an id that was already unregistered does not remove a later model.
int32_t registerProgramModel(ProgramModel model)
{
    std::lock_guard lock(models().mutex);
    const int32_t id = models().nextId++;
    models().models.emplace_back(id, std::make_shared<const ProgramModel>(std::move(model)));
    return id;
}

// A buffer compiled with the model holds its own reference and can still run it. An unknown id
// changes nothing.
void unregisterProgramModel(int32_t id)
{
    std::lock_guard lock(models().mutex);
    auto& v = models().models;
    v.erase(std::remove_if(v.begin(), v.end(), [id](const auto& e) { return e.first == id; }), v.end());
}

// ---- Controller state ----

struct SimController::State {
    struct Axis {
        // The other positions derive from this one: RPOS adds the correction, the motor position
        // is RPOS less referenceOffset, and FPOS is the motor position plus feedbackOffset.
        // Limits, the index and input rules are compared with the motor position, so redefining
        // RPOS or FPOS does not shift them.
        Profile prof;  // prof.x is APOS
        bool moving = false;
        // Set while the axis travels on the group's path. advanceGroup then writes prof.x, and the
        // axis's own profile is not stepped.
        bool inGroup = false;
        bool enabled = false;
        // Makes enableLocked leave the motor as it is without reporting an error, so a client
        // notices only when it waits for the motor or reads its state.
        bool enableRefused = false;
        double vel = 10000.0, acc = 1000000.0, dec = 1000000.0, killDec = 10000000.0;
        double referenceOffset = 0.0;  // RPOS - motor
        double feedbackOffset = 0.0;   // FPOS - motor
        // While set, FPOS reports frozenValue although the motor goes on moving.
        bool frozen = false;
        double frozenValue = 0.0;
        // The limits that are watched. With its bit cleared, a limit neither stops the axis nor
        // shows in the fault word.
        int32_t faultMask = ACSC_FAULT_RIGHT_LIMIT | ACSC_FAULT_LEFT_LIMIT;
        int32_t motionError = 0;
        int32_t endCode = 0;  // the code the running motion ends with
        double left = -kInf, right = kInf;
        bool hasIndex = false;
        double indexPos = 0.0;
        int32_t indexState = 0;
        double indexLatch = 0.0;
        int32_t mflags = 0;
        // Derived from the last step of the path, because prof.v is not kept up to date for an
        // axis on a path.
        double groupVel = 0.0;
        // Called with the mutex held, so it must not use the controller. Empty means no
        // correction.
        std::function<double(double)> correction;
    };

    struct Group {
        // Lasts from segment() to endSequence() and keeps the listed axes from starting motions of
        // their own.
        bool building = false;
        bool running = false;
        int32_t flags = 0;
        std::vector<int32_t> axes;
        // One vertex more than there are segments: segment s runs from vertices[s] to vertices[s +
        // 1] and ends at the path length lengths[s].
        std::vector<std::vector<double>> vertices;
        std::vector<double> velocities;  // per segment
        std::vector<double> lengths;     // cumulated
        // One profile for the whole path, with the travelled path length as its position.
        Profile path;
    };

    struct Buffer {
        std::string text;
        // True only after a compile that left perr at 0. Loading a text clears it.
        bool compiled = false;
        int32_t perr = 0;
        bool forceError = false;
        int32_t forcedPerr = 0;
        std::shared_ptr<const ProgramModel> model;
        std::vector<Statement> statements;
        std::map<std::string, Variable, std::less<>> locals;
        bool running = false;
        // Each run gets a new one, so a late stop meant for an ended run cannot reach the next.
        std::shared_ptr<ProgramRun::Control> control;
        std::thread thread;
        uint64_t runNumber = 0;  // counts the runs: which run a finished thread belongs to
    };

    SimController& self;
    int32_t card;
    // Guards the machine state, the variables and the buffers. eventMutex may be taken while this
    // is held, but not the other way round.
    mutable std::mutex mutex;
    // Signalled when a motion or a program ends, when a motor is enabled or disabled, and at
    // shutdown. The waiting operations test their own condition again each time.
    std::condition_variable changed;
    std::condition_variable tickWake;
    bool quit = false;
    // The real time up to which the machine has been simulated.
    Clock::time_point lastReal = Clock::now();
    double timeMs = 0.0;

    std::array<Axis, kAxisCount> axes;
    Group group;
    std::array<uint32_t, kPortCount> inputs{};
    struct InputRule {
        int32_t id;
        int32_t port, bit, axis;
        double from, to;
    };
    std::vector<InputRule> inputRules;
    int32_t nextRuleId = 1;
    // Recent changes of the inputs, oldest first; rising edges carry their latch.
    struct InputChange {
        int32_t port, bit;
        bool on;
        double timeMs;
        InputEdge edge;
    };
    std::deque<InputChange> inputHistory;
    // Indexed by port * 32 + bit. The counts go on even when inputHistory has dropped the edges
    // themselves.
    std::array<int64_t, kPortCount * 32> risingEdges{};
    double stepStartMs = 0.0;  // machine time at the start of the step sync() makes
    // Each axis's recent states with the machine time they held from, for positions at
    // a past moment: a state advanced by the time since it gives the position then.
    struct TrackPoint {
        double timeMs;
        Profile prof;
        double referenceOffset, feedbackOffset;
        bool frozen;
        double frozenValue;
    };
    static constexpr size_t kTrackLimit = 4096;
    std::array<std::deque<TrackPoint>, kAxisCount> tracks;
    std::array<uint32_t, kPortCount> outputs{};
    std::array<double, kAnalogCount> analogIn{};
    std::array<int32_t, kAnalogCount> analogOut{};
    std::array<uint32_t, kAxisCount + 1> safety{};  // [0]: the controller's own
    std::array<Buffer, kBufferCount> buffers;
    // Programs whose thread has ended its run (buffer, run number), for the tick thread
    // to join: a controller lives as long as the process, so an ended program's thread
    // is not left unjoined until its buffer runs again.
    std::vector<std::pair<int32_t, uint64_t>> endedRuns;
    std::map<std::string, Variable, std::less<>> globals;

    // Callbacks, delivered on their own thread.
    std::array<std::atomic<InterruptCallback>, 3> callbacks{};
    std::atomic<int32_t> priority{0};
    std::mutex eventMutex;
    std::condition_variable eventCv;
    std::deque<std::pair<int32_t, uint64_t>> events;
    bool eventQuit = false;

    std::thread ticker;
    std::thread dispatcher;

    // The threads are started in the body, when the members they use have all been constructed.
    State(SimController& s, int32_t c) : self(s), card(c)
    {
        // The controller's standing program declares the analog-output variable "AO".
        globals.emplace("AO", Variable(false, 32, 0));
        // Named, so that a look at the process tells the simulated card from the program.
        ticker = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "simcard-tick");
            tickLoop();
        });
        dispatcher = std::thread([this] {
            ::pthread_setname_np(::pthread_self(), "simcard-events");
            dispatchLoop();
        });
    }

    // Waits inside running programs and clients return, then the programs end.
    void shutdown()
    {
        // The controls are collected under the lock and signalled after it is released, so no
        // run's mutex is taken while the machine is locked. Clients that wait see quit and return,
        // whether or not what they waited for has happened.
        std::vector<std::shared_ptr<ProgramRun::Control>> controls;
        {
            std::lock_guard lock(mutex);
            quit = true;
            for (auto& b : buffers) {
                if (b.control)
                    controls.push_back(b.control);
            }
        }
        tickWake.notify_all();
        changed.notify_all();
        for (auto& c : controls)
            c->requestStop();
    }

    ~State()
    {
        shutdown();
        // The tick thread joins ended programs: it goes first, then nothing else moves
        // a buffer's thread.
        ticker.join();
        for (auto& b : buffers) {
            if (b.thread.joinable())
                b.thread.join();
        }
        {
            // The dispatcher is stopped last because programs can raise events until their threads
            // have been joined.
            std::lock_guard lock(eventMutex);
            eventQuit = true;
        }
        eventCv.notify_all();
        dispatcher.join();
    }

    // Gives the index into callbacks, or -1 for a kind that has none.
    static int32_t callbackSlot(int32_t kind)
    {
        switch (kind) {
        case ACSC_INTR_MOTION_END:
            return 0;
        case ACSC_INTR_INPUT:
            return 1;
        case ACSC_INTR_PROGRAM:
            return 2;
        default:
            return -1;
        }
    }

    // Only queues the event, because finishMotion and writeInputs call this with the machine's
    // mutex held and a callback may need that mutex. Without a callback for the kind, the event is
    // dropped here.
    void raise(int32_t kind, uint64_t mask)
    {
        const int32_t slot = callbackSlot(kind);
        if (slot < 0 || callbacks[static_cast<size_t>(slot)].load() == nullptr)
            return;
        {
            std::lock_guard lock(eventMutex);
            events.emplace_back(kind, mask);
        }
        eventCv.notify_one();
    }

    void dispatchLoop()
    {
        std::unique_lock lock(eventMutex);
        for (;;) {
            eventCv.wait(lock, [&] { return eventQuit || !events.empty(); });
            // Quitting takes effect only once the queue is empty, so events raised before it are
            // still delivered.
            if (events.empty())
                return;
            auto [kind, mask] = events.front();
            events.pop_front();
            lock.unlock();
            // Read again at delivery, since the callback may have been replaced or removed after
            // the event was queued. It runs without eventMutex, so it can use the controller and
            // cause further events.
            const InterruptCallback cb = callbacks[static_cast<size_t>(callbackSlot(kind))].load();
            if (cb != nullptr)
                cb(mask);
            lock.lock();
        }
    }

    // ---- Kinematics (mutex held) ----

    static double correctionOf(const Axis& a, double apos) { return a.correction ? a.correction(apos) : 0.0; }
    static double rpos(const Axis& a) { return a.prof.x + correctionOf(a, a.prof.x); }
    // Takes the APOS as an argument so that crossAt can test trial positions without moving the
    // axis.
    static double motorAt(const Axis& a, double apos) { return apos + correctionOf(a, apos) - a.referenceOffset; }
    static double motor(const Axis& a) { return motorAt(a, a.prof.x); }
    static double fpos(const Axis& a) { return a.frozen ? a.frozenValue : motor(a) + a.feedbackOffset; }

    // Decides whether the tick thread has to step. At rest, machine time is brought up by the next
    // sync() instead.
    bool anyMoving() const
    {
        if (group.running)
            return true;
        for (const Axis& a : axes) {
            if (a.moving)
                return true;
        }
        return false;
    }

    // Puts the axis at rest, keeps the code for motionError(), raises the motion-end event and
    // wakes the waiting clients. The event mask has the axis's bit, so axis 3 gives 8.
    void finishMotion(int32_t axis, int32_t code)
    {
        Axis& a = axes[static_cast<size_t>(axis)];
        a.moving = false;
        a.inGroup = false;
        a.prof.kind = Profile::Kind::None;
        a.prof.v = 0.0;
        a.groupVel = 0.0;
        a.motionError = code;
        raise(ACSC_INTR_MOTION_END, uint64_t{1} << axis);
        changed.notify_all();
    }

    // The limit switch that a move from m0 to m1 runs into; 0 when none.
    static int32_t limitHit(const Axis& a, double m0, double m1)
    {
        // Only motion towards a switch counts, so an axis that stands beyond one can still move
        // back out.
        if ((a.faultMask & ACSC_FAULT_RIGHT_LIMIT) && m1 > m0 && m1 >= a.right)
            return ACSC_MOTION_END_RIGHT_LIMIT;
        if ((a.faultMask & ACSC_FAULT_LEFT_LIMIT) && m1 < m0 && m1 <= a.left)
            return ACSC_MOTION_END_LEFT_LIMIT;
        return 0;
    }

    static void latchIndex(Axis& a, double m0, double m1)
    {
        // The first passage is kept until resetIndexState() clears the flag. A step from 90 to 110
        // over an index at 100 with a feedback offset of 5 latches 105, the feedback position at
        // the mark and not at the end of the step.
        if (!a.hasIndex || (a.indexState & ACSC_IST_IND) || m0 == m1)
            return;
        if (a.indexPos >= std::min(m0, m1) && a.indexPos <= std::max(m0, m1)) {
            a.indexState |= ACSC_IST_IND;
            a.indexLatch = a.indexPos + a.feedbackOffset;
        }
    }

    // Sets an input port at machine time atMs. A rising edge latches every axis's FPOS;
    // for an edge that an axis crossing makes, that axis's latch is the crossing itself
    // (crossingAxis >= 0, at motor position crossingMotor).
    void writeInputs(int32_t port, uint32_t word, double atMs, int32_t crossingAxis = -1, double crossingMotor = 0.0)
    {
        uint32_t& w = inputs[static_cast<size_t>(port)];
        const uint32_t diff = w ^ word;
        // An unchanged word leaves no history and raises no event.
        if (diff == 0)
            return;
        w = word;
        for (int32_t bit = 0; bit < 32; ++bit) {
            if (((diff >> bit) & 1u) == 0)
                continue;
            InputChange change{port, bit, ((word >> bit) & 1u) != 0, atMs, {}};
            if (change.on) {
                // Edges are numbered from 1 for each bit, which lets risingEdge() find the next
                // one after a known number. Falling edges get no number.
                change.edge.number = ++risingEdges[static_cast<size_t>(port * 32 + bit)];
                change.edge.timeMs = atMs;
                for (size_t i = 0; i < axes.size(); ++i)
                    change.edge.fpos[i] = fpos(axes[i]);
                if (crossingAxis >= 0) {
                    const Axis& a = axes[static_cast<size_t>(crossingAxis)];
                    if (!a.frozen)
                        change.edge.fpos[static_cast<size_t>(crossingAxis)] = crossingMotor + a.feedbackOffset;
                }
            }
            inputHistory.push_back(change);
            if (inputHistory.size() > SimController::kInputHistory)
                inputHistory.pop_front();
        }
        // One event per write, however many bits of the port changed.
        raise(ACSC_INTR_INPUT, uint64_t{1} << port);
    }

    // Sets the inputs that rules drive from the present positions.
    void applyInputRules(double atMs, int32_t crossingAxis = -1, double crossingMotor = 0.0)
    {
        if (inputRules.empty())
            return;
        // For each port, driven collects the bits that rules own and on those whose axis lies
        // within its range. The lower end belongs to the range and the upper does not: a rule from
        // 100 to 200 is on at 100 and off at 200. With several rules for one bit, any that holds
        // turns it on. Bits without a rule keep their level.
        std::array<uint32_t, kPortCount> driven{}, on{};
        for (const InputRule& r : inputRules) {
            const double m = motor(axes[static_cast<size_t>(r.axis)]);
            driven[static_cast<size_t>(r.port)] |= 1u << r.bit;
            if (m >= r.from && m < r.to)
                on[static_cast<size_t>(r.port)] |= 1u << r.bit;
        }
        for (int32_t port = 0; port < kPortCount; ++port) {
            const auto p = static_cast<size_t>(port);
            if (driven[p] != 0)
                writeInputs(port, (inputs[p] & ~driven[p]) | on[p], atMs, crossingAxis, crossingMotor);
        }
    }

    // The first rule boundary that a move of the axis from motor position m0 to m1
    // crosses: upwards a boundary b with m0 < b <= m1, downwards one with m1 < b <= m0.
    std::optional<double> ruleBoundary(int32_t axis, double m0, double m1) const
    {
        std::optional<double> first;
        // The half-open tests match the ranges of the rules. They also mean that an axis left at a
        // crossing does not find the same boundary again, so advanceAxis gets on.
        const bool up = m1 > m0;
        for (const InputRule& r : inputRules) {
            if (r.axis != axis)
                continue;
            for (const double b : {r.from, r.to}) {
                const bool crossed = up ? (m0 < b && b <= m1) : (m1 < b && b <= m0);
                // Of several crossed boundaries the one nearest to m0 counts: a move up from 0 to
                // 50 over 10 and 30 gives 10, and 30 is found in the next pass.
                if (crossed && (!first || (up ? b < *first : b > *first)))
                    first = b;
            }
        }
        return first;
    }

    // Finds, by bisection on a step of `used` seconds from the profile `before`, the
    // moment the axis crosses motor position b; leaves the axis there and returns the
    // time it took. A step is monotonic (the profile ends a step where it turns).
    static double crossAt(Axis& a, const Profile& before, double used, double m0, double b)
    {
        const bool up = motorAt(a, a.prof.x) > m0;
        // Upwards the boundary itself counts as crossed. Downwards the axis must be below it,
        // because a range that starts at b still holds at b.
        auto crossed = [&](double m) { return up ? m >= b : m < b; };
        double lo = 0.0, hi = used;
        Profile atHi = a.prof;
        // At lo the boundary is not yet crossed and at hi it is, and atHi is the profile that
        // belongs to hi. Every trial steps a fresh copy of before. The axis therefore ends on the
        // far side, within 1e-12 s or after 200 halvings.
        for (int k = 0; k < 200 && hi - lo > 1e-12; ++k) {
            const double mid = 0.5 * (lo + hi);
            Profile p = before;
            p.step(mid);
            if (crossed(motorAt(a, p.x))) {
                hi = mid;
                atHi = p;
            } else {
                lo = mid;
            }
        }
        a.prof = atHi;
        return hi;
    }

    // Moves the axis back from motor position m1 to the switch it ran into.
    static void stopAtSwitch(Axis& a, int32_t code, double m0, double m1)
    {
        // Bounded by m0, so an axis that began the step beyond the switch is not thrown back to
        // it. With the right switch at 100, a step from 90 to 130 goes back by 30, while one from
        // 120 to 130 goes back to 120.
        double stop = code == ACSC_MOTION_END_RIGHT_LIMIT ? std::max(m0, a.right) : std::min(m0, a.left);
        a.prof.x -= (m1 - stop);
    }

    // Advances one axis by dt seconds, pass by pass. A pass ends at a change of phase, at a switch
    // or at a rule boundary, whichever the step meets, and the rest of dt continues from there.
    // guard bounds the passes, since a step may take no time.
    void advanceAxis(int32_t i, double dt)
    {
        Axis& a = axes[static_cast<size_t>(i)];
        double elapsed = 0.0;
        int guard = 0;
        while (a.moving && dt > 0.0 && a.prof.kind != Profile::Kind::None && guard++ < 256) {
            // Kept because crossAt has to replay this step from its start.
            const Profile before = a.prof;
            const double m0 = motor(a);
            double used = a.prof.step(dt);
            double m1 = motor(a);
            if (const int32_t code = limitHit(a, m0, m1)) {
                stopAtSwitch(a, code, m0, m1);
                // Uses the position after the axis was set back, so an index that lies beyond the
                // switch is not latched.
                latchIndex(a, m0, motor(a));
                applyInputRules(stepStartMs + (elapsed + used) * 1000.0);
                finishMotion(i, code);
                track(i, stepStartMs + (elapsed + used) * 1000.0);
                return;
            }
            const std::optional<double> boundary = ruleBoundary(i, m0, m1);
            if (boundary) {
                // The step ends at the crossing; the rest of dt continues from there.
                used = crossAt(a, before, used, m0, *boundary);
                m1 = motor(a);
            }
            dt -= used;
            elapsed += used;
            latchIndex(a, m0, m1);
            if (boundary)
                applyInputRules(stepStartMs + elapsed * 1000.0, i, *boundary);
        }
        // The profile ran out by itself. endCode is 0 for a completed move, and the code given to
        // stopMotion after a halt, kill or break.
        if (a.moving && a.prof.kind == Profile::Kind::None)
            finishMotion(i, a.endCode);
    }

    // Converts a path length into axis positions by interpolating within its segment. With lengths
    // 3 and 8, s = 5 lies in the second segment at (5 - 3) / 5 = 0.4 of the way. A segment without
    // length counts as passed.
    std::vector<double> groupPoint(double s) const
    {
        const auto& g = group;
        size_t seg = 0;
        while (seg + 1 < g.lengths.size() && s > g.lengths[seg])
            ++seg;
        const double segStart = seg == 0 ? 0.0 : g.lengths[seg - 1];
        const double segLen = g.lengths[seg] - segStart;
        const double f = segLen > 0.0 ? std::clamp((s - segStart) / segLen, 0.0, 1.0) : 1.0;
        std::vector<double> p(g.axes.size());
        for (size_t k = 0; k < g.axes.size(); ++k)
            p[k] = g.vertices[seg][k] + f * (g.vertices[seg + 1][k] - g.vertices[seg][k]);
        return p;
    }

    // Ends the motion of all axes on the path. hitAxis gets code and the others their own endCode;
    // -1 matches no axis.
    void finishGroup(int32_t code, int32_t hitAxis)
    {
        group.running = false;
        group.path.kind = Profile::Kind::None;
        for (int32_t ax : group.axes) {
            const int32_t end = ax == hitAxis ? code : axes[static_cast<size_t>(ax)].endCode;
            finishMotion(ax, end);
        }
    }

    // Steps the path's single profile and places each axis at the point that belongs to the new
    // path length. A switch that one axis meets ends the path for all of them.
    void advanceGroup(double dt)
    {
        double groupElapsed = 0.0;
        int guard = 0;
        while (group.running && dt > 0.0 && group.path.kind != Profile::Kind::None && guard++ < 64) {
            const double used = group.path.step(dt);
            dt -= used;
            const std::vector<double> p = groupPoint(group.path.x);
            for (size_t k = 0; k < group.axes.size(); ++k) {
                Axis& a = axes[static_cast<size_t>(group.axes[k])];
                const double m0 = motor(a);
                const double old = a.prof.x;
                a.prof.x = p[k];
                // The average speed over this step. A step that took no time keeps the earlier
                // value.
                a.groupVel = used > 0.0 ? (p[k] - old) / used : a.groupVel;
                const double m1 = motor(a);
                if (const int32_t code = limitHit(a, m0, m1)) {
                    stopAtSwitch(a, code, m0, m1);
                    finishGroup(code, group.axes[k]);
                    return;
                }
                latchIndex(a, m0, m1);
            }
            // A path's inputs follow at the end of each of its steps.
            applyInputRules(stepStartMs + (groupElapsed += used) * 1000.0);
        }
        if (group.running && group.path.kind == Profile::Kind::None)
            finishGroup(0, -1);
    }

    void track(int32_t i, double atMs)
    {
        const Axis& a = axes[static_cast<size_t>(i)];
        auto& t = tracks[static_cast<size_t>(i)];
        if (!a.moving && !t.empty()) {
            const TrackPoint& last = t.back();
            if (last.prof.kind == Profile::Kind::None && last.prof.x == a.prof.x &&
                last.referenceOffset == a.referenceOffset && last.feedbackOffset == a.feedbackOffset &&
                last.frozen == a.frozen && last.frozenValue == a.frozenValue)
                return;  // at rest as recorded
        }
        // Points at or after atMs are replaced, which keeps the times strictly rising for the
        // binary search in fposAt.
        while (!t.empty() && t.back().timeMs >= atMs)
            t.pop_back();
        Profile p = a.prof;
        if (!a.moving || a.inGroup)
            p.kind = Profile::Kind::None;  // a path's axes read as of their last step
        t.push_back({atMs, p, a.referenceOffset, a.feedbackOffset, a.frozen, a.frozenValue});
        if (t.size() > kTrackLimit)
            t.pop_front();
    }

    // FPOS of an axis at a machine time up to now; before the recent track, the oldest
    // state it holds.
    double fposAt(int32_t i, double atMs) const
    {
        const Axis& a = axes[static_cast<size_t>(i)];
        const auto& t = tracks[static_cast<size_t>(i)];
        if (atMs >= timeMs || t.empty())
            return fpos(a);
        // Finds the first point later than atMs; the one before it is the state that held at that
        // time.
        auto it = std::upper_bound(t.begin(), t.end(), atMs,
                                   [](double ms, const TrackPoint& tp) { return ms < tp.timeMs; });
        const TrackPoint& tp = it == t.begin() ? *it : *std::prev(it);
        if (tp.frozen)
            return tp.frozenValue;
        // Steps a copy forward and leaves the axis alone. A point from 100 ms that is asked for
        // 130 ms is advanced by 0.03 s.
        Profile p = tp.prof;
        double rest = std::max(0.0, atMs - tp.timeMs) / 1000.0;
        for (int guard = 0; rest > 0.0 && p.kind != Profile::Kind::None && guard < 256; ++guard)
            rest -= p.step(rest);
        // The offsets are those recorded with the point, so a later setFPosition() does not alter
        // earlier positions.
        return p.x + correctionOf(a, p.x) - tp.referenceOffset + tp.feedbackOffset;
    }

    // Brings the machine up to now (mutex held).
    void sync()
    {
        const auto now = Clock::now();
        const double realSec = std::chrono::duration<double>(now - lastReal).count();
        lastReal = now;
        // Real time divided by the time scale gives machine time: at a scale of 0.001, one real
        // millisecond advances the machine by a second. An operation that changes motion calls
        // sync() first, so that its change holds from now and not from the last tick.
        const double dt = realSec / win::timeScale();
        if (dt <= 0.0)
            return;
        stepStartMs = timeMs;
        timeMs += dt * 1000.0;
        // What the operations since the last step changed holds from its end.
        for (int32_t i = 0; i < kAxisCount; ++i)
            track(i, stepStartMs);
        for (int32_t i = 0; i < kAxisCount; ++i) {
            if (!axes[static_cast<size_t>(i)].inGroup)
                advanceAxis(i, dt);
        }
        if (group.running)
            advanceGroup(dt);
    }

    // Sleeps without a time limit while nothing moves and no thread is to be joined; startMotion,
    // endSequence and runBody wake it. During motion it steps the machine itself, so that motion
    // ends, switches and inputs show up even when no client calls. Both waits release the mutex,
    // which lets other operations in.
    void tickLoop()
    {
        std::unique_lock lock(mutex);
        while (!quit) {
            joinEndedPrograms(lock);
            if (!anyMoving()) {
                tickWake.wait(lock, [&] { return quit || anyMoving() || !endedRuns.empty(); });
                continue;
            }
            tickWake.wait_for(lock, std::chrono::milliseconds(1), [&] { return quit; });
            if (quit)
                break;
            sync();
        }
    }

    // Joins the threads of the programs that have ended, outside the lock. A buffer run
    // again since has had its old thread joined by runBuffer.
    void joinEndedPrograms(std::unique_lock<std::mutex>& lock)
    {
        // The lock may be released and taken again in here, so the caller must not rely on state
        // it read before the call.
        if (endedRuns.empty())
            return;
        std::vector<std::thread> ended;
        for (const auto& [b, runNumber] : std::exchange(endedRuns, {})) {
            Buffer& buf = buffers[static_cast<size_t>(b)];
            // The number shows whether the thread in the buffer still belongs to the ended run.
            // The thread of a newer run must not be taken, as joining it would hold up the tick
            // thread until that program ends.
            if (buf.runNumber == runNumber && buf.thread.joinable())
                ended.push_back(std::move(buf.thread));
        }
        lock.unlock();
        for (std::thread& t : ended)
            t.join();
        lock.lock();
    }

    // ---- Helpers for the operations (mutex held) ----

    static bool validAxis(int32_t axis) { return axis >= 0 && axis < kAxisCount; }

    Axis* axisOrNull(int32_t axis) { return validAxis(axis) ? &axes[static_cast<size_t>(axis)] : nullptr; }

    // The common start of toPoint and jog. Position and speed stay as they are, so an axis in
    // motion passes into the new motion from its present speed.
    int32_t startMotion(int32_t axis, Profile::Kind kind, double target, double jogVel, double vmax)
    {
        Axis& a = axes[static_cast<size_t>(axis)];
        // An axis on a path, or listed in one that is being built, cannot start a motion of its
        // own.
        if (a.inGroup || (group.building && std::find(group.axes.begin(), group.axes.end(), axis) != group.axes.end()))
            return ACSC_ERR_INVALID_ARGUMENT;
        if (!a.enabled) {
            // The code is returned and also kept, so that motionError() reports it later.
            a.motionError = ACSC_MOTION_END_DISABLED;
            return ACSC_MOTION_END_DISABLED;
        }
        // Only the sign is used, to tell which switch the motion heads for.
        const double dir = kind == Profile::Kind::Jog ? jogVel : target - a.prof.x;
        a.prof.kind = kind;
        a.prof.target = target;
        a.prof.jogVel = jogVel;
        a.prof.vmax = vmax;
        a.prof.acc = a.acc;
        a.prof.dec = a.dec;
        a.endCode = 0;
        a.motionError = 0;
        a.moving = true;
        // Starting into an active, watched switch ends the motion at once.
        const double m = motor(a);
        if (dir > 0.0 && (a.faultMask & ACSC_FAULT_RIGHT_LIMIT) && m >= a.right)
            finishMotion(axis, ACSC_MOTION_END_RIGHT_LIMIT);
        else if (dir < 0.0 && (a.faultMask & ACSC_FAULT_LEFT_LIMIT) && m <= a.left)
            finishMotion(axis, ACSC_MOTION_END_LEFT_LIMIT);
        tickWake.notify_all();
        // The start also succeeds when a switch ended the motion at once; motionError() then gives
        // the reason.
        return 0;
    }

    // Turns the running motion into a braking one and returns at once; the motion ends in a later
    // step with code. For an axis on a path the whole path brakes and its axes all take the code.
    // An axis at rest is left alone, and the call still succeeds.
    int32_t stopMotion(int32_t axis, int32_t code, double rate)
    {
        Axis* a = axisOrNull(axis);
        if (!a)
            return ACSC_ERR_INVALID_AXIS;
        if (a->inGroup && group.running) {
            group.path.kind = Profile::Kind::Stop;
            group.path.dec = rate;
            for (int32_t ax : group.axes)
                axes[static_cast<size_t>(ax)].endCode = code;
            return 0;
        }
        if (!a->moving)
            return 0;
        a->prof.kind = Profile::Kind::Stop;
        a->prof.dec = rate;
        a->endCode = code;
        return 0;
    }

    // Locals hide globals of the same name. With ACSC_NONE as the buffer only globals are
    // searched.
    Variable* findVariable(int32_t buffer, std::string_view name)
    {
        if (buffer >= 0) {
            auto& locals = buffers[static_cast<size_t>(buffer)].locals;
            if (auto it = locals.find(name); it != locals.end())
                return &it->second;
        }
        if (auto it = globals.find(name); it != globals.end())
            return &it->second;
        return nullptr;
    }

    // The controller's own variables, as a snapshot; writable says whether writeBuiltin
    // takes them.
    bool builtin(std::string_view name, Variable& out, bool& writable)
    {
        // The callers look for a declared variable first, so a declaration hides a built-in of the
        // same name. Names are compared exactly, including their case.
        writable = false;
        auto perAxis = [&](bool real, auto get) {
            out = Variable(real, kAxisCount, 0);
            for (int32_t i = 0; i < kAxisCount; ++i)
                out.values[static_cast<size_t>(i)] = get(axes[static_cast<size_t>(i)]);
            return true;
        };
        if (name == "APOS")
            return perAxis(true, [](const Axis& a) { return a.prof.x; });
        if (name == "RPOS")
            return perAxis(true, [](const Axis& a) { return rpos(a); });
        if (name == "FPOS")
            return perAxis(true, [](const Axis& a) { return fpos(a); });
        if (name == "FVEL")
            return perAxis(true, [](const Axis& a) { return a.frozen ? 0.0 : (a.inGroup ? a.groupVel : a.prof.v); });
        if (name == "IND")
            return perAxis(true, [](const Axis& a) { return a.indexLatch; });
        if (name == "VEL")
            return perAxis(true, [](const Axis& a) { return a.vel; });
        if (name == "ACC")
            return perAxis(true, [](const Axis& a) { return a.acc; });
        if (name == "DEC")
            return perAxis(true, [](const Axis& a) { return a.dec; });
        if (name == "KDEC")
            return perAxis(true, [](const Axis& a) { return a.killDec; });
        if (name == "MERR")
            return perAxis(false, [](const Axis& a) { return double(a.motionError); });
        if (name == "MST")
            return perAxis(false, [](const Axis& a) { return double(stateOf(a)); });
        if (name == "FAULT")
            return perAxis(false, [](const Axis& a) { return double(faultOf(a)); });
        if (name == "MFLAGS") {
            writable = true;
            return perAxis(false, [](const Axis& a) { return double(a.mflags); });
        }
        if (name == "IN" || name == "OUT") {
            writable = name == "OUT";
            const auto& src = name == "IN" ? inputs : outputs;
            out = Variable(false, kPortCount, 0);
            // Goes through int32_t, so a port with bit 31 set reads as a negative number.
            for (int32_t i = 0; i < kPortCount; ++i)
                out.values[static_cast<size_t>(i)] = double(int32_t(src[static_cast<size_t>(i)]));
            return true;
        }
        if (name == "AIN") {
            out = Variable(true, kAnalogCount, 0);
            for (int32_t i = 0; i < kAnalogCount; ++i)
                out.values[static_cast<size_t>(i)] = analogIn[static_cast<size_t>(i)];
            return true;
        }
        if (name == "AOUT") {
            writable = true;
            out = Variable(false, kAnalogCount, 0);
            for (int32_t i = 0; i < kAnalogCount; ++i)
                out.values[static_cast<size_t>(i)] = analogOut[static_cast<size_t>(i)];
            return true;
        }
        if (name == "PERR") {
            out = Variable(false, kBufferCount, 0);
            for (int32_t i = 0; i < kBufferCount; ++i)
                out.values[static_cast<size_t>(i)] = buffers[static_cast<size_t>(i)].perr;
            return true;
        }
        if (name == "TIME") {
            out = Variable(true, 0, 0);
            out.values[0] = timeMs;
            return true;
        }
        return false;
    }

    // Writes the whole snapshot back. Elements outside the selection return unchanged, because
    // writeVariable holds the mutex from taking the snapshot until here.
    void writeBuiltin(std::string_view name, const Variable& v)
    {
        for (size_t i = 0; i < v.values.size(); ++i) {
            // Goes through a signed type because converting a negative double straight to uint32_t
            // is undefined. A value of -1 sets all bits of an output port.
            const auto n = static_cast<int64_t>(v.values[i]);
            if (name == "MFLAGS")
                axes[i].mflags = static_cast<int32_t>(n);
            else if (name == "OUT")
                outputs[i] = static_cast<uint32_t>(n);
            else if (name == "AOUT")
                analogOut[i] = static_cast<int32_t>(n);
        }
    }

    // A disabled motor reports 0. An enabled one is either moving or in position.
    static int32_t stateOf(const Axis& a)
    {
        if (!a.enabled)
            return 0;
        return a.moving ? ACSC_MST_MOVE : ACSC_MST_INPOS;
    }

    // Judged from the position alone, whether or not the axis moves. Limits that are not watched
    // are masked out.
    static int32_t faultOf(const Axis& a)
    {
        const double m = motor(a);
        int32_t f = 0;
        if (m >= a.right)
            f |= ACSC_FAULT_RIGHT_LIMIT;
        if (m <= a.left)
            f |= ACSC_FAULT_LEFT_LIMIT;
        return f & a.faultMask;
    }

    // A declaration with another type or size replaces the variable, and its elements start at
    // zero.
    void declare(std::map<std::string, Variable, std::less<>>& into, const Declaration& d)
    {
        auto it = into.find(d.name);
        if (it != into.end() && it->second.real == d.real && it->second.size1 == d.size1 &&
            it->second.size2 == d.size2)
            return;  // the same declaration again keeps the value
        into[d.name] = Variable(d.real, d.size1, d.size2);
    }

    // error is written only on failure, so the caller has to set it to 0 beforehand. Declared
    // variables are searched before the built-in ones.
    double operandValue(int32_t buffer, const Operand& op, int32_t& error)
    {
        switch (op.kind) {
        case Operand::Kind::Number:
            return op.number;
        case Operand::Kind::AxisPosition: {
            Axis* a = axisOrNull(op.index);
            if (!a) {
                error = ACSC_ERR_INVALID_AXIS;
                return 0.0;
            }
            return op.name == "FPOS" ? fpos(*a) : (op.name == "RPOS" ? rpos(*a) : a->prof.x);
        }
        case Operand::Kind::Variable: {
            Variable tmp;
            bool writable = false;
            Variable* v = findVariable(buffer, op.name);
            if (!v && builtin(op.name, tmp, writable))
                v = &tmp;
            if (!v) {
                error = ACSC_ERR_UNDECLARED_VARIABLE;
                return 0.0;
            }
            // A variable without an index means its first element.
            const size_t i = op.index < 0 ? 0 : static_cast<size_t>(op.index);
            if (i >= v->values.size()) {
                error = ACSC_ERR_INVALID_INDEX;
                return 0.0;
            }
            return v->values[i];
        }
        }
        return 0.0;
    }

    // Runs one simple statement (mutex held); stop is set by STOP.
    int32_t execute(int32_t buffer, const Statement& st, bool& stop)
    {
        // Returns 0 or an error code. runBody passes its buffer, while command() passes ACSC_NONE
        // and so reaches no locals.
        int32_t error = 0;
        switch (st.kind) {
        case Statement::Kind::Stop:
            stop = true;
            return 0;
        case Statement::Kind::Enable:
        case Statement::Kind::Disable: {
            if (!validAxis(st.axis))
                return ACSC_ERR_INVALID_AXIS;
            if (st.kind == Statement::Kind::Enable)
                enableLocked(st.axis);
            else
                disableLocked(st.axis);
            return 0;
        }
        case Statement::Kind::SetPosition: {
            if (!validAxis(st.axis))
                return ACSC_ERR_INVALID_AXIS;
            const double v = operandValue(buffer, st.value, error);
            if (error)
                return error;
            if (st.name == "FPOS")
                setFPositionLocked(st.axis, v);
            else
                setRPositionLocked(st.axis, v);
            return 0;
        }
        case Statement::Kind::ClearPositionError:
            return validAxis(st.axis) ? 0 : ACSC_ERR_INVALID_AXIS;
        case Statement::Kind::MotorFlag: {
            Axis* a = axisOrNull(st.axis);
            if (!a)
                return ACSC_ERR_INVALID_AXIS;
            if (st.value.number != 0.0)
                a->mflags |= (1 << st.bit);
            else
                a->mflags &= ~(1 << st.bit);
            return 0;
        }
        case Statement::Kind::Assign: {
            const double v = operandValue(buffer, st.value, error);
            if (error)
                return error;
            Variable* var = findVariable(buffer, st.name);
            if (!var)
                return ACSC_ERR_UNDECLARED_VARIABLE;
            const size_t i = st.index < 0 ? 0 : static_cast<size_t>(st.index);
            if (i >= var->values.size())
                return ACSC_ERR_INVALID_INDEX;
            // An integer variable drops the fraction: 2.9 is stored as 2 and -2.9 as -2.
            var->values[i] = var->real ? v : std::trunc(v);
            return 0;
        }
        }
        return 0;
    }

    void enableLocked(int32_t axis)
    {
        Axis& a = axes[static_cast<size_t>(axis)];
        if (!a.enableRefused)
            a.enabled = true;
        changed.notify_all();
    }

    // Ends the motion at once, without a braking ramp. On a path the other axes end too, each with
    // its own end code.
    void disableLocked(int32_t axis)
    {
        Axis& a = axes[static_cast<size_t>(axis)];
        a.enabled = false;
        if (a.inGroup && group.running)
            finishGroup(ACSC_MOTION_END_DISABLED, axis);
        else if (a.moving)
            finishMotion(axis, ACSC_MOTION_END_DISABLED);
        changed.notify_all();
    }

    // The motor does not move; only the offset changes. With the motor at 800, setting FPOS to 500
    // gives an offset of -300.
    void setFPositionLocked(int32_t axis, double value)
    {
        Axis& a = axes[static_cast<size_t>(axis)];
        a.feedbackOffset = value - motor(a);
        if (a.frozen)
            a.frozenValue = value;
    }

    void setRPositionLocked(int32_t axis, double value)
    {
        Axis& a = axes[static_cast<size_t>(axis)];
        const double m = motor(a);
        // Looks for the APOS that gives value once its correction is added, in two rounds of
        // substitution. With a correction of 2 everywhere, value 100 gives 98. For a correction
        // that varies with position the result is an approximation.
        double x = value - correctionOf(a, value);
        x = value - correctionOf(a, x);
        const double shift = x - a.prof.x;
        a.prof.x = x;
        // Shifted along with the position, so a running move keeps its remaining distance.
        a.prof.target += shift;
        // Chosen so that the motor position stays at m; limits and input rules see no jump.
        a.referenceOffset = value - m;
    }

    // What a buffer's thread runs. A model's body runs without the mutex, since it works through
    // the controller's operations. Simple statements run in one go under the mutex, so no other
    // operation sees such a program half done.
    void runBody(int32_t b, std::shared_ptr<const ProgramModel> model, std::vector<Statement> statements,
                 std::shared_ptr<ProgramRun> run)
    {
        int32_t code = 0;
        if (model) {
            try {
                code = model->body ? model->body(*run) : 0;
            } catch (...) {
                // An exception that left the thread's function would end the process, so it
                // becomes the program's error instead.
                code = ACSC_ERR_COMPILATION;
            }
        } else {
            std::unique_lock lock(mutex);
            bool stop = false;
            for (const Statement& st : statements) {
                if (run->stopRequested() || stop)
                    break;
                code = execute(b, st, stop);
                if (code)
                    break;
            }
        }
        std::lock_guard lock(mutex);
        Buffer& buf = buffers[static_cast<size_t>(b)];
        // The end of the run is published under one lock: the flag, the error and the thread to
        // join change together before anyone is woken. perr was cleared at the start and is
        // written only on an error.
        buf.running = false;
        if (code)
            buf.perr = code;
        endedRuns.emplace_back(b, buf.runNumber);
        changed.notify_all();
        tickWake.notify_all();
    }
};

// ---- SimController ----

SimController::SimController(int32_t card) : m(std::make_unique<State>(*this, card)) {}

// Defaulted here because State is defined only in this file and has to be complete when it is
// destroyed.
SimController::~SimController() = default;

int32_t SimController::card() const
{
    return m->card;
}

void SimController::shutdown()
{
    m->shutdown();
}

// Opens an operation on one axis: it declares lock and a in the calling function, brings the
// machine up to now and returns for an invalid axis. It is a unique_lock because two of the
// operations wait on a condition with it.
#define AXIS_OR_FAIL(axisVar)              \
    std::unique_lock lock(m->mutex);       \
    m->sync();                             \
    State::Axis* a = m->axisOrNull(axisVar); \
    if (!a)                                \
        return ACSC_ERR_INVALID_AXIS;

int32_t SimController::toPoint(int32_t flags, int32_t axis, double point, double velocity)
{
    AXIS_OR_FAIL(axis)
    if (!std::isfinite(point) || !std::isfinite(velocity))
        return ACSC_ERR_INVALID_ARGUMENT;
    // A relative move counts from the present APOS and not from the target of a running move:
    // started at 300 on the way to 1000, a relative 500 leads to 800.
    const double target = (flags & ACSC_AMF_RELATIVE) ? a->prof.x + point : point;
    // The velocity argument counts only with its flag and above zero; otherwise the axis's own
    // value is used.
    const double vmax = (flags & ACSC_AMF_VELOCITY) && velocity > 0.0 ? velocity : a->vel;
    return m->startMotion(axis, Profile::Kind::Ptp, target, 0.0, vmax);
}

int32_t SimController::jog(int32_t flags, int32_t axis, double velocity)
{
    AXIS_OR_FAIL(axis)
    if (!std::isfinite(velocity))
        return ACSC_ERR_INVALID_ARGUMENT;
    double v = velocity;
    // Without the velocity flag only the sign of the argument counts, as the direction, and the
    // speed is the axis's own. Zero then means forwards.
    if (!(flags & ACSC_AMF_VELOCITY))
        v = velocity < 0.0 ? -a->vel : a->vel;
    if (v == 0.0)
        return ACSC_ERR_INVALID_ARGUMENT;
    return m->startMotion(axis, Profile::Kind::Jog, 0.0, v, std::fabs(v));
}

// Returns while the axis is still braking; waitMotionEnd() waits for the stop. breakMotion()
// brakes at the same rate and differs in the end code, while kill() uses the kill deceleration.
int32_t SimController::halt(int32_t axis)
{
    AXIS_OR_FAIL(axis)
    return m->stopMotion(axis, ACSC_MOTION_END_HALT, a->dec);
}

int32_t SimController::kill(int32_t axis)
{
    AXIS_OR_FAIL(axis)
    return m->stopMotion(axis, ACSC_MOTION_END_KILL, a->killDec);
}

int32_t SimController::breakMotion(int32_t axis)
{
    AXIS_OR_FAIL(axis)
    return m->stopMotion(axis, ACSC_MOTION_END_BREAK, a->dec);
}

// Opens a path, to be followed by extLine() for each point and endSequence() to start it. There is
// one group, so a second path is refused while one is being built or is running.
int32_t SimController::segment(int32_t flags, const std::vector<int32_t>& axes, const std::vector<double>& start)
{
    std::lock_guard lock(m->mutex);
    m->sync();
    if (axes.empty() || start.size() != axes.size() || m->group.running || m->group.building)
        return ACSC_ERR_INVALID_ARGUMENT;
    // Everything is checked before the group is touched, so a refused call leaves it as it was.
    // The axes must be enabled and at rest.
    for (int32_t ax : axes) {
        State::Axis* a = m->axisOrNull(ax);
        if (!a)
            return ACSC_ERR_INVALID_AXIS;
        if (a->moving)
            return ACSC_ERR_INVALID_ARGUMENT;
        if (!a->enabled) {
            a->motionError = ACSC_MOTION_END_DISABLED;
            return ACSC_MOTION_END_DISABLED;
        }
    }
    for (double p : start) {
        if (!std::isfinite(p))
            return ACSC_ERR_INVALID_ARGUMENT;
    }
    auto& g = m->group;
    g = State::Group{};
    g.building = true;
    g.flags = flags;
    g.axes = axes;
    std::vector<double> current;
    for (int32_t ax : axes)
        current.push_back(m->axes[static_cast<size_t>(ax)].prof.x);
    g.vertices.push_back(current);
    // The path begins where the axes stand. If that is not the given start, a first segment leads
    // there at the velocity of the first axis.
    if (current != start) {
        g.vertices.push_back(start);
        g.velocities.push_back(m->axes[static_cast<size_t>(axes.front())].vel);
    }
    return 0;
}

int32_t SimController::extLine(const std::vector<int32_t>& axes, const std::vector<double>& point, double velocity)
{
    std::lock_guard lock(m->mutex);
    auto& g = m->group;
    // The axes must be the same and in the same order as in segment(), because the coordinates of
    // a point are matched to them by position.
    if (!g.building || axes != g.axes || point.size() != axes.size())
        return ACSC_ERR_INVALID_ARGUMENT;
    for (double p : point) {
        if (!std::isfinite(p))
            return ACSC_ERR_INVALID_ARGUMENT;
    }
    const double own = m->axes[static_cast<size_t>(axes.front())].vel;
    g.vertices.push_back(point);
    // One velocity for each added segment; without a usable one, that of the first axis.
    g.velocities.push_back((g.flags & ACSC_AMF_VELOCITY) && velocity > 0.0 ? velocity : own);
    return 0;
}

// Closes the path and starts it. The lengths are running totals: the vertices (0,0), (3,4) and
// (3,10) give 5 and 11.
int32_t SimController::endSequence(const std::vector<int32_t>& axes)
{
    std::lock_guard lock(m->mutex);
    m->sync();
    auto& g = m->group;
    if (!g.building || axes != g.axes)
        return ACSC_ERR_INVALID_ARGUMENT;
    g.building = false;
    double total = 0.0;
    for (size_t s = 1; s < g.vertices.size(); ++s) {
        double sq = 0.0;
        for (size_t k = 0; k < axes.size(); ++k)
            sq += std::pow(g.vertices[s][k] - g.vertices[s - 1][k], 2);
        total += std::sqrt(sq);
        g.lengths.push_back(total);
    }
    // Returns before any axis is marked as moving, so a later wait for the motion's end is
    // satisfied at once.
    if (g.lengths.empty() || total <= 0.0)
        return 0;  // nothing to move
    const State::Axis& first = m->axes[static_cast<size_t>(axes.front())];
    g.path = Profile{};
    g.path.kind = Profile::Kind::Ptp;
    g.path.target = total;
    // The whole path runs as one move from 0 to its total length, without stopping at vertices.
    // The slowest segment sets the speed, and the first axis gives the acceleration and
    // deceleration.
    g.path.vmax = *std::min_element(g.velocities.begin(), g.velocities.end());
    g.path.acc = first.acc;
    g.path.dec = first.dec;
    g.running = true;
    for (int32_t ax : axes) {
        State::Axis& a = m->axes[static_cast<size_t>(ax)];
        a.inGroup = true;
        a.moving = true;
        a.endCode = 0;
        a.motionError = 0;
    }
    m->tickWake.notify_all();
    return 0;
}

namespace {
// Refuses zero, negative values, infinities and NaN, which would spoil the divisions in Profile.
int32_t checkPositive(double v)
{
    return std::isfinite(v) && v > 0.0 ? 0 : ACSC_ERR_INVALID_ARGUMENT;
}
}  // namespace

// Counts from the next motion on, because startMotion and endSequence copy the values into the
// profile.
int32_t SimController::setVelocity(int32_t axis, double value)
{
    AXIS_OR_FAIL(axis)
    if (int32_t rc = checkPositive(value))
        return rc;
    a->vel = value;
    return 0;
}

int32_t SimController::setAcceleration(int32_t axis, double value)
{
    AXIS_OR_FAIL(axis)
    if (int32_t rc = checkPositive(value))
        return rc;
    a->acc = value;
    return 0;
}

// halt() and breakMotion() read this value when they are called, so it also affects how a motion
// that is already running is stopped.
int32_t SimController::setDeceleration(int32_t axis, double value)
{
    AXIS_OR_FAIL(axis)
    if (int32_t rc = checkPositive(value))
        return rc;
    a->dec = value;
    return 0;
}

int32_t SimController::setKillDeceleration(int32_t axis, double value)
{
    AXIS_OR_FAIL(axis)
    if (int32_t rc = checkPositive(value))
        return rc;
    a->killDec = value;
    return 0;
}

int32_t SimController::enable(int32_t axis)
{
    AXIS_OR_FAIL(axis)
    m->enableLocked(axis);
    return 0;
}

int32_t SimController::disable(int32_t axis)
{
    AXIS_OR_FAIL(axis)
    m->disableLocked(axis);
    return 0;
}

// A negative timeout waits without limit. The axis pointer stays valid while the wait releases the
// lock, since the axes live in a fixed array. Shutdown also ends the wait, which then reports a
// timeout unless the state is the wanted one.
int32_t SimController::waitMotorEnabled(int32_t axis, int32_t state, int32_t timeoutMs)
{
    AXIS_OR_FAIL(axis)
    const bool want = state != 0;
    auto done = [&] { return m->quit || a->enabled == want; };
    if (timeoutMs < 0)
        m->changed.wait(lock, done);
    else
        m->changed.wait_for(lock, std::chrono::milliseconds(win::scaledMs(timeoutMs)), done);
    return a->enabled == want ? 0 : ACSC_ERR_TIMEOUT;
}

int32_t SimController::enableFault(int32_t axis, int32_t mask)
{
    AXIS_OR_FAIL(axis)
    a->faultMask |= mask;
    return 0;
}

int32_t SimController::disableFault(int32_t axis, int32_t mask)
{
    AXIS_OR_FAIL(axis)
    a->faultMask &= ~mask;
    return 0;
}

// Returns 0 however the motion ended, also on a switch or after a kill; motionError() tells how.
// An axis at rest returns at once.
int32_t SimController::waitMotionEnd(int32_t axis, int32_t timeoutMs)
{
    AXIS_OR_FAIL(axis)
    auto done = [&] { return m->quit || !a->moving; };
    if (timeoutMs < 0)
        m->changed.wait(lock, done);
    else
        m->changed.wait_for(lock, std::chrono::milliseconds(win::scaledMs(timeoutMs)), done);
    return a->moving ? ACSC_ERR_TIMEOUT : 0;
}

int32_t SimController::motionError(int32_t axis, int32_t& error)
{
    AXIS_OR_FAIL(axis)
    error = a->motionError;
    return 0;
}

int32_t SimController::motorState(int32_t axis, int32_t& state)
{
    AXIS_OR_FAIL(axis)
    state = State::stateOf(*a);
    return 0;
}

int32_t SimController::fault(int32_t axis, int32_t& fault)
{
    AXIS_OR_FAIL(axis)
    fault = State::faultOf(*a);
    return 0;
}

int32_t SimController::rPosition(int32_t axis, double& value)
{
    AXIS_OR_FAIL(axis)
    value = State::rpos(*a);
    return 0;
}

int32_t SimController::fPosition(int32_t axis, double& value)
{
    AXIS_OR_FAIL(axis)
    value = State::fpos(*a);
    return 0;
}

int32_t SimController::aPosition(int32_t axis, double& value)
{
    AXIS_OR_FAIL(axis)
    value = a->prof.x;
    return 0;
}

int32_t SimController::setRPosition(int32_t axis, double value)
{
    AXIS_OR_FAIL(axis)
    if (!std::isfinite(value))
        return ACSC_ERR_INVALID_ARGUMENT;
    m->setRPositionLocked(axis, value);
    return 0;
}

int32_t SimController::setFPosition(int32_t axis, double value)
{
    AXIS_OR_FAIL(axis)
    if (!std::isfinite(value))
        return ACSC_ERR_INVALID_ARGUMENT;
    m->setFPositionLocked(axis, value);
    return 0;
}

// Frozen feedback reads as standing still. An axis on a path reports the speed derived from the
// path.
int32_t SimController::fVelocity(int32_t axis, double& value)
{
    AXIS_OR_FAIL(axis)
    value = a->frozen ? 0.0 : (a->inGroup ? a->groupVel : a->prof.v);
    return 0;
}

// Clearing the index flag arms the latch again for the next passage.
int32_t SimController::resetIndexState(int32_t axis, int32_t mask)
{
    AXIS_OR_FAIL(axis)
    a->indexState &= ~mask;
    return 0;
}

int32_t SimController::indexState(int32_t axis, int32_t& state)
{
    AXIS_OR_FAIL(axis)
    state = a->indexState;
    return 0;
}

#undef AXIS_OR_FAIL

int32_t SimController::readVariable(int32_t buffer, std::string_view name, int32_t from1, int32_t to1,
                                    int32_t from2, int32_t to2, std::vector<double>& values)
{
    if (buffer < ACSC_NONE || buffer >= kBufferCount)
        return ACSC_ERR_INVALID_BUFFER;
    std::lock_guard lock(m->mutex);
    m->sync();
    Variable tmp;
    bool writable = false;
    // Declared variables come first and the built-in ones after them, from a snapshot taken at the
    // present machine time.
    const Variable* v = m->findVariable(buffer, name);
    if (!v && m->builtin(name, tmp, writable))
        v = &tmp;
    if (!v)
        return ACSC_ERR_UNDECLARED_VARIABLE;
    std::vector<size_t> idx;
    if (int32_t rc = selectElements(*v, from1, to1, from2, to2, idx))
        return rc;
    // Reached only when the name and the selection are valid; on an error the caller's vector
    // keeps its contents.
    values.clear();
    for (size_t i : idx)
        values.push_back(v->values[i]);
    return 0;
}

// The selected elements take the values in row order. For a built-in variable the change is made
// in a snapshot, which writeBuiltin then puts back.
int32_t SimController::writeVariable(int32_t buffer, std::string_view name, int32_t from1, int32_t to1,
                                     int32_t from2, int32_t to2, const std::vector<double>& values)
{
    if (buffer < ACSC_NONE || buffer >= kBufferCount)
        return ACSC_ERR_INVALID_BUFFER;
    std::lock_guard lock(m->mutex);
    m->sync();
    Variable tmp;
    bool writable = false;
    Variable* v = m->findVariable(buffer, name);
    const bool isBuiltin = !v && m->builtin(name, tmp, writable);
    if (isBuiltin) {
        if (!writable)
            return ACSC_ERR_READ_ONLY_VARIABLE;
        v = &tmp;
    }
    if (!v)
        return ACSC_ERR_UNDECLARED_VARIABLE;
    std::vector<size_t> idx;
    if (int32_t rc = selectElements(*v, from1, to1, from2, to2, idx))
        return rc;
    // Too few values are refused, and surplus ones are ignored.
    if (values.size() < idx.size())
        return ACSC_ERR_INVALID_ARGUMENT;
    // Checked in full before the first value is stored, so a refused write changes nothing.
    for (size_t k = 0; k < idx.size(); ++k) {
        if (!std::isfinite(values[k]))
            return ACSC_ERR_INVALID_ARGUMENT;
    }
    for (size_t k = 0; k < idx.size(); ++k)
        v->values[idx[k]] = v->real ? values[k] : std::trunc(values[k]);
    if (isBuiltin)
        m->writeBuiltin(name, *v);
    return 0;
}

namespace {
bool validPort(int32_t port)
{
    return port >= 0 && port < kPortCount;
}
bool validBit(int32_t bit)
{
    return bit >= 0 && bit < 32;
}
bool validChannel(int32_t ch)
{
    return ch >= 0 && ch < kAnalogCount;
}
}  // namespace

int32_t SimController::input(int32_t port, int32_t bit, int32_t& value)
{
    if (!validPort(port) || !validBit(bit))
        return ACSC_ERR_INVALID_PORT;
    std::lock_guard lock(m->mutex);
    value = (m->inputs[static_cast<size_t>(port)] >> bit) & 1u;
    return 0;
}

int32_t SimController::inputPort(int32_t port, int32_t& value)
{
    if (!validPort(port))
        return ACSC_ERR_INVALID_PORT;
    std::lock_guard lock(m->mutex);
    // Read as a signed number: a port with all bits set gives -1.
    value = static_cast<int32_t>(m->inputs[static_cast<size_t>(port)]);
    return 0;
}

int32_t SimController::analogInput(int32_t port, double& value)
{
    if (!validChannel(port))
        return ACSC_ERR_INVALID_PORT;
    std::lock_guard lock(m->mutex);
    value = m->analogIn[static_cast<size_t>(port)];
    return 0;
}

int32_t SimController::safetyInput(int32_t axis, int32_t mask, int32_t& state)
{
    if (axis != ACSC_NONE && !State::validAxis(axis))
        return ACSC_ERR_INVALID_AXIS;
    std::lock_guard lock(m->mutex);
    // ACSC_NONE selects slot 0, the controller's own inputs, and axis n uses slot n + 1. The
    // result is 1 if at least one of the masked bits is set.
    state = (m->safety[static_cast<size_t>(axis + 1)] & static_cast<uint32_t>(mask)) != 0 ? 1 : 0;
    return 0;
}

int32_t SimController::output(int32_t port, int32_t bit, int32_t& value)
{
    if (!validPort(port) || !validBit(bit))
        return ACSC_ERR_INVALID_PORT;
    std::lock_guard lock(m->mutex);
    value = (m->outputs[static_cast<size_t>(port)] >> bit) & 1u;
    return 0;
}

int32_t SimController::setOutput(int32_t port, int32_t bit, int32_t value)
{
    if (!validPort(port) || !validBit(bit))
        return ACSC_ERR_INVALID_PORT;
    std::lock_guard lock(m->mutex);
    uint32_t& w = m->outputs[static_cast<size_t>(port)];
    w = value != 0 ? (w | (1u << bit)) : (w & ~(1u << bit));
    return 0;
}

int32_t SimController::analogOutput(int32_t port, int32_t& value)
{
    if (!validChannel(port))
        return ACSC_ERR_INVALID_PORT;
    std::lock_guard lock(m->mutex);
    value = m->analogOut[static_cast<size_t>(port)];
    return 0;
}

int32_t SimController::setAnalogOutput(int32_t port, int32_t value)
{
    if (!validChannel(port))
        return ACSC_ERR_INVALID_PORT;
    std::lock_guard lock(m->mutex);
    m->analogOut[static_cast<size_t>(port)] = value;
    return 0;
}

namespace {
bool validBuffer(int32_t b)
{
    return b >= 0 && b < kBufferCount;
}
}  // namespace

// Replaces the text and drops what was compiled from the old one, locals included, so the buffer
// must be compiled again before it runs. Globals that the old text declared remain.
int32_t SimController::loadBuffer(int32_t buffer, std::string_view text)
{
    if (!validBuffer(buffer))
        return ACSC_ERR_INVALID_BUFFER;
    std::lock_guard lock(m->mutex);
    State::Buffer& b = m->buffers[static_cast<size_t>(buffer)];
    if (b.running)
        return ACSC_ERR_BUFFER_RUNNING;
    b.text.assign(text);
    b.compiled = false;
    b.model.reset();
    b.statements.clear();
    b.locals.clear();
    return 0;
}

// Either a registered model recognises the text or every line must be a simple statement.
// Malformed declarations fail in both cases.
int32_t SimController::compileBuffer(int32_t buffer)
{
    if (!validBuffer(buffer))
        return ACSC_ERR_INVALID_BUFFER;
    std::string text;
    {
        std::lock_guard lock(m->mutex);
        const State::Buffer& b = m->buffers[static_cast<size_t>(buffer)];
        if (b.running)
            return ACSC_ERR_BUFFER_RUNNING;
        text = b.text;
    }
    // Matching and parsing work on a copy without the lock, because a recogniser is foreign code
    // and may call the controller. The buffer may have been started meanwhile, so running is
    // tested again below.
    auto model = findModel(text);
    auto declarations = parseDeclarations(text);
    std::optional<std::vector<Statement>> statements;
    if (!model && declarations)
        statements = parseSimpleProgram(text);

    std::lock_guard lock(m->mutex);
    State::Buffer& b = m->buffers[static_cast<size_t>(buffer)];
    if (b.running)
        return ACSC_ERR_BUFFER_RUNNING;
    b.compiled = false;
    b.locals.clear();
    if (!declarations || (!model && !statements)) {
        b.perr = ACSC_ERR_COMPILATION;
        return ACSC_ERR_COMPILATION;
    }
    // Done only after the text was accepted, so a failed compile declares nothing. Locals start at
    // zero, whereas a global declared again in the same form keeps its value.
    for (const Declaration& d : *declarations)
        m->declare(d.global ? m->globals : b.locals, d);
    b.model = model;
    b.statements = statements ? std::move(*statements) : std::vector<Statement>{};
    // A forced error is used up by one compile. The call then still returns 0, and the error shows
    // in PERR and in runBuffer() refusing to start.
    b.perr = b.forceError ? b.forcedPerr : 0;
    b.forceError = false;
    b.compiled = b.perr == 0;
    return 0;
}

// Starts the program on a thread of its own and returns without waiting for its end. The result of
// the model's start hook goes to startError; even when it is not 0, the program runs.
int32_t SimController::runBuffer(int32_t buffer, std::string_view label, int32_t& startError)
{
    startError = 0;
    if (!validBuffer(buffer))
        return ACSC_ERR_INVALID_BUFFER;
    std::shared_ptr<ProgramRun> run;
    std::shared_ptr<const ProgramModel> model;
    std::vector<Statement> statements;
    std::thread old;
    {
        std::lock_guard lock(m->mutex);
        State::Buffer& b = m->buffers[static_cast<size_t>(buffer)];
        if (b.running)
            return ACSC_ERR_BUFFER_RUNNING;
        if (!b.compiled)
            return ACSC_ERR_BUFFER_NOT_COMPILED;
        old = std::move(b.thread);
        // Claims the buffer before the lock is released, so that another run, load or compile is
        // refused while this one is being prepared. The new control is in place as well, so a stop
        // that arrives now is seen by the run.
        b.running = true;
        b.perr = 0;
        b.control = std::make_shared<ProgramRun::Control>();
        run = std::make_shared<ProgramRun>(*this, buffer, b.text, std::string(label), b.control);
        model = b.model;
        // Copied, because the compiled statements stay in the buffer for later runs.
        statements = b.statements;
    }
    // A std::thread has to be joined before its object is destroyed. Either this or the tick
    // thread does it, whichever takes the thread out of the buffer first.
    if (old.joinable())
        old.join();
    // Runs on the caller's thread and without the lock, so the hook can use the controller, and it
    // is over before the body begins.
    if (model && model->onStart)
        startError = model->onStart(*run);
    // Started under the lock, so the run's thread is in its buffer before the run can end.
    std::lock_guard lock(m->mutex);
    State::Buffer& b = m->buffers[static_cast<size_t>(buffer)];
    ++b.runNumber;
    b.thread = std::thread([this, buffer, model, statements = std::move(statements), run]() mutable {
        m->runBody(buffer, std::move(model), std::move(statements), std::move(run));
    });
    return 0;
}

// Requests the stop and waits until the program has ended. A program must not call it for its own
// buffer, since the buffer counts as running until the body has returned. A buffer that is not
// running returns at once.
int32_t SimController::stopBuffer(int32_t buffer)
{
    if (!validBuffer(buffer))
        return ACSC_ERR_INVALID_BUFFER;
    std::shared_ptr<ProgramRun::Control> control;
    {
        std::lock_guard lock(m->mutex);
        control = m->buffers[static_cast<size_t>(buffer)].control;
    }
    if (control)
        control->requestStop();
    std::unique_lock lock(m->mutex);
    m->changed.wait(lock, [&] { return m->quit || !m->buffers[static_cast<size_t>(buffer)].running; });
    return 0;
}

// Returns 0 for any end of the program; an error it ended with is in PERR. A negative timeout
// waits without limit.
int32_t SimController::waitProgramEnd(int32_t buffer, int32_t timeoutMs)
{
    if (!validBuffer(buffer))
        return ACSC_ERR_INVALID_BUFFER;
    std::unique_lock lock(m->mutex);
    auto done = [&] { return m->quit || !m->buffers[static_cast<size_t>(buffer)].running; };
    if (timeoutMs < 0)
        m->changed.wait(lock, done);
    else
        m->changed.wait_for(lock, std::chrono::milliseconds(win::scaledMs(timeoutMs)), done);
    return !m->buffers[static_cast<size_t>(buffer)].running ? 0 : ACSC_ERR_TIMEOUT;
}

// Runs one simple statement outside any buffer, so it sees globals but no locals. STOP is refused
// because there is no program for it to end.
int32_t SimController::command(std::string_view line)
{
    line = trim(line);
    if (line.empty())
        return ACSC_ERR_UNKNOWN_COMMAND;
    auto st = parseStatement(line);
    if (!st || st->kind == Statement::Kind::Stop)
        return ACSC_ERR_UNKNOWN_COMMAND;
    std::lock_guard lock(m->mutex);
    m->sync();
    bool stop = false;
    return m->execute(ACSC_NONE, *st, stop);
}

int32_t SimController::setCallback(int32_t kind, InterruptCallback callback)
{
    const int32_t slot = State::callbackSlot(kind);
    if (slot < 0)
        return ACSC_ERR_INVALID_ARGUMENT;
    // A null callback turns the kind off: raise() then queues nothing for it.
    m->callbacks[static_cast<size_t>(slot)].store(callback);
    return 0;
}

int32_t SimController::setCallbackPriority(int32_t priority)
{
    m->priority.store(priority);
    return 0;
}

// ---- The machine's side ----

void SimController::setInput(int32_t port, int32_t bit, bool on)
{
    if (!validPort(port) || !validBit(bit))
        return;
    std::lock_guard lock(m->mutex);
    m->sync();
    const uint32_t w = m->inputs[static_cast<size_t>(port)];
    // Synced first, so the edge is stamped with the present machine time and latches the positions
    // of this moment.
    m->writeInputs(port, on ? (w | (1u << bit)) : (w & ~(1u << bit)), m->timeMs);
}

void SimController::setInputPort(int32_t port, uint32_t word)
{
    if (!validPort(port))
        return;
    std::lock_guard lock(m->mutex);
    m->sync();
    m->writeInputs(port, word, m->timeMs);
}

// Ties an input bit to the motor position of an axis and returns the rule's id, or -1 for invalid
// arguments. Infinite bounds are accepted and leave a range open on that side.
int32_t SimController::addInputRule(int32_t port, int32_t bit, int32_t axis, double from, double to)
{
    if (!validPort(port) || !validBit(bit) || !State::validAxis(axis) || std::isnan(from) || std::isnan(to))
        return -1;
    std::lock_guard lock(m->mutex);
    m->sync();
    const int32_t id = m->nextRuleId++;
    m->inputRules.push_back({id, port, bit, axis, from, to});
    // Applied at once, so the input is right even if the axis does not move.
    m->applyInputRules(m->timeMs);
    return id;
}

void SimController::clearInputRules()
{
    std::lock_guard lock(m->mutex);
    // The inputs keep the levels that the rules gave them last.
    m->inputRules.clear();
}

int64_t SimController::risingEdgeCount(int32_t port, int32_t bit) const
{
    if (!validPort(port) || !validBit(bit))
        return 0;
    std::lock_guard lock(m->mutex);
    m->sync();
    return m->risingEdges[static_cast<size_t>(port * 32 + bit)];
}

// Returns the oldest recorded edge with a number above after. Passing the number of the edge last
// seen walks through them in turn; edges that have dropped out of the history are passed over.
std::optional<InputEdge> SimController::risingEdge(int32_t port, int32_t bit, int64_t after) const
{
    if (!validPort(port) || !validBit(bit))
        return std::nullopt;
    std::lock_guard lock(m->mutex);
    m->sync();
    for (const auto& c : m->inputHistory) {
        if (c.port == port && c.bit == bit && c.on && c.edge.number > after)
            return c.edge;
    }
    return std::nullopt;
}

// Also answers for past moments, from the recorded track of the axis.
int32_t SimController::fPositionAt(int32_t axis, double timeMs, double& value) const
{
    if (!State::validAxis(axis))
        return ACSC_ERR_INVALID_AXIS;
    std::lock_guard lock(m->mutex);
    m->sync();
    value = m->fposAt(axis, timeMs);
    return 0;
}

bool SimController::inputAt(int32_t port, int32_t bit, double timeMs) const
{
    if (!validPort(port) || !validBit(bit))
        return false;
    std::lock_guard lock(m->mutex);
    m->sync();
    bool on = ((m->inputs[static_cast<size_t>(port)] >> bit) & 1u) != 0;
    // Undo the changes that came after timeMs, newest first.
    for (auto it = m->inputHistory.rbegin(); it != m->inputHistory.rend(); ++it) {
        if (it->port != port || it->bit != bit)
            continue;
        if (it->timeMs <= timeMs)
            break;
        // A recorded change is a toggle, so the level before it is the opposite of the one it set.
        // With on at 10 ms and off at 20 ms, asking for 15 ms undoes only the second change and
        // gives on.
        on = !it->on;
    }
    return on;
}

void SimController::setAnalogInput(int32_t port, double value)
{
    if (!validChannel(port))
        return;
    std::lock_guard lock(m->mutex);
    m->analogIn[static_cast<size_t>(port)] = value;
}

void SimController::setSafetyInputs(int32_t axis, uint32_t word)
{
    if (axis != ACSC_NONE && !State::validAxis(axis))
        return;
    std::lock_guard lock(m->mutex);
    m->safety[static_cast<size_t>(axis + 1)] = word;
}

uint32_t SimController::outputPort(int32_t port) const
{
    if (!validPort(port))
        return 0;
    std::lock_guard lock(m->mutex);
    return m->outputs[static_cast<size_t>(port)];
}

// The limits are motor positions. They stop an axis only while their fault bits are enabled.
void SimController::setLimits(int32_t axis, double left, double right)
{
    std::lock_guard lock(m->mutex);
    if (auto* a = m->axisOrNull(axis)) {
        a->left = left;
        a->right = right;
    }
}

void SimController::clearLimits(int32_t axis)
{
    // setLimits takes the mutex itself, so it must not be held here.
    setLimits(axis, -kInf, kInf);
}

bool SimController::hasLimits(int32_t axis) const
{
    std::lock_guard lock(m->mutex);
    const auto* a = m->axisOrNull(axis);
    return a && (a->left != -kInf || a->right != kInf);
}

// A motor position. An index latched before stays latched until resetIndexState() clears it.
void SimController::setIndexPosition(int32_t axis, double position)
{
    std::lock_guard lock(m->mutex);
    if (auto* a = m->axisOrNull(axis)) {
        a->hasIndex = true;
        a->indexPos = position;
    }
}

void SimController::clearIndexPosition(int32_t axis)
{
    std::lock_guard lock(m->mutex);
    if (auto* a = m->axisOrNull(axis))
        a->hasIndex = false;
}

void SimController::freezeFeedback(int32_t axis, bool frozen)
{
    std::lock_guard lock(m->mutex);
    m->sync();
    if (auto* a = m->axisOrNull(axis)) {
        // Freezing an axis that is already frozen keeps the first value.
        if (frozen && !a->frozen)
            a->frozenValue = State::fpos(*a);
        // The offset absorbs what the motor travelled meanwhile: frozen at 500 with the motor now
        // at 800, it becomes -300, and FPOS goes on from 500 without a jump.
        if (!frozen && a->frozen)
            a->feedbackOffset = a->frozenValue - State::motor(*a);  // resumes where it stood
        a->frozen = frozen;
    }
}

// Stands until the next motion of the axis begins or ends, as both write the code.
void SimController::setMotionError(int32_t axis, int32_t code)
{
    std::lock_guard lock(m->mutex);
    m->sync();
    if (auto* a = m->axisOrNull(axis))
        a->motionError = code;
}

void SimController::refuseEnable(int32_t axis, bool refused)
{
    std::lock_guard lock(m->mutex);
    if (auto* a = m->axisOrNull(axis))
        a->enableRefused = refused;
}

double SimController::motorPosition(int32_t axis) const
{
    std::lock_guard lock(m->mutex);
    m->sync();
    return State::validAxis(axis) ? State::motor(m->axes[static_cast<size_t>(axis)]) : 0.0;
}

bool SimController::isMoving(int32_t axis) const
{
    std::lock_guard lock(m->mutex);
    m->sync();
    return State::validAxis(axis) && m->axes[static_cast<size_t>(axis)].moving;
}

bool SimController::isEnabled(int32_t axis) const
{
    std::lock_guard lock(m->mutex);
    return State::validAxis(axis) && m->axes[static_cast<size_t>(axis)].enabled;
}

int32_t SimController::motorFlags(int32_t axis) const
{
    std::lock_guard lock(m->mutex);
    return State::validAxis(axis) ? m->axes[static_cast<size_t>(axis)].mflags : 0;
}

// The function gives what is added to APOS to get RPOS. It is called with the mutex held. Synced
// first, so motion up to now is completed with the earlier correction.
void SimController::setPositionCorrection(int32_t axis, std::function<double(double)> correction)
{
    std::lock_guard lock(m->mutex);
    m->sync();
    if (auto* a = m->axisOrNull(axis))
        a->correction = std::move(correction);
}

// Follows the same rule as a declaration in a program text: the same type and sizes keep the
// present values.
void SimController::declareGlobal(const std::string& name, bool real, int32_t size1, int32_t size2)
{
    std::lock_guard lock(m->mutex);
    m->declare(m->globals, Declaration{true, real, name, size1, size2});
}

// Holds until the buffer is next loaded or compiled, since both clear its locals.
void SimController::declareLocal(int32_t buffer, const std::string& name, bool real, int32_t size1, int32_t size2)
{
    if (!validBuffer(buffer))
        return;
    std::lock_guard lock(m->mutex);
    m->declare(m->buffers[static_cast<size_t>(buffer)].locals, Declaration{false, real, name, size1, size2});
}

void SimController::undeclareGlobal(const std::string& name)
{
    std::lock_guard lock(m->mutex);
    m->globals.erase(name);
}

std::string SimController::bufferText(int32_t buffer) const
{
    if (!validBuffer(buffer))
        return {};
    std::lock_guard lock(m->mutex);
    return m->buffers[static_cast<size_t>(buffer)].text;
}

bool SimController::isBufferRunning(int32_t buffer) const
{
    if (!validBuffer(buffer))
        return false;
    std::lock_guard lock(m->mutex);
    return m->buffers[static_cast<size_t>(buffer)].running;
}

// Takes effect at the next compile whose text is accepted, and only once.
void SimController::setCompileError(int32_t buffer, int32_t code)
{
    if (!validBuffer(buffer))
        return;
    std::lock_guard lock(m->mutex);
    auto& b = m->buffers[static_cast<size_t>(buffer)];
    b.forceError = true;
    b.forcedPerr = code;
}

double SimController::timeMs() const
{
    std::lock_guard lock(m->mutex);
    m->sync();
    return m->timeMs;
}

// The mask has the bit of the program's buffer. Only the event queue is locked, not the machine.
void ProgramRun::interrupt() const
{
    m_controller.m->raise(ACSC_INTR_PROGRAM, uint64_t{1} << m_buffer);
}

// Covers the codes with which motions end as well as those that operations return. A code without
// a text of its own is shown by its number.
std::string errorText(int32_t code)
{
    switch (code) {
    case 0:
        return "No error";
    case ACSC_MOTION_END_HALT:
        return "Motion was halted";
    case ACSC_MOTION_END_DISABLED:
        return "Motor is disabled";
    case ACSC_MOTION_END_KILL:
        return "Motion was killed";
    case ACSC_MOTION_END_BREAK:
        return "Motion was broken";
    case ACSC_MOTION_END_LEFT_LIMIT:
        return "Left limit switch";
    case ACSC_MOTION_END_RIGHT_LIMIT:
        return "Right limit switch";
    case ACSC_ERR_INVALID_HANDLE:
        return "Invalid communication handle";
    case ACSC_ERR_INVALID_AXIS:
        return "Invalid axis number";
    case ACSC_ERR_INVALID_BUFFER:
        return "Invalid buffer number";
    case ACSC_ERR_UNDECLARED_VARIABLE:
        return "Variable is not declared";
    case ACSC_ERR_INVALID_INDEX:
        return "Index out of range";
    case ACSC_ERR_INVALID_PORT:
        return "Invalid port or bit number";
    case ACSC_ERR_INVALID_ARGUMENT:
        return "Invalid argument";
    case ACSC_ERR_READ_ONLY_VARIABLE:
        return "Variable is read-only";
    case ACSC_ERR_TIMEOUT:
        return "Time-out";
    case ACSC_ERR_BUFFER_RUNNING:
        return "Program buffer is running";
    case ACSC_ERR_BUFFER_NOT_COMPILED:
        return "Program buffer is not compiled";
    case ACSC_ERR_COMPILATION:
        return "Program compilation error";
    case ACSC_ERR_UNKNOWN_COMMAND:
        return "Unknown command";
    case ACSC_ERR_COMMUNICATION:
        return "Communication failure";
    case ACSC_ERR_OPEN_FAILED:
        return "Communication could not be opened";
    default:
        return "Error " + std::to_string(code);
    }
}

}  // namespace motion
