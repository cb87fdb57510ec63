// The cycle search's type-ahead over a grid laid out like the cycle list.

#include "programming/cycle_search.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using telvaro::CycleSearch;
using telvaro::SearchBox;

struct KeyCase {
    const char* name;
    SearchBox before;
    int code;
    const char* text;  // the box's text after the key
    int listIndex;
    int selStart, selLength;
    bool passOn;
    int beeps;
};

TEST(CycleSearchTypeAhead, EachKeyLeavesTheBoxAsTheFormShowsIt)
{
    // Catches a case-sensitive prefix, Escape or "." that keep the text, Backspace that
    // cuts the wrong character, Enter that searches again over a chosen entry, and a key
    // that no entry continues changing the text.
    grids::FlexGridModel grid;
    grid.setCols(6);
    grid.setRows(1);
    for (const char* row : {"\t1\tB1 : MC\tS1 : SC\tAb1 : D1\tDispensing", "\t2\tB1 : MC\tS1 : SC\tAc2 : D2\tPick&Bond"})
        grid.AddItem(row);
    CycleSearch search;
    search.Init(&grid);
    search.setKind(CycleSearch::Bond);
    ASSERT_EQ(search.entries(), (QStringList{"Ab1", "Ac2"}));
    int beeps = 0;
    search.beep = [&] { ++beeps; };

    const SearchBox chosen{"Ab1", 1, 1, 2, 0};
    const KeyCase cases[] = {
        {"a lower-case letter completes the first entry", {}, 'a', "Ab1", 0, 1, 2, false, 0},
        {"the next letter narrows to the second entry", {"Ab1", 1, 1, 2, 0}, 'C', "Ac2", 1, 2, 1, false, 0},
        {"a letter no entry continues beeps and keeps the text", chosen, 'z', "Ab1", 0, 1, 2, false, 1},
        {"Escape empties the text", chosen, 27, "", -1, 0, 0, false, 0},
        {"a full stop empties the text", chosen, 46, "", -1, 0, 0, false, 0},
        {"Backspace with one character before the caret empties", chosen, 8, "", -1, 0, 0, false, 0},
        {"Backspace shortens the head and searches again", {"Ac2", 2, 2, 1, 1}, 8, "Ab1", 0, 1, 2, false, 0},
        {"Enter over a chosen entry highlights it and passes on", chosen, 13, "Ab1", 0, 0, 3, true, 0},
        {"Enter without an entry chooses the first", {}, 13, "Ab1", 0, 0, 3, false, 0},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        beeps = 0;
        SearchBox box = c.before;
        EXPECT_EQ(search.keyPress(c.code, box), c.passOn);
        EXPECT_EQ(box.text.toStdString(), c.text);
        EXPECT_EQ(box.listIndex, c.listIndex);
        EXPECT_EQ(box.selStart, c.selStart);
        EXPECT_EQ(box.selLength, c.selLength);
        EXPECT_EQ(beeps, c.beeps);
    }
}

}  // namespace
