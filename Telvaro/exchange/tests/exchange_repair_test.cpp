// The exchange files, the database rebuild and the backup with ordinary names, a double
// click, links in the folders, hand-edited files and a copy on another drive: nothing is
// lost, half-written or written elsewhere.

#include "exchange_test_support.h"

#include "exchange/back_rest_form.h"
#include "exchange/rebuild_db.h"
#include "exchange/rebuild_db_form.h"

#include "shell/program.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRadioButton>
#include <QTest>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using namespace exchangetest;
using telvaro::MsgAnswer;

constexpr const char* kKillChild = "EXCHANGE_REPAIR_KILL_CHILD";
constexpr const char* kRestoreFrom = "EXCHANGE_REPAIR_RESTORE_FROM";

class ExchangeRepairAcceptance : public ExchangeFixture {
protected:
    void TearDown() override
    {
        g_RestoreDBPending = false;
        mdl::objectReaders() = {&mdl::ImportAppFromXML, &mdl::ImportMCFromXML, &mdl::ImportTrayFromXML,
                                &mdl::ImportSCFromXML};
        ExchangeFixture::TearDown();
    }
    fs::path quivra() const { return dataRoot() / "Quivra"; }
    static comrt::ComPtr<IParams> bondList(IDie* d)
    {
        comrt::ComPtr<IParams> l;
        EXPECT_EQ(d->get_BondParList(l.put()), S_OK);
        return l;
    }
    static std::string bondTime(const std::string& die)
    {
        auto d = ExchangeFixture::die(die);
        return d ? value(bondList(d.get()).get(), "Bond Time") : "(no die)";
    }
    // Runs the rebuild of the programs through the menu; the dialog's action returns when
    // the rebuild button was clicked.
    void rebuildPrograms(const QStringList& then, const std::function<void(telvaro::RebuildDBForm&)>& whileOpen = {},
                         const std::function<void(telvaro::RebuildDBForm&)>& afterClick = {})
    {
        script().expectMessage("Sure you want to rebuild the Data Base?", MsgAnswer::Yes);
        script().expectDialog("Rebuild Data Base", [&](QDialog& dialog) {
            auto& form = static_cast<telvaro::RebuildDBForm&>(dialog);
            QTest::mouseClick(form.checkProgramming(), Qt::LeftButton);
            if (whileOpen) whileOpen(form);
            QTest::mouseClick(form.rebuildButton(), Qt::LeftButton);
            if (afterClick) afterClick(form);
            return int(QDialog::Accepted);
        });
        for (const QString& key : then) script().expectMessage(key, MsgAnswer::Ok);
        menuItem("mnuReuildDB")->trigger();
    }
    // A file outside the data root, with its content and mode.
    struct Outside {
        fs::path file;
        std::string text;
        fs::perms mode;
    };
    Outside outsideFile(const std::string& name)
    {
        const fs::path folder = dataRoot().parent_path() / (dataRoot().filename().string() + "-outside");
        fs::create_directories(folder);
        Outside o{folder / name, "outside " + name,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read};
        writeText(o.file, o.text);
        fs::permissions(o.file, o.mode);
        m_outside.push_back(folder);
        return o;
    }
    static void expectUnchanged(const Outside& o)
    {
        EXPECT_EQ(readText(o.file), o.text) << o.file;
        EXPECT_EQ(fs::status(o.file).permissions(), o.mode) << o.file;
    }
    ~ExchangeRepairAcceptance() override
    {
        std::error_code ec;
        for (const fs::path& folder : m_outside) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
            for (const auto& e : fs::directory_iterator(folder, ec))
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(folder, ec);
        }
    }
    std::vector<fs::path> m_outside;
};

// --- the rebuild -----------------------------------------------------------------------

