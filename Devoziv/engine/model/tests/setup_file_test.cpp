// The machine set-up file on the simulated machine: the export's form, the round trip,
// edits read back (also after a restart), the import's refusals, which change nothing,
// and an export that cannot write, which leaves the old file whole.

#include "bonder_session_fixture.h"
#include "engine/db/station_devices.h"
#include "engine/db/wafer_device.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace modeltest {
namespace {

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::vector<std::string> childNames(const pugi::xml_node& node)
{
    std::vector<std::string> names;
    for (pugi::xml_node c : node.children())
        if (c.type() == pugi::node_element) names.emplace_back(c.name());
    return names;
}

// The text with the first occurrence of from replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class SetupAndRestoreAcceptanceSetupFile : public BonderSessionTest {
protected:
    std::filesystem::path file() const { return m_root / "setup.xml"; }
    int exportTo(const std::filesystem::path& f) { return m_session->ExportToXML(PtString(f.string().c_str())); }
    int importFrom(const std::filesystem::path& f) { return m_session->ImportFromXML(PtString(f.string().c_str())); }

    void prepare()
    {
        if (Tip* tip = m_bonder->createTip("Tip A")) tip->Forget();
        if (Paste* paste = m_bonder->createPaste("Paste A")) paste->Forget();
        m_bonder->setNumberOfCycles(7);
        m_bonder->getWaferDevice()->setCenter(1.25, -3.5);
        m_bonder->m_fluxer->m_pulseNumber = 12;
        ASSERT_EQ(m_bonder->Store(3), 0);
    }
    // The sizes of the sets an import must not grow.
    std::vector<uint32_t> setSizes()
    {
        return {m_bonder->m_tips.GetNum(), m_bonder->m_pastes.GetNum(), m_bonder->m_tools.GetNum(),
                m_bonder->m_reelFeeders.GetNum()};
    }
};

TEST_F(SetupAndRestoreAcceptanceSetupFile, ExportHasTheOwnersAndTheBonderChildrenInOrderAndRoundTrips)
{
    // Catches owners or bonder children missing or out of order, a second tip, tool or
    // feeder made by reading a file back, and values that do not survive the trip.
    prepare();
    ASSERT_EQ(exportTo(file()), 1);
    const std::string first = readFile(file());
    EXPECT_EQ(first.rfind("<?xml version='1.0' encoding='UTF-8'?>", 0), 0u);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(first.c_str()));
    pugi::xml_node setup = doc.child("Setup");
    EXPECT_EQ(childNames(setup),
              (std::vector<std::string>{"DLC", "ULC", "LLDObjFactory", "Bonder", "MTS", "WCH"}));
    pugi::xml_node bonder = setup.child("Bonder");
    EXPECT_EQ(childNames(bonder),
              (std::vector<std::string>{"GeneralParList", "FlipStationParList", "FluxStationParList",
                                        "BonderStationParList", "BHead", "Tips", "Pastes", "Tools", "RFDevices",
                                        "WaferDevice", "Flipper", "Fluxer"}));
    EXPECT_STREQ(bonder.child("Tips").find_child_by_attribute("Tip", "Name", "Tip A").name(), "Tip");
    EXPECT_STREQ(bonder.child("WaferDevice").child("XCenter").text().get(), "1.25");
    EXPECT_STREQ(bonder.child("Fluxer").attribute("PulseNumber").value(), "12");
    EXPECT_STREQ(bonder.child("Tools").find_child_by_attribute("Tool", "Name", "Stamper 1").attribute("Type").value(),
                 "0");
    EXPECT_FALSE(setup.child("LLDObjFactory").children().empty());

    const auto sizes = setSizes();
    ASSERT_EQ(importFrom(file()), 1);
    EXPECT_EQ(setSizes(), sizes);
    ASSERT_EQ(exportTo(file()), 1);
    // The import frees the ultrasonic tool's slot; the rest comes back byte for byte.
    std::string expected = first;
    const std::string ultrasonic = "ToolSlot Name=\"Ultrasonic\"";
    ASSERT_NE(expected.find(ultrasonic), std::string::npos);
    expected.replace(expected.find(ultrasonic), ultrasonic.size(), "ToolSlot Name=\"Empty Slot\"");
    EXPECT_EQ(readFile(file()), expected);
}

