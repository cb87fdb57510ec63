// The single-cell, multi-cell, tray and application readers on the simulated machine: a whole
// application back from its export in a second machine, the referenced-object rule, the
// clash answers, and bad files that must change nothing.

#include "exchange_test_support.h"

#include "pages/fg_app.h"
#include "pages/fg_cell.h"
#include "pages/fg_mcell.h"
#include "pages/fg_tray.h"
#include "exchange/select_dir_form.h"
#include "programming/select_dlg_form.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <cstdlib>
#include <map>
#include <random>
#include <regex>

namespace {

using namespace exchangetest;
using telvaro::MsgAnswer;

constexpr const char* kRoundTripFrom = "EXCHANGE_ROUND_TRIP_FROM";
constexpr const char* kRoundTripTo = "EXCHANGE_ROUND_TRIP_TO";

class ExchangeImportAcceptance : public ExchangeFixture {
protected:
    // Dice on a wafer, a reel feeder, a gel pack and a sinter die (each with a dispense set),
    // single cells, multi cells, a tray and an application naming them.
    void prepareApplication()
    {
        auto wafer = newDie("RW", "Wafer");
        ASSERT_TRUE(addSet(wafer.get(), "Tip1", "Paste1", true));
        // The wafer's map made, as a wafer read without a map gets the computed one.
        comrt::ComPtr<IWafer> waferCarrier;
        ASSERT_EQ(carrier("RW")->QueryInterface(IWafer::iid, waferCarrier.putVoid()), S_OK);
        ASSERT_EQ(waferCarrier->generateMap(), S_OK);
        ASSERT_EQ(waferCarrier->Save(), S_OK);
        auto reel = newDie("RR", "Reel Feeder");
        ASSERT_TRUE(addSet(reel.get(), "Tip1", "Paste2", false));
        auto gel = newDie("RG", "Gel Pack");
        auto sinter = newDie("RS", "Workholder");
        ASSERT_TRUE(wafer && reel && gel && sinter);
        newSC("RSC1", {"RW", "RG"}, true);
        newSC("RSC2", {"RW"});
        newMC("RMC1", {"RSC1", "RSC2"});
        newMC("RMC2", {"RSC1"});
        newTray("RTR", {"RG", "RG"});
        newApp("RAPP", {"RMC1", "RMC2"}, {{"RTR", "Manual Tray"}, {"RW", "Wafer"}, {"RR", "ReelFeeder"}});
        comrt::ComPtr<IApplication> app = application("RAPP");
        ASSERT_TRUE(app);
        ASSERT_EQ(app->addSinterSite(bstr("RS").get()), S_OK);
        comrt::ComPtr<ISiteParams> sinterSites, pu;
        ASSERT_EQ(app->get_SinterSites(sinterSites.put()), S_OK);
        auto site = lastSite(sinterSites.get());
        ASSERT_TRUE(site);
        ASSERT_EQ(site->put_Width_site(2.5), S_OK);
        ASSERT_EQ(site->put_Height_site(1.25), S_OK);
        ASSERT_EQ(app->get_PUSites(pu.put()), S_OK);
        site = lastSite(pu.get());
        ASSERT_EQ(site->put_Width_site(0.75), S_OK);
        ASSERT_EQ(site->put_alias(bstr("reel").get()), S_OK);
        ASSERT_EQ(app->Save(), S_OK);
    }

