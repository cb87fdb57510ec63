// The import framework and the die and carrier readers on the simulated machine: the name
// rules, the folder walk, a die back from its own export, the clash answers, bad files that
// must change nothing, unit conversion, and the carrier's wafer map.

#include "exchange_test_support.h"

#include "exchange/select_dir_form.h"
#include "programming/select_dlg_form.h"

#include <random>

namespace {

using namespace exchangetest;
using telvaro::MsgAnswer;

constexpr const char* kDieError = "in procedure ImportDieFromXML of User Control ctlProgramming";

class ExchangeExportAcceptanceImport : public ExchangeFixture {
protected:
    // A die with a value of its own, a dispense set with a shape, a stamping shape and a
    // carrier cavity, exported into the folder "x".
    void prepareD1(const std::string& from = "Waffle")
    {
        auto d = newDie("D1", from);
        ASSERT_TRUE(d);
        setValue(general(d.get()).get(), "Width (X Dimension)", "7.5");
        ASSERT_EQ(d->put_Width(3.25), S_OK);
        ASSERT_TRUE(addSet(d.get(), "T", "P", true));
        auto stamp = shapeOf({{{0.5, 0.25, 2, 1}}});
        ASSERT_EQ(d->putref_StampingShape(stamp.get()), S_OK);
        ASSERT_EQ(d->Save(), S_OK);
        if (from == "Waffle") {
            auto c = carrier("D1");
            ASSERT_TRUE(c);
            ASSERT_EQ(c->put_CavityLength(4.5), S_OK);
            ASSERT_EQ(c->Save(), S_OK);
        }
        m_folder = useFolder("x");
        QString name = "D1";
        mdl::ExportDieToXML(name);
        ASSERT_TRUE(fs::exists(m_folder / "D1.die"));
        m_source = readText(m_folder / "D1.die");
    }
    // The die's file as a new export writes it now.
    std::string exportedAgain(const std::string& name)
    {
        const QString previous = mdl::state().g_sExportFolder;
        const fs::path folder = useFolder("again");
        QString n = QString::fromStdString(name);
        mdl::ExportDieToXML(n);
        mdl::state().g_sExportFolder = previous;
        return readText(folder / (name + ".die"));
    }
    static int32_t dieCount()
    {
        int32_t n = 0;
        EXPECT_EQ(g_Bonder->get_DieNumber(&n), S_OK);
        return n;
    }
    static double width(const std::string& name)
    {
        double w = -1;
        if (auto d = die(name)) {
            EXPECT_EQ(d->get_Width(&w), S_OK);
        }
        return w;
    }
    static double cavity(const std::string& name)
    {
        double l = -1;
        if (auto c = carrier(name)) {
            EXPECT_EQ(c->get_CavityLength(&l), S_OK);
        }
        return l;
    }
    static std::string replaced(std::string text, const std::string& from, const std::string& to)
    {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }

