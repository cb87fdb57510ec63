// The die carrier loading of the manual load tab and the wafer map conversion by script,
// against the real server on the simulated machine: the sample scripts of the program's
// share folder run in the conversion program on fixture maps.

#include "wafer_map_fixture.h"

#include "production/carrier_loading.h"
#include "production/ctl_map.h"
#include "production/dice_frame.h"
#include "production/map_conversion.h"
#include "production/map_script.h"
#include "production/map_script_eval.h"
#include "shell/program.h"
#include "shell/forms.h"
#include "shell/globals.h"
#include "win/paths.h"

#include <random>

namespace {

using namespace wafermaptest;
using telvaro::MapConversion;

const fs::path kScripts = TELVARO_SCRIPTS_DIR;

std::string nameOf(const ComPtr<IDieCarrier>& carrier)
{
    Bstr name;
    EXPECT_EQ(carrier->get_Name(name.put()), S_OK);
    return name.utf8();
}

class CarrierLoadingAcceptance : public WaferMapAcceptance {
protected:
    void SetUp() override
    {
        WaferMapAcceptance::SetUp();
        ASSERT_EQ(g_Equipment->get_AppController(g_AppController.put()), S_OK);
        ASSERT_TRUE(g_AppController);
        m_quivra = win::mapPath("C:\\Quivra\\");
        fs::create_directories(m_quivra);
    }

    // The sample scripts in the "C:\Quivra\" folder.
    void installScripts()
    {
        for (const char* name : {"script.js", "XMLscript.js"})
            fs::copy_file(kScripts / name, m_quivra / name, fs::copy_options::overwrite_existing);
    }
    void writeScript(const char* name, const std::string& text) { writeFile(m_quivra / name, text); }
    static void writeFile(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static void mapEnabled(const char* value) { setParameter(g_AppController.get(), "Wafer Map Enabled", value); }

    // A fixture XML map of 2 x 3 in a maps folder; its path.
    fs::path xmlMap(const char* name, const char* rows)
    {
        const fs::path path = dataRoot() / "maps" / name;
        writeFile(path, std::string("<?xml version=\"1.0\"?>\n<WaferMap noDie=\".\">") + rows + "</WaferMap>\n");
        return path;
    }

    // A tray named like its pick-up site with one waffle pack per tray site.
    static void makeTray(const char* name, int sites)
    {
        ASSERT_EQ(g_Bonder->addNewTray(Bstr(name).get()), S_OK);
        ComPtr<ITray> tray;
        ASSERT_EQ(g_Bonder->getTrayByName(Bstr(name).get(), tray.put()), S_OK);
        ASSERT_TRUE(tray);
        for (int i = 0; i < sites; ++i) {
            const std::string carrier = std::string(name) + "_" + std::to_string(i);
            ComPtr<IDieCarrier> waffle = makeCarrier(carrier.c_str(), "Waffle");
            ASSERT_TRUE(waffle);
            ASSERT_EQ(tray->addSite(Bstr(carrier).get(), waffle.get()), S_OK);
        }
        // Each tray site has an alias of its own: the site's carrier states are named by them.
        ComPtr<ISiteParams> list;
        ASSERT_EQ(tray->get_SitesList(list.put()), S_OK);
        for (int i = 0; i < sites; ++i) {
            comrt::Variant item;
            ASSERT_EQ(list->Item(i, item.put()), S_OK);
            ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
            ASSERT_TRUE(site);
            ASSERT_EQ(site->put_alias(Bstr("P" + std::to_string(i + 1)).get()), S_OK);
        }
        ASSERT_EQ(list->Save(), S_OK);
        ASSERT_EQ(tray->Save(), S_OK);
    }

    // An application of pick-up sites (name, devType), made current.
    static ComPtr<IApplication> makeApplication(const char* name,
                                                const std::vector<std::pair<std::string, std::string>>& sites)
    {
        EXPECT_EQ(g_Bonder->addNewApplication(Bstr(name).get()), S_OK);
        ComPtr<IApplication> app;
        EXPECT_EQ(g_Bonder->getApplicationByName(Bstr(name).get(), app.put()), S_OK);
        if (!app) return {};
        for (const auto& [site, type] : sites) EXPECT_EQ(app->addPUSite(Bstr(site).get()), S_OK);
        ComPtr<ISiteParams> list;
        EXPECT_EQ(app->get_PUSites(list.put()), S_OK);
        for (size_t i = 0; i < sites.size(); ++i) {
            comrt::Variant item;
            EXPECT_EQ(list->Item(int32_t(i), item.put()), S_OK);
            ComPtr<ISiteParameter> site = comrt::queryInterface<ISiteParameter>(item->pdispVal);
            EXPECT_TRUE(site);
            if (site) {
                EXPECT_EQ(site->put_devType(Bstr(sites[i].second).get()), S_OK);
            }
        }
        EXPECT_EQ(app->Save(), S_OK);
        EXPECT_EQ(g_AppController->setCurrentApplication(Bstr(name).get()), S_OK);
        ComPtr<IApplication> current;
        EXPECT_EQ(g_AppController->get_Application(current.put()), S_OK);
        return current;
    }

    // A wafer whose taught map holds the codes (its working map empty until loaded).
    static ComPtr<IDieCarrier> makeTaughtWafer(const char* name, int32_t rows, int32_t cols, const std::vector<int>& codes)
    {
        ComPtr<IDieCarrier> carrier = makeWafer(name, rows, cols, {});
        if (!carrier) return {};
        ComPtr<IWafer> wafer = waferOf(carrier);
        EXPECT_EQ(wafer->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
        for (size_t i = 0; i < codes.size(); ++i)
            EXPECT_EQ(wafer->AddWaferElement(double(i % size_t(cols)), double(i / size_t(cols)), codes[i]), S_OK);
        EXPECT_EQ(wafer->put_CurrentWaferMap(VARIANT_FALSE), S_OK);
        EXPECT_EQ(wafer->Save(), S_OK);
        return carrier;
    }

    static ComPtr<ISiteParameter> puSite(IApplication* app, int32_t index)
    {
        ComPtr<ISiteParams> list;
        EXPECT_EQ(app->get_PUSites(list.put()), S_OK);
        comrt::Variant item;
        EXPECT_EQ(list->Item(index, item.put()), S_OK);
        return item->vt == VT_DISPATCH ? comrt::queryInterface<ISiteParameter>(item->pdispVal) : ComPtr<ISiteParameter>();
    }

    static std::string siteName(ISiteParameter* site)
    {
        Bstr name;
        EXPECT_EQ(site->get_currentSiteName(name.put()), S_OK);
        return name.utf8();
    }

    // The Dice frame's logic over a real map control.
    struct Dice {
        explicit Dice(telvaro::DiceHost host) : view(&map), logic(&view, std::move(host)) {}
        telvaro::ctlMap map;
        telvaro::CtlMapView view;
        telvaro::CarrierLoading logic;
    };
    static telvaro::DiceHost newMaterial(std::vector<std::string>* traced = nullptr)
    {
        telvaro::DiceHost host;
        host.runNewPickup = [] { return true; };
        host.printToTraceLog = [traced](const std::string& id) {
            if (traced) traced->push_back(id);
        };
        return host;
    }

    fs::path m_quivra;
};

// ---- Scripts

TEST_F(CarrierLoadingAcceptance, XmlMapConvertsWithItsCopyAndTheCopyConvertsAgain)
{
    // Catches a wrong script for the path, "#" copied as it stands, a copy name or
    // MapFileName that differs, and the copy not read back by the text script.
    installScripts();
    mapEnabled("Yes");
    ComPtr<IDieCarrier> wafer = makeWafer("WX1", 2, 3, std::vector<int>(6, 2));
    ASSERT_TRUE(wafer);
    const fs::path map = xmlMap("w1.xml", "<Row>.A#</Row><Row>BA.</Row>");
    MapConversion conversion;
    std::vector<telvaro::CBinElement> shown;
    conversion.setBinList = [&](const telvaro::SharedBinList& bins) {
        EXPECT_EQ(bins, conversion.SharedBins) << "the view gets the conversion's own bins";
        shown = *bins;
    };
    ASSERT_TRUE(conversion.ConvertMapByScript(map.string(), wafer.get(), true));
    const fs::path copy = map.string() + "_WX1_Telvaro.txt";
    EXPECT_EQ(fileText(copy), ".A.\r\nBA.\r\n");
    EXPECT_EQ(mapFileName(wafer), copy.string());
    // A second wafer converted from the same map gets a copy of its own: the dice the first
    // wafer's run signs in its copy stay out of the second's.
    {
        ComPtr<IDieCarrier> second = makeWafer("WX2", 2, 3, std::vector<int>(6, 2));
        ASSERT_TRUE(second);
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << "...\r\n...\r\n";
        ASSERT_TRUE(conversion.ConvertMapByScript(map.string(), second.get(), true));
        EXPECT_EQ(mapFileName(second), map.string() + "_WX2_Telvaro.txt");
        EXPECT_EQ(fileText(mapFileName(second)), ".A.\r\nBA.\r\n");
        EXPECT_EQ(fileText(copy), "...\r\n...\r\n") << "the first wafer's copy untouched";
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << ".A.\r\nBA.\r\n";
    }
    // Every bin is new and failing; the marker "." gives no die.
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{0, 1, 1, 1, 1, 0}));
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0].BinCode, ".");
    EXPECT_EQ(shown[2].BinCode, "#");

    // The copy ends in "txt": the text script reads it; bin "A" now passes.
    conversion.Bins[1].IsPass = true;
    ASSERT_TRUE(conversion.ConvertMapByScript(mapFileName(wafer), wafer.get(), false));
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{0, 2, 0, 1, 2, 0}));

    // Upper-case TXT goes to the XML script.
    EXPECT_EQ(telvaro::mapScriptFor("C:\\maps\\w.TXT").filename(), "XMLscript.js");
    EXPECT_EQ(telvaro::mapScriptFor("C:\\maps\\w.txt").filename(), "script.js");
    const fs::path upper = xmlMap("w2.TXT", "<Row>AAA</Row><Row>AAA</Row>");
    ASSERT_TRUE(conversion.ConvertMapByScript(upper.string(), wafer.get(), false));
    EXPECT_EQ(serverCodes(wafer, 6), std::vector<int>(6, 2));
}

