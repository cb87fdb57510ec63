// The bond process: one substrate load. It aligns the substrate (the multi-cell process:
// each multi cell before its first cycle), runs the cycles from the front of the
// sequence, consumes or keeps each by its outcome, and at the end of the sequence parks
// the machine and asks for the next substrate (or the next special-order file).

#include "engine/db/app_controller.h"

#include "com/devoziv_lib.h"
#include "engine/db/application.h"
#include "engine/db/bhead.h"
#include "engine/db/bonder.h"
#include "engine/db/dispenser.h"
#include "engine/db/handling_devices.h"
#include "engine/devices/axes/axis.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/log_file.h"
#include "engine/devices/core/trace.h"
#include "engine/production/cycle_components.h"
#include "engine/production/production_steps.h"
#include "engine/production/run_flags.h"
#include "engine/production/run_steps.h"
#include "engine/vision/align_algo.h"
#include "win/clock.h"
#include "win/paths.h"

#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

namespace engine {
std::atomic<int32_t> ulcRetryKeepCycle{0};
std::atomic<int32_t> ulcFailKeepCycle{0};
std::atomic<int32_t> firstSiteCycleStarted{0};
std::atomic<int32_t> firstSiteCycleEnded{0};
std::atomic<int32_t> chainTrayItem{0};
}  // namespace engine

namespace {

using engine::run::cycleTrace;

constexpr int32_t kParkWaitMs = 100000;
constexpr int32_t kDispenseOnly = 1;  // the application's "Dispense Cycle"
using engine::run::kPUAndBondOnly;
constexpr const char* kProcessOp = "AppController::executePickup";
constexpr const char* kStationMoveFailed = "Failed to move axes to load/unload station.";

void operatorLog(const std::string& text) { engine::traceLog(text, 1); }

std::string seconds3(double s)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", s);
    return text;
}

}  // namespace

std::string AppController::nextSpecOrderFileName(const std::string& stem, int32_t number)
{
    if (number < 0) return {};
    const size_t separator = stem.find_last_of("/\\");
    const std::string folder = separator == std::string::npos ? std::string() : stem.substr(0, separator);
    const std::string base = separator == std::string::npos ? stem : stem.substr(separator + 1);
    const std::string name = base.substr(0, base.find('_')) + (number <= 9 ? "_0" : "_") + std::to_string(number) + ".txt";
    // The folder of the file the operator chose, where it is (a drive of its own too), or
    // a path of the system mapped; the name through the safe join.
    const auto root = folder.empty() ? std::optional(win::dataRoot()) : win::tryChosenPath(folder);
    if (!root) return {};
    const auto path = win::safeJoin(*root, name);
    return path ? path->string() : std::string();
}

int AppController::bondProcessFailure(const char* text, engine::ErrorOut error)
{
    auto record = std::make_unique<engine::EngineError>(this, 1025, kProcessOp, text, 0);
    if (error) *error = std::move(record);
    return 0;
}

int AppController::park(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    BHead* head = bonder ? bonder->getHead() : nullptr;
    linAx* z = head ? head->getZAxis() : nullptr;
    if (!z || !z->absMove(bonder->getResetHeight()) || z->wt(kParkWaitMs) != 1) return 0;
    Dispenser* dispenser = head->getDispenser();
    if (!dispenser || !dispenser->catchDispenser(error) || dispenser->wt(kParkWaitMs, error) != 1) return 0;
    const int moved = moveAxesToLoadUnloadStation(0);
    (void)activateCamera(1, 1);
    return moved ? 1 : -1;
}

// The records of the cycles done go with the store of the last one; a process that ends
// before it deletes them in one commit at its end.
// The started mark of a cycle left at the front is settled first.
int AppController::privateBondProcess(engine::ErrorOut error)
{
    const int result = bondProcess(false, error);
    if (Application* app = getCurrentApplication()) settleStartedMark(*app);
    deleteUnlinkedCycles();
    return result;
}

int AppController::privateBondProcessMC(engine::ErrorOut error)
{
    const int result = bondProcess(true, error);
    if (Application* app = getCurrentApplication()) settleStartedMark(*app);
    deleteUnlinkedCycles();
    return result;
}