    static comrt::ComPtr<IApplication> application(const std::string& name)
    {
        comrt::ComPtr<IApplication> a;
        EXPECT_EQ(g_Bonder->getApplicationByName(bstr(name).get(), a.put()), S_OK);
        return a;
    }
    static comrt::ComPtr<ISC> singleCell(const std::string& name)
    {
        comrt::ComPtr<ISC> c;
        EXPECT_EQ(g_Bonder->getSingleCellByName(bstr(name).get(), c.put()), S_OK);
        return c;
    }
    static comrt::ComPtr<ITray> tray(const std::string& name)
    {
        comrt::ComPtr<ITray> t;
        EXPECT_EQ(g_Bonder->getTrayByName(bstr(name).get(), t.put()), S_OK);
        return t;
    }
    // The names of a site list's sites, with "+" or "-" for enabled.
    static std::vector<std::string> siteNames(ISiteParams* list, bool withEnabled = false)
    {
        std::vector<std::string> out;
        if (!list) return out;
        int32_t n = 0;
        EXPECT_EQ(list->Count(&n), S_OK);
        for (int32_t i = 0; i < n; ++i) {
            comrt::Variant item;
            EXPECT_EQ(list->Item(i, item.get()), S_OK);
            comrt::ComPtr<ISiteParameter> site;
            if (item.get()->vt == VT_DISPATCH && item.get()->pdispVal)
                item.get()->pdispVal->QueryInterface(ISiteParameter::iid, site.putVoid());
            if (!site) continue;
            comrt::Bstr name;
            EXPECT_EQ(site->get_Name(name.put()), S_OK);
            VARIANT_BOOL enabled = VARIANT_FALSE;
            EXPECT_EQ(site->get_Enabled(&enabled), S_OK);
            out.push_back(name.utf8() + (withEnabled ? (enabled ? "+" : "-") : ""));
        }
        return out;
    }
    template <class T>
    static std::vector<std::string> sitesOf(const comrt::ComPtr<T>& object, bool withEnabled = false)
    {
        comrt::ComPtr<ISiteParams> list;
        if (object) {
            EXPECT_EQ(object->get_SitesList(list.put()), S_OK);
        }
        return siteNames(list.get(), withEnabled);
    }
    static std::vector<std::string> appSites(IApplication* app, HRESULT (IApplication::*get)(ISiteParams**))
    {
        comrt::ComPtr<ISiteParams> list;
        if (app) {
            EXPECT_EQ((app->*get)(list.put()), S_OK);
        }
        return siteNames(list.get());
    }

    // How many objects of each kind the database holds.
    static std::map<std::string, qsizetype> census()
    {
        int32_t dice = 0;
        EXPECT_EQ(g_Bonder->get_DieNumber(&dice), S_OK);
        return {{"die", dice},
                {"sc", telvaro::mdlFGCell::GetSCNames().size()},
                {"mc", telvaro::mdlFGMCell::GetMCNames().size()},
                {"tray", telvaro::mdlFGTray::GetTrayNames().size()},
                {"app", telvaro::mdlFGApp::GetAppNames().size()}};
    }

    // Every exchange file of a folder, the data root written "ROOT" and the server's vision
    // model files (named by the database's object numbers) written "objN.mmo".
    static std::map<std::string, std::string> exchangeFiles(const fs::path& folder, const fs::path& root)
    {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".app" && ext != ".mc" && ext != ".sc" && ext != ".tr" && ext != ".die" && ext != ".car")
                continue;
            std::string text = readText(entry.path());
            const std::string r = root.string();
            if (!r.empty())
                for (size_t at = text.find(r); at != std::string::npos; at = text.find(r, at)) text.replace(at, r.size(), "ROOT");
            static const std::regex model("obj[0-9]+\\.mmo");
            out[entry.path().filename().string()] = std::regex_replace(text, model, "objN.mmo");
        }
        return out;
    }

    static std::string replaced(std::string text, const std::string& from, const std::string& to)
    {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }

    // Exports the application's files into the folder x.
    fs::path exportApplication()
    {
        const fs::path folder = useFolder("x");
        QString name = "RAPP";
        mdl::state().g_colDiceDone = {};
        mdl::ExportAppToXML(name);
        EXPECT_TRUE(fs::exists(folder / "RAPP.app"));
        return folder;
    }
};