TEST_F(CarrierLoadingAcceptance, ScriptsThatGiveUpLeaveTheMapAsItWas)
{
    // Catches codes or a copy written from a result of the wrong size, a missing script or a
    // ".vbs" taken as a success, an endless script that hangs the program, and a script that
    // reads any file but the map.
    mapEnabled("No");
    const std::vector<int> before{2, 1, 0, 2, 1, 0};
    ComPtr<IDieCarrier> wafer = makeWafer("WG", 2, 3, before);
    ASSERT_TRUE(wafer);
    const fs::path map = dataRoot() / "maps" / "g.xml";
    writeFile(map, "<WaferMap/>");
    const fs::path copy = map.string() + "_WG_Telvaro.txt";
    const auto returning = [](int n) {
        return "f\nfunction f(path, noDie) { const a = []; for (let i = 0; i < " + std::to_string(n) +
               "; ++i) a.push('2'); return a; }\n";
    };

    struct Case {
        const char* name;
        std::string script;       // empty: no script at all
        const char* vbs;          // a ".vbs" in the script's place
        const char* mapError;     // expected m_sMapError
        const char* box;          // expected error box (part of its text)
    } cases[] = {
        {"OneValueShort", returning(5), nullptr, "", nullptr},
        {"OneValueOver", returning(7), nullptr, "", nullptr},
        {"NoScript", "", nullptr, telvaro::kScriptMissing, nullptr},
        {"VbsInItsPlace", "", "Function f(p, m)\r\nEnd Function\r\n", telvaro::kVbsNotSupported, nullptr},
        {"EndlessLoop", "f\nfunction f(path, noDie) { for (;;) {} }\n", nullptr, "", "did not finish"},
        {"SyntaxError", "f\nfunction f(path { }\n", nullptr, "", "Script error"},
        {"NoArray", "f\nfunction f(path, noDie) { return 3; }\n", nullptr, "", "returned no array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(m_quivra / "XMLscript.js");
        fs::remove(m_quivra / "XMLscript.vbs");
        if (!c.script.empty()) writeScript("XMLscript.js", c.script);
        if (c.vbs) writeScript("XMLscript.vbs", c.vbs);
        if (c.box) script().expectMessage(c.box, MsgAnswer::Ok);
        MapConversion conversion;
        conversion.TimeLimit = std::chrono::milliseconds(2000);
        EXPECT_FALSE(conversion.ConvertMapByScript(map.string(), wafer.get(), true));
        EXPECT_EQ(conversion.MapError, c.mapError);
        EXPECT_EQ(serverCodes(wafer, 6), before);
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_EQ(mapFileName(wafer), "");
        EXPECT_TRUE(script().finished());
    }

    // The script sees the map file and nothing else: no other file, no module loader.
    const fs::path other = dataRoot() / "maps" / "other.txt";
    writeFile(other, "secret\n");
    writeScript("XMLscript.js",
                "f\nfunction f(path, noDie) {\n"
                "  const other = '" + other.string() + "';\n"
                "  const blind = host.readText(other) === '' && host.readLines(other).length === 0 &&\n"
                "      host.parseXml(other) === null && host.readText(path + '/..') === '' &&\n"
                "      typeof require === 'undefined' && typeof XMLHttpRequest === 'undefined';\n"
                "  const sees = host.parseXml(path).name === 'WaferMap' && host.readText(path).length > 0;\n"
                "  const a = []; for (let i = 0; i < 6; ++i) a.push(blind && sees ? 2 : 1); return a;\n"
                "}\n");
    MapConversion conversion;
    ASSERT_TRUE(conversion.ConvertMapByScript(map.string(), wafer.get(), false));
    EXPECT_EQ(serverCodes(wafer, 6), std::vector<int>(6, 2));
}

TEST_F(CarrierLoadingAcceptance, AFaultyConversionProgramFailsTheConversionWithWords)
{
    // Catches a conversion program that is missing, crashes or answers nonsense taken as an
    // empty or partial map, a hang, or the program itself brought down by the child.
    mapEnabled("No");
    const std::vector<int> before{2, 1, 0, 2, 1, 0};
    ComPtr<IDieCarrier> wafer = makeWafer("WF", 2, 3, before);
    ASSERT_TRUE(wafer);
    const fs::path map = dataRoot() / "maps" / "f.xml";
    writeFile(map, "<WaferMap/>");
    writeScript("XMLscript.js", "f\nfunction f(path, noDie) { return ['2', '2', '2', '2', '2', '2']; }\n");
    const fs::path folder = dataRoot().parent_path() / "program";
    const QString programFolder = telvaro::programFolder();
    struct Restore {
        QString folder;
        ~Restore() { telvaro::setProgramFolder(folder); }
    } restore{programFolder};

    // The answer of a good run, which the rows spoil: start, six values, result, end.
    const std::string good = "B0:V1:2V1:2V1:2V1:2V1:2V1:2R0:Z0:";
    struct Case {
        const char* name;
        std::string program;  // the conversion program's shell code; empty: no program
        const char* box;      // part of the error box's text
    } cases[] = {
        {"Missing", "", "is missing"},
        {"IgnoresItsRequest", "exit 0", "ended without a complete answer (exit code 0)"},
        {"Crashes", "cat >/dev/null; kill -SEGV $$", "ended without a complete answer (it crashed)"},
        {"FailsAfterItsAnswer", "cat >/dev/null; printf '" + good + "'; exit 3", "(exit code 3)"},
        {"CutShort", "cat >/dev/null; printf 'B0:V1:2V1:2V5:2'", "ended without a complete answer"},
        {"NoStart", "cat >/dev/null; printf 'V1:2R0:Z0:'", "malformed: the answer does not begin with its start"},
        {"ValueAfterTheResult", "cat >/dev/null; printf 'B0:R0:V1:2Z0:'", "malformed: a value after the result"},
        {"BytesAfterTheEnd", "cat >/dev/null; printf '" + good + "Z0:'", "malformed: bytes follow the answer's end"},
        {"NoFrame", "cat >/dev/null; echo converted", "malformed: a frame starts with no tag letter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        if (!c.program.empty()) {
            const fs::path program = folder / telvaro::mapscript::kProgramName;
            writeFile(program, "#!/bin/sh\n" + c.program + "\n");
            fs::permissions(program, fs::perms::owner_all);
        }
        telvaro::setProgramFolder(QString::fromStdString(folder.string()));
        script().expectMessage(c.box, MsgAnswer::Ok);
        MapConversion conversion;
        EXPECT_FALSE(conversion.ConvertMapByScript(map.string(), wafer.get(), false));
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(serverCodes(wafer, 6), before);
        EXPECT_EQ(telvaro::mapScriptsRunning(), 0);
    }

    // The same answer from the real program converts the map.
    telvaro::setProgramFolder(programFolder);
    MapConversion conversion;
    ASSERT_TRUE(conversion.ConvertMapByScript(map.string(), wafer.get(), false));
    EXPECT_EQ(serverCodes(wafer, 6), std::vector<int>(6, 2));
}

TEST(MapScriptAnswer, ReadsTheSameWhereverItsBytesAreCut)
{
    // Catches a frame split across two reads of the child's output taken as malformed or
    // cut, and an answer accepted that breaks its order.
    struct Case {
        const char* name;
        std::string answer;
        const char* error;  // empty: read whole
        std::vector<std::string> values;
        std::vector<std::string> logged;
    } cases[] = {
        {"Values", "B0:L5:hello" "V2:ABV0:V3:a:bN1:.R0:Z0:", "", {"AB", "", "a:b"}, {"hello"}},
        {"Error", "B0:L2:hiE12:Script errorZ0:", "", {}, {"hi"}},
        {"LongLength", "B0:V12345678901:", "a frame's length is malformed", {}, {}},
        {"LeadingZero", "B0:V01:2R0:Z0:", "a frame's length is malformed", {}, {}},
        {"NoColon", "B0:V1;2R0:Z0:", "the frame V has no length", {}, {}},
        {"UnknownFrame", "B0:Q0:R0:Z0:", "an unknown frame Q", {}, {}},
        {"TwoMarkers", "B0:N1:.N1:.R0:Z0:", "a second no-die marker", {}, {}},
        {"ErrorAfterValues", "B0:V1:2E3:badZ0:", "an error after values", {}, {}},
        {"EndWithoutResult", "B0:Z0:", "the answer ends without a result", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const size_t piece : {c.answer.size(), size_t(1), size_t(3)}) {
            telvaro::mapscript::AnswerReader reader;
            std::vector<std::string> logged;
            for (size_t at = 0; at < c.answer.size(); at += piece) {
                if (!reader.feed(std::string_view(c.answer).substr(at, piece))) break;
                for (std::string& text : reader.takeLogTexts()) logged.push_back(std::move(text));
            }
            EXPECT_EQ(reader.error(), c.error) << "in pieces of " << piece;
            EXPECT_EQ(reader.complete(), *c.error == 0);
            if (*c.error) continue;
            const telvaro::MapScriptRun run = reader.takeRun();
            EXPECT_EQ(run.values, c.values);
            EXPECT_EQ(logged, c.logged);
            EXPECT_EQ(run.status == telvaro::MapScriptRun::Status::Ran, c.values.size() > 0);
        }
    }
}

TEST_F(CarrierLoadingAcceptance, SchemesCheckEveryValueBeforeWriting)
{
    // Catches a lower-case x or a code above 2 written as a die code, a partial write before
    // the bad value, and bins that do not carry over from one wafer to the next.
    installScripts();
    const std::vector<int> before{2, 2, 2, 2, 2, 2};
    ComPtr<IDieCarrier> wafer = makeWafer("WS", 2, 3, before);
    ASSERT_TRUE(wafer);
    mapEnabled("No");
    struct Case {
        const char* name;
        const char* rows;
        const char* position;  // the refused value's place; null: accepted
        std::vector<int> codes;
    } cases[] = {
        {"SimpleScheme", "<Row>.X2</Row><Row>10X</Row>", nullptr, {0, 1, 2, 1, 0, 1}},
        {"LowerCaseX", "<Row>.X2</Row><Row>1x0</Row>", "row 2, column 2", before},
        {"CodeThree", "<Row>3X2</Row><Row>100</Row>", "row 1, column 1", before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(setServerCodes(wafer, before));
        const fs::path map = xmlMap((std::string(c.name) + ".xml").c_str(), c.rows);
        if (c.position) script().expectMessage(c.position, MsgAnswer::Ok);
        MapConversion conversion;
        EXPECT_EQ(conversion.ConvertMapByScript(map.string(), wafer.get(), true), c.position == nullptr);
        EXPECT_EQ(serverCodes(wafer, 6), c.codes);
        EXPECT_EQ(fs::exists(map.string() + "_WS_Telvaro.txt"), c.position == nullptr);
        EXPECT_TRUE(script().finished());
    }

    // Bin scheme: a bin marked passing on the first wafer gives good dice on the second.
    mapEnabled("Yes");
    ComPtr<IDieCarrier> second = makeWafer("WS2", 2, 3, before);
    ASSERT_TRUE(second);
    MapConversion conversion;
    ASSERT_TRUE(conversion.ConvertMapByScript(xmlMap("b1.xml", "<Row>AB.</Row><Row>BA.</Row>").string(), wafer.get(), false));
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{1, 1, 0, 1, 1, 0}));
    ASSERT_EQ(conversion.Bins.size(), 3u);
    conversion.Bins[1].IsPass = true;  // "B"
    ASSERT_TRUE(conversion.ConvertMapByScript(xmlMap("b2.xml", "<Row>BBC</Row><Row>A..</Row>").string(), second.get(), false));
    EXPECT_EQ(serverCodes(second, 6), (std::vector<int>{2, 2, 1, 1, 0, 0}));
    EXPECT_EQ(conversion.Bins.size(), 4u);
}