TEST_F(SetupAndRestoreAcceptanceSetupFile, EditsAreReadBackAndKeptOverARestart)
{
    // Catches values read into the wrong object, read but not stored, or names and
    // children taken from the wrong place when the file's order differs.
    prepare();
    ASSERT_EQ(exportTo(file()), 1);
    std::string text = readFile(file());
    text = replaced(text, "ParName=\"Number of Cycles\" ParValue=\"7\"", "ParName=\"Number of Cycles\" ParValue=\"9\"");
    text = replaced(text, "<XCenter>1.25</XCenter>", "<XCenter>2.5</XCenter>");
    text = replaced(text, "<Tip Name=\"Tip A\" />", "<Tip Name=\"Tip A\" />\n\t\t\t<Tip Name=\"Tip B\" />");
    // A parameter this build does not know is skipped with a warning.
    text = replaced(text, "<Bonder>\n\t\t<GeneralParList>", "<Bonder>\n\t\t<GeneralParList>\n<Param ParName=\"Retired Setting\" ParValue=\"1\" />");
    // The owners in reverse order, and an element of another letter case that is skipped.
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str()));
    pugi::xml_node setup = doc.child("Setup");
    std::vector<pugi::xml_node> owners;
    for (pugi::xml_node c : setup.children()) owners.push_back(c);
    for (auto it = owners.rbegin(); it != owners.rend(); ++it) setup.append_move(*it);
    ASSERT_EQ(childNames(setup).front(), "WCH");
    pugi::xml_node other = setup.prepend_copy(setup.child("Bonder"));
    other.set_name("bonder");
    other.child("GeneralParList").find_child_by_attribute("Param", "ParName", "Number of Cycles")
        .attribute("ParValue").set_value("3");
    ASSERT_EQ(childNames(setup).front(), "bonder");
    doc.save_file(file().c_str());

    takeLog();
    ASSERT_EQ(importFrom(file()), 1);
    bool warned = false;
    for (const auto& line : takeLog())
        warned |= line.find("Retired Setting") != std::string::npos && line.ends_with("|2");
    EXPECT_TRUE(warned);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "after the import" : "after a restart");
        EXPECT_EQ(m_bonder->getNumberOfCycles(), 9);
        double x = 0, y = 0;
        m_bonder->getWaferDevice()->getCenter(x, y);
        EXPECT_EQ(x, 2.5);
        EXPECT_EQ(y, -3.5);
        EXPECT_NE(m_bonder->getTipByName("Tip B"), nullptr);
        restart();
    }
}

TEST_F(SetupAndRestoreAcceptanceSetupFile, ARefusedFileChangesNothingAndIsLogged)
{
    // Catches a refusal reported as success, a partly applied file (the general list comes
    // before the failing element) and a refusal without a log line naming the file.
    prepare();
    ASSERT_EQ(exportTo(file()), 1);
    const std::string good = readFile(file());
    const std::string editedGeneral =
        replaced(good, "ParName=\"Number of Cycles\" ParValue=\"7\"", "ParName=\"Number of Cycles\" ParValue=\"9\"");
    auto withoutElement = [](std::string text, const std::string& open, const std::string& close) {
        const size_t a = text.find(open), b = text.find(close);
        EXPECT_TRUE(a != std::string::npos && b != std::string::npos);
        return text.erase(a, b + close.size() - a);
    };
    struct Row {
        const char* name;
        std::string text;  // empty: no file
    } rows[] = {
        {"NotXml", "this is no XML"},
        {"CutShort", editedGeneral.substr(0, editedGeneral.size() / 2)},
        {"RootConfig", replaced(replaced(editedGeneral, "<Setup>", "<Config>"), "</Setup>", "</Config>")},
        {"MissingFile", ""},
        {"NoFluxStationList", withoutElement(editedGeneral, "<FluxStationParList>", "</FluxStationParList>")},
        {"BadNumberLater", replaced(editedGeneral, "<XCenter>1.25</XCenter>", "<XCenter>1,25</XCenter>")},
        {"SwappedParamAttributes", replaced(editedGeneral, "<Param ParName=\"Search Velocity\" ParValue=\"50\"",
                                            "<Param ParValue=\"50\" ParName=\"Search Velocity\"")},
        {"UnknownToolType", replaced(editedGeneral, "Name=\"Stamper 1\" Type=\"0\"", "Name=\"Stamper 1\" Type=\"9\"")},
        {"FlipperValueNamedOtherwise", replaced(editedGeneral, "AirPuffTime=", "AirPuff=")},
    };
    const auto sizes = setSizes();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::filesystem::path f = m_root / (std::string(r.name) + ".xml");
        if (!r.text.empty()) writeFile(f, r.text);
        takeLog();
        EXPECT_EQ(importFrom(f), 0);
        bool named = false;
        for (const auto& line : takeLog())
            named |= line.find(f.filename().string()) != std::string::npos;
        EXPECT_TRUE(named);
        EXPECT_EQ(m_bonder->getNumberOfCycles(), 7);
        EXPECT_EQ(setSizes(), sizes);
        ASSERT_EQ(exportTo(file()), 1);
        EXPECT_EQ(readFile(file()), good);
    }
}