int AppController::bondProcess(bool multiCell, engine::ErrorOut error)
{
    Application* app = getCurrentApplication();
    if (!app) return 0;
    const char* stopBeforeCycle = "privateBondProcess::Stop by user before cycle execute";

    // The process's own failure answers after a failed substrate alignment: the machine
    // goes to its load/unload station and the substrate is to be aligned again.
    auto alignmentFailed = [&]() -> int {
        if (isStopRequested()) {
            app->setCanResume();
            cycleTrace(stopBeforeCycle);
        } else {
            cycleTrace("privateBondProcess::Failed to align substrate");
        }
        app->putUseNewBondMaterial(1);
        app->putAlignSubstrate(1);
        const int moved = moveAxesToLoadUnloadStation(0);
        operatorLog(multiCell ? "privateBondProcessMC::activateCamera5" : "privateBondProcess::activateCamera5");
        (void)activateCamera(1, 1);
        cycleTrace("Before checking move axes to load/unload station");
        if (!moved) return bondProcessFailure(kStationMoveFailed, error);
        cycleTrace("After checking move axes to load/unload station");
        return 1;
    };
    auto traceLastIndex = [&] {
        int32_t last = app->getLastBondingCycleIdx();
        if (isMTSExists(0)) {
            cycleTrace("MTS Exists" + std::to_string(last));
            last = 0;
        }
        cycleTrace("m_pCurrApp->getLastBondingCycleIdx()" + std::to_string(app->getLastBondingCycleIdx()));
        if (last < 0) cycleTrace(std::to_string(last));
    };
    const int32_t dispenseCycle = app->getDispenseCycle();
    const int32_t nOperNumber = dispenseCycle == kDispenseOnly || dispenseCycle == kPUAndBondOnly ? 1 : 2;
    const int32_t delay = app->getHeatingDelay();

    // --- Start
    m_nPostBondFailures = 0;
    engine::heatingDelay = delay;
    engine::heatingFlag = delay > 1 ? 1 : 0;
    printDispenseCycles(m_bondingCycle);
    if (multiCell) {
        // A stopped run left its unfinished cycle at the front and consumed the finished
        // one: the front is the first cycle still to run.
        m_bChainNext = 0;
        // The stop request stays: the run's entry cleared it, and a stop that came since
        // (right after ApplicationStarted, say) ends the run at its first stop check.
        engine::mcProgress.mcAlignedCellsRun = 0;
        cycleTrace("AppController::privateBondProcessMC.");
        engine::NewCycleQueued = 0;
    } else {
        engine::mcProgress.mcAlignedCellsRun = 0;  // the stop request stays, as above
        cycleTrace("AppController::privateBondProcess.");
        int aligned = 0;
        if (isMTSExists(1)) {
            cycleTrace("** is mts exist");
            for (;;) {
                cycleTrace("privateBondProcess::before alignAppSubstrate when MTSExists");
                if (engine::productionSteps().alignAppSubstrate(*this, m_bondingCycle)) {
                    cycleTrace("privateBondProcess::alignAppSubstrate successfull");
                    aligned = 1;
                    break;
                }
                cycleTrace("privateBondProcess::alignAppSubstrate failed");
                if (isStopRequested()) {
                    cycleTrace("privateBondProcess::alignAppSubstrate stopped by use");
                    break;
                }
                app->clearBondSitesAligned();
                if (!privateLoadMTS()) {
                    if (m_bStopAutoLoadMTS || engine::rootConveyorStopsAutoLoad()) {
                        cycleTrace("privateBondProcess::privateLoadMTS failed and StopAutoLoadMTS");
                        (void)requestToChangeSubstrateMan();
                    }
                    return 0;
                }
            }
        } else {
            cycleTrace("** 3 privateBondProcess");
            aligned = engine::productionSteps().alignAppSubstrate(*this, m_bondingCycle);
            cycleTrace("** 3 res: " + std::to_string(aligned));
        }
        if (!aligned) {
            (void)alignmentFailed();
            return 0;
        }
        traceLastIndex();
        cycleTrace("privateBondProcess::before nOperNumber");
        cycleTrace("privateBondProcess::nOperNumber=" + std::to_string(nOperNumber));
    }
    const size_t nBeginSize = m_bondingCycle.size();
    // The front cycle's stored started mark, found as the run is taken up.
    m_stepBegun = 0;
    m_startedUnanswered = !m_bondingCycle.empty() && app->getFrontCycleStarted();

    // The consume rule: a failed up-looking-camera alignment keeps the cycle once. A
    // failed cycle that goes is kept among the application's failed positions.
    // A dispense cycle refused for the heights of its position's bond takes that bond
    // with it: the site, without paste, is failed once.
    auto consume = [&](bool failed = false) {
        if (engine::ulcRetryKeepCycle == 1) {
            engine::ulcRetryKeepCycle = 0;
        } else if (engine::ulcFailKeepCycle) {
            engine::ulcFailKeepCycle = 0;
        } else if (!m_bondingCycle.empty()) {
            if (failed) recordFailedCycle(*app, m_bondingCycle.front());
            std::optional<Cycle> refused;
            if (failed && !m_cycleRefusal.empty() && m_bondingCycle.front().getCycleOperation() == BCO_DISPENSE)
                refused.emplace(m_bondingCycle.front());
            m_bondingCycle.pop_front();
            m_stepBegun = 0;
            removeFirstApplicationBondingCycle(*app);
            if (refused) engine::run::skipBondCycles(*app, m_bondingCycle, *refused);
        }
    };
    auto pop = [&] {
        m_bondingCycle.pop_front();
        m_stepBegun = 0;
        removeFirstApplicationBondingCycle(*app);
    };
    // Parks after a failure; a failed station move is the process's failure.
    auto parkOrFail = [&](bool ignoreStation) -> int {
        const int parked = park(error);
        if (parked == 0) return 0;
        if (parked < 0 && !ignoreStation) return bondProcessFailure(kStationMoveFailed, error);
        return 1;
    };

    // --- The cycle loop
    bool leave = false;
    for (size_t pass = 0; !m_bondingCycle.empty() && pass <= nBeginSize && !leave; ++pass) {
        if (multiCell) {
            int alignOk = 1;
            const bool mts = isMTSExists(1);
            if (mts) cycleTrace("privateBondProcessMC::before alignAppSubstrate when MTSExists");
            // A multi cell not aligned in this process yet is aligned before its first
            // cycle: the next one in a running substrate, the front one in a process that
            // takes up a stored run.
            const int32_t frontMC = m_bondingCycle.front().getMCIdx();
            if (frontMC > engine::mcProgress.mcAlignedIdx) {
                alignOk = engine::productionSteps().alignAppSubstrateMC(*this, m_bondingCycle);
                engine::mcProgress.mcAlignedCellsRun = engine::mcProgress.mcAlignedCells.load();
                if (isStopRequested()) {
                    engine::mcProgress.mcAlignStopped = 1;
                } else {
                    engine::mcProgress.mcAlignStopped = 0;
                    engine::mcProgress.mcAlignedIdx = frontMC;
                }
                if (!alignOk && mts) {
                    cycleTrace("privateBondProcessMC::alignAppSubstrate failed");
                    if (isStopRequested()) {
                        cycleTrace("privateBondProcess::alignAppSubstrate stopped by use");
                        break;  // to the end of the sequence
                    }
                    app->clearBondSitesAligned();
                    if (!privateLoadMTS()) {
                        cycleTrace("privateBondProcess::privateLoadMTS failed and StopAutoLoadMTS");
                        if (m_bStopAutoLoadMTS || engine::rootConveyorStopsAutoLoad())
                            (void)requestToChangeSubstrateMan();
                        return 0;
                    }
                }
            }
            if (alignOk && mts) cycleTrace("privateBondProcess::alignAppSubstrate successfull");
            if (!alignOk) {
                if (!alignmentFailed()) return 0;
                // A stop during the alignment ends the process as a stop: the cycle of a
                // multi cell left unaligned does not run (its single-cell sites are not made).
                if (isStopRequested() || isChainApplications()) return 0;
            }
            traceLastIndex();
        }

        Cycle& front = m_bondingCycle.front();
        if (!multiCell) cycleTrace("STARTING NEW CYCLE" + std::to_string(GetTickCount()), 0);
        if (!front.getEnable()) {
            cycleTrace("privateBondProcess::!m_bondingCycle.front().getEnable()");
            pop();
            continue;
        }
        // A cycle found started when the run was taken up: its bond is done again or skipped
        // on the operator's word (a dispensing cycle's walk asks for its element).
        if (m_startedUnanswered && front.getCycleOperation() != BCO_DISPENSE) {
            const int answer = askStartedStep(
                "The bond of " + failedSiteText(*app, front.getMCIdx(), front.getSCIdx(), front.getDieIdx()));
            if (answer < 0) {
                stopApplication();
                app->setCanResume();
                cycleTrace(stopBeforeCycle);
                return 0;
            }
            m_startedUnanswered = 0;
            if (answer == 0) {
                pop();
                continue;
            }
        }
        m_stepBegun = 0;
        markFrontStarted(*app);
        m_bNoMoreDice = 0;
        int result = 0;
        if (multiCell) {
            cycleTrace("STARTING NEW CYCLE...", 0);
            LARGE_INTEGER frequency{}, start{}, end{};
            QueryPerformanceFrequency(&frequency);
            QueryPerformanceCounter(&start);
            result = executeCycleMC(front);
            QueryPerformanceCounter(&end);
            const double seconds = frequency.QuadPart > 0
                                       ? static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart)
                                       : 0.0;
            engine::CLogFile::trace("executeCycleMC execution time is: " + seconds3(seconds) + " seconds.");
            if (isStopRequested()) {
                // A cycle that finished before the stop is done: it goes, as after any
                // success; an unfinished one stays at the front for the continued run.
                if (result && (!m_bNoMoreDiceOnCurrentCarrier ||
                               (engine::firstSiteCycleStarted && engine::firstSiteCycleEnded))) {
                    engine::firstSiteCycleStarted = 0;
                    engine::firstSiteCycleEnded = 0;
                    const bool last = m_bondingCycle.size() == 1;
                    if (last) app->clearCanResume();  // stored with the cycle's removal
                    pop();
                    // The substrate's last cycle: the substrate ends as after any success,
                    // the stop is served by the end of the run.
                    if (last) break;
                }
                if (!parkOrFail(false)) return 0;
                cycleTrace("2privateBondProcess::Stop by user before cycle execute");
                app->setCanResume();
                return 0;
            }
            cycleTrace("END OF CYCLE " + seconds3(seconds) + " sec", 0);
        } else {
            cycleTrace("before executeCycle");
            result = executeCycle(front);
            cycleTrace("END OF CYCLE" + std::to_string(GetTickCount()), 0);
        }
        cycleTrace("dotIdx" + std::to_string(front.m_value6));  // the dot index

        bool found = false, endOfBoat = false;
        if (!result) {
            const bool stopped = isStopRequested();
            const bool special = app->isSpecialPickupOrderEnabled();
            BHead* head = getBonder() ? getBonder()->getHead() : nullptr;
            if (stopped || special || (head && head->isToolCmdFailed()) || m_dieOnPreciser) {
                if (stopped) {
                    app->setCanResume();
                    cycleTrace("privateBondProcess::execute cycle stoped by user");
                } else {
                    cycleTrace("privateBondProcess::execute cycle stoped by user or SpecialOrderEnabled");
                }
            } else {
                cycleTrace("privateBondProcess::execute cycle failed");
                app->setCanResume();
                m_bDiePicked = 0;
                if (m_bNoMoreDice) {
                    // No more dice: the carrier is finished.
                    cycleTrace("privateBondProcess::NoMoreDice");
                    m_isCarrierFinished = 1;
                    m_carriersRanOut = 1;
                    if (!isWCHEnabled()) {
                        (void)privateUnloadWafer(0);
                        queueLoadCarriers();
                    }
                    (void)activateCamera(1, 1);
                    m_bNoMoreDice = 0;
                    return 0;
                }
                if (!multiCell) cycleTrace("** 13 !m_bNoMoreDice");
                cycleTrace("privateBondProcess::!NoMoreDice");
                if (!m_bNoMoveNext && !(head && head->isNoMoveNext())) {
                    cycleTrace("privateBondProcess::!NoMoveNext && !Head isNoMoveNext()");
                    consume(true);
                }
            }
            if (!(special && !stopped)) {
                cycleTrace("111 !m_pCurrApp->isSpecialPUPOrderEnabled() || isCmdStop() ");
                if (!parkOrFail(false)) return 0;
                if (isStopRequested()) {
                    cycleTrace("2privateBondProcess::Stop by user before cycle execute");
                } else {
                    cycleTrace("11privateBondProcess::!m_pCurrApp->isSpecialPUPOrderEnabled() && !isCmdStop()");
                }
                app->setCanResume();
                return 0;
            }
            // The special pick order drops the rest of the failed single cell.
            cycleTrace("privateBondProcess::m_pCurrApp->isSpecialPUPOrderEnabled() && !isCmdStop()");
            const int32_t key = front.getSCIdx();
            const int32_t span = getSCSitesNum() * nOperNumber;
            const auto size = [&] { return static_cast<int32_t>(m_bondingCycle.size()); };
            const std::string counts = std::to_string(size()) + " " + std::to_string(span);
            if (size() <= span) {
                if (!multiCell) {
                    cycleTrace("3: privateBondProcess::bEndOfBoat=TRUE");
                    cycleTrace(counts);
                }
                endOfBoat = true;
            } else {
                cycleTrace("1privateBondProcess::m_bondingCycle.size() = " + counts);
                for (;;) {
                    if (m_bondingCycle.empty()) {
                        cycleTrace("2: privateBondProcess::bEndOfBoat=TRUE");
                        endOfBoat = true;
                        break;
                    }
                    consume();
                    if (size() < span || nOperNumber <= 0) {
                        cycleTrace("1: privateBondProcess::bEndOfBoat=TRUE");
                        endOfBoat = true;
                        break;
                    }
                    if (m_bondingCycle.empty() || m_bondingCycle.front().getSCIdx() != key) break;
                }
            }
            found = true;
            if (!multiCell) cycleTrace("privateBondProcess::bFound=TRUE");
            cycleTrace("cycle is failed and special order enabled");
            if (!m_bPickupDone) {
                (void)parkOrFail(true);
                app->setCanResume();
                return 0;
            }
        }

        // After a success, and after a special-order failure that did not return.
        if ((!m_bNoMoreDiceOnCurrentCarrier && !found && !endOfBoat) ||
            (engine::firstSiteCycleStarted && engine::firstSiteCycleEnded)) {
            engine::firstSiteCycleStarted = 0;
            engine::firstSiteCycleEnded = 0;
            cycleTrace("privateBondProcess::m_bNoMoreDiceOnCurrentCarrier==FALSE next cycle");
            const int32_t last = app->getLastBondingCycleIdx();
            // The substrate's last cycle: nothing is left to resume once its removal is stored.
            if (m_bondingCycle.size() == 1) app->clearCanResume();
            if (!m_bondingCycle.empty()) pop();
            cycleTrace(std::to_string(last));
            if (isChainApplications() && m_bChainNext && getIsResume()) {
                const bool wraps = static_cast<uint32_t>(last) >= m_bondingCycle.size() + 1;
                app->putLastBondingCycleIdx(wraps ? 0 : last + 1);
            }
        } else if (endOfBoat) {
            cycleTrace("privateBondProcess::bEndOfBoat");
            if (app->isSpecialPickupOrderEnabled() && !isStopRequested()) {
                operatorLog("1Substrate is finished and new substrate has to be loaded");
                leave = true;
            }
        }
        if (!leave && isChainApplications() && m_bChainNext && engine::chainTrayItem) {
            if (!m_bChainWrapped) return 1;
            leave = true;
        }
    }
    return endOfSequence(error);
}