// ---- Die-coordinate reader

std::string utf16(const std::string& text)
{
    std::string out("\xFF\xFE", 2);
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

std::string coordinateFile(const std::string& body)
{
    return utf16("h1\r\nh2\r\nh3\r\nh4\r\n\"Total no. of die: 3\"\r\nh6\r\nh7\r\nh8\r\nh9\r\n" + body);
}

TEST_F(CarrierLoadingAcceptance, DieCoordinateReaderFillsNamedCellsAndRefusesOthers)
{
    // Catches fields read from the wrong place, a position outside the map written to
    // memory or to the server, and a crash on malformed files.
    ComPtr<IDieCarrier> wafer = makeWafer("WD", 2, 3, std::vector<int>(6, 2));
    ASSERT_TRUE(wafer);
    const fs::path file = dataRoot() / "dies.txt";
    EXPECT_EQ(telvaro::TextAfterLabel("  \"Total no. of die: 3\" ", "Total no. of die: "), "3");

    MapConversion conversion;
    writeFile(file, coordinateFile("d 0 0 1\r\nd 2 1 0\r\nd 1  1 5\r\n"));
    ASSERT_TRUE(conversion.ReadDieCoordinateFile(file, wafer.get()));
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{2, 0, 0, 0, 2, 1}));

    // One leading blank makes field 0 empty: " 1 1 0 1" is column 1, row 1, flag 0 where
    // "1 1 0 1" is column 1, row 0, flag 1.
    writeFile(file, coordinateFile(" 1 1 0 1\r\n"));
    ASSERT_TRUE(conversion.ReadDieCoordinateFile(file, wafer.get()));
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{0, 0, 0, 0, 1, 0}));
    writeFile(file, coordinateFile("1 1 0 1\r\n"));
    ASSERT_TRUE(conversion.ReadDieCoordinateFile(file, wafer.get()));
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{0, 2, 0, 0, 0, 0}));

    const std::vector<int> kept = serverCodes(wafer, 6);
    struct Bad {
        const char* name;
        std::string text;
    } bad[] = {
        {"ColumnBeyondTheMap", coordinateFile("d 3 0 1\r\n")},
        {"RowBeyondTheMap", coordinateFile("d 0 2 1\r\n")},
        {"NegativeColumn", coordinateFile("d -1 0 1\r\n")},
        {"NotANumber", coordinateFile("d a 0 1\r\n")},
        {"TooFewFields", coordinateFile("d 0 0\r\n")},
        {"NoCount", utf16("1\r\n2\r\n3\r\n4\r\nTotal no. of die: x\r\n6\r\n7\r\n8\r\n9\r\n")},
        {"ShortHeader", utf16("1\r\n2\r\n")},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        writeFile(file, b.text);
        script().expectMessage("ReadDieCoordinateFile", MsgAnswer::Ok);
        EXPECT_FALSE(conversion.ReadDieCoordinateFile(file, wafer.get()));
        EXPECT_EQ(serverCodes(wafer, 6), kept);
        EXPECT_TRUE(script().finished());
    }

    // Random files end in a refusal or a read, never in a crash.
    std::mt19937 random(97);
    const std::string alphabet = " 0123456789-.\r\nd\"xe";
    for (int run = 0; run < 200; ++run) {
        std::string body;
        const int n = int(random() % 60);
        for (int i = 0; i < n; ++i) body += alphabet[random() % alphabet.size()];
        writeFile(file, run % 2 ? coordinateFile(body) : utf16(body));
        telvaro::DialogScript quiet([](const QString&) {});
        for (int k = 0; k < 2; ++k) quiet.expectMessage("ReadDieCoordinateFile", MsgAnswer::Ok);
        (void)conversion.ReadDieCoordinateFile(file, wafer.get());
    }
}