TEST_F(ExchangeRepairAcceptance, RebuildCarriesEveryNameOrRefusesBeforeAnyChange)
{
    // Catches objects reset by the rebuild because their file was never written or read back
    // (a dot in the name, a name differing only in case, a name that is no file name), and a
    // success box after that.
    open(Preset::Standard);
    struct Row {
        const char* name;
        const char* die;
        const char* bondTime;
    } rows[] = {
        {"a dot in the name", "D.1", "251"},
        {"a version after the dot", "Recipe.v2", "252"},
        {"upper case", "CaseA", "253"},
        {"the same name in lower case", "casea", "254"},
    };
    for (const Row& r : rows) {
        auto d = newDie(r.die);
        ASSERT_TRUE(d) << r.name;
        setValue(bondList(d.get()).get(), "Bond Time", r.bondTime);
    }
    newSC("Tray.A", {"D.1", "casea"});
    rebuildPrograms({"Data Base Rebuild successfully"});
    EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
    for (const Row& r : rows) EXPECT_EQ(bondTime(r.die), r.bondTime) << r.name;
    comrt::ComPtr<ISC> cell;
    ASSERT_EQ(g_Bonder->getSingleCellByName(bstr("Tray.A").get(), cell.put()), S_OK);
    ASSERT_TRUE(cell);
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(cell->get_SitesList(sites.put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(sites->Count(&count), S_OK);
    EXPECT_EQ(count, 2);

    // Names that are no file names: refused before the server changes anything.
    struct Refused {
        const char* name;
        const char* die;
    } refused[] = {{"a drive colon", "a:b"}, {"a climbing path", "../evil"}};
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        auto d = newDie(r.die);
        ASSERT_TRUE(d);
        setValue(bondList(d.get()).get(), "Bond Time", "255");
        setValue(bondList(die("D.1").get()).get(), "Bond Time", "256");
        rebuildPrograms({"nothing was changed"});
        EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
        ASSERT_FALSE(script().asked().empty());
        EXPECT_NE(script().asked().back().text.indexOf(QString::fromUtf8(r.die)), -1);
        EXPECT_EQ(bondTime(r.die), "255");
        EXPECT_EQ(bondTime("D.1"), "256");
        ASSERT_EQ(g_Bonder->removeDie(bstr(r.die).get()), S_OK);
    }
}

TEST_F(ExchangeRepairAcceptance, SecondClickWhileTheRebuildRunsChangesNothing)
{
    // Catches a click queued while the rebuild runs starting a second rebuild inside the
    // first (every object reset again, success shown twice).
    open(Preset::Standard);
    auto d = newDie("Q1");
    ASSERT_TRUE(d);
    setValue(bondList(d.get()).get(), "Bond Time", "250");
    newSC("QC", {"Q1"});
    telvaro::RebuildDBForm* shown = nullptr;
    int clicked = 0;
    // While the read-back runs, the operator clicks "Rebuild DB" again.
    auto& readers = mdl::objectReaders();
    readers.ImportSCFromXML = [&](const QString& name) {
        if (shown && clicked++ == 0) {
            EXPECT_FALSE(shown->rebuildButton()->isEnabled());
            EXPECT_FALSE(shown->cancelButton()->isEnabled());
            EXPECT_FALSE(shown->checkMachine()->isEnabled());
            QTest::mouseClick(shown->rebuildButton(), Qt::LeftButton);
        }
        return mdl::ImportSCFromXML(name);
    };
    rebuildPrograms({"Data Base Rebuild successfully"}, [&](telvaro::RebuildDBForm& form) {
        shown = &form;
        // And a click already queued when the rebuild starts.
        const QPoint at = form.rebuildButton()->rect().center();
        const QPointF global = form.rebuildButton()->mapToGlobal(QPointF(at));
        QCoreApplication::postEvent(form.rebuildButton(), new QMouseEvent(QEvent::MouseButtonPress, QPointF(at), global,
                                                                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(form.rebuildButton(), new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at), global,
                                                                          Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
    }, [](telvaro::RebuildDBForm& form) {
        // What is still queued after the rebuild would land on "Finish": not this test's.
        EXPECT_EQ(form.rebuildButton()->text(), "Finish");
        QCoreApplication::removePostedEvents(form.rebuildButton());
    });
    EXPECT_EQ(clicked, 1);
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    EXPECT_EQ(bondTime("Q1"), "250");
}

TEST_F(ExchangeRepairAcceptance, RebuildKilledDuringItsReadBackIsReportedAtTheNextStart)
{
    // Catches a rebuild cut short during its read-back leaving objects at their defaults
    // with nothing said at the next start.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kKillChild, "1");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ExchangeRepairAcceptanceChild.DISABLED_RebuildKilled*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(300000)) << "the program did not end";
    const QString output = QString::fromUtf8(child.readAll());
    const qsizetype at = output.indexOf("child root: ");
    ASSERT_GE(at, 0) << output.toStdString();
    const fs::path root = output.mid(at + 12, output.indexOf('\n', at) - at - 12).trimmed().toStdString();
    ASSERT_TRUE(fs::exists(root / "Quivra" / "RecoveryDB" / "objects.dat")) << output.toStdString();

    // The next start on that machine's data.
    fs::create_directories(quivra());
    fs::copy(root / "Quivra", quivra(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(root);
    script().expectMessage("The last Data Base rebuild did not finish", MsgAnswer::Yes);
    script().expectMessage("Please shut down the program to complete the original data base restore ", MsgAnswer::Ok);
    open(Preset::Standard);
    EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
    EXPECT_TRUE(g_RestoreDBPending);
}

class ExchangeRepairAcceptanceChild : public ExchangeRepairAcceptance {};

// The program of the test above: a rebuild whose process ends during the read-back.
TEST_F(ExchangeRepairAcceptanceChild, DISABLED_RebuildKilledDuringItsReadBack)
{
    if (!std::getenv(kKillChild)) GTEST_SKIP() << "runs as the program of another test";
    open(Preset::Standard);
    auto d = newDie("K1");
    ASSERT_TRUE(d);
    setValue(bondList(d.get()).get(), "Bond Time", "250");
    newSC("KC", {"K1"});
    mdl::objectReaders().ImportSCFromXML = [this](const QString&) -> QString {
        std::printf("child root: %s\n", dataRoot().string().c_str());
        std::fflush(stdout);
        std::_Exit(0);
    };
    rebuildPrograms({});
    ADD_FAILURE() << "the rebuild read nothing back";
}

TEST_F(ExchangeRepairAcceptance, FolderWalkTakesTheKindAfterTheLastDot)
{
    // Catches a leftover "<name>.<kind>.tmp" read as the object <name>, and a dotted name
    // read as another object.
    open(Preset::Standard);
    auto d = newDie("W.1");
    ASSERT_TRUE(d);
    setValue(bondList(d.get()).get(), "Bond Time", "260");
    const fs::path folder = useFolder("w");
    QString name = "W.1";
    mdl::ExportDieToXML(name);
    ASSERT_TRUE(fs::exists(folder / "W.1.die"));
    setValue(bondList(d.get()).get(), "Bond Time", "261");
    mdl::ExportDieToXML(name);
    // A copy of the older file left under a temporary name, and one under the bare name.
    std::string older = readText(folder / "W.1.die");
    const std::string key = "Bond Time\" Value=\"261";
    ASSERT_NE(older.find(key), std::string::npos);
    older.replace(older.find(key), key.size(), "Bond Time\" Value=\"262");
    writeText(folder / "W.1.die.tmp", older);
    writeText(folder / "V.die.tmp", older);
    writeText(folder / "W.die", older);
    setValue(bondList(d.get()).get(), "Bond Time", "263");
    fs::create_directories(quivra());
    fs::rename(folder, quivra() / "export");
    mdl::state().g_sExportFolder = QString::fromUtf8(mdl::kRebuildFolder);
    mdl::state().g_bForAllObjects = true;
    mdl::state().g_bOverwrite = true;
    mdl::ImportAllObjects();
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    EXPECT_EQ(bondTime("W.1"), "261");
    EXPECT_EQ(bondTime("W"), "262");
    comrt::ComPtr<IDie> leftover;
    ASSERT_EQ(g_Bonder->getDieByName(bstr("V").get(), leftover.put()), S_OK);
    EXPECT_FALSE(leftover);
}

TEST_F(ExchangeRepairAcceptance, ApplicationExportWritesTheSinterDiceAfterAMissingWaferDie)
{
    // Catches a missing die on a "Wafer" pick-up site ending the application's export
    // before its sinter dice are written.
    open(Preset::Standard);
    newDie("Gone");
    newDie("S1");
    newApp("SA", {}, {{"Gone", "Wafer"}});
    comrt::ComPtr<IApplication> app;
    ASSERT_EQ(g_Bonder->getApplicationByName(bstr("SA").get(), app.put()), S_OK);
    ASSERT_TRUE(app);
    ASSERT_EQ(app->addSinterSite(bstr("S1").get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);
    if (g_Bonder->removeDie(bstr("Gone").get()) != S_OK || die("Gone")) GTEST_SKIP() << "the die stays referenced";
    const fs::path folder = useFolder("x");
    QString name = "SA";
    mdl::ExportAppToXML(name);
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    EXPECT_TRUE(fs::exists(folder / "SA.app"));
    EXPECT_FALSE(fs::exists(folder / "Gone.die"));
    EXPECT_TRUE(fs::exists(folder / "S1.die"));
}

TEST_F(ExchangeRepairAcceptance, InchAndMillimetreDisplayKeepStoredValuesThroughAFile)
{
    // Catches a stored length shifted in its last digit by a pass through a file written in
    // inch display.
    open(Preset::Standard);
    auto d = newDie("U1");
    ASSERT_TRUE(d);
    const fs::path folder = useFolder("u");
    auto storedWidth = [&] {
        comrt::ComPtr<IParameter> p = param(general(d.get()).get(), "Width (X Dimension)");
        double v = 0;
        EXPECT_EQ(p->get_DoubleVal(&v), S_OK);
        return v;
    };
    struct Row {
        const char* name;
        double scale;
        const char* millimetres;
    } rows[] = {
        {"inch display, 0.1 mm", 25.4, "0.1"},   {"inch display, 0.23 mm", 25.4, "0.23"},
        {"inch display, 0.05 mm", 25.4, "0.05"}, {"millimetre display, 0.1 mm", 1.0, "0.1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 1.0), S_OK);
        setValue(general(d.get()).get(), "Width (X Dimension)", r.millimetres);
        const double stored = storedWidth();
        ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, r.scale), S_OK);
        QString name = "U1";
        mdl::ExportDieToXML(name);
        setValue(general(d.get()).get(), "Width (X Dimension)", "3");
        mdl::state().g_bForAllObjects = true;
        mdl::state().g_bOverwrite = true;
        EXPECT_EQ(mdl::ImportDieFromXML("U1"), "U1");
        EXPECT_EQ(storedWidth(), stored);
    }
    ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 1.0), S_OK);
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
}

// --- links -----------------------------------------------------------------------------

TEST_F(ExchangeRepairAcceptance, LinksInTheExportAndRebuildFoldersChangeNothingOutside)
{
    // Catches an export writing through a link at its temporary or final name, and the
    // rebuild's folder emptying changing permissions through a link.
    open(Preset::Standard);
    newDie("L1");
    const fs::path folder = useFolder("x");
    const Outside atTemporary = outsideFile("temporary");
    const Outside atFinal = outsideFile("final");
    fs::create_symlink(atTemporary.file, folder / "L1.die.tmp");
    fs::create_symlink(atFinal.file, folder / "L1.car");
    script().expectMessage("in procedure ExportCarrierToXML", MsgAnswer::Ok);
    QString name = "L1";
    mdl::ExportDieToXML(name);
    EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / "L1.die")));
    EXPECT_TRUE(fs::is_symlink(folder / "L1.car"));
    expectUnchanged(atTemporary);
    expectUnchanged(atFinal);

    // The rebuild empties its export folder: links in it go, their targets stay as they were.
    const Outside inExport = outsideFile("export");
    const Outside inRecovery = outsideFile("recovery");
    fs::create_directories(quivra() / "export");
    fs::create_directories(quivra() / "RecoveryDB");
    fs::create_symlink(inExport.file, quivra() / "export" / "linked");
    fs::create_symlink(inRecovery.file, quivra() / "RecoveryDB" / "linked");
    rebuildPrograms({"Data Base Rebuild successfully"});
    EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
    EXPECT_FALSE(fs::exists(fs::symlink_status(quivra() / "export" / "linked")));
    expectUnchanged(inExport);
    expectUnchanged(inRecovery);
}