int AppController::endOfSequence(engine::ErrorOut error)
{
    Application* app = getCurrentApplication();
    if (!app) return 0;
    if (m_bondingCycle.empty()) app->clearCanResume();  // the substrate's sequence has ended
    listFailedCycles(*app);
    (void)activateCamera(1, 1);
    if (isDemoMode()) {
        // A stop that came during the substrate's last cycle is served once the next
        // substrate is loaded (a load inside the run keeps the stop request).
        int loaded = 0;
        if (isMTSExists(0))
            loaded = privateLoadMTS();
        else if (isChainApplications())
            loaded = privateLoadAppFromChain();
        else
            loaded = privateLoadSubstrate();
        return loaded ? 1 : 0;
    }
    if (isChainApplications()) {
        operatorLog("3Substrate is finished and new substrate has to be loaded");
        return requestToChangeSubstrateMan() ? 1 : 0;
    }
    operatorLog("Set WH vacuum OFF");
    Bonder* bonder = getBonder();
    if (!bonder || !bonder->setWHVacuum(false)) return bondProcessFailure("Failed to turn off WH vacuum.", error);
    operatorLog("2Substrate is finished and new substrate has to be loaded");
    const int parked = park(error);
    if (parked == 0) return 0;
    if (parked < 0) return bondProcessFailure(kStationMoveFailed, error);

    const bool special = app->isSpecialPickupOrderEnabled();
    const bool mts = isMTSExists(0);
    auto completed = [&](const char* text) {
        engine::run::resetDieIndexes(*app);
        cycleTrace(text);
        queueEvent(engine::ACE_APPLICATION_COMPLETED);
        return 0;
    };
    if (special && !mts) {
        if (!requestToChangeSubstrateMan()) {
            cycleTrace("requestToChangeSubstrateMan....");
            app->clearBondSitesAligned();
            app->putUseNewBondMaterial(1);
        }
        return completed("4privateBondProcess::applicationCompletedEventFire");
    }
    if (!special && !mts) return requestToChangeSubstrateMan() ? 1 : 0;
    if (special) {
        // The next order file of the series.
        // The series moves on first; a series still below 0 has no file, the last number has
        // no next one, and a name that would leave its folder is refused.
        const int32_t number = m_nSpecOrderFileNum.load();
        const bool last = number == std::numeric_limits<int32_t>::max();
        if (!last) m_nSpecOrderFileNum = number + 1;
        const std::string name = last ? std::string() : nextSpecOrderFileName(getSpecOrderFileStem().str(), number + 1);
        if (name.empty()) {
            operatorLog("File not exists or end of application");
            return 0;
        }
        cycleTrace("Before read Special Order from " + name);
        if (ReadSpecialOrderFromFile(PtString(name))) {
            engine::run::resetDieIndexes(*app);
        } else {
            cycleTrace("Error reading file");
            stopAutoLoadMTS();
            if (!requestToChangeSubstrateMan()) {
                operatorLog("isMTSExists()");
                cycleTrace(m_bStopAutoLoadMTS && engine::rootConveyorStopsAutoLoad() ? "2privateBondProcess::Stop Auto Load MTS"
                                              : "2privateBondProcess::requestToChangeSubstrateMan is failed");
                app->clearBondSitesAligned();
                app->putUseNewBondMaterial(1);
            }
            return completed("2privateBondProcess::applicationCompletedEventFire");
        }
    }
    if (!requestToChangeSubstrateMan()) {
        cycleTrace(m_bStopAutoLoadMTS && engine::rootConveyorStopsAutoLoad() ? "1privateBondProcess::Stop Auto Load MTS"
                                      : "1privateBondProcess::requestToChangeSubstrateMan is failed");
        return 0;
    }
    return 1;
}