// ---- Carrier list and Load

TEST_F(CarrierLoadingAcceptance, CarrierListFollowsThePickUpSites)
{
    // Catches tags counted wrongly across trays, a carrier-state list out of step with the
    // entries, "Map" enabled on an empty list, and traceability asked on an application
    // with a reel feeder of any letter case or a workholder.
    ASSERT_NO_FATAL_FAILURE(makeTray("T1", 2));
    ASSERT_NO_FATAL_FAILURE(makeTray("T2", 3));
    ComPtr<IDieCarrier> wafer = makeWafer("W1", 2, 3, std::vector<int>(6, 2));
    ASSERT_TRUE(wafer);
    ComPtr<IApplication> app =
        makeApplication("Three", {{"T1", "Manual Tray"}, {"T2", "Manual Tray"}, {"W1", "Wafer"}});
    ASSERT_TRUE(app);

    Dice dice({});
    dice.logic.InitCarriers();
    std::vector<std::string> tags;
    for (const auto& e : dice.logic.Entries) tags.push_back(e.Tag);
    EXPECT_EQ(tags, (std::vector<std::string>{"0|0", "0|1", "1|0", "1|1", "1|2", "2|0"}));
    ASSERT_EQ(dice.logic.m_CarrierStates.size(), 6u);
    ComPtr<IDieCarrier> held;
    ASSERT_EQ(dice.logic.m_CarrierStates[5]->get_DieCarrier(held.put()), S_OK);
    ASSERT_TRUE(held);
    EXPECT_EQ(nameOf(held), "W1") << "the wafer's state is item n + m + 1";
    ASSERT_EQ(dice.logic.m_CarrierStates[3]->get_DieCarrier(held.put()), S_OK);
    EXPECT_EQ(nameOf(held), "T2_1");
    EXPECT_EQ(dice.logic.Entries[3].Text, "T2_1");
    EXPECT_EQ(dice.logic.Entries[3].ToolTip, "Tray : 1 T2 | Waffle : 1 T2_1");
    EXPECT_EQ(dice.logic.Entries[5].ToolTip, "Wafer : 2 W1");
    EXPECT_TRUE(dice.logic.m_bWaferMode);
    EXPECT_TRUE(dice.logic.MapEnabled);
    EXPECT_EQ(dice.logic.Selected, 0u);
    dice.logic.cmdSelectAll_Click();
    EXPECT_TRUE(dice.logic.IsCarrierChecked(1, 2));
    dice.logic.lvCarriers_ItemCheck(4, false);
    EXPECT_FALSE(dice.logic.IsCarrierChecked(1, 2));
    EXPECT_FALSE(dice.logic.IsCarrierChecked(7, 0)) << "no entry has that tag";

    // Traceability follows the bonder unless a site is a workholder or a reel feeder.
    setParameter(g_Bonder.get(), "Traceability", "Enable");
    EXPECT_TRUE(dice.logic.IsTraceabilityEnable());
    for (const char* type : {"reelfeeder", "Workholder"}) {
        ASSERT_EQ(puSite(app.get(), 0)->put_devType(Bstr(type).get()), S_OK);
        EXPECT_FALSE(dice.logic.IsTraceabilityEnable()) << type;
    }

    // No pick-up sites: an empty list and no "Map".
    ASSERT_TRUE(makeApplication("Empty", {}));
    dice.logic.InitCarriers();
    EXPECT_TRUE(dice.logic.Entries.empty());
    EXPECT_TRUE(dice.logic.m_CarrierStates.empty());
    EXPECT_FALSE(dice.logic.MapEnabled);
}

