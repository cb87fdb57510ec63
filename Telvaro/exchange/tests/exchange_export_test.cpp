// The exporters on the simulated machine: the files of a prepared database against golden
// files (with QUIVRA_UPDATE_GOLDEN set the test writes them instead), the format's fixed
// positions, and the export-once rule of single and bulk exports.

#include "exchange_test_support.h"

#include <QLocale>

#include <clocale>
#include <cstdlib>
#include <locale>

namespace {

using namespace exchangetest;

// A "," decimal point for the C++ streams of the process.
struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

class ExchangeExportAcceptance : public ExchangeFixture {
protected:
    // Dice of every carrier form, a single cell with a disabled site, multi cells with and
    // without sites, a tray and an application.
    void prepare()
    {
        open();
        auto plain = newDie("Plain", "Workholder");
        auto gel = newDie("Gel", "Gel Pack");
        ASSERT_TRUE(addSet(gel.get(), "T1", "P1", false));
        auto wafer = newDie("W&1", "Wafer");
        ASSERT_TRUE(addSet(wafer.get(), "T2", "P2", true));
        auto stamp = shapeOf({{{0.5, 0.5, 2, 0}}});
        ASSERT_EQ(wafer->putref_StampingShape(stamp.get()), S_OK);
        ASSERT_EQ(wafer->Save(), S_OK);
        newSC("SC1", {"Plain", "Gel"}, true);
        newMC("MC1", {"SC1"});
        newMC("MCEmpty", {});
        newTray("TR1", {"Gel"});
        newApp("APP1", {"MC1"}, {{"TR1", "Tray"}, {"W&1", "Wafer"}});
    }

