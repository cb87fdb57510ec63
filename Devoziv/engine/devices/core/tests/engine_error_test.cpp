#include "engine/devices/core/engine_error.h"

#include "engine/devices/core/log_sink.h"
#include "engine/devices/core/units.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace engine {
namespace {

using test::LogCapture;

TEST(EngineErrorText, ComposesPresentPartsInOrderAndLeavesEmptyOnesOut)
{
    // Catches a wrong separator, a wrong order, or an empty part written as a bare label.
    struct Row {
        const char* name;
        ErrorSource source;
        int32_t code;
        const char* operation;
        const char* argument;
        const char* description;
        const char* text;
    };
    const Row rows[] = {
        {"AllParts", "Head X Axis", 1005, "sysObj::wt()", "timOut", "time-out occured",
         "ERROR 1005 OBJECT: Head X Axis OPERATION: sysObj::wt() ARGUMENT: timOut "
         "DESCRIPTION: time-out occured"},
        {"CodeOnly", nullptr, 2, "", "", "", "ERROR 2"},
        {"NoSource", nullptr, 1001, "axis::velSet()", "", "invalid vel : vel <= 0",
         "ERROR 1001 OPERATION: axis::velSet() DESCRIPTION: invalid vel : vel <= 0"},
        {"SourceAndOperation", "head", 1002, "BHead::bond", "", "",
         "ERROR 1002 OBJECT: head OPERATION: BHead::bond"},
        {"ArgumentWithoutDescription", nullptr, 1001, "", "timOut", "",
         "ERROR 1001 ARGUMENT: timOut"},
        {"DescriptionOnly", nullptr, 8001, "", "", "Station was killed",
         "ERROR 8001 DESCRIPTION: Station was killed"},
        {"LeadingBlankKept", nullptr, 1010, "sysObj::objSleep()", "", " Object is already sleeping!",
         "ERROR 1010 OPERATION: sysObj::objSleep() DESCRIPTION:  Object is already sleeping!"},
        {"NegativeCode", "cam", -3, "op", "", "", "ERROR -3 OBJECT: cam OPERATION: op"},
        {"CodeZeroHasNoText", "head", 0, "sysObj::errClear()", "a", "d", ""},
    };
    for (const Row& r : rows) {
        const EngineError e(r.source, r.code, r.operation, r.argument, r.description, 1);
        EXPECT_EQ(e.reportText(), r.text) << r.name;
    }
}

TEST(EngineErrorReport, NonSilentRecordIsLoggedOnceAtErrorLevelWhenBuilt)
{
    // Catches a record reported twice, reported at the wrong level, reported although
    // silent or code 0, or a constructor that forgets to report.
    struct Row {
        const char* name;
        int form;  // number of texts given: 1 operation, 2 + description, 3 + argument
        int32_t code;
        int32_t silent;
        const char* logged;  // nullptr: nothing logged
    };
    const Row rows[] = {
        {"OperationForm", 1, 1002, 0, "ERROR 1002 OBJECT: WaferDevice OPERATION: op"},
        {"DescriptionForm", 2, 1002, 0,
         "ERROR 1002 OBJECT: WaferDevice OPERATION: op DESCRIPTION: desc"},
        {"ArgumentForm", 3, 1001, 0,
         "ERROR 1001 OBJECT: WaferDevice OPERATION: op ARGUMENT: arg DESCRIPTION: desc"},
        {"SilentOperationForm", 1, 1002, 1, nullptr},
        {"SilentDescriptionForm", 2, 1002, 1, nullptr},
        {"SilentArgumentForm", 3, 1001, 1, nullptr},
        {"CodeZeroNotSilent", 2, 0, 0, nullptr},
        {"CodeZeroSilent", 2, 0, 1, nullptr},
    };
    for (const Row& r : rows) {
        LogCapture log;
        EngineError e;
        if (r.form == 1)
            e = EngineError("WaferDevice", r.code, "op", r.silent);
        else if (r.form == 2)
            e = EngineError("WaferDevice", r.code, "op", "desc", r.silent);
        else
            e = EngineError("WaferDevice", r.code, "op", "arg", "desc", r.silent);
        const auto lines = log.lines();
        if (r.logged == nullptr) {
            EXPECT_TRUE(lines.empty()) << r.name;
        } else {
            ASSERT_EQ(lines.size(), 1u) << r.name;
            EXPECT_EQ(lines[0].text, r.logged) << r.name;
            EXPECT_EQ(lines[0].level, COMMON_ERROR) << r.name;
        }
        EXPECT_EQ(e.silent(), r.silent) << r.name;
    }
}

TEST(EngineErrorReport, CopiesCarryEveryFieldAndAreNotReportedAgain)
{
    // Catches a clone or copy that drops a field or logs the error a second time.
    LogCapture log;
    const EngineError original("Head Z Axis", 2010, "linAx::inRangeAssure()", "target",
                               "out of travel", 0);
    ASSERT_EQ(log.lines().size(), 1u);

    const std::unique_ptr<EngineError> clone = original.clone();
    EngineError copy(original);
    EngineError assigned;
    assigned = original;
    for (const EngineError* e : {clone.get(), &copy, &assigned}) {
        EXPECT_EQ(e->source().name(), "Head Z Axis");
        EXPECT_EQ(e->code(), 2010);
        EXPECT_EQ(e->operation(), "linAx::inRangeAssure()");
        EXPECT_EQ(e->argument(), "target");
        EXPECT_EQ(e->description(), "out of travel");
        EXPECT_EQ(e->silent(), 0);
        EXPECT_EQ(e->reportText(), original.reportText());
    }
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(EngineErrorReport, DefaultRecordIsNoErrorAndSilentRecordStaysUnlogged)
{
    // Catches a default record that counts as an error, or a silent record logged later.
    LogCapture log;
    const EngineError none;
    EXPECT_FALSE(none.isError());
    EXPECT_EQ(none.reportText(), "");

    EngineError silent(nullptr, 8001, "station::move()", "Station was killed", 1);
    auto copy = silent.clone();
    EXPECT_TRUE(log.lines().empty());

    // Reporting it explicitly with the flag off is what writes it.
    silent.report(0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].text,
              "ERROR 8001 OPERATION: station::move() DESCRIPTION: Station was killed");
}

TEST(EngineErrorSink, RecordsBuiltWithoutSinkAreDroppedAndReplacedSinkIsNeverCalledAgain)
{
    // Catches a report reaching a sink after it was replaced (a log object already gone)
    // or a race between reporting threads and the sink's replacement.
    setLogSink({});
    ASSERT_FALSE(hasLogSink());
    EngineError dropped(nullptr, 2, "op", 0);  // no sink yet: dropped quietly

    std::atomic<int> first{0};
    std::atomic<int> second{0};
    setLogSink([&](const std::string&, int32_t) { first.fetch_add(1); });

    std::atomic<bool> stop{false};
    std::vector<std::thread> reporters;
    for (int t = 0; t < 4; ++t) {
        reporters.emplace_back([&] {
            while (!stop.load())
                EngineError(nullptr, 2, "worker::RUN", 0);
        });
    }
    while (first.load() < 100)
        std::this_thread::yield();

    setLogSink([&](const std::string&, int32_t) { second.fetch_add(1); });
    const int firstAtSwap = first.load();
    while (second.load() < 100)
        std::this_thread::yield();
    stop.store(true);
    for (auto& t : reporters)
        t.join();
    setLogSink({});

    EXPECT_EQ(first.load(), firstAtSwap);
    EXPECT_GE(second.load(), 100);
}

TEST(FormatNumber, RoundsToTheDecimalsAskedFor)
{
    // Catches a value not rounded, trailing zeros kept, or a negative zero shown.
    struct Row { const char* name; double value; int precision; const char* text; };
    const Row rows[] = {
        {"RoundsUp", 1.23456, 4, "1.2346"},
        {"RoundsDown", 1.23444, 4, "1.2344"},
        {"Whole", 2.0, 4, "2"},
        {"TrailingZerosDropped", 0.5, 4, "0.5"},
        {"SmallStaysFixed", 0.0001, 4, "0.0001"},
        {"Negative", -12.98765, 4, "-12.9877"},
        {"NegativeZero", -0.00001, 4, "0"},
        {"Zero", 0.0, 4, "0"},
        {"Large", 123456.7, 4, "123456.7"},
        {"PrecisionZero", 7.6, 0, "8"},
        {"NegativePrecisionAsZero", 7.6, -2, "8"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(formatNumber(r.value, r.precision), r.text) << r.name;
}

}  // namespace
}  // namespace engine