TEST_F(CarrierLoadingAcceptance, LoadStopsAtARefusedIdentifierOrAnUntaughtMap)
{
    // Catches a Load that goes on after an empty identifier, one that loads a wafer whose
    // taught map is empty, and an identifier not written to the wafer's site.
    ComPtr<IDieCarrier> wafer = makeTaughtWafer("W1", 2, 3, std::vector<int>(6, 2));
    ASSERT_TRUE(wafer);
    ComPtr<IApplication> app = makeApplication("One", {{"W1", "Wafer"}});
    ASSERT_TRUE(app);
    setParameter(g_Bonder.get(), "Traceability", "Enable");
    std::vector<std::string> traced;
    Dice dice(newMaterial(&traced));
    dice.logic.InitCarriers();
    dice.logic.cmdSelectAll_Click();
    ASSERT_EQ(dice.logic.Entries.size(), 1u);

    for (const std::optional<QString>& answer : {std::optional<QString>(QString()), std::optional<QString>()}) {
        script().expectInput("Input Wafer ID : ", answer);
        script().expectMessage("Wafer ID is invalid - operation aborted", MsgAnswer::Ok);
        dice.logic.cmdLoadCarriers_Click();
        EXPECT_TRUE(script().finished());
        EXPECT_FALSE(dice.logic.m_bCarriersLoaded);
        EXPECT_TRUE(traced.empty());
    }

    // An identifier given, but the taught map is empty.
    ASSERT_EQ(waferOf(wafer)->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
    ASSERT_EQ(waferOf(wafer)->clearMap(), S_OK);
    ASSERT_EQ(waferOf(wafer)->put_CurrentWaferMap(VARIANT_FALSE), S_OK);
    script().expectInput("Input Wafer ID : ", QStringLiteral("WID7"));
    script().expectMessage("The Wafer Map not taugh", MsgAnswer::Ok);
    dice.logic.cmdLoadCarriers_Click();
    EXPECT_TRUE(script().finished());
    EXPECT_FALSE(dice.logic.m_bCarriersLoaded);
    EXPECT_EQ(traced, std::vector<std::string>{"WID7"});
    EXPECT_EQ(siteName(puSite(app.get(), 0).get()), "WID7");

    // The start die goes back to 0 for checked wafers only, and never in the special order.
    ASSERT_EQ(dice.logic.m_CarrierStates.size(), 1u);
    IComCarrierState* state = dice.logic.m_CarrierStates[0].get();
    const auto startAfterReset = [&] {
        EXPECT_EQ(state->put_DieIdx(4), S_OK);
        dice.logic.SetStartDie();
        int32_t idx = -1;
        EXPECT_EQ(state->get_DieIdx(&idx), S_OK);
        return idx;
    };
    EXPECT_EQ(startAfterReset(), 0);
    dice.logic.lvCarriers_ItemCheck(0, false);
    EXPECT_EQ(startAfterReset(), 4);
    dice.logic.lvCarriers_ItemCheck(0, true);
    setParameter(app.get(), "Special Pickup Order", "Enable");
    EXPECT_EQ(startAfterReset(), 4);
}

TEST_F(CarrierLoadingAcceptance, AFirstLoadTakesTheTaughtMapAndUsedMaterialKeepsTheWorkingMap)
{
    // Catches a first Load of a newly taught wafer that leaves its working map empty while
    // the run screen has not passed on "New" (the run then finds no die), and a Load of
    // used material that replaces a working map the run is on.
    ComPtr<IDieCarrier> wafer = makeTaughtWafer("W1", 2, 2, {2, 1, 2, 2});
    ASSERT_TRUE(wafer);
    ComPtr<IApplication> app = makeApplication("One", {{"W1", "Wafer"}});
    ASSERT_TRUE(app);
    bool newPickup = false;
    telvaro::DiceHost host = newMaterial();
    host.runNewPickup = [&] { return newPickup; };
    Dice dice(std::move(host));
    dice.logic.InitCarriers();
    dice.logic.cmdSelectAll_Click();
    ASSERT_EQ(dice.logic.Entries.size(), 1u);
    dice.logic.cmdLoadCarriers_Click();
    EXPECT_TRUE(dice.logic.m_bCarriersLoaded);
    EXPECT_EQ(serverCodes(wafer, 4), (std::vector<int>{2, 1, 2, 2})) << "the taught map became the working map";

    // The taught map changes; used material keeps the working map, new material copies it.
    ComPtr<IWafer> w = waferOf(wafer);
    ASSERT_EQ(w->put_CurrentWaferMap(VARIANT_TRUE), S_OK);
    ComPtr<IWaferElement> first;
    ASSERT_EQ(w->GetElementByIndex(0, first.put()), S_OK);
    ASSERT_EQ(first->put_Code(BIN_CODE_NO_DIE), S_OK);
    ASSERT_EQ(w->put_CurrentWaferMap(VARIANT_FALSE), S_OK);
    for (const auto& [fresh, codes] : {std::pair{false, std::vector<int>{2, 1, 2, 2}}, std::pair{true, std::vector<int>{0, 1, 2, 2}}}) {
        newPickup = fresh;
        dice.logic.cmdLoadCarriers_Click();
        EXPECT_EQ(serverCodes(wafer, 4), codes) << (fresh ? "new" : "used") << " material";
    }
}

TEST_F(CarrierLoadingAcceptance, TrayPositionsOfBondedDiceAskForTheirCarrierId)
{
    // Catches a carrier ID asked for a position whose die the application does not bond or
    // that is not checked, a Load that goes on after an empty ID, and an ID not written to
    // the tray site.
    ASSERT_NO_FATAL_FAILURE(makeTray("T1", 3));
    ASSERT_EQ(g_Bonder->addNewSingleCell(Bstr("SC1").get()), S_OK);
    ComPtr<ISC> cell;
    ASSERT_EQ(g_Bonder->getSingleCellByName(Bstr("SC1").get(), cell.put()), S_OK);
    ASSERT_EQ(cell->addSite(Bstr("T1_1").get()), S_OK);
    ASSERT_EQ(cell->addSite(Bstr("T1_2").get()), S_OK);
    ASSERT_EQ(cell->Save(), S_OK);
    ASSERT_EQ(g_Bonder->addNewMultiCell(Bstr("MC1").get()), S_OK);
    ComPtr<IMC> multi;
    ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), multi.put()), S_OK);
    ASSERT_EQ(multi->addSite(Bstr("SC1").get()), S_OK);
    ASSERT_EQ(multi->Save(), S_OK);
    ComPtr<IApplication> app = makeApplication("Trays", {{"T1", "Manual Tray"}});
    ASSERT_TRUE(app);
    ASSERT_EQ(app->addBondSite(Bstr("MC1").get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);
    setParameter(g_Bonder.get(), "Traceability", "Enable");

    std::vector<std::string> traced;
    Dice dice(newMaterial(&traced));
    dice.logic.InitCarriers();
    ASSERT_EQ(dice.logic.Entries.size(), 3u);
    dice.logic.cmdSelectAll_Click();
    dice.logic.lvCarriers_ItemCheck(2, false);  // T1_2: bonded, but not checked

    script().expectInput("die : T1_1 - P2 : ", QString());
    script().expectMessage("Missing carrier ID. Try once again.", MsgAnswer::Ok);
    dice.logic.cmdLoadCarriers_Click();
    EXPECT_TRUE(script().finished());
    EXPECT_FALSE(dice.logic.m_bCarriersLoaded);
    EXPECT_TRUE(traced.empty());

    script().expectInput("die : T1_1 - P2 : ", QStringLiteral("C9"));
    dice.logic.cmdLoadCarriers_Click();
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(dice.logic.m_bCarriersLoaded);
    EXPECT_EQ(traced, std::vector<std::string>{"C9"});
    ComPtr<ITray> tray;
    ASSERT_EQ(g_Bonder->getTrayByName(Bstr("T1").get(), tray.put()), S_OK);
    ComPtr<ISiteParams> list;
    ASSERT_EQ(tray->get_SitesList(list.put()), S_OK);
    comrt::Variant item;
    ASSERT_EQ(list->Item(1, item.put()), S_OK);
    EXPECT_EQ(siteName(comrt::queryInterface<ISiteParameter>(item->pdispVal).get()), "C9");
}

