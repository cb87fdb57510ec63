// The trace page painted onto an image: the grid of each map, the codes in their cells,
// the empty places of maps left out, the captions cut at the map's width.

#include "test_kit.h"

#include "mainframe/print_trace_form.h"
#include "mainframe/trace_print.h"
#include "shell/forms.h"

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPrinterInfo>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using telvaro::TraceEntries;

constexpr double kDots = 4.0;  // dots per millimetre of the test's page

class ShellServicesAcceptanceTracePrint : public telvarotest::TelvaroTest {
protected:
    // The page with the given codes per map (none: an empty file).
    QImage page(const TraceEntries& entries, const std::map<int, QStringList>& codes = {})
    {
        QImage image(int(180 * kDots), int(265 * kDots), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        telvaro::paintTracePage(
            painter, kDots, entries, m_codes,
            [&](int map) {
                auto it = codes.find(map);
                return it == codes.end() ? QStringList() : it->second;
            },
            [](int, const QString& error) { ADD_FAILURE() << error.toStdString(); });
        return image;
    }
    // The dialog's code lists, kept from one page to the next.
    telvaro::TraceCodeLists m_codes;
    static int px(double mm) { return int(std::lround(mm * kDots)); }
    static bool ink(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) < 128; }
    // Whether any dark dot lies in the rectangle (millimetres).
    static bool inkIn(const QImage& image, double x0, double y0, double x1, double y1)
    {
        for (int y = px(y0); y < px(y1); ++y)
            for (int x = px(x0); x < px(x1); ++x)
                if (ink(image, x, y)) return true;
        return false;
    }
    // Dark runs along a row or a column of dots.
    static int runsAcross(const QImage& image, int y, int fromX, int toX)
    {
        int runs = 0;
        bool inRun = false;
        for (int x = fromX; x < toX; ++x) {
            const bool dark = ink(image, x, y);
            runs += dark && !inRun;
            inRun = dark;
        }
        return runs;
    }
    static int runsDown(const QImage& image, int x, int fromY, int toY)
    {
        int runs = 0;
        bool inRun = false;
        for (int y = fromY; y < toY; ++y) {
            const bool dark = ink(image, x, y);
            runs += dark && !inRun;
            inRun = dark;
        }
        return runs;
    }
    static TraceEntries one(int map, const char* rows, const char* cols)
    {
        TraceEntries entries;
        entries[size_t(map)] = {rows, cols, "trace.txt", "first caption", "second caption"};
        return entries;
    }
};

// Catches a grid with a line too few or too many, lines longer or shorter than the map.
TEST_F(ShellServicesAcceptanceTracePrint, TenByTenDrawsElevenLinesEachWay)
{
    const QImage image = page(one(0, "10", "10"));
    EXPECT_EQ(runsAcross(image, px(3.75), 0, px(80)), 11);
    EXPECT_EQ(runsDown(image, px(3.75), 0, px(76)), 11);
    // A line of the grid ends at 75 mm.
    EXPECT_TRUE(ink(image, px(74.5), px(37.5)));
    EXPECT_FALSE(inkIn(image, 75.5, 36.5, 86, 38.5));
    EXPECT_TRUE(ink(image, px(37.5), px(74.5)));
}

// Catches numbered aliases filling cells in file order, and files in another order or of
// the index form taken for numbered ones.
TEST_F(ShellServicesAcceptanceTracePrint, NumberedAliasesFillTheirCells)
{
    const QStringList numbered = {"d t,user,S_1,AA", "d t,user,S_2,AB", "d t,user,S_4,AD"};
    EXPECT_TRUE(telvaro::IsSiteNumbered(numbered));
    EXPECT_EQ(telvaro::traceCodes(numbered), (QStringList{"AA", "AB", "", "AD"}));
    const QStringList shuffled = {"d t,user,S_2,AB", "d t,user,S_1,AA", "d t,user,S_4,AD"};
    EXPECT_FALSE(telvaro::IsSiteNumbered(shuffled));
    EXPECT_EQ(telvaro::traceCodes(shuffled), (QStringList{"AB", "AA", "AD"}));
    const QStringList indexForm = {"d t,user,S1_1,PU1,1,1,1", "d t,user,S1_1,PU1,2,1,2"};
    EXPECT_FALSE(telvaro::IsSiteNumbered(indexForm));
    EXPECT_EQ(telvaro::traceCodes(indexForm), (QStringList{",1", ",2"}));
    EXPECT_TRUE(telvaro::IsSiteNumbered({}));

    const QImage image = page(one(0, "2", "2"), {{0, telvaro::traceCodes(numbered)}});
    const double cell = 37.5, inner = 3;
    EXPECT_TRUE(inkIn(image, inner, inner, cell - inner, cell - inner)) << "cell 1";
    EXPECT_TRUE(inkIn(image, cell + inner, inner, 2 * cell - inner, cell - inner)) << "cell 2";
    EXPECT_FALSE(inkIn(image, inner, cell + inner, cell - inner, 2 * cell - inner)) << "cell 3 stays empty";
    EXPECT_TRUE(inkIn(image, cell + inner, cell + inner, 2 * cell - inner, 2 * cell - inner)) << "cell 4";
}