void AppController::recordFailedCycle(Application& app, const Cycle& cycle)
{
    app.addFailedPosition({cycle.getMCIdx(), cycle.getSCIdx(), cycle.getDieIdx()});
    cycleTrace("Failed site: " + failedSiteText(app, cycle.getMCIdx(), cycle.getSCIdx(), cycle.getDieIdx()));
}

std::string AppController::failedSiteText(Application& app, int32_t mcIdx, int32_t scIdx, int32_t dieIdx)
{
    std::string text = "MC " + std::to_string(mcIdx + 1) + " SC " + std::to_string(scIdx + 1) + " Die " +
                       std::to_string(dieIdx + 1);
    engine::ComponentRef<SiteParameter> bondSite;
    bondSite.adopt(app.m_bondSites.Item(mcIdx));
    if (bondSite) text += " (" + bondSite->getName().str() + ")";
    return text;
}

void AppController::listFailedCycles(Application& app)
{
    const auto failed = app.getFailedPositions();
    if (failed.empty()) return;
    operatorLog("Failed sites of the substrate: " + std::to_string(failed.size()));
    for (const auto& p : failed) {
        const std::string line = "Failed site: " + failedSiteText(app, p.mcIdx, p.scIdx, p.dieIdx);
        operatorLog(line);
    }
}