TEST_F(CarrierLoadingAcceptance, LoadConvertsTheChosenMapAndTheRunAdvancesOnIt)
{
    // Catches a Load that does not convert the chosen map into the working map, a copy not
    // registered, "Map" not reading the copy again or showing no bins, and a die advance
    // that the file, the server map and the view disagree on.
    installScripts();
    mapEnabled("Yes");
    ComPtr<IDieCarrier> wafer = makeTaughtWafer("W1", 2, 3, std::vector<int>(6, 2));
    ASSERT_TRUE(wafer);
    ComPtr<IApplication> app = makeApplication("One", {{"W1", "Wafer"}});
    ASSERT_TRUE(app);
    Dice dice(newMaterial());
    dice.logic.InitCarriers();
    dice.logic.cmdSelectAll_Click();

    const fs::path map = xmlMap("w1.xml", "<Row>AAB</Row><Row>A.A</Row>");
    script().expectFile("Open", QString::fromStdString(map.string()));
    dice.logic.cmdLoadCarriers_Click();
    ASSERT_TRUE(script().finished());
    EXPECT_TRUE(dice.logic.m_bCarriersLoaded);
    const fs::path copy = map.string() + "_W1_Telvaro.txt";
    EXPECT_EQ(fileText(copy), "AAB\r\nA.A\r\n");
    EXPECT_EQ(mapFileName(wafer), "C:\\maps\\w1.xml_W1_Telvaro.txt") << "its drive-C: name, single separators";
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{1, 1, 1, 1, 0, 1}));

    // "Map" converts the copy again and shows it with its bins; "A" marked passing.
    dice.logic.cmdMap_Click();
    EXPECT_EQ(dice.logic.MapTitle, "Wafer map : C:\\maps\\w1.xml_W1_Telvaro.txt");
    EXPECT_TRUE(dice.map.MapIsVisible());
    ASSERT_EQ(dice.logic.Conversion.Bins.size(), 3u);
    EXPECT_EQ(dice.map.BinListCol().size(), 3u);
    dice.logic.Conversion.Bins[1].IsPass = true;  // "B"
    EXPECT_TRUE(dice.logic.ReadFile());           // the host's start-die reset with the file
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{1, 1, 2, 1, 0, 1}));
    dice.logic.Conversion.Bins[1].IsPass = false;
    dice.logic.Conversion.Bins[0].IsPass = true;  // "A"
    dice.logic.cmdMap_Click();
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{2, 2, 1, 2, 0, 2}));
    EXPECT_EQ(elementCodes(dice.map.view().data()), (std::vector<int>{2, 2, 1, 2, 0, 2}));

    // Three die advances: each picked die leaves the view, and the server map and the file
    // stay as converted.
    for (int32_t die : {0, 1, 3}) dice.logic.AdvanceDieIdx(die, die + 1);
    EXPECT_EQ(elementCodes(dice.map.view().data()), (std::vector<int>{0, 0, 1, 0, 0, 2}));
    EXPECT_EQ(dice.map.view().data().SelectedElement, 3);
    EXPECT_EQ(fileText(copy), "AAB\r\nA.A\r\n");
    EXPECT_EQ(serverCodes(wafer, 6), (std::vector<int>{2, 2, 1, 2, 0, 2}));

    // In the special pick-up order the selection follows to the next index.
    setParameter(app.get(), "Special Pickup Order", "Enable");
    dice.logic.AdvanceDieIdx(5, 2);
    EXPECT_EQ(dice.map.view().data().SelectedElement, 2);
    EXPECT_EQ(elementCodes(dice.map.view().data()), (std::vector<int>{0, 0, 1, 0, 0, 0}));
}