    fs::path m_folder;
    std::string m_source;
};

TEST(ExchangeExportAcceptanceNames, MakeUniqueNameComparesExactly)
{
    // Catches a case-blind or off-by-one unique name.
    EXPECT_EQ(mdl::MakeUniqueName("Die1", {"Die1", "Die11"}), "Die12");
    EXPECT_EQ(mdl::MakeUniqueName("T", {"T", "t1"}), "T1");
    EXPECT_EQ(mdl::MakeUniqueName("T", {}), "");
    // A name becomes a file of the exchange folder only as a plain file name.
    mdl::state().g_sExportFolder = "C:\\x\\";
    EXPECT_TRUE(mdl::exchangeFile("a&b", "die"));
    for (const char* bad : {"../x", "a/b", "a\\b", "..", "a\x01b", "C:x", ""})
        EXPECT_FALSE(mdl::exchangeFile(bad, "die")) << bad;
    mdl::state() = mdl::ExchangeState();

    // A referenced object is imported once per operation and referenced by its final name.
    int calls = 0;
    const auto importer = [&calls](const QString& name) {
        ++calls;
        return name == "gone" ? QString() : name + "1";
    };
    mdl::NameCollection own, bulk;
    mdl::state().g_bForAllObjects = true;  // no rename report
    EXPECT_EQ(mdl::referencedObject("D", own, bulk, "Die", importer), "D1");
    EXPECT_EQ(mdl::referencedObject("d", own, bulk, "Die", importer), "D1");
    EXPECT_EQ(mdl::referencedObject("gone", own, bulk, "Die", importer), "");
    EXPECT_EQ(calls, 2);  // "d" is "D" again
    EXPECT_EQ(bulk.size(), 0);
    mdl::state() = mdl::ExchangeState();
    mdl::NameCollection c;
    c.add("Die", "Die");
    EXPECT_TRUE(mdl::IsInCollection(c, "DIE"));
    EXPECT_FALSE(mdl::IsInCollection(c, "Die2"));
}

TEST_F(ExchangeExportAcceptanceImport, DieBackFromItsExportEqualsTheSourceAndTheClashAnswers)
{
    // Catches a value lost or changed between export and import, and wrong clash handling.
    open(Preset::Standard);  // a die bonder: the die page keeps a waffle die as it is
    prepareD1();
    showProgramming();

    // Overwrite (Yes) after the die was changed: the source again.
    auto d = die("D1");
    setValue(general(d.get()).get(), "Width (X Dimension)", "9");
    ASSERT_EQ(d->put_Width(1), S_OK);
    ASSERT_EQ(d->Save(), S_OK);
    script().expectMessage("The die with name D1 already exist. Do you want to overwrite it?", MsgAnswer::Yes);
    EXPECT_EQ(mdl::ImportDieFromXML("D1"), "D1");
    const std::string again = exportedAgain("D1");
    EXPECT_EQ(again, m_source);
    if (again != m_source) {
        writeText(dataRoot() / "source.txt", m_source);
        writeText(dataRoot() / "again.txt", again);
    }
    EXPECT_EQ(width("D1"), 3.25);

    // Cancel: nothing changes, the incoming name comes back, the walk would stop.
    const int32_t before = dieCount();
    script().expectMessage("The die with name D1 already exist", MsgAnswer::Cancel);
    EXPECT_EQ(mdl::ImportDieFromXML("D1"), "D1");
    EXPECT_TRUE(mdl::state().g_bCancelImport);
    EXPECT_EQ(dieCount(), before);

    // No: a new die D11 that reads D1.car and gets the carrier D11; the die page shows it.
    mdl::state().g_bCancelImport = false;
    script().expectMessage("The die with name D1 already exist", MsgAnswer::No);
    EXPECT_EQ(mdl::ImportDieFromXML("D1"), "D11");
    EXPECT_EQ(cavity("D11"), 4.5);
    EXPECT_EQ(screen()->GetSelCreateDialog(0)->dlg().comboText(), "D11");

    // No with "For all objects": later clashes are renamed without a question.
    script().expectMessage("The die with name D1 already exist", MsgAnswer::No, true);
    EXPECT_EQ(mdl::ImportDieFromXML("D1"), "D12");
    EXPECT_EQ(mdl::ImportDieFromXML("D1"), "D13");
    EXPECT_TRUE(script().finished());
}

TEST_F(ExchangeExportAcceptanceImport, DispenseSetsAndSizeFollowTheFile)
{
    // Catches sets deleted or kept against the file, and a size read from a root without one.
    open();
    prepareD1();
    mdl::state().g_bForAllObjects = true;  // overwrite without asking
    mdl::state().g_bOverwrite = true;
    auto d = die("D1");
    ASSERT_EQ(setCount(d.get()), 1);

    // Without "Dispense_Sets" the sets stay; a root with "Name" alone keeps the size.
    writeText(m_folder / "D1.die", "<?xml version=\"1.0\"?>\n<Die Name=\"D1\"/>");
    EXPECT_EQ(mdl::ImportDieFromXML("D1"), "D1");
    EXPECT_EQ(setCount(d.get()), 1);
    EXPECT_EQ(width("D1"), 3.25);

    // An empty "Dispense_Sets" deletes them.
    writeText(m_folder / "D1.die", "<?xml version=\"1.0\"?>\n<Die Name=\"D1\"><Dispense_Sets/></Die>");
    EXPECT_EQ(mdl::ImportDieFromXML("D1"), "D1");
    EXPECT_EQ(setCount(d.get()), 0);

    // A set S1 of tip T9 and paste P9 (both new) comes in named by the server "T9P9".
    writeText(m_folder / "D1.die",
              "<?xml version=\"1.0\"?>\n<Die Name=\"D1\" Width=\"1,5\" Height=\"2\" FocusPos=\"0\"><Dispense_Sets>"
              "<Dispense_Set Name=\"S1\" Tip=\"T9\" Paste=\"P9\"><Dispense_Shape>"
              "<Dispense_Element Point_X=\"1\" Point_Y=\"1\" Velosity=\"1\" IsLine=\"1\"/></Dispense_Shape>"
              "</Dispense_Set></Dispense_Sets><Unknown/></Die>");
    EXPECT_EQ(mdl::ImportDieFromXML("D1"), "D1");
    comrt::ComPtr<IDispenseSet> set;
    ASSERT_EQ(d->getDispenseSetByName(bstr("T9P9").get(), set.put()), S_OK);
    EXPECT_TRUE(set);
    comrt::ComPtr<ITip> tip;
    EXPECT_EQ(g_Bonder->getTipByName(bstr("T9").get(), tip.put()), S_OK);
    EXPECT_TRUE(tip);
    EXPECT_EQ(width("D1"), 1.5);  // an older file's ","
    EXPECT_TRUE(script().finished());
}

TEST_F(ExchangeExportAcceptanceImport, BadFilesChangeNothing)
{
    // Catches a reader that changes the database before it meets a fault in its file.
    open();
    prepareD1("Wafer");
    std::string car = readText(m_folder / "D1.car");
    const std::string good = m_source;
    struct Row {
        const char* name;
        std::string die;
        std::string car;
    };
    const size_t cut = good.size() / 2;
    const std::string lacking5 = [&] {
        std::string t = car;
        const size_t a = t.find("<BindCoordinates");
        const size_t b = t.find("/>", a);
        return a == std::string::npos ? t : t.erase(a, b + 2 - a);
    }();
    const Row rows[] = {
        {"IsLine True", replaced(good, "IsLine=\"1\"", "IsLine=\"True\""), car},
        {"Width abc", replaced(good, "Width=\"3.25\"", "Width=\"abc\""), car},
        {"SC root", replaced(replaced(good, "<Die ", "<SC "), "</Die>", "</SC>"), car},
        {"truncated", good.substr(0, cut), car},
        {"random bytes", std::string("\x01\xff\x7fgarbage<<", 12), car},
        {"carrier lacks child 5", good, lacking5},
    };
    auto d = die("D1");
    ASSERT_EQ(d->put_Width(8), S_OK);
    ASSERT_EQ(d->Save(), S_OK);
    const std::string before = exportedAgain("D1");

    // Vision data the server refuses: no change to an existing die, no new die left behind.
    const std::string badVision = replaced(good, "ActiveConfigIdx=\"0\"", "ActiveConfigIdx=\"x\"");
    writeText(m_folder / "D1.die", badVision);
    mdl::state().g_bForAllObjects = true;
    for (bool overwrite : {true, false}) {
        mdl::state().g_bOverwrite = overwrite;
        script().expectMessage(kDieError, MsgAnswer::Ok);
        EXPECT_EQ(mdl::ImportDieFromXML("D1"), "D1");
        EXPECT_TRUE(script().finished());
        EXPECT_FALSE(die("D11"));
        EXPECT_EQ(exportedAgain("D1"), before);
    }
    mdl::state().g_bForAllObjects = false;
    const int32_t count = dieCount();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeText(m_folder / "D1.die", row.die);
        writeText(m_folder / "D1.car", row.car);
        script().expectMessage(kDieError, MsgAnswer::Ok);
        EXPECT_EQ(mdl::ImportDieFromXML("D1"), "D1");
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(dieCount(), count);
        EXPECT_EQ(exportedAgain("D1"), before);
    }

