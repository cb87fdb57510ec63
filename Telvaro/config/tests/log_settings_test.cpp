// The "Log Level" page against the server's application controller and log object.

#include "config_fixture.h"

#include "config/log_settings.h"

namespace {

using telvaro::LogSettings;
using telvaro::MsgAnswer;

class ParameterGridAcceptanceLogger : public telvarotest::ConfigServerTest {
protected:
    static int32_t lines()
    {
        int32_t value = 0;
        EXPECT_EQ(logObject()->get_LoggerSize(&value), S_OK);
        return value;
    }
    static int32_t bytes()
    {
        int32_t value = 0;
        EXPECT_EQ(logObject()->get_LogFileSize(&value), S_OK);
        return value;
    }
    static std::string fileName()
    {
        comrt::Bstr name;
        EXPECT_EQ(logObject()->get_LogFileName(name.put()), S_OK);
        return name.utf8();
    }
    LogSettings m_page;
};

TEST(LogSettingsChoices, LevelPositionFindsTheChoiceOfALevel)
{
    // Catches a position counted from 0, and a level without a choice given a position.
    const struct {
        int32_t level;
        int position;
    } cases[] = {{-1, 1}, {0, 2}, {1, 3}, {2, 4}, {3, 5}, {4, 6}, {5, -1}, {-2, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(LogSettings::LevelPosition(c.level), c.position) << c.level;
        if (c.position > 0) {
            EXPECT_EQ(LogSettings::levelAt(c.position), c.level);
        }
    }
}

// Catches sizes or levels read from the wrong place on a machine whose settings were
// never applied, and Apply and Undo left enabled by the load.
TEST_F(ParameterGridAcceptanceLogger, ANeverAppliedMachineShowsNoneAndTheInitialSizes)
{
    start();
    m_page.load();
    for (int i = 0; i < telvaro::kLogSegments; ++i) {
        EXPECT_EQ(m_page.position(i), 1) << i;
        EXPECT_FALSE(m_page.keptLevel(i)) << i;
    }
    EXPECT_EQ(m_page.logSize(), "1000");
    EXPECT_EQ(m_page.fileSize(), "10000");
    EXPECT_EQ(m_page.fileName(), "");
    EXPECT_FALSE(m_page.buttonsEnabled());
}

// Catches a size box that takes an empty, zero or negative text, a number read only when
// the whole text is numeric, and sizes rounded other than halves to even.
TEST_F(ParameterGridAcceptanceLogger, SizeBoxesTakeTheLeadingNumberAndRoundHalvesToEven)
{
    start();
    const struct {
        const char* typed;
        const char* shown;  // what the box shows after the edit
        bool enables;
        int32_t written;    // by Apply
    } cases[] = {
        {"12abc", "12abc", true, 12}, {"2.5", "2.5", true, 2},   {"3.5", "3.5", true, 4},
        {"", "1000", false, 1000},    {"0", "1000", false, 1000}, {"-5", "1000", false, 1000},
        {" 1 5", " 1 5", true, 15},   {"&H10", "&H10", true, 16},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(logObject()->put_LoggerSize(1000), S_OK);
        ASSERT_EQ(logObject()->put_LogFileSize(1000), S_OK);
        m_page.load();
        EXPECT_EQ(m_page.editLogSize(c.typed), c.shown) << c.typed;
        EXPECT_EQ(m_page.editFileSize(c.typed), c.shown) << c.typed;
        EXPECT_EQ(m_page.buttonsEnabled(), c.enables) << c.typed;
        m_page.apply();
        EXPECT_EQ(lines(), c.written) << c.typed;
        EXPECT_EQ(bytes(), c.written) << c.typed;
        EXPECT_FALSE(m_page.buttonsEnabled());
    }
    EXPECT_TRUE(script().asked().empty());
}

// Catches a name compared without regard to case, an empty name not written, and a size
// beyond the 32-bit range that is not reported or that stops before the levels.
TEST_F(ParameterGridAcceptanceLogger, FileNameAndOverflowingSize)
{
    start();
    ASSERT_EQ(logObject()->put_LogFileName(comrt::Bstr("operator.log").get()), S_OK);
    m_page.load();
    m_page.editFileName("Operator.log");
    m_page.apply();
    EXPECT_EQ(fileName(), "Operator.log");
    EXPECT_EQ(m_page.fileName(), "Operator.log");
    m_page.editFileName("");
    m_page.apply();
    EXPECT_EQ(fileName(), "");

    m_page.load();
    m_page.moveSlider(SEG_PICKUP, 6);
    m_page.editFileSize("1e12");
    script().expectMessage("Overflow", MsgAnswer::Ok);
    m_page.apply();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(level(SEG_PICKUP), DL_HIGHEST) << "levels written before the failure stay";
    EXPECT_EQ(bytes(), 10000);
    EXPECT_TRUE(m_page.buttonsEnabled()) << "Apply and Undo keep their state after a failure";
}

// Catches a file dialog whose Cancel clears the name, and a chosen name not taken.
TEST_F(ParameterGridAcceptanceLogger, TheFileDialogSetsTheName)
{
    start();
    m_page.load();
    script().expectFile(telvaro::kLogFileFilter, "");
    EXPECT_FALSE(m_page.chooseFile());
    EXPECT_EQ(m_page.fileName(), "");
    EXPECT_FALSE(m_page.buttonsEnabled());
    script().expectFile(telvaro::kLogFileFilter, "/tmp/run.log");
    EXPECT_TRUE(m_page.chooseFile());
    EXPECT_EQ(m_page.fileName(), "/tmp/run.log");
    EXPECT_TRUE(m_page.buttonsEnabled());
}

// Catches an Undo that keeps a moved slider, a level applied to the wrong segment or not
// stored, sizes not stored by Apply, and a stored level without a choice overwritten
// although its slider never moved.
TEST_F(ParameterGridAcceptanceLogger, AppliedLevelsReachTheControllerAndSurviveARestart)
{
    start();
    m_page.load();
    m_page.moveSlider(SEG_BOND, 4);
    EXPECT_TRUE(m_page.buttonsEnabled());
    m_page.load();
    EXPECT_EQ(m_page.position(SEG_BOND), 1);
    EXPECT_FALSE(m_page.buttonsEnabled());

    m_page.moveSlider(SEG_BOND, 5);
    m_page.moveSlider(SEG_DISPENSE, 2);
    EXPECT_EQ(m_page.editLogSize("250"), "250");
    m_page.apply();
    EXPECT_EQ(level(SEG_BOND), DL_HIGH);
    EXPECT_EQ(level(SEG_DISPENSE), DL_LOW);
    EXPECT_EQ(level(SEG_CYCLE), DL_NO_LOG);
    // A level no choice has: shown as "None", kept by Apply until its slider moves.
    ASSERT_EQ(g_AppController->put_LogLevel(SEG_ALIGN, static_cast<enDebugLevels>(7)), S_OK);

    restartServer();
    EXPECT_EQ(level(SEG_BOND), DL_HIGH);
    EXPECT_EQ(level(SEG_ALIGN), 7);
    EXPECT_EQ(lines(), 250);
    m_page.load();
    EXPECT_EQ(m_page.position(SEG_BOND), 5);
    EXPECT_EQ(m_page.position(SEG_DISPENSE), 2);
    EXPECT_EQ(m_page.position(SEG_ALIGN), 1);
    EXPECT_EQ(m_page.keptLevel(SEG_ALIGN), 7);
    m_page.moveSlider(SEG_CYCLE, 3);
    m_page.apply();
    EXPECT_EQ(level(SEG_ALIGN), 7);
    EXPECT_EQ(level(SEG_CYCLE), DL_ABOVE_LOW);
    m_page.moveSlider(SEG_ALIGN, 1);
    m_page.apply();
    EXPECT_EQ(level(SEG_ALIGN), DL_NO_LOG);
    EXPECT_TRUE(script().asked().empty());
}

}  // namespace
