/*
 * Checks cutting, joining, number conversion and searching of PtString on one seven-character
 * text, first through a table of expected strings, then by single positions.
 */
#include "odb/ptstring.h"

#include <gtest/gtest.h>

// Catches off-by-one and out-of-range handling in the text operations the engine uses.
TEST(PtStringOperations, LeftRightAndSearchFollowTheirLimits)
{
    const PtString text("Tool 12");
    struct Row { const char* name; PtString got; const char* want; };
    const Row rows[] = {
        {"left inside", text.Left(4), "Tool"},
        {"left at length", text.Left(7), "Tool 12"},
        {"left beyond", text.Left(100), "Tool 12"},
        {"right inside", text.Right(2), "12"},
        {"right beyond", text.Right(100), "Tool 12"},
        {"left zero", text.Left(0), ""},
        {"concatenation", text + "|" + PtString(int32_t{-3}), "Tool 12|-3"},
        {"double", PtString(2.5), "2.5"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.got.str(), r.want) << r.name;
    EXPECT_EQ(text.SubStringPos("12"), 5u);
    // The letter o stands at 1 and 2: a search from 2 includes its start position, one from 3
    // finds nothing.
    EXPECT_EQ(text.SubStringPos("o", 2), 2u);
    EXPECT_EQ(text.SubStringPos("o", 3), PtString::npos);
    EXPECT_EQ(text.SubStringPos("x"), PtString::npos);
    // T stands at 0, but a start past the length 7 must answer npos.
    EXPECT_EQ(text.SubStringPos("T", 50), PtString::npos);
    EXPECT_EQ(text.Len(), 7u);
    EXPECT_STREQ(PtString().StrGet(), "");
}
