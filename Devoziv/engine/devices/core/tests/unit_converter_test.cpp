/*
 * Checks the unit converter through its public calls, mostly with tables of rows that each run on
 * a fresh converter. A case usually sets the shared factor, then reads it back through the
 * conversions, the unit name or the captured log, since the return value alone does not show
 * whether a factor was stored. Refusal cases first set 25.4, so that a kept factor differs from
 * the default 1.0. The last test works on the process-wide instance instead, so it has to put the
 * factor back when it ends.
 */
#include "engine/devices/core/unit_converter.h"

#include "log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace engine {
namespace {

using test::LogCapture;

TEST(UnitConverterCategories, OnlyLengthsAndVelocitiesScaleAndNamesFollowTheFactor)
{
    // Catches a wrong category scaled (accelerations, screen lengths), a wrong unit name,
    // or a conversion in the wrong direction.
    struct Row {
        const char* name;
        Units category;
        // True for the categories whose values must change once the factor is 25.4; the others
        // must pass through unchanged.
        bool scaled;
        const char* metricName;
        const char* inchName;
    };
    // The two cast values match no case of the name switch, so they exercise the empty-string
    // return after it and must also pass through unscaled.
    const Row rows[] = {
        {"Length", PAR_LEN_UNIT, true, "mm", "inch"},
        {"None", PAR_NO_UNIT, false, "", ""},
        {"Time", PAR_TIME_UNIT, false, "msec", "msec"},
        {"Force", PAR_FORCE_UNIT, false, "gr", "gr"},
        {"Velocity", PAR_VEL_UNIT, true, "mm/sec", "inch/sec"},
        {"Temperature", PAR_TEMP_UNIT, false, "C", "C"},
        {"Angle", PAR_ANGLE_UNIT, false, "degrees", "degrees"},
        {"Screen", PAR_SCREEN_UNIT, false, "mm", "mm"},
        {"Percent", PAR_PERCENT_UNIT, false, "%", "%"},
        {"Pressure", PAR_PRESSURE_UNIT, false, "psi", "psi"},
        {"Acceleration", PAR_ACC_UNIT, false, "mm/sec2", "mm/sec2"},
        {"AngleAcceleration", PAR_ANGLE_ACC_UNIT, false, "deg/sec2", "deg/sec2"},
        {"AngleVelocity", PAR_ANGLE_VEL_UNIT, false, "deg/sec", "deg/sec"},
        {"Unknown13", static_cast<Units>(13), false, "", ""},
        {"UnknownNegative", static_cast<Units>(-1), false, "", ""},
    };
    for (const Row& r : rows) {
        UnitConverter c;
        EXPECT_EQ(c.getUnitName(r.category), r.metricName) << r.name;
        // Exact comparison is right here: with the default factor 1.0, dividing or multiplying
        // gives back the same double.
        EXPECT_EQ(c.System2GUI(r.category, 25.4), 25.4) << r.name;
        EXPECT_EQ(c.GUI2System(r.category, 25.4), 25.4) << r.name;

        // The factor goes in through the length category for every row, so the velocity row also
        // proves that the factor is shared. For a scaled row 254.0 / 25.4 shows 10.0, and 1.0 *
        // 25.4 is stored as 25.4.
        ASSERT_EQ(c.setScaleFactor(PAR_LEN_UNIT, 25.4), 1);
        EXPECT_EQ(c.getUnitName(r.category), r.inchName) << r.name;
        EXPECT_DOUBLE_EQ(c.System2GUI(r.category, 254.0), r.scaled ? 10.0 : 254.0) << r.name;
        EXPECT_DOUBLE_EQ(c.GUI2System(r.category, 1.0), r.scaled ? 25.4 : 1.0) << r.name;
        EXPECT_DOUBLE_EQ(c.toDisplay(r.category, 254.0), c.System2GUI(r.category, 254.0))
            << r.name;
        EXPECT_DOUBLE_EQ(c.fromDisplay(r.category, 1.0), c.GUI2System(r.category, 1.0))
            << r.name;
    }
}

TEST(UnitConverterFactor, OneFactorIsSharedAndOnlyScaledCategoriesSetIt)
{
    // Catches a separate velocity factor, or a factor set through an unscaled category.
    struct Row { const char* name; Units category; double factor; double expected; };
    const Row rows[] = {
        {"ThroughLength", PAR_LEN_UNIT, 25.4, 25.4},
        {"ThroughVelocity", PAR_VEL_UNIT, 25.4, 25.4},
        {"ThroughTimeIgnored", PAR_TIME_UNIT, 25.4, 1.0},
        {"ThroughAccelerationIgnored", PAR_ACC_UNIT, 25.4, 1.0},
        {"ThroughScreenIgnored", PAR_SCREEN_UNIT, 25.4, 1.0},
    };
    for (const Row& r : rows) {
        UnitConverter c;
        // An ignored category returns 1 as well, so only the factor read back below tells stored
        // from ignored.
        EXPECT_EQ(c.setScaleFactor(r.category, r.factor), 1) << r.name;
        EXPECT_EQ(c.scaleFactor(), r.expected) << r.name;
        // Gives 1.0 where the factor was taken (25.4 / 25.4) and 25.4 where it stayed at 1.0.
        EXPECT_DOUBLE_EQ(c.System2GUI(PAR_LEN_UNIT, 25.4), 25.4 / r.expected) << r.name;
        EXPECT_DOUBLE_EQ(c.System2GUI(PAR_VEL_UNIT, 25.4), 25.4 / r.expected) << r.name;
    }

    // Back to millimetres, and a factor a hair off 1.0 still names inches.
    UnitConverter c;
    ASSERT_EQ(c.setScaleFactor(PAR_VEL_UNIT, 25.4), 1);
    ASSERT_EQ(c.setScaleFactor(PAR_LEN_UNIT, 1.0), 1);
    EXPECT_EQ(c.getUnitName(PAR_LEN_UNIT), "mm");
    // nextafter gives the smallest double above 1.0. The name depends on an exact comparison with
    // 1.0, so even this step switches it; a tolerance in the converter would fail here.
    ASSERT_EQ(c.setScaleFactor(PAR_LEN_UNIT, std::nextafter(1.0, 2.0)), 1);
    EXPECT_EQ(c.getUnitName(PAR_LEN_UNIT), "inch");
    EXPECT_EQ(c.getUnitName(PAR_VEL_UNIT), "inch/sec");
}

TEST(UnitConverterFactor, FactorThatIsNotFinitePositiveIsRefusedAndKept)
{
    // Catches a zero or negative factor accepted from a client, which would show every
    // length as infinity and store every entered length as 0.
    struct Row { const char* name; double factor; };
    // Both zeros and the negative value fail the "greater than zero" condition, while NaN and
    // infinity are caught by the finiteness check.
    const Row rows[] = {
        {"Zero", 0.0},
        {"NegativeZero", -0.0},
        {"Negative", -25.4},
        {"NotANumber", std::numeric_limits<double>::quiet_NaN()},
        {"Infinite", std::numeric_limits<double>::infinity()},
    };
    for (const Row& r : rows) {
        UnitConverter c;
        ASSERT_EQ(c.setScaleFactor(PAR_LEN_UNIT, 25.4), 1);
        // Starts capturing after the valid factor is set, so the single line expected below
        // belongs to the refused call.
        LogCapture log;
        EXPECT_EQ(c.setScaleFactor(PAR_LEN_UNIT, r.factor), 0) << r.name;
        EXPECT_EQ(c.scaleFactor(), 25.4) << r.name;
        EXPECT_DOUBLE_EQ(c.System2GUI(PAR_LEN_UNIT, 25.4), 1.0) << r.name;
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u) << r.name;
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the line begins with this prefix.
        EXPECT_EQ(lines[0].text.rfind("ERROR 1001 OPERATION: UnitConverter::setScaleFactor "
                                      "ARGUMENT: scaleFactor",
                                      0),
                  0u)
            << lines[0].text;
    }
}