TEST_F(CarrierLoadingAcceptance, WithTheCassetteAndItsReaderThePlaceholderGivesWayToTheBarcode)
{
    // Catches a wafer ID asked although the reader will read it, the placeholder not
    // written before the load, and the controller's barcode after the load not replacing it
    // or not traced. (The simulated table reports a wafer on it, so the cassette load and
    // its reading are the server's own tests' matter; the barcode here is the one the
    // controller holds.)
    ComPtr<IWCH> handler;
    ASSERT_EQ(g_Equipment->get_WCH(handler.put()), S_OK);
    if (!handler) GTEST_SKIP() << "the machine has no wafer cassette handler";
    g_WCH = handler;
    ComPtr<IDieCarrier> wafer = makeTaughtWafer("W1", 2, 3, std::vector<int>(6, 2));
    ASSERT_TRUE(wafer);
    setParameter(wafer.get(), "WCH enabled", "Yes");
    setParameter(wafer.get(), "Barcode Reader enabled", "Yes");
    setParameter(wafer.get(), "Index", "10");
    setParameter(wafer.get(), "First Slot Location", "5");
    setParameter(wafer.get(), "Number of Wafers per Cassete", "25");
    ASSERT_EQ(wafer->Save(), S_OK);
    ComPtr<IApplication> app = makeApplication("One", {{"W1", "Wafer"}});
    ASSERT_TRUE(app);
    {
        ComPtr<IParams> params;
        ASSERT_EQ(handler->get_ParList(params.put()), S_OK);
        for (const char* name : {"WCH Enabled", "Barcode Reader Enabled"}) {
            ComPtr<IParameter> p;
            ASSERT_EQ(params->Find(Bstr(name).get(), p.put()), S_OK);
            ASSERT_TRUE(p) << name;
            ASSERT_EQ(p->put_Val(Bstr("Yes").get()), S_OK);
        }
    }
    setParameter(g_Bonder.get(), "Traceability", "Enable");
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(g_AppController->get_IsWCHEnabled(&on), S_OK);
    ASSERT_NE(on, VARIANT_FALSE);
    ASSERT_EQ(g_AppController->get_isBarcodeReaderEnabled(&on), S_OK);
    ASSERT_NE(on, VARIANT_FALSE);

    // New pick-up material: the wafer comes from the cassette.
    ASSERT_EQ(app->put_UseNewPickupMaterial(VARIANT_TRUE), S_OK);

    // The site's name as Load hides the map, after the prompts and before the load command.
    struct Watching : telvaro::CtlMapView {
        using CtlMapView::CtlMapView;
        void SetMapVisible(bool visible) override
        {
            if (watch) seen.push_back(watch());
            CtlMapView::SetMapVisible(visible);
        }
        std::function<std::string()> watch;
        std::vector<std::string> seen;
    };
    telvaro::ctlMap map;
    Watching view(&map);
    view.watch = [&] { return siteName(puSite(app.get(), 0).get()); };
    std::vector<std::string> traced;
    telvaro::CarrierLoading logic(&view, newMaterial(&traced));
    logic.InitCarriers();
    logic.cmdSelectAll_Click();

    // With the new wafer cassette the load waits for "Load From WC".
    ASSERT_EQ(app->put_UseNewWafferCassette(VARIANT_TRUE), S_OK);
    logic.cmdLoadCarriers_Click();
    EXPECT_TRUE(logic.m_bCarrierLoadPending);
    EXPECT_TRUE(view.seen.empty()) << "nothing past the gate";
    EXPECT_EQ(siteName(puSite(app.get(), 0).get()), "");
    logic.m_bWCClick = true;
    logic.cmdLoadCarriers_Click();
    EXPECT_FALSE(logic.m_bCarrierLoadPending);
    EXPECT_TRUE(logic.m_bCarriersLoaded);
    EXPECT_TRUE(script().finished()) << "no wafer ID asked";
    ASSERT_FALSE(view.seen.empty());
    EXPECT_EQ(view.seen.front(), "TMPWBC");
    Bstr barcode;
    ASSERT_EQ(g_AppController->getWAFER_BARCODE(barcode.put()), S_OK);
    EXPECT_EQ(traced, std::vector<std::string>{barcode.utf8()});
    EXPECT_EQ(siteName(puSite(app.get(), 0).get()), barcode.utf8());
    ASSERT_EQ(g_AppController->get_BCR(&on), S_OK);
    EXPECT_EQ(on, VARIANT_FALSE);

    logic.cmdUnloadCarriers_Click();
    EXPECT_FALSE(logic.m_bCarriersLoaded);
}