TEST_F(SetupAndRestoreAcceptanceSetupFile, AFailedExportLeavesThePreviousFileWhole)
{
    // Catches an export that truncates the target before it knows it can write.
    prepare();
    writeFile(file(), "previous");
    std::filesystem::create_directory(m_root / "setup.xml.tmp");  // the temporary cannot be made
    EXPECT_EQ(exportTo(file()), 0);
    EXPECT_EQ(readFile(file()), "previous");
    EXPECT_EQ(exportTo(m_root / "elsewhere/../../outside.xml"), 0);
}

class FirstHalfRepairAcceptanceSetupFile : public SetupAndRestoreAcceptanceSetupFile {
protected:
    // The file written by the export with one change made to its document.
    void writeChanged(const std::filesystem::path& target, const std::string& good,
                      const std::function<void(pugi::xml_node setup)>& change)
    {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(good.c_str()));
        change(doc.child("Setup"));
        ASSERT_TRUE(doc.save_file(target.c_str()));
    }
    static pugi::xml_attribute param(pugi::xml_node setup, const char* list, const char* name)
    {
        pugi::xml_attribute a = setup.child("Bonder").child(list).find_child_by_attribute("Param", "ParName", name)
                                    .attribute("ParValue");
        EXPECT_TRUE(a) << name;
        return a;
    }
    static pugi::xml_attribute first(pugi::xml_node setup, const char* path)
    {
        pugi::xml_attribute a = setup.select_node(path).attribute();
        EXPECT_TRUE(a) << path;
        return a;
    }
};