    // A name that would leave the folder reads nothing.
    script().expectMessage("in procedure LoadXMLDocument of Module mdlExportImport", MsgAnswer::Ok);
    EXPECT_EQ(mdl::ImportDieFromXML("../x/D1"), "");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(dieCount(), count);

    // Random damage: an error box or an import, never a crash; a box answers cautiously.
    telvaro::DialogScript quiet([](const QString&) {});
    std::mt19937 random(95);
    for (int i = 0; i < 40; ++i) {
        std::string text = good;
        for (int k = 0; k < 3; ++k) text[random() % text.size()] = char(random() % 256);
        writeText(m_folder / "D1.die", text);
        writeText(m_folder / "D1.car", car);
        mdl::state().g_bCancelImport = false;
        mdl::ImportDieFromXML("D1");
    }
}

TEST_F(ExchangeExportAcceptanceImport, InchExportImportsToTheSameStoredValuesOnAMillimetreMachine)
{
    // Catches a length taken as a number of the wrong unit.
    open();
    auto d = newDie("D1");
    setValue(general(d.get()).get(), "Width (X Dimension)", "25.4");
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK);
    EXPECT_EQ(value(general(d.get()).get(), "Width (X Dimension)"), "1");
    m_folder = useFolder("x");
    QString name = "D1";
    mdl::ExportDieToXML(name);
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 1.0), S_OK);
    setValue(general(d.get()).get(), "Width (X Dimension)", "3");
    mdl::state().g_bForAllObjects = true;
    mdl::state().g_bOverwrite = true;
    EXPECT_EQ(mdl::ImportDieFromXML("D1"), "D1");
    auto list = general(d.get());
    ASSERT_EQ(list->Refresh(), S_OK);
    EXPECT_EQ(value(list.get(), "Width (X Dimension)"), "25.4");
}