// ---- Offered to the host

TEST_F(CarrierLoadingAcceptance, DieIdFromItsFirstDieCountsColumnsRightAndRowsUp)
{
    // Catches the rows counted from the top instead of the bottom row, columns and rows
    // swapped, and a die ID taken as an index on a carrier that is no wafer.
    ComPtr<IDieCarrier> wafer = makeWafer("WI", 3, 4, std::vector<int>(12, 2));
    ASSERT_TRUE(wafer);
    setParameter(wafer.get(), "First Die ID", "A1");
    Dice dice({});
    struct Row {
        const char* id;
        int32_t index;
    } rows[] = {{"A1", 8}, {"C1", 10}, {"A3", 0}, {"D2", 7}, {"B3", 1}};
    for (const Row& r : rows) EXPECT_EQ(dice.logic.DieIdxFromDieID(r.id, wafer.get()), r.index) << r.id;

    // No handling of its own: the caller sees the failure.
    ComPtr<IDieCarrier> waffle = makeCarrier("PK", "Waffle");
    ASSERT_TRUE(waffle);
    EXPECT_THROW(dice.logic.DieIdxFromDieID("A1", waffle.get()), telvaro::RuntimeError);
    EXPECT_THROW(dice.logic.DieIdxFromDieID("", wafer.get()), telvaro::RuntimeError);
}

TEST_F(CarrierLoadingAcceptance, DieIndexOfTheSitesCarrierAndTheMultiCellMapCheck)
{
    // Catches a die index taken from another carrier's state or not 1 without one, and a
    // multi-cell check that rewrites the sites although the bond sites name different
    // multi cells, or leaves them as they were when they name one.
    ComPtr<IDieCarrier> wafer = makeTaughtWafer("W1", 2, 3, std::vector<int>(6, 2));
    ASSERT_TRUE(wafer);
    Dice dice({});
    ASSERT_TRUE(makeApplication("Bare", {}));
    EXPECT_EQ(dice.logic.GetDieIdx(), 1) << "no pick-up site";
    ComPtr<IApplication> app = makeApplication("One", {{"W1", "Wafer"}});
    ASSERT_TRUE(app);
    dice.logic.InitCarriers();
    ASSERT_EQ(dice.logic.m_CarrierStates.size(), 1u);
    ASSERT_EQ(dice.logic.m_CarrierStates[0]->put_DieIdx(5), S_OK);
    EXPECT_EQ(dice.logic.GetDieIdx(), 5);

    // Multi cell "MC1" of two single-cell sites, the second disabled.
    for (const char* cell : {"SA", "SB"}) ASSERT_EQ(g_Bonder->addNewSingleCell(Bstr(cell).get()), S_OK);
    for (const char* mcName : {"MC1", "MC2"}) {
        ASSERT_EQ(g_Bonder->addNewMultiCell(Bstr(mcName).get()), S_OK);
        ComPtr<IMC> mc;
        ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr(mcName).get(), mc.put()), S_OK);
        ASSERT_EQ(mc->addSite(Bstr("SA").get()), S_OK);
        ASSERT_EQ(mc->addSite(Bstr("SB").get()), S_OK);
        ASSERT_EQ(mc->Save(), S_OK);
    }
    ComPtr<IMC> mc;
    ASSERT_EQ(g_Bonder->getMultiCellByName(Bstr("MC1").get(), mc.put()), S_OK);
    const auto secondSite = [&] {
        ComPtr<ISiteParams> sites;
        EXPECT_EQ(mc->get_SitesList(sites.put()), S_OK);
        comrt::Variant item;
        EXPECT_EQ(sites->Item(1, item.put()), S_OK);
        return comrt::queryInterface<ISiteParameter>(item->pdispVal);
    };
    const auto secondEnabled = [&] {
        EXPECT_EQ(mc->Refresh(), S_OK);
        VARIANT_BOOL on = VARIANT_TRUE;
        EXPECT_EQ(secondSite()->get_Enabled(&on), S_OK);
        return on != VARIANT_FALSE;
    };
    {
        ComPtr<ISiteParams> sites;
        ASSERT_EQ(mc->get_SitesList(sites.put()), S_OK);
        ASSERT_EQ(secondSite()->put_Enabled(VARIANT_FALSE), S_OK);
        ASSERT_EQ(sites->Save(), S_OK);
    }
    ASSERT_FALSE(secondEnabled());

    struct Case {
        const char* name;
        std::vector<const char*> bondSites;
        bool differentLogged;
        bool enabledAfter;
    } cases[] = {
        {"DifferentMultiCells", {"MC1", "MC2"}, true, false},
        {"OneMultiCell", {"MC1", "MC1"}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string appName = std::string("Bond") + c.name;
        ASSERT_TRUE(makeApplication(appName.c_str(), {}));
        ComPtr<IApplication> bonding;
        ASSERT_EQ(g_AppController->get_Application(bonding.put()), S_OK);
        for (const char* site : c.bondSites) ASSERT_EQ(bonding->addBondSite(Bstr(site).get()), S_OK);
        ASSERT_EQ(bonding->Save(), S_OK);
        const auto differentLines = [&] {
            int n = 0;
            for (int i = 0; i < m_log.rowCount(); ++i)
                n += m_log.text(i) == "There are different Multi Sites in Application, Imposible to run MultiCell map file";
            return n;
        };
        const int before = differentLines();
        dice.logic.CheckMCMap();
        EXPECT_EQ(differentLines() - before, c.differentLogged ? 1 : 0);
        EXPECT_EQ(secondEnabled(), c.enabledAfter);
    }
}

}  // namespace