TEST_F(ExchangeImportAcceptance, ApplicationExportedImportedInASecondMachineAndExportedAgainIsTheSame)
{
    // Catches a value, site or referenced object lost or changed on the way through a file.
    open();
    prepareApplication();
    const fs::path folder = exportApplication();
    EXPECT_TRUE(script().finished());
    const auto source = exchangeFiles(folder, dataRoot());
    ASSERT_GE(source.size(), 13u);  // the application, 2 multi cells, 2 cells, a tray, 4 dice, 4 carriers

    const fs::path back = dataRoot() / "back";
    fs::create_directories(back);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRoundTripFrom, QString::fromStdString(folder.string()));
    env.insert(kRoundTripTo, QString::fromStdString(back.string()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ExchangeImportAcceptanceChild.*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(300000)) << "the second machine did not end";
    const std::string output = QString::fromUtf8(child.readAll()).toStdString();
    ASSERT_EQ(child.exitCode(), 0) << output;

    const auto again = exchangeFiles(back, "");
    for (const auto& [name, text] : source) {
        ASSERT_TRUE(again.count(name)) << name << "\n" << output;
        const std::string& other = again.at(name);
        const auto diverge = std::mismatch(text.begin(), text.end(), other.begin(), other.end());
        EXPECT_TRUE(other == text) << name << " differs at " << (diverge.first - text.begin()) << ": "
                                   << std::string(diverge.first, std::min(diverge.first + 200, text.end())) << "\n vs "
                                   << std::string(diverge.second, std::min(diverge.second + 200, other.end()));
    }
    EXPECT_EQ(again.size(), source.size());
}

// The second machine of the test above: an empty database reads the files and writes them again.
class ExchangeImportAcceptanceChild : public ExchangeImportAcceptance {};