TEST(FoundationRepairAcceptanceUnitConverter, FactorWhoseConversionsAreNotFiniteIsRefused)
{
    // Catches a factor so small that 1000 mm displays as "inf" (or so large that an
    // entered length becomes infinite) accepted as the shared factor.
    struct Row { const char* name; double factor; bool accepted; };
    // The converter probes each factor with 1e12. For 1e-306 the quotient would be 1e318 and for
    // 1e300 the product 1e312, both beyond the double range of about 1.8e308. For 1e-3 they are
    // 1e15 and 1e9, so it is accepted.
    const Row rows[] = {
        {"ShowsAThousandMillimetresAsInfinity", 1e-306, false},
        {"SmallestSubnormal", std::numeric_limits<double>::denorm_min(), false},
        {"SmallestNormal", std::numeric_limits<double>::min(), false},
        {"EnteredLengthsOverflow", 1e300, false},
        {"Largest", std::numeric_limits<double>::max(), false},
        {"Inches", 25.4, true},
        {"Millimetres", 1.0, true},
        {"Micrometres", 1e-3, true},
    };
    for (const Row& r : rows) {
        UnitConverter c;
        ASSERT_EQ(c.setScaleFactor(PAR_LEN_UNIT, 25.4), 1);
        LogCapture log;
        EXPECT_EQ(c.setScaleFactor(PAR_VEL_UNIT, r.factor), r.accepted ? 1 : 0) << r.name;
        EXPECT_EQ(c.scaleFactor(), r.accepted ? r.factor : 25.4) << r.name;
        EXPECT_EQ(log.lines().size(), r.accepted ? 0u : 1u) << r.name;
        // The magnitudes go up to the 1e12 limit, so they must stay finite with an accepted factor
        // and with the kept 25.4 alike.
        for (double v : {1000.0, 1e9, -1e12}) {
            EXPECT_TRUE(std::isfinite(c.System2GUI(PAR_LEN_UNIT, v))) << r.name << " shows " << v;
            EXPECT_TRUE(std::isfinite(c.GUI2System(PAR_VEL_UNIT, v))) << r.name << " enters " << v;
        }
    }
}