// --- overwrite imports -------------------------------------------------------------------

TEST_F(ExchangeRepairAcceptance, OverwriteImportRefusedByTheServerLeavesTheObjectUnchanged)
{
    // Catches an overwrite that passes the file check but is refused by the server part-way:
    // the object half overwritten, an application left without its bond sites.
    open(Preset::Standard);
    auto d = newDie("OD");
    ASSERT_TRUE(d);
    newSC("OC", {"OD"});
    newMC("OM", {"OC"});
    newApp("OA", {"OM"}, {});
    const fs::path folder = useFolder("x");
    QString name = "OA";
    mdl::ExportAppToXML(name);
    ASSERT_TRUE(fs::exists(folder / "OD.die"));
    const std::string dieText = readText(folder / "OD.die");
    const std::string mc = readText(folder / "OM.mc");

    // A numeric parameter of a later list of the die, and one of the multi cell's.
    auto numericIn = [](IParams* list, bool whole) {
        for (int32_t i = 0;; ++i) {
            int32_t n = 0;
            EXPECT_EQ(list->Count(&n), S_OK);
            if (i >= n) return std::string();
            comrt::Variant item;
            EXPECT_EQ(list->Item(i, item.get()), S_OK);
            comrt::ComPtr<IParameter> p;
            item.get()->pdispVal->QueryInterface(IParameter::iid, p.putVoid());
            ParameterType type = PT_STRING;
            EXPECT_EQ(p->get_Type(&type), S_OK);
            if ((whole && (type == PT_INTEGER || type == PT_LONG)) || (!whole && type == PT_DOUBLE)) {
                comrt::Bstr n2;
                EXPECT_EQ(p->get_Name(n2.put()), S_OK);
                return n2.utf8();
            }
        }
    };
    comrt::ComPtr<IParams> cycleList = cycle(d.get());
    const std::string wholeParam = numericIn(cycleList.get(), true);
    const std::string anyParam = numericIn(cycleList.get(), false).empty() ? wholeParam : numericIn(cycleList.get(), false);
    ASSERT_FALSE(wholeParam.empty());
    comrt::ComPtr<IMC> cell;
    ASSERT_EQ(g_Bonder->getMultiCellByName(bstr("OM").get(), cell.put()), S_OK);
    comrt::ComPtr<IParams> mcList;
    ASSERT_EQ(cell->get_GeneralParList(mcList.put()), S_OK);
    const std::string mcParam = numericIn(mcList.get(), false).empty() ? numericIn(mcList.get(), true)
                                                                        : numericIn(mcList.get(), false);
    ASSERT_FALSE(mcParam.empty());

    // The file's value for a parameter replaced by text.
    auto withValue = [](std::string text, const std::string& parameter, const std::string& value) {
        const std::string key = "<parameter Name=\"" + parameter + "\" Value=\"";
        const size_t at = text.find(key);
        EXPECT_NE(at, std::string::npos) << parameter;
        if (at == std::string::npos) return text;
        const size_t from = at + key.size();
        text.replace(from, text.find('"', from) - from, value);
        return text;
    };
    struct Row {
        const char* name;
        const char* file;
        std::string text;
        const char* importKind;
        std::string parameter;
    } rows[] = {
        {"a die with a word for a number", "OD.die", withValue(dieText, anyParam, "abc"), "die", anyParam},
        {"a die with a whole number out of range", "OD.die", withValue(dieText, wholeParam, "1e308"), "die", wholeParam},
        {"a cell through its die", "OD.die", withValue(dieText, anyParam, "abc"), "sc", anyParam},
        {"an application through its multi cell", "OM.mc", withValue(mc, mcParam, "abc"), "app", mcParam},
        {"a die with a text outside a selection's choices", "OD.die",
         withValue(dieText, "Activate Ultrasonic", "Maybe"), "die", "Activate Ultrasonic"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        writeText(folder / "OD.die", dieText);
        writeText(folder / "OM.mc", mc);
        writeText(folder / r.file, r.text);
        // The database's values differ from the file's where the import would change them.
        setValue(bondList(die("OD").get()).get(), "Bond Time", "277");
        const std::string before = value(bondList(die("OD").get()).get(), "Bond Time");
        comrt::ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(bstr("OA").get(), app.put()), S_OK);
        comrt::ComPtr<ISiteParams> bond;
        ASSERT_EQ(app->get_BondSites(bond.put()), S_OK);
        int32_t bondSites = 0;
        ASSERT_EQ(bond->Count(&bondSites), S_OK);
        ASSERT_EQ(bondSites, 1);

        mdl::state().g_bForAllObjects = true;
        mdl::state().g_bOverwrite = true;
        mdl::state().g_colDiceDone = {};
        script().expectMessage(QString::fromStdString(r.parameter), MsgAnswer::Ok);
        const std::string kind = r.importKind;
        if (kind == "die")
            mdl::ImportDieFromXML("OD");
        else if (kind == "sc")
            mdl::ImportSCFromXML("OC");
        else
            mdl::ImportAppFromXML("OA");
        EXPECT_TRUE(script().finished());
        EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
        ASSERT_FALSE(script().asked().empty());
        const QString box = script().asked().back().text;
        EXPECT_NE(box.indexOf(QString::fromUtf8(r.file)), -1) << box.toStdString();
        EXPECT_EQ(value(bondList(die("OD").get()).get(), "Bond Time"), before);
        ASSERT_EQ(bond->Count(&bondSites), S_OK);
        EXPECT_EQ(bondSites, 1);
        comrt::ComPtr<ISiteParams> cellSites;
        comrt::ComPtr<ISC> sc;
        ASSERT_EQ(g_Bonder->getSingleCellByName(bstr("OC").get(), sc.put()), S_OK);
        ASSERT_EQ(sc->get_SitesList(cellSites.put()), S_OK);
        int32_t n = 0;
        ASSERT_EQ(cellSites->Count(&n), S_OK);
        EXPECT_EQ(n, 1);
    }

    // A "," decimal point is the server's "." for a numeric parameter.
    writeText(folder / "OD.die", withValue(dieText, anyParam, "12,5"));
    mdl::state().g_bForAllObjects = true;
    mdl::state().g_bOverwrite = true;
    EXPECT_EQ(mdl::ImportDieFromXML("OD"), "OD");
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    EXPECT_EQ(std::stod(value(cycle(die("OD").get()).get(), anyParam)), 12.5);
}