TEST_F(ExchangeExportAcceptanceImport, CarrierFilesAndThePostBondFileName)
{
    // Catches a wafer map lost to the map generation, a carrier import without a die, and a
    // post-bond file name from a file that leaves the data root.
    open();
    prepareD1("Wafer");
    const std::string car = readText(m_folder / "D1.car");
    const auto mapCount = [] {
        comrt::ComPtr<IWafer> wafer;
        auto c = carrier("D1");
        EXPECT_EQ(c->QueryInterface(IWafer::iid, wafer.putVoid()), S_OK);
        comrt::ComPtr<ISetEnumeration> map;
        EXPECT_EQ(wafer->get_map(map.put()), S_OK);
        int32_t n = 0;
        if (map) {
            EXPECT_EQ(map->get_Count(&n), S_OK);
        }
        return n;
    };
    writeText(m_folder / "D1.car",
              replaced(car, "<WaferMap/>",
                       "<WaferMap><WaferElement Code=\"2\" X=\"0\" Y=\"0\"/><WaferElement Code=\"1\" X=\"1\" Y=\"0\"/>"
                       "<WaferElement Code=\"0\" X=\"2\" Y=\"0\"/></WaferMap>"));
    QString carrierName;
    mdl::ImportCarrierFromXML("D1", carrierName);
    EXPECT_EQ(carrierName, "D1");
    EXPECT_EQ(mapCount(), 3);
    writeText(m_folder / "D1.car", car);
    carrierName.clear();
    mdl::ImportCarrierFromXML("D1", carrierName);
    EXPECT_GT(mapCount(), 0);

    // A carrier file naming no die: nothing changes, nothing is shown.
    int32_t carriers = 0, after = 0;
    ASSERT_EQ(g_Bonder->get_DieCarrierNumber(&carriers), S_OK);
    writeText(m_folder / "Z.car", replaced(car, "Name=\"D1\"", "Name=\"Nobody\""));
    carrierName.clear();
    mdl::ImportCarrierFromXML("Z", carrierName);
    ASSERT_EQ(g_Bonder->get_DieCarrierNumber(&after), S_OK);
    EXPECT_EQ(after, carriers);
    EXPECT_TRUE(script().finished());

    // A post-bond file name that climbs out of the root is logged and kept.
    auto d = die("D1");
    setValue(cycle(d.get()).get(), "Post-Bond Inspection File Name", "C:\\Data\\pb.txt");
    const std::string source = exportedAgain("D1");
    writeText(m_folder / "D1.die", replaced(source, "C:\\Data\\pb.txt", "C:\\..\\..\\etc\\passwd"));
    writeText(m_folder / "D1.car", car);
    mdl::state().g_bForAllObjects = true;
    mdl::state().g_bOverwrite = true;
    EXPECT_EQ(mdl::ImportDieFromXML("D1"), "D1");
    EXPECT_EQ(value(cycle(d.get()).get(), "Post-Bond Inspection File Name"), "C:\\Data\\pb.txt");
    EXPECT_EQ(logged("Post-Bond Inspection File Name"), 1);
}