    static pugi::xml_node rootOf(const fs::path& file, pugi::xml_document& doc)
    {
        EXPECT_TRUE(doc.load_file(file.c_str())) << file;
        return doc.document_element();
    }
    static std::vector<std::string> childNames(pugi::xml_node e)
    {
        std::vector<std::string> out;
        for (pugi::xml_node c = e.first_child(); c; c = c.next_sibling()) out.push_back(c.name());
        return out;
    }
    static std::vector<std::string> attributeNames(pugi::xml_node e)
    {
        std::vector<std::string> out;
        for (pugi::xml_attribute a = e.first_attribute(); a; a = a.next_attribute()) out.push_back(a.name());
        return out;
    }
};

const char* const kGoldenFiles[] = {"APP1.app", "MC1.mc",   "MCEmpty.mc", "SC1.sc",  "TR1.tr",  "Plain.die",
                                    "Gel.die",  "W&1.die",  "Plain.car",  "Gel.car", "W&1.car"};

TEST_F(ExchangeExportAcceptance, BulkExportMatchesTheGoldenFilesUnderACommaLocale)
{
    // Catches a change of the file form: order, names, value forms or number texts.
    prepare();
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    fs::create_directories(dataRoot() / "Quivra" / "export");
    mdl::state().g_sExportFolder = QString::fromUtf8(mdl::kRebuildFolder);
    mdl::ExportAllObjects();
    std::locale::global(previous);
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(script().finished());
    const fs::path folder = dataRoot() / "Quivra" / "export";
    const bool update = std::getenv("QUIVRA_UPDATE_GOLDEN") != nullptr;
    // The server's vision data names its model files where they lie: under this test's root.
    const auto rootless = [this](std::string text) {
        const std::string root = dataRoot().string();
        for (size_t at = text.find(root); at != std::string::npos; at = text.find(root, at))
            text.replace(at, root.size(), "ROOT");
        return text;
    };
    for (const char* name : kGoldenFiles) {
        const fs::path golden = fs::path(EXCHANGE_GOLDEN_DIR) / name;
        ASSERT_TRUE(fs::exists(folder / name)) << name;
        if (update) {
            writeText(golden, rootless(readText(folder / name)));
            continue;
        }
        EXPECT_EQ(rootless(readText(folder / name)), readText(golden)) << name;
    }
    // Each die and carrier once; a multi cell, single cell and tray again by its own loop.
    const QStringList written = takeWritten();
    for (const char* once : {"Plain.die", "Gel.die", "W&1.die", "Plain.car", "Gel.car", "W&1.car", "APP1.app"})
        EXPECT_EQ(written.count(QString::fromUtf8(once)), 1) << once;
    EXPECT_EQ(written.count("MC1.mc"), 2);
    EXPECT_EQ(written.count("TR1.tr"), 2);
    EXPECT_FALSE(mdl::state().g_bAllObjects);
}

TEST_F(ExchangeExportAcceptance, TheFormsPositionsAndEdgeCases)
{
    // Catches an element out of its position or a value in the wrong form.
    prepare();
    const fs::path folder = useFolder("form");
    mdl::state().g_sExportFolder = "C:\\form\\";
    for (QString name : {QString("Plain"), QString("Gel"), QString("W&1")}) {
        mdl::state().g_colDiceDone = {};
        mdl::ExportDieToXML(name);
    }
    QString mc = "MCEmpty", sc = "SC1";
    mdl::ExportMCToXML(mc);
    mdl::ExportSCToXML(sc);
    EXPECT_TRUE(script().finished());

    // The declaration, one line end, the root on one line.
    const std::string plainText = readText(folder / "Plain.die");
    ASSERT_EQ(plainText.rfind("<?xml version=\"1.0\"?>\n<Die Name=\"Plain\" Width=\"", 0), 0u)
        << plainText.substr(0, 80);
    EXPECT_EQ(std::count(plainText.begin(), plainText.end(), '\n'), 1);

    struct Row {
        const char* file;
        size_t visionAt;
    };
    for (const Row& row : {Row{"Plain.die", 9}, Row{"Gel.die", 10}, Row{"W&1.die", 11}}) {
        pugi::xml_document doc;
        pugi::xml_node die = rootOf(folder / row.file, doc);
        const auto names = childNames(die);
        ASSERT_GT(names.size(), row.visionAt) << row.file;
        EXPECT_EQ(names[row.visionAt], "Vision") << row.file;
        EXPECT_EQ(names.size(), row.visionAt + 1) << row.file;
        EXPECT_EQ(attributeNames(die), (std::vector<std::string>{"Name", "Width", "Height", "FocusPos"}));
    }
    pugi::xml_document gel;
    pugi::xml_node set = rootOf(folder / "Gel.die", gel).child("Dispense_Sets").child("Dispense_Set");
    EXPECT_EQ(childNames(set), std::vector<std::string>{"Dispense_Parameters"});
    EXPECT_EQ(attributeNames(set), (std::vector<std::string>{"Name", "Tip", "Paste"}));

    pugi::xml_document wafer;
    pugi::xml_node w = rootOf(folder / "W&1.die", wafer);
    EXPECT_STREQ(w.attribute("Name").value(), "W&1");
    EXPECT_NE(readText(folder / "W&1.die").find("Name=\"W&amp;1\""), std::string::npos);
    pugi::xml_node element = w.child("Dispense_Sets").child("Dispense_Set").child("Dispense_Shape").first_child();
    EXPECT_EQ(attributeNames(element), (std::vector<std::string>{"Point_X", "Point_Y", "Velosity", "IsLine"}));
    EXPECT_STREQ(element.attribute("IsLine").value(), "0");
    EXPECT_STREQ(element.next_sibling().attribute("IsLine").value(), "1");
    EXPECT_STREQ(element.next_sibling().attribute("Point_Y").value(), "-5.25");

    // Carriers: workholder "Name" alone, gel pack three attributes, wafer without map.
    pugi::xml_document c1, c2, c3;
    EXPECT_EQ(attributeNames(rootOf(folder / "Plain.car", c1)), std::vector<std::string>{"Name"});
    EXPECT_EQ(childNames(c1.document_element()), std::vector<std::string>{"General_Parameters"});
    EXPECT_EQ(attributeNames(rootOf(folder / "Gel.car", c2)),
              (std::vector<std::string>{"Name", "CavityLength", "CavityWidth"}));
    pugi::xml_node wc = rootOf(folder / "W&1.car", c3);
    EXPECT_EQ(childNames(wc), (std::vector<std::string>{"General_Parameters", "WaferMap", "Vision",
                                                        "CenterCoordinates", "PitchCoordinates", "BindCoordinates",
                                                        "BindDieCorrectionCoordinates"}));
    EXPECT_FALSE(wc.child("WaferMap").first_child());

    // Empty containers stay in place; a disabled site says so.
    pugi::xml_document m, s;
    pugi::xml_node mcRoot = rootOf(folder / "MCEmpty.mc", m);
    EXPECT_EQ(childNames(mcRoot), (std::vector<std::string>{"General_Parameters", "Sites", "Vision"}));
    EXPECT_FALSE(mcRoot.child("Sites").first_child());
    pugi::xml_node site = rootOf(folder / "SC1.sc", s).child("Sites").first_child();
    EXPECT_EQ(attributeNames(site),
              (std::vector<std::string>{"Alias", "DevType", "Name", "X", "Y", "Z", "T", "FirstRefPntX", "FirstRefPntY",
                                        "SecondRefPntX", "SecondRefPntY", "Enable", "Width", "Height"}));
    EXPECT_STREQ(site.attribute("Enable").value(), "Disabled");
    EXPECT_STREQ(site.attribute("X").value(), "1.25");
    EXPECT_STREQ(site.next_sibling().attribute("Enable").value(), "Enabled");

    // A second export replaces the file.
    writeText(folder / "Plain.die", "damaged");
    QString again = "Plain";
    mdl::ExportDieToXML(again);
    EXPECT_EQ(readText(folder / "Plain.die"), plainText);
}

TEST_F(ExchangeExportAcceptance, ReferencedObjectsAreWrittenOncePerOperation)
{
    // Catches a referenced object written too often, too seldom, or a failure that writes.
    open();
    newDie("D1");
    newDie("D2");
    newDie("Lone");
    ASSERT_EQ(g_Bonder->removeDieCarrier(bstr("Lone").get()), S_OK);
    newSC("SC1", {"D1"});
    newMC("MC1", {"SC1"});
    newTray("TRa", {"D2"});
    newTray("TRb", {"D2"});
    newApp("A1", {"MC1"}, {{"TRa", "Tray"}, {"TRb", "Tray"}});
    newApp("A2", {"MC1"}, {});
    newApp("AW", {"MC1"}, {{"Missing", "Wafer"}, {"TRa", "Tray"}});
    useFolder("once");
    const auto exportApps = [](std::initializer_list<const char*> names) {
        for (const char* n : names) {
            mdl::state().g_colDiceDone = {};
            QString name = n;
            mdl::ExportAppToXML(name);
        }
    };

    // Two applications sharing a multi cell: twice. Two trays of one application: die once.
    takeWritten();
    exportApps({"A1", "A2"});
    QStringList written = takeWritten();
    EXPECT_EQ(written.count("MC1.mc"), 2) << written.join(',').toStdString();
    EXPECT_EQ(written.count("D2.die"), 1) << written.join(',').toStdString();

    // A die alone: its file and its carrier's.
    QString d1 = "D1";
    mdl::ExportDieToXML(d1);
    EXPECT_EQ(takeWritten(), (QStringList{"D1.die", "D1.car"}));

    // A first "Wafer" site naming a missing die: the application and its multi cells only.
    exportApps({"AW"});
    EXPECT_EQ(takeWritten(), (QStringList{"AW.app", "MC1.mc", "SC1.sc", "D1.die", "D1.car"}));

    // Unknown objects: the tray's error box, the application's own box, nothing for a carrier.
    script().expectMessage("in procedure ExportTrayToXML of User Control ctlProgramming", telvaro::MsgAnswer::Ok);
    QString tray = "NoTray";
    mdl::ExportTrayToXML(tray);
    script().expectMessage("Please, select Application to export", telvaro::MsgAnswer::Ok);
    QString app = "NoApp";
    mdl::ExportAppToXML(app);
    QString car = "NoCarrier";
    mdl::ExportCarrierToXML(car);
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(takeWritten().isEmpty());

    // A name that would climb out of the folder writes nothing anywhere.
    newDie("x");
    ASSERT_EQ(g_Bonder->addNewDie(bstr("../x").get()), S_OK);
    if (die("../x")) {
        script().expectMessage("in procedure ExportDieToXML of User Control ctlProgramming", telvaro::MsgAnswer::Ok);
        QString bad = "../x";
        mdl::ExportDieToXML(bad);
        EXPECT_TRUE(script().finished());
        EXPECT_TRUE(takeWritten().isEmpty());
        EXPECT_FALSE(fs::exists(dataRoot() / "x.die"));
        ASSERT_EQ(g_Bonder->removeDie(bstr("../x").get()), S_OK);
    }

    // The bulk export: every die and carrier once, no carrier file for a die without one.
    fs::create_directories(dataRoot() / "Quivra" / "export");
    mdl::state().g_sExportFolder = QString::fromUtf8(mdl::kRebuildFolder);
    mdl::ExportAllObjects();
    written = takeWritten();
    for (const char* once : {"D1.die", "D2.die", "Lone.die", "D1.car", "D2.car"})
        EXPECT_EQ(written.count(QString::fromUtf8(once)), 1) << once;
    EXPECT_FALSE(written.contains("Lone.car"));
}

}  // namespace