TEST_F(ExchangeRepairAcceptance, SettersAndTheWriterRefuseNumbersThatAreNotFinite)
{
    // Catches a NaN or an infinity stored through a setter, or written to a file that its
    // own reader then refuses.
    open(Preset::Standard);
    auto d = newDie("N1");
    ASSERT_TRUE(d);
    newSC("NC", {"N1"});
    comrt::ComPtr<ISC> cell;
    ASSERT_EQ(g_Bonder->getSingleCellByName(bstr("NC").get(), cell.put()), S_OK);
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(cell->get_SitesList(sites.put()), S_OK);
    auto site = lastSite(sites.get());
    ASSERT_TRUE(site);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        std::function<HRESULT(double)> put;
        std::function<double()> get;
    } rows[] = {
        {"IDie.Width", [&](double v) { return d->put_Width(v); }, [&] { double v = 0; d->get_Width(&v); return v; }},
        {"IDie.FocusPos", [&](double v) { return d->put_FocusPos(v); }, [&] { double v = 0; d->get_FocusPos(&v); return v; }},
        {"ISC.Height", [&](double v) { return cell->put_Height(v); }, [&] { double v = 0; cell->get_Height(&v); return v; }},
        {"ISiteParameter.X", [&](double v) { return site->put_X(v); }, [&] { double v = 0; site->get_X(&v); return v; }},
        {"ISiteParameter.T", [&](double v) { return site->put_T(v); }, [&] { double v = 0; site->get_T(&v); return v; }},
        {"ISiteParameter.SetFirstRefPoint", [&](double v) { return site->SetFirstRefPoint(v, 1); },
         [&] { double x = 0, y = 0; site->GetFirstRefPoint(&x, &y); return x; }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(r.put(2.5), S_OK);
        EXPECT_NE(r.put(nan), S_OK);
        EXPECT_NE(r.put(inf), S_OK);
        EXPECT_NE(r.put(-inf), S_OK);
        EXPECT_EQ(r.get(), 2.5);
    }
    EXPECT_FALSE(telvaro::XmlDoc::writable(nan));
}