TEST_F(ExchangeImportAcceptanceChild, DISABLED_ReadsAndWritesTheApplication)
{
    const char* from = std::getenv(kRoundTripFrom);
    const char* to = std::getenv(kRoundTripTo);
    if (!from || !to) GTEST_SKIP() << "runs as the second machine of another test";
    open();
    const auto before = census();
    const fs::path in = useFolder("in");
    fs::copy(from, in, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // A multi cell reads its single cells once per multi cell: the second meets the first's.
    script().expectMessage("The Single Cell with name RSC1 already exist", MsgAnswer::Yes, true);
    EXPECT_EQ(mdl::ImportAppFromXML("RAPP"), "RAPP");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(script().asked().size(), 1u);
    EXPECT_EQ(census()["die"], before.at("die") + 4);
    EXPECT_EQ(census()["sc"], before.at("sc") + 2);

    const fs::path out = useFolder("x");
    QString name = "RAPP";
    mdl::state().g_colDiceDone = {};
    mdl::ExportAppToXML(name);
    for (const auto& [file, text] : exchangeFiles(out, dataRoot())) writeText(fs::path(to) / file, text);
}

TEST_F(ExchangeImportAcceptance, CellsReadEachDieOnceRenameSkipAndReplaceSites)
{
    // Catches a die read twice, a site left with the old name, a missing die ending the cell,
    // sites added to the old ones, a size lost, and a loose "Enable" test.
    open();
    newDie("D1");
    newDie("D2");
    newSC("C1", {"D1", "D1", "D2"});
    const fs::path folder = useFolder("x");
    QString name = "C1";
    mdl::ExportSCToXML(name);
    ASSERT_TRUE(fs::exists(folder / "D1.die"));
    const std::string file = readText(folder / "C1.sc");

    // No to the cell and the die: C11 whose sites name D11 twice (one question, one report).
    script()
        .expectMessage("The Single Cell with name C1 already exist. Do you want to overwrite it?", MsgAnswer::No)
        .expectMessage("The die with name D1 already exist", MsgAnswer::No)
        .expectMessage("The Die D1 saved as D11", MsgAnswer::Ok)
        .expectMessage("The die with name D2 already exist", MsgAnswer::Yes);
    mdl::state().g_colDiceDone = {};
    EXPECT_EQ(mdl::ImportSCFromXML("C1"), "C11");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(sitesOf(singleCell("C11")), (std::vector<std::string>{"D11", "D11", "D2"}));

    // A site whose die has no file is left out; the rest is read.
    fs::remove(folder / "D2.die");
    mdl::state().g_colDiceDone = {};
    mdl::state().g_bOverwrite = false;
    script()
        .expectMessage("The Single Cell with name C1 already exist", MsgAnswer::Yes)
        .expectMessage("The die with name D1 already exist", MsgAnswer::Yes)
        .expectMessage("Cannot find 'file:///C:\\x\\D2.die'.", MsgAnswer::Ok);
    EXPECT_EQ(mdl::ImportSCFromXML("C1"), "C1");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(sitesOf(singleCell("C1")), (std::vector<std::string>{"D1", "D1"}));

    // Yes without "Sites" leaves none; a root with "Name" alone keeps the size; the
    // "Enable" text must be exactly "Enabled".
    ASSERT_EQ(singleCell("C1")->put_Width(9), S_OK);
    ASSERT_EQ(singleCell("C1")->Save(), S_OK);
    const size_t sitesAt = file.find("<Sites>");
    const size_t sitesEnd = file.find("</Sites>");
    ASSERT_NE(sitesAt, std::string::npos);
    std::string noSites = file;
    noSites.erase(sitesAt, sitesEnd + 8 - sitesAt);
    const size_t rootEnd = noSites.find('>', noSites.find("<SC "));
    noSites.replace(noSites.find("<SC "), rootEnd - noSites.find("<SC "), "<SC Name=\"C1\"");
    writeText(folder / "C1.sc", noSites);
    script().expectMessage("The Single Cell with name C1 already exist", MsgAnswer::Yes);
    EXPECT_EQ(mdl::ImportSCFromXML("C1"), "C1");
    EXPECT_TRUE(sitesOf(singleCell("C1")).empty());
    double width = 0;
    ASSERT_EQ(singleCell("C1")->get_Width(&width), S_OK);
    EXPECT_EQ(width, 9);

    std::string enables = file;
    size_t at = 0;
    for (const char* value : {"Enable=\"Enabled\"", "Enable=\"Disabled\"", "Enable=\"enabled\""}) {
        at = enables.find("Enable=\"", at);
        ASSERT_NE(at, std::string::npos);
        enables.replace(at, enables.find('"', at + 8) + 1 - at, value);
        at += 8;
    }
    writeText(folder / "C1.sc", enables);
    writeText(folder / "D2.die", readText(folder / "D1.die"));  // a die of its own again
    writeText(folder / "D2.car", readText(folder / "D1.car"));
    mdl::state().g_colDiceDone = {};
    script()
        .expectMessage("The Single Cell with name C1 already exist", MsgAnswer::Yes)
        .expectMessage("The die with name D1 already exist", MsgAnswer::Yes, true);
    EXPECT_EQ(mdl::ImportSCFromXML("C1"), "C1");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(sitesOf(singleCell("C1"), true), (std::vector<std::string>{"D1+", "D1-", "D2-"}));
}

TEST_F(ExchangeImportAcceptance, MultiCellImportSelectsItsCellsDiceAndItselfOnTheScreen)
{
    // Catches a nested reader that does not show its object on its page.
    open();
    prepareApplication();
    const fs::path folder = useFolder("x");
    QString name = "RMC1";
    mdl::ExportMCToXML(name);
    showProgramming();
    mdl::state().g_colDiceDone = {};
    script().expectMessage("The Multi Cell with name RMC1 already exist", MsgAnswer::No, true);
    EXPECT_EQ(mdl::ImportMCFromXML("RMC1"), "RMC11");
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(sitesOf(comrt::ComPtr<IMC>([] {
                  comrt::ComPtr<IMC> m;
                  EXPECT_EQ(g_Bonder->getMultiCellByName(bstr("RMC11").get(), m.put()), S_OK);
                  return m;
              }())),
              (std::vector<std::string>{"RSC11", "RSC21"}));
    EXPECT_EQ(screen()->GetSelCreateDialog(0)->dlg().comboText(), "RG1");
    EXPECT_EQ(screen()->GetSelCreateDialog(1)->dlg().comboText(), "RSC21");
    EXPECT_EQ(screen()->GetSelCreateDialog(2)->dlg().comboText(), "RMC11");
}

TEST_F(ExchangeImportAcceptance, TraysAndApplicationsReferencesClashesAndCancels)
{
    // Catches a pick-up site pointing at the wrong kind, an object read twice in one
    // import, a Cancel that changes something, and a tray site kept without its carrier.
    open();
    prepareApplication();
    const fs::path folder = exportApplication();
    const std::string app = readText(folder / "RAPP.app");

    // A "None" pick-up site is left out; the tray named twice is asked about once per import.
    std::string twice = replaced(app, "DevType=\"ReelFeeder\"", "DevType=\"None\"");
    const size_t firstPickUp = twice.find("<Site ", twice.find("<PU_Sites>"));
    twice.insert(firstPickUp, twice.substr(firstPickUp, twice.find("/>", firstPickUp) + 2 - firstPickUp));
    writeText(folder / "RAPP.app", twice);
    for (int run = 0; run < 2; ++run) {
        mdl::state() = mdl::ExchangeState();
        mdl::state().g_sExportFolder = "C:\\x\\";
        script()
            .expectMessage("The Application with name RAPP already exist", MsgAnswer::Yes)
            .expectMessage("The Tray with name RTR already exist", MsgAnswer::Yes);
        // The other objects' questions, answered Yes with "For all objects".
        script().expectMessage("already exist", MsgAnswer::Yes, true);
        EXPECT_EQ(mdl::ImportAppFromXML("RAPP"), "RAPP");
        EXPECT_TRUE(script().finished());
        int trayQuestions = 0;
        for (const auto& q : script().asked()) trayQuestions += q.text.contains("The Tray with name RTR");
        EXPECT_EQ(trayQuestions, run + 1);
    }
    const auto rapp = application("RAPP");
    EXPECT_EQ(appSites(rapp.get(), &IApplication::get_PUSites), (std::vector<std::string>{"RTR", "RTR", "RW"}));
    EXPECT_EQ(appSites(rapp.get(), &IApplication::get_BondSites), (std::vector<std::string>{"RMC1", "RMC2"}));
    EXPECT_EQ(appSites(rapp.get(), &IApplication::get_SinterSites), (std::vector<std::string>{"RS"}));

    // Cancel in the application's clash: nothing changes, the walk stops.
    writeText(folder / "RAPP.app", app);
    const auto before = census();
    mdl::state() = mdl::ExchangeState();
    mdl::state().g_sExportFolder = "C:\\x";
    script()
        .expectFile("Select your Folder Location", QString::fromStdString(folder.string()))
        .expectMessage("The Application with name RAPP already exist", MsgAnswer::Cancel);
    mdl::ImportAllObjects();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(census(), before);
    EXPECT_EQ(appSites(rapp.get(), &IApplication::get_PUSites), (std::vector<std::string>{"RTR", "RTR", "RW"}));

    // Cancel in a referenced tray's clash keeps the tray; the new application's site names it.
    mdl::state() = mdl::ExchangeState();
    mdl::state().g_sExportFolder = "C:\\x\\";
    fs::remove(folder / "RS.die");  // the sinter die's file is missing: its site is left out
    script()
        .expectMessage("The Application with name RAPP already exist", MsgAnswer::No)
        .expectMessage("The Tray with name RTR already exist", MsgAnswer::Cancel)
        .expectMessage("already exist", MsgAnswer::Yes, true)
        .expectMessage("Cannot find 'file:///C:\\x\\RS.die'.", MsgAnswer::Ok);
    EXPECT_EQ(mdl::ImportAppFromXML("RAPP"), "RAPP1");
    EXPECT_TRUE(script().finished());
    const auto rapp1 = application("RAPP1");
    EXPECT_EQ(appSites(rapp1.get(), &IApplication::get_PUSites), (std::vector<std::string>{"RTR", "RW", "RR"}));
    EXPECT_TRUE(appSites(rapp1.get(), &IApplication::get_SinterSites).empty());
    EXPECT_EQ(sitesOf(tray("RTR")), (std::vector<std::string>{"RG", "RG"}));
}

TEST_F(ExchangeImportAcceptance, ImportFromTheTrayPageReportsTheNewName)
{
    // Catches the tray page's import not reaching its reader, or a rename not reported.
    open(Preset::Standard);  // a die bonder: the die page keeps the gel-pack die's carrier
    showProgramming();
    newDie("RG", "Gel Pack");
    newTray("T", {"RG"});
    const fs::path folder = useFolder("menu");
    QString name = "T";
    mdl::state().g_colDiceDone = {};
    mdl::ExportTrayToXML(name);
    script().expectFile(mdl::kBrowseTitle, QString::fromStdString(folder.string()));
    script().expectDialog("Import Trays", [](QDialog& dialog) {
        auto& form = static_cast<telvaro::SelectDirForm&>(dialog);
        form.list().selectAll();
        return form.list().ok() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    script().expectMessage("The Tray with name T already exist", MsgAnswer::No, true);
    script().expectMessage("The Tray T saved as T1", MsgAnswer::Ok);
    screen()->cmdFile_Click(4);
    QMenu* menu = screen()->popupMenu("mnuFile");
    QAction* import = menu->findChild<QAction*>("mnuImport");
    ASSERT_TRUE(import);
    EXPECT_TRUE(telvaro::controlEnabled(import));
    menu->hide();
    import->trigger();
    EXPECT_TRUE(script().finished());
    EXPECT_EQ(sitesOf(tray("T1")), (std::vector<std::string>{"RG1"}));
    EXPECT_EQ(screen()->GetSelCreateDialog(3)->dlg().comboText(), "T1");
}

TEST_F(ExchangeImportAcceptance, TraySiteWithoutCarrierIsLeftOutWithItsLogLine)
{
    // Catches a tray site added without the carrier the server needs, or a tray not saved.
    open();
    newDie("RG", "Gel Pack");
    newTray("TB", {"RG"});
    useFolder("x");
    QString name = "TB";
    mdl::state().g_colDiceDone = {};
    mdl::ExportTrayToXML(name);
    ASSERT_EQ(g_Bonder->removeTray(bstr("TB").get()), S_OK);
    ASSERT_EQ(g_Bonder->removeDieCarrier(bstr("RG").get()), S_OK);
    comrt::ComPtr<IDieCarrier> gone;
    ASSERT_EQ(g_Bonder->getDieCarrierByName(bstr("RG").get(), gone.put()), S_OK);
    ASSERT_FALSE(gone);
    // The die was read earlier in this operation; its carrier has gone since.
    mdl::state().g_colDiceDone = {};
    mdl::state().g_colDiceDone.add("RG", "RG");
    EXPECT_EQ(mdl::ImportTrayFromXML("TB"), "TB");
    EXPECT_TRUE(script().asked().empty());
    ASSERT_TRUE(tray("TB"));
    EXPECT_TRUE(sitesOf(tray("TB")).empty());
    EXPECT_EQ(logged("Tray TB: the site"), 1);
    EXPECT_EQ(logged("of die RG is left out"), 1);
}

TEST_F(ExchangeImportAcceptance, BadInputChangesNothing)
{
    // Catches a damaged file anywhere in the tree leaving half an import behind.
    open();
    prepareApplication();
    const fs::path folder = exportApplication();
    const std::map<std::string, std::string> good = [&] {
        std::map<std::string, std::string> m;
        for (const auto& entry : fs::directory_iterator(folder)) m[entry.path().filename().string()] = readText(entry.path());
        return m;
    }();
    const auto restore = [&] {
        for (const auto& [file, text] : good) writeText(folder / file, text);
    };
    const auto before = census();
    const auto puBefore = appSites(application("RAPP").get(), &IApplication::get_PUSites);

    struct Case {
        const char* what;
        std::function<void()> damage;
        QString (*reader)(const QString&);
        const char* name;
        const char* procedure;
    };
    const Case cases[] = {
        {"the third die file truncated",
         [&] { writeText(folder / "RR.die", good.at("RR.die").substr(0, good.at("RR.die").size() / 2)); },
         &mdl::ImportAppFromXML, "RAPP", "ImportAppFromXML"},
        {"a site named ../x",
         [&] { writeText(folder / "RSC1.sc", replaced(good.at("RSC1.sc"), "Name=\"RG\"", "Name=\"../x\"")); },
         &mdl::ImportAppFromXML, "RAPP", "ImportAppFromXML"},
        {"a tray site X of 1.2.3",
         [&] {
             const std::string t = good.at("RTR.tr");
             const size_t site = t.find("<Site ");
             const size_t x = t.find(" X=\"", site);
             writeText(folder / "RTR.tr", t.substr(0, x) + " X=\"1.2.3\"" + t.substr(t.find('"', x + 4) + 1));
         },
         &mdl::ImportTrayFromXML, "RTR", "ImportTrayFromXML"},
        {"an .mc with a Tray root",
         [&] { writeText(folder / "RMC1.mc", good.at("RTR.tr")); }, &mdl::ImportMCFromXML, "RMC1", "ImportMCFromXML"},
        {"an .sc of random bytes",
         [&] {
             std::mt19937 random(7);
             std::string bytes(300, '\0');
             for (char& c : bytes) c = char(random() & 0xff);
             writeText(folder / "RSC2.sc", bytes);
         },
         &mdl::ImportMCFromXML, "RMC1", "ImportMCFromXML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restore();
        c.damage();
        mdl::state() = mdl::ExchangeState();
        mdl::state().g_sExportFolder = "C:\\x\\";
        script().expectMessage(QStringLiteral("in procedure %1 of User Control ctlProgramming").arg(c.procedure),
                               MsgAnswer::Ok);
        EXPECT_EQ(c.reader(c.name), c.name);
        EXPECT_TRUE(script().finished());
        EXPECT_EQ(census(), before);
        EXPECT_EQ(appSites(application("RAPP").get(), &IApplication::get_PUSites), puBefore);
    }

    // Fuzzed: every kind's file cut short or replaced by random bytes is refused whole.
    std::mt19937 random(11);
    for (const char* file : {"RAPP.app", "RMC1.mc", "RSC1.sc", "RTR.tr", "RW.die", "RW.car"}) {
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(file) + " round " + std::to_string(round));
            restore();
            const std::string& text = good.at(file);
            std::string damaged;
            if (round % 2 == 0) {
                damaged = text.substr(0, std::uniform_int_distribution<size_t>(0, text.size() - 2)(random));
            } else {
                damaged.resize(std::uniform_int_distribution<size_t>(1, 2000)(random));
                for (char& ch : damaged) ch = char(random() & 0xff);
            }
            writeText(folder / file, damaged);
            mdl::state() = mdl::ExchangeState();
            mdl::state().g_sExportFolder = "C:\\x\\";
            script().expectMessage("in procedure ImportAppFromXML of User Control ctlProgramming", MsgAnswer::Ok);
            EXPECT_EQ(mdl::ImportAppFromXML("RAPP"), "RAPP");
            EXPECT_TRUE(script().finished());
            EXPECT_EQ(census(), before);
        }
    }
    EXPECT_EQ(appSites(application("RAPP").get(), &IApplication::get_PUSites), puBefore);
}

}  // namespace