// Fault caught: values the device definitions' import refuses taken by the bonder's
// element and the vision data of the set-up file: pulse trains that never end (a flip then
// busy-waits holding its lock), negative or endless times, reel-feeder numbers beyond the
// five address bits, a name of 100,000 bytes, areas below 0 and windows turned inside out
// or far off the picture. Each file is refused naming the value, and the export stays as
// it was, also from what a new session reads back; a file at the edges of every range is
// taken.
TEST_F(FirstHalfRepairAcceptanceSetupFile, ValuesOutsideTheirKindsRangeAreRefusedAndChangeNothing)
{
    prepare();
    ASSERT_EQ(exportTo(file()), 1);
    const std::string good = readFile(file());
    auto setAttr = [](const char* path, std::string value) {
        return [path, value](pugi::xml_node setup) { first(setup, path).set_value(value.c_str()); };
    };
    auto setParam = [](const char* list, const char* name, const char* value) {
        return [list, name, value](pugi::xml_node setup) { param(setup, list, name).set_value(value); };
    };
    auto addEntry = [](const char* list, const char* entry, std::string name) {
        return [list, entry, name](pugi::xml_node setup) {
            setup.child("Bonder").child(list).append_child(entry).append_attribute("Name").set_value(name.c_str());
        };
    };
    struct Row {
        const char* name;
        std::function<void(pugi::xml_node)> change;
        const char* reason;
    };
    const Row rows[] = {
        {"FlipperPulseNumberNegative", setAttr("Bonder/Flipper/@PulseNumber", "-1"), "PulseNumber -1 is outside"},
        {"FlipperPulseNumberEndless", setAttr("Bonder/Flipper/@PulseNumber", "2147483647"), "outside 0..10000"},
        {"FlipperPulsePeriodEndless", setAttr("Bonder/Flipper/@PulsePeriod", "2147483647"), "PulsePeriod"},
        {"FlipperPulsePeriodNegative", setAttr("Bonder/Flipper/@PulsePeriod", "-20"), "PulsePeriod -20"},
        {"FlipperAirPuffNegative", setAttr("Bonder/Flipper/@AirPuffTime", "-5"), "AirPuffTime -5 is outside 0..600000 ms"},
        {"FluxerPulseNumberNegative", setAttr("Bonder/Fluxer/@PulseNumber", "-1"), "Fluxer: PulseNumber -1"},
        {"FluxerPulsePeriodEndless", setAttr("Bonder/Fluxer/@PulsePeriod", "2147483647"), "Fluxer: PulsePeriod"},
        {"FlipStationPulseNumberEndless", setParam("FlipStationParList", "Flipper Pulse Number", "2147483647"),
         "\"Flipper Pulse Number\" 2147483647 is outside"},
        {"FlipStationPulseLengthNegative", setParam("FlipStationParList", "Flipper Pulse Length", "-1"),
         "\"Flipper Pulse Length\" -1"},
        {"FlipStationCompensationEndless", setParam("FlipStationParList", "Compensation Pulses", "1e9"),
         "\"Compensation Pulses\" 1e+09 is outside"},
        {"FluxStationPulseNumberEndless", setParam("FluxStationParList", "Fluxer Pulse Number", "2147483647"),
         "\"Fluxer Pulse Number\""},
        {"ReelFeederNumberNegative", setAttr("Bonder/RFDevices/ReelFeederDevice/@DevNum", "-3"), "DevNum -3 is outside 0..31"},
        {"ReelFeederNumberEndless", setAttr("Bonder/RFDevices/ReelFeederDevice/@DevNum", "2147483647"), "DevNum 2147483647"},
        {"TipNameOf100000Bytes", addEntry("Tips", "Tip", std::string(100'000, 'T')), "length 100000 is outside 1..255"},
        {"PasteNameOf256Bytes", addEntry("Pastes", "Paste", std::string(256, 'P')), "length 256"},
        {"EffectorSettlingEndless", setAttr("LLDObjFactory/Effector/@SettlingTime", "2147483647"),
         "\"SettlingTime\" 2147483647 is outside 0..600000 ms"},
        {"SensorAveragingNegative", setAttr("LLDObjFactory/Sensor/@AveragingTime", "-1"),
         "\"AveragingTime\" -1 is outside 0..600000 ms"},
        {"VisionMagnificationText", setAttr("ULC/Vision/VisionData/VisionDataEntry/EyePoints/EyePoint/@Magnification", "high"),
         "Magnification \"high\" is not an integer"},
        {"VisionAreaNegative", setAttr("ULC/Vision/VisionData/VisionDataEntry/EyePoints/EyePoint/@MinSMDArea", "-1"),
         "MinSMDArea -1 is outside"},
        {"VisionSearchLeftBeyondRight",
         setAttr("ULC/Vision/VisionData/VisionDataEntry/EyePoints/EyePoint/SearchWindow/@Left", "16000"),
         "lies beyond Right"},
        {"VisionTeachFarOffThePicture",
         setAttr("ULC/Vision/VisionData/VisionDataEntry/EyePoints/EyePoint/TeachWindow/@Bottom", "99999"),
         "TeachWindow Bottom 99999 is outside 0..16383 pixels"},
    };
    const auto sizes = setSizes();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::filesystem::path f = m_root / (std::string(r.name) + ".xml");
        writeChanged(f, good, r.change);
        takeLog();
        EXPECT_EQ(importFrom(f), 0);
        bool named = false;
        std::string lines;
        for (const auto& line : takeLog()) {
            named |= line.find(f.filename().string()) != std::string::npos &&
                     line.find(r.reason) != std::string::npos;
            lines += line.substr(0, 400) + "\n";
        }
        EXPECT_TRUE(named) << lines;
        EXPECT_EQ(setSizes(), sizes);
        ASSERT_EQ(exportTo(file()), 1);
        EXPECT_EQ(readFile(file()), good);
    }
    // Nothing of them was stored: what a new session reads back exports the same.
    restart();
    ASSERT_EQ(exportTo(file()), 1);
    EXPECT_EQ(readFile(file()), good);

    // Every value at the edge of its range is taken.
    const Row edges[] = {
        {"FlipperPulseNumber", setAttr("Bonder/Flipper/@PulseNumber", "10000"), ""},
        {"FlipperAirPuff", setAttr("Bonder/Flipper/@AirPuffTime", "600000"), ""},
        {"FluxerPulsePeriod", setAttr("Bonder/Fluxer/@PulsePeriod", "0"), ""},
        {"FlipStationPulseLength", setParam("FlipStationParList", "Flipper Pulse Length", "10000"), ""},
        {"ReelFeederNumber", setAttr("Bonder/RFDevices/ReelFeederDevice/@DevNum", "31"), ""},
        {"TipName", addEntry("Tips", "Tip", std::string(255, 'T')), ""},
        {"SettlingTime", setAttr("LLDObjFactory/Effector/@SettlingTime", "600000"), ""},
        {"SearchWindow", setAttr("ULC/Vision/VisionData/VisionDataEntry/EyePoints/EyePoint/SearchWindow/@Right", "16383"), ""},
    };
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(good.c_str()));
    for (const Row& r : edges) r.change(doc.child("Setup"));
    ASSERT_TRUE(doc.save_file((m_root / "edges.xml").c_str()));
    EXPECT_EQ(importFrom(m_root / "edges.xml"), 1);
    EXPECT_EQ(m_bonder->m_flipper->m_pulseNumber, 10000);
    Tip* longest = m_bonder->getTipByName(std::string(255, 'T').c_str());
    EXPECT_NE(longest, nullptr);
    if (longest) longest->Forget();
}

}  // namespace
}  // namespace modeltest