// --- backup to another drive ---------------------------------------------------------------

TEST_F(ExchangeRepairAcceptance, BackupToAFolderOutsideTheDataRootRestoresInANewProcess)
{
    // Catches a backup reported as done but written inside the data root instead of the
    // folder chosen, and a restore from such a folder that fails.
    open(Preset::Standard);
    newApp("External", {}, {});
    const fs::path drive = dataRoot().parent_path() / (dataRoot().filename().string() + "-drive");
    m_outside.push_back(drive);
    const fs::path copy = drive / "backup";
    fs::create_directories(copy);
    const auto before = [&] {
        std::vector<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(dataRoot())) all.push_back(e.path().string());
        std::sort(all.begin(), all.end());
        return all;
    }();
    script().expectDialog("Backup and restore", [&](QDialog& dialog) {
        auto& form = static_cast<telvaro::BackRestForm&>(dialog);
        form.option(0)->click();  // Backup
        form.nextButton()->click();
        form.option(0)->click();  // All
        form.nextButton()->click();
        form.selectFolder(QString::fromStdString(copy.string()));
        form.nextButton()->click();
        return form.result();
    });
    menuItem("mnuBackRest")->trigger();
    EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
    ASSERT_TRUE(fs::exists(copy / "objects.dat")) << "the copy is in the chosen folder";
    std::vector<std::string> after;
    for (const auto& e : fs::recursive_directory_iterator(dataRoot())) after.push_back(e.path().string());
    std::sort(after.begin(), after.end());
    for (const std::string& path : after)
        EXPECT_TRUE(std::binary_search(before.begin(), before.end(), path) ||
                    path.find("objects.") == std::string::npos)
            << "written inside the data root: " << path;

    // Another machine restores the applications from that drive.
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRestoreFrom, QString::fromStdString(copy.string()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ExchangeRepairAcceptanceChild.DISABLED_RestoresApplications*",
                 "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(300000)) << "the second machine did not end";
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_NE(output.indexOf("restored: External"), -1) << output.toStdString();
}

// The second machine of the test above: "Restore", "Programming" from the drive, "All".
TEST_F(ExchangeRepairAcceptanceChild, DISABLED_RestoresApplicationsFromAnotherDrive)
{
    const char* from = std::getenv(kRestoreFrom);
    if (!from) GTEST_SKIP() << "runs as the second machine of another test";
    open(Preset::Standard);
    script().expectDialog("Backup and restore", [&](QDialog& dialog) {
        auto& form = static_cast<telvaro::BackRestForm&>(dialog);
        form.option(1)->click();  // Restore
        form.nextButton()->click();
        form.option(2)->click();  // Programming
        form.nextButton()->click();
        form.selectFolder(QString::fromUtf8(from));
        form.nextButton()->click();
        EXPECT_EQ(form.logic().page(), 3);
        form.option(0)->click();  // All
        form.nextButton()->click();
        return form.result();
    });
    menuItem("mnuBackRest")->trigger();
    EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
    comrt::ComPtr<IApplication> app;
    ASSERT_EQ(g_Bonder->getApplicationByName(bstr("External").get(), app.put()), S_OK);
    ASSERT_TRUE(app);
    std::printf("restored: External\n");
    std::fflush(stdout);
}

}  // namespace
