// Every enumeration and constant of the library, checked against a separate transcription of
// the library's reference lists.

#include "com/devoziv_lib.h"
#include "com/devoziv_lib_info.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <charconv>
#include <map>
#include <type_traits>

using namespace typelibtest;

namespace {

using Values = std::vector<std::pair<std::string, int32_t>>;

// "Units: PAR_LEN_UNIT 0, PAR_NO_UNIT 1, ..."; a name without a value follows its predecessor.
std::map<std::string, Values> fixtureEnums()
{
    // Keyed by enumeration name. Each vector keeps the members in file order, so a later
    // comparison also catches reordering.
    std::map<std::string, Values> out;
    for (const auto& line : contentLines(testData("fixtures/enums.txt"))) {
        auto colon = line.find(": ");
        auto& values = out[line.substr(0, colon)];
        // Implicit numbering starts at 0 for each line and continues from the last value: "A 4, B"
        // gives A 4 and B 5.
        int32_t next = 0;
        std::string rest = line.substr(colon + 2);
        size_t pos = 0;
        while (pos < rest.size()) {
            auto end = rest.find(", ", pos);
            // The last item has no ", " after it and runs to the end of the line. Adding 2 to that
            // end then puts pos past the size, which stops the loop.
            if (end == std::string::npos) end = rest.size();
            std::string item = rest.substr(pos, end - pos);
            auto space = item.find(' ');
            int32_t value = next;
            if (space != std::string::npos) {
                auto text = item.substr(space + 1);
                // from_chars accepts a minus sign, which negative members need, and leaves value
                // unchanged when it fails. Requiring p to reach the end of the text rejects
                // trailing characters, as in "12x".
                auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
                EXPECT_TRUE(ec == std::errc() && p == text.data() + text.size()) << item;
                item = item.substr(0, space);
            }
            values.emplace_back(item, value);
            next = value + 1;
            pos = end + 2;
        }
    }
    return out;
}

std::map<std::string, Values> libraryEnums()
{
    std::map<std::string, Values> out;
    // Grouping by enumName keeps the table's order within each enumeration, even if rows of
    // different enumerations were interleaved.
    for (const auto& v : devoziv::typelib::enumValues()) out[v.enumName].emplace_back(v.name, v.value);
    return out;
}

}  // namespace

TEST(TypeLibraryAcceptance, EveryEnumerationHasItsMembersInOrderWithTheirValues)
{
    // Catches a missing, misspelt, reordered or renumbered enumerator, enLLDObj's 138 included.
    auto expected = fixtureEnums();
    auto actual = libraryEnums();
    // Checks the fixture before it is used as the reference: a shortened list would otherwise make
    // the loop below compare less and still pass.
    ASSERT_EQ(expected.size(), 31u);
    EXPECT_EQ(actual.size(), expected.size());
    for (const auto& [name, values] : expected) {
        SCOPED_TRACE(name);
        // The count comes first because operator[] on a missing name would insert an empty entry.
        ASSERT_TRUE(actual.count(name));
        EXPECT_EQ(actual[name], values);
    }
    // These two lines look at the fixture, not the library. Numbering from 0 to 137 without gaps
    // gives 138 members.
    EXPECT_EQ(expected["enLLDObj"].size(), 138u);
    EXPECT_EQ(expected["enLLDObj"].back(), (std::pair<std::string, int32_t>{"LLD_O_SEN_MOTOR_TUS_LIMIT", 137}));
}

// The header itself: shared values, the negative start and the fixed 32-bit width.
static_assert(USER_MIN == 0 && USER_OPERATOR == 0 && USER_STUB6 == 6 && USER_MAX == 6);
static_assert(SEG_FIRST_SEGMENT_ID == SEG_CYCLE && SEG_LAST_SEGMENT_ID == SEG_DISPENSE && SEG_DISPENSE == 4);
static_assert(DL_NO_LOG == -1 && DL_HIGHEST == 4);
static_assert(BCO_DISPENSE == 1 && BCO_PU_BOND == 2);
static_assert(LLD_O_EFF_Telvaro == 107 && LLD_O_AXIS_ULTRASONIC_T == 136);
static_assert(std::is_same_v<std::underlying_type_t<enLLDObj>, int32_t>);
static_assert(sizeof(SeverityLevel) == 4);

TEST(TypeLibraryAcceptance, MillimetresPerInchIsStoredInSinglePrecision)
{
    // Catches the constant declared as a double: clients read the single-precision value.
    static_assert(std::is_same_v<decltype(MILLIMETERS_IN_INCH), const float>);
    // 25.4 has no exact binary form. Widening the float to double is exact, so the nearest float
    // shows up as this value, while a constant declared as double would give 25.4 and fail.
    EXPECT_EQ(static_cast<double>(MILLIMETERS_IN_INCH), 25.399999618530273);
    auto constants = devoziv::typelib::constants();
    ASSERT_EQ(constants.size(), 1u);
    EXPECT_STREQ(constants[0].module, "Constants");
    EXPECT_STREQ(constants[0].name, "MILLIMETERS_IN_INCH");
    EXPECT_STREQ(constants[0].type, "float");
    EXPECT_EQ(constants[0].value, 25.399999618530273);
}