TEST_F(ExchangeExportAcceptanceImport, FolderWalkImportsEachDieOnceWithItsCarrier)
{
    // Catches a file read twice, a file of another kind read as a die, a dotted name read as
    // another object, or a walk that asks on the rebuild folder.
    open();
    prepareD1();
    const fs::path walk = useFolder("walk");
    fs::copy_file(m_folder / "D1.die", walk / "a.die");
    fs::copy_file(m_folder / "D1.car", walk / "a.car");
    fs::copy_file(m_folder / "D1.die", walk / "a.die.bak");
    fs::copy_file(m_folder / "D1.die", walk / "x.y.die");
    fs::copy_file(m_folder / "D1.die", walk / "A.DIE");
    writeText(walk / "README", "not an exchange file");
    writeText(walk / "b.app", "");
    QStringList applications;
    const mdl::ObjectReaders installed = mdl::objectReaders();
    mdl::objectReaders().ImportAppFromXML = [&applications](const QString& name) {
        applications << name;
        return name;
    };
    mdl::state().g_sExportFolder.clear();
    script().expectFile(mdl::kBrowseTitle, QString::fromStdString(walk.string()));
    // "x.y.die" is the die "x.y" (the kind follows the last dot); it has no carrier file.
    script().expectMessage("Cannot find 'file:///C:\\walk\\x.y.car'.", MsgAnswer::Ok);
    script().expectMessage(mdl::kAllImported, MsgAnswer::Ok);
    mdl::ImportAllObjects();
    EXPECT_TRUE(script().finished());
    mdl::objectReaders() = installed;
    EXPECT_EQ(applications, QStringList{"b"});
    EXPECT_TRUE(die("a"));
    EXPECT_FALSE(die("x"));
    EXPECT_TRUE(die("x.y"));
    EXPECT_EQ(cavity("a"), 4.5);
    EXPECT_FALSE(mdl::state().g_bAllObjects);

    // The rebuild folder: no folder, no clash question, no end box.
    const fs::path rebuild = dataRoot() / "Quivra" / "export";
    fs::create_directories(rebuild);
    fs::copy_file(m_folder / "D1.die", rebuild / "a.die");
    fs::copy_file(m_folder / "D1.car", rebuild / "a.car");
    mdl::state().g_sExportFolder = QString::fromUtf8(mdl::kRebuildFolder);
    mdl::state().g_bForAllObjects = true;
    mdl::state().g_bOverwrite = true;
    auto a = die("a");
    ASSERT_EQ(a->put_Width(9), S_OK);
    ASSERT_EQ(a->Save(), S_OK);
    mdl::ImportAllObjects();
    EXPECT_EQ(width("a"), 3.25);
    EXPECT_TRUE(script().finished());
}

}  // namespace