// Catches a list that cannot be counted passed over without its box, and a file that has
// become empty printing the codes of the print before.
TEST_F(ShellServicesAcceptanceTracePrint, TheCodeCountOfEachList)
{
    telvaro::TraceCodeLists lists;
    EXPECT_EQ(lists.GetCodeCount(6), 0) << "the seventh list, never filled";
    lists.fill(0, {"AA", "", "AC"});
    EXPECT_EQ(lists.GetCodeCount(0), 3);
    script().expectMessage("Error:9-Subscript out of range", telvaro::MsgAnswer::Ok);
    EXPECT_EQ(lists.GetCodeCount(7), 0) << "no eighth list";
    ASSERT_EQ(script().asked().size(), 1u);
    EXPECT_EQ(script().asked()[0].text, "Error:9-Subscript out of range");
    EXPECT_EQ(script().asked()[0].buttons, telvaro::MsgButtons::OkOnly);
    lists.fill(0, {});
    EXPECT_EQ(lists.GetCodeCount(0), 0) << "emptied lists count as never filled";

    const TraceEntries entries = one(0, "1", "1");
    ASSERT_TRUE(inkIn(page(entries, {{0, {"AA"}}}), 10, 10, 65, 65)) << "the first print shows the code";
    EXPECT_FALSE(inkIn(page(entries), 10, 10, 65, 65)) << "the file is empty now: no code";
    EXPECT_EQ(m_codes.GetCodeCount(0), 0);
}

// Catches maps that move up into the places of maps left out.
TEST_F(ShellServicesAcceptanceTracePrint, MapsLeftOutLeaveTheirPlacesBlank)
{
    TraceEntries entries;
    entries[1] = {"5", "5", "b.txt", "map two", ""};
    entries[4] = {"5", "5", "e.txt", "map five", ""};
    const QImage image = page(entries);
    for (int map = 0; map < telvaro::kTraceMaps; ++map) {
        const auto [x, y] = telvaro::mapOrigin(map);
        EXPECT_EQ(inkIn(image, x, y, x + 76, y + 86), map == 1 || map == 4) << "map " << map + 1;
    }
    EXPECT_EQ(telvaro::mapOrigin(4), std::make_pair(87.0, 87.0));
}

// Catches a caption printed past the map's width, and an empty caption left without its
// line of underscores.
TEST_F(ShellServicesAcceptanceTracePrint, ACaptionIsCutAtTheMapsWidth)
{
    TraceEntries entries;
    entries[0] = {"4", "4", "a.txt", QString(200, QLatin1Char('W')), ""};
    const QImage image = page(entries);
    EXPECT_TRUE(inkIn(image, 60, 77, 75, 81)) << "the caption runs to the map's width";
    EXPECT_FALSE(inkIn(image, 75.6, 76, 86, 81)) << "and no further";
    EXPECT_TRUE(inkIn(image, 70, 81, 80, 87)) << "an empty caption prints a line of underscores";

    const auto measure = [](const QString& s) { return s.size() * 2.0; };
    EXPECT_EQ(telvaro::fitCaption("abcdefghij", 9, measure), "abcd");
    EXPECT_EQ(telvaro::fitCaption("", 9, measure), "_____");
}

// Catches a map with a file printed without its rows or columns, and bad numbers printed.
TEST_F(ShellServicesAcceptanceTracePrint, MissingOrBadSizesStopThePrint)
{
    TraceEntries entries;
    entries[2] = {"3", "", "c.txt", "", ""};
    entries[0] = {"", "", "", "", ""};
    const auto missing = telvaro::missingPrintData(entries);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->map, 2);
    EXPECT_STREQ(missing->box, "cols");
    entries[2].cols = "0";
    EXPECT_FALSE(telvaro::missingPrintData(entries));
    EXPECT_THROW(page(entries), telvaro::RuntimeError);
    entries[2].cols = "x";
    EXPECT_THROW(page(entries), telvaro::RuntimeError);
}

// Catches a page that goes out although a map's columns are no number.
TEST_F(ShellServicesAcceptanceTracePrint, ABadSizeSendsNoPage)
{
    if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "a printer is set up on this machine";
    const std::filesystem::path trace = dataRoot() / "SUB1.txt";
    std::ofstream(trace) << "d t,user,S_1,AA\r\n";
    const std::filesystem::path pdf = dataRoot() / "page.pdf";
    telvaro::PrintTraceForm form;
    const auto set = [&](const char* box, int map, const QString& text) {
        auto* edit = form.findChild<QLineEdit*>(QStringLiteral("%1_%2").arg(box).arg(map));
        ASSERT_NE(edit, nullptr) << box;
        edit->setText(text);
    };
    set("txtRows", 0, "2");
    set("txtCols", 0, "2");
    set("txtPath", 0, QString::fromStdString(trace.string()));
    set("txtRows", 2, "3");
    set("txtCols", 2, "x");
    set("txtPath", 2, QString::fromStdString(trace.string()));
    auto* print = form.findChild<QPushButton*>("cmdPrint");
    ASSERT_NE(print, nullptr);

    script().expectFile("Print Trace File", QString::fromStdString(pdf.string()));
    script().expectMessage("Type mismatch", telvaro::MsgAnswer::Ok);
    print->click();
    EXPECT_TRUE(script().finished());
    EXPECT_FALSE(std::filesystem::exists(pdf)) << "the first map alone went out";

    set("txtCols", 2, "3");
    script().expectFile("Print Trace File", QString::fromStdString(pdf.string()));
    print->click();
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(std::filesystem::exists(pdf) && std::filesystem::file_size(pdf) > 0);
}

}  // namespace
