#pragma once
// The production screens' rules that need neither widgets nor the server: the stored chain
// of applications, the cycle description as shown, the Run caption, the used pick-up
// refresh and the tab that follows a stopped run.

#include <QString>
#include <QStringList>

#include <cstdint>

namespace telvaro::production {

// The chain as the chain editor lists it: the parts of the stored text split at "|", the
// empty ones left out.
QStringList chainEntries(const QString& stored);
// The chain as GetChain answers it: every part, empty ones kept; one empty entry for an
// empty text.
QStringList chainParts(const QString& stored);
// The stored text of a list: the entries joined with "|" ("" for none).
QString chainText(const QStringList& entries);

// The cycle description as the run screen shows it: each "|"-part followed by a line break.
QString cycleDescriptionText(const QString& description);

// "Resume" when the application can resume or a chained run was stopped by the operator,
// and the last run did not complete; "Run" otherwise.
QString runCaption(bool canResume, bool chainStopped, bool completed);

// Whether a new run refreshes the used pick-up material: only for the caption "Run", used
// pick-up material, a die carrier index above 0 and the special pick-up order off.
bool refreshAndUsedPU(bool newRun, bool pickupNew, int32_t dieCarrierIdx, bool specialOrder);

// The tab a stopped run leads to.
enum class StoppedTab { ManualLoad, Run };
struct StopState {
    QString chainApplications;  // the controller's "Chain Applications" value
    bool completed = false;
    bool stopRequested = false;
    bool chainFirstIsCurrent = false;  // a chain of two or more whose first entry is the current application
};
StoppedTab stoppedTab(const StopState& s);

// What the run screen says when a run ended on an error: the words of the error lines the
// log showed during the run, the last few, without their times. A controller error line
// "ERROR <n> ... DESCRIPTION: <text>" gives its description; when no line has words, a bare
// controller code is said as the command it refused and its number. Empty when there was
// no error line.
QString runStopReason(const QStringList& errorLines);
// The text of the refusal of a new run whose cycle sequence holds nothing to run.
inline constexpr const char* kNothingToRunText =
    "The run was not started: the application has no bond cycles to run. Check its bond sites and pick-up sites.";

// The program-wide flag that makes Run read "Resume" after an operator stop of a chained run.
bool& chainStoppedFlag();

}  // namespace telvaro::production