TEST(UnitConverterInstance, OneProcessWideConverterSharedAcrossThreads)
{
    // Catches two converters created by concurrent first calls, or an unguarded factor
    // (the thread-sanitizer build reports the race).
    std::vector<UnitConverter*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // Each thread writes only its own slot of a vector sized beforehand, so the slots need no
        // lock; they are read after the joins.
        threads.emplace_back([&, i] {
            UnitConverter& c = UnitConverter::instance();
            seen[i] = &c;
            for (int n = 0; n < 200; ++n) {
                (void)c.setScaleFactor(PAR_LEN_UNIT, (n % 2) ? 25.4 : 1.0);
                // Another thread may change the factor between these calls, so either value is
                // correct, and the name need not match the number shown.
                const double shown = c.System2GUI(PAR_LEN_UNIT, 25.4);
                EXPECT_TRUE(shown == 25.4 || shown == 1.0) << shown;
                const std::string name = c.getUnitName(PAR_VEL_UNIT);
                EXPECT_TRUE(name == "mm/sec" || name == "inch/sec") << name;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    for (UnitConverter* p : seen)
        EXPECT_EQ(p, &UnitConverter::instance());
    // Each thread's last pass (n = 199) leaves 25.4, which would otherwise remain in the shared
    // instance for later code in this process.
    ASSERT_EQ(UnitConverter::instance().setScaleFactor(PAR_LEN_UNIT, 1.0), 1);
}

}  // namespace
}  // namespace engine
