// The exchange files, the database rebuild and the backup with ordinary names, a double
// click, links in the folders, hand-edited files and a copy on another drive: nothing is
// lost, half-written or written elsewhere.

#include "exchange_test_support.h"

#include "exchange/back_rest_form.h"
#include "exchange/rebuild_db.h"
#include "exchange/rebuild_db_form.h"
#include "exchange/read_progress.h"
#include "exchange/select_dir_form.h"

#include "pages/fg_cell.h"

#include "shell/program.h"

#include "engine/db/site.h"
#include "engine/db/vision.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRadioButton>
#include <QTest>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>

namespace {

using namespace exchangetest;
using telvaro::MsgAnswer;

// Drives file exchange, database rebuild, backup and restore through the program's own menus,
// dialogs and import and export calls, then compares objects, files and message boxes with what
// was set up. Most tests queue the expected boxes and dialogs in script() first, trigger the
// action, and then check that the script was used up. Import and export take their folder and
// answers from the global mdl::state(), so tests set its flags just before a call. Where a second
// machine or a killed process is needed, a test starts this same executable with a filter for one
// disabled child test, hands it folders through the environment and reads its printed output. The
// last test uses a screen fixture of its own to check the drawn progress panel.
constexpr const char* kKillChild = "EXCHANGE_REPAIR_KILL_CHILD";
// Holds the folder of the copy for the restoring child process. The child skips itself when the
// variable is not set, so running the disabled tests by hand does nothing.
constexpr const char* kRestoreFrom = "EXCHANGE_REPAIR_RESTORE_FROM";
// The round trip needs both variables: this one names the folder the child reads from, the next
// one the folder it writes its own export into.
constexpr const char* kTripFrom = "EXCHANGE_REPAIR_TRIP_FROM";
constexpr const char* kTripTo = "EXCHANGE_REPAIR_TRIP_TO";

// Every file of a folder by name, with its bytes.
std::map<std::string, std::string> filesOf(const fs::path& folder)
{
    // Subfolders are skipped and not entered, so the size of the map is the number of plain files
    // directly in the folder. The round trip relies on that when it compares the two sizes.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file()) out[e.path().filename().string()] = readText(e.path());
    return out;
}

// The model files of the first two eye points of each of the vision's entries.
std::vector<std::string> modelFiles(IVision* vision)
{
    // The checks here are EXPECT and not ASSERT because a failing ASSERT leaves with a plain
    // return, which does not compile in a function that returns a value. After a failure the loop
    // therefore goes on with what it has.
    std::vector<std::string> files;
    comrt::ComPtr<IVisDataEntries> entries;
    EXPECT_EQ(vision->get_DataEntries(entries.put()), S_OK);
    int32_t count = 0;
    EXPECT_EQ(entries->Count(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        EXPECT_EQ(entries->Item(i, item.get()), S_OK);
        comrt::ComPtr<IVisionDataEntry> entry;
        // The variant's type is tested before pdispVal is used, because the union member means
        // nothing for another type. An item that is no vision data entry is passed over without a
        // failure.
        if (item.get()->vt != VT_DISPATCH ||
            item.get()->pdispVal->QueryInterface(IVisionDataEntry::iid, entry.putVoid()) != S_OK)
            continue;
        for (int32_t k = 0; k < 2; ++k) {
            comrt::ComPtr<IEP> point;
            // An entry may have fewer than two eye points. The first one missing ends the search
            // in this entry only, and the outer loop goes on with the next.
            if (entry->get_EyePoint(k, point.put()) != S_OK || !point) break;
            comrt::Bstr file;
            EXPECT_EQ(point->get_FileName(file.put()), S_OK);
            // Eye points without a file name add nothing, so the result can be shorter than two
            // per entry and its positions do not tell which entry a file belongs to.
            if (!file.utf8().empty()) files.push_back(file.utf8());
        }
    }
    return files;
}

// Each eye point of the vision's entries given a model file of its own bytes.
void giveModels(IVision* vision, const std::string& owner)
{
    // A failing ASSERT in this helper ends only the helper. The calling test goes on, with the
    // failure recorded.
    comrt::ComPtr<IVisDataEntries> entries;
    ASSERT_EQ(vision->get_DataEntries(entries.put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(entries->Count(&count), S_OK);
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        ASSERT_EQ(entries->Item(i, item.get()), S_OK);
        comrt::ComPtr<IVisionDataEntry> entry;
        ASSERT_EQ(item.get()->vt, VT_DISPATCH);
        ASSERT_EQ(item.get()->pdispVal->QueryInterface(IVisionDataEntry::iid, entry.putVoid()), S_OK);
        for (int32_t k = 0; k < 2; ++k) {
            comrt::ComPtr<IEP> point;
            if (entry->get_EyePoint(k, point.put()) != S_OK || !point) break;
            comrt::Bstr file;
            ASSERT_EQ(point->get_FileName(file.put()), S_OK);
            if (file.utf8().empty()) continue;
            // The text is unique for each owner, entry and eye point, for example "model RW 0.1"
            // for the second point of the first entry. A model that lands at the wrong point
            // therefore shows up as different bytes, and the common start "model " lets a test
            // recognise a file made here.
            writeText(file.utf8(), "model " + owner + " " + std::to_string(i) + "." + std::to_string(k));
        }
    }
}

// Adds to the exchange fixture what these tests share: the scripted rebuild, short access to a
// die's bond time, and files outside the data root whose text and mode can be checked afterwards.
// It also puts back the global hooks and flags that its tests change.
class ExchangeRepairAcceptance : public ExchangeFixture {
protected:
    void TearDown() override
    {
        // The test of the interrupted rebuild leaves this flag set. It is cleared before the base
        // class tears down, so that neither the teardown nor a later test sees a restore pending.
        g_RestoreDBPending = false;
        // Tests replace single readers by lambdas that capture their own locals or the fixture.
        // Those captures are gone once the test ends, so the real importers must be put back here.
        // The list is positional: its order has to follow the order of the members.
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
        // The parameter is also called die and hides the fixture's function of that name, hence
        // the qualified call. A die that does not exist gives "(no die)", which equals no bond
        // time, so a comparison fails with a readable text instead of using a null pointer.
        auto d = ExchangeFixture::die(die);
        return d ? value(bondList(d.get()).get(), "Bond Time") : "(no die)";
    }
    // Runs the rebuild of the programs through the menu; the dialog's action returns when
    // the rebuild button was clicked.
    void rebuildPrograms(const QStringList& then, const std::function<void(telvaro::RebuildDBForm&)>& whileOpen = {},
                         const std::function<void(telvaro::RebuildDBForm&)>& afterClick = {})
    {
        // The script is played in the order it is queued: the question, the dialog, then the
        // closing boxes in `then`. All of it must be queued before the menu item is triggered,
        // because the trigger opens the first box. The dialog's lambda captures the arguments by
        // reference, so it has to run before this method returns.
        script().expectMessage("Sure you want to rebuild the Data Base?", MsgAnswer::Yes);
        script().expectDialog("Rebuild Data Base", [&](QDialog& dialog) {
            auto& form = static_cast<telvaro::RebuildDBForm&>(dialog);
            QTest::mouseClick(form.checkProgramming(), Qt::LeftButton);
            if (whileOpen) whileOpen(form);
            QTest::mouseClick(form.rebuildButton(), Qt::LeftButton);
            // The mouse click is delivered directly, so control comes back here after the button's
            // handler has returned. By then the rebuild has ended, and afterClick sees the form in
            // its final state.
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
        // Kept beside the text because a change made through a link can alter the permissions and
        // leave the bytes as they were.
        fs::perms mode;
    };
    Outside outsideFile(const std::string& name)
    {
        // The folder is a sibling of the data root: a root /tmp/t1 gives /tmp/t1-outside. It is
        // near enough to be on hand, but nothing that walks or empties the data root reaches it
        // except through a link.
        const fs::path folder = dataRoot().parent_path() / (dataRoot().filename().string() + "-outside");
        fs::create_directories(folder);
        Outside o{folder / name, "outside " + name,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read};
        writeText(o.file, o.text);
        fs::permissions(o.file, o.mode);
        // The same folder is added once for each file made in it. The clean-up copes with that,
        // since a folder already removed only sets the error code on the later passes.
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
        // Errors go into ec, since a folder may be missing already and a destructor must not
        // throw. The folder gets its owner rights back first, because without them its entries
        // could be neither listed nor removed; then the entries get theirs, and only then is the
        // tree deleted.
        std::error_code ec;
        for (const fs::path& folder : m_outside) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
            for (const auto& e : fs::directory_iterator(folder, ec))
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
            fs::remove_all(folder, ec);
        }
    }
    // Folders beside the data root that the destructor deletes. A test that makes one of its own
    // has to add it here, or it stays on the disk after the run.
    std::vector<fs::path> m_outside;
};

// --- the rebuild -----------------------------------------------------------------------

TEST_F(ExchangeRepairAcceptance, RebuildCarriesEveryNameOrRefusesBeforeAnyChange)
{
    // Catches objects reset by the rebuild because their file was never written or read back
    // (a dot in the name, a name differing only in case, a name that is no file name), and a
    // success box after that.
    open(Preset::Standard);
    // Each row has its own bond time, so an object that came back from another object's file is
    // noticed too. If "CaseA" and "casea" shared one file, one of them would show 254 instead of
    // 253 or the reverse.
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
    // The cell has a dot in its own name and holds one dotted die and one lower-case die. It comes
    // back with two sites only if the cell's file and both names in it were resolved.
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

    // Names that are no file names, and values no file can hold (a NaN written below the
    // server's setters, which refuse it): refused before the server changes anything.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Refused {
        const char* name;
        const char* die;
        // Changes the die in memory after it was made. It is empty for the rows whose name alone
        // is the reason for the refusal, and the loop tests for that before calling it and when
        // choosing the boxes to expect.
        std::function<void(IDie*)> poison;
    } refused[] = {
        {"a drive colon", "a:b", {}},
        {"a climbing path", "../evil", {}},
        {"a die whose width is NaN", "NaNWidth",
         [nan](IDie* d) {
             // _getPointer hands out the address of the server's own object as an int32_t pointer.
             // Casting it back works only because server and test share one process, and only to
             // the type the object really has: Site for a die, EP for an eye point.
             int32_t* site = nullptr;
             ASSERT_EQ(d->_getPointer(&site), S_OK);
             ASSERT_TRUE(site);
             reinterpret_cast<Site*>(site)->m_width = nan;
         }},
        {"a die whose eye point's focus is NaN", "NaNFocus",
         [nan](IDie* d) {
             comrt::ComPtr<IVision> vision;
             ASSERT_EQ(d->get_Vision(vision.put()), S_OK);
             comrt::ComPtr<IVisDataEntries> entries;
             ASSERT_EQ(vision->get_DataEntries(entries.put()), S_OK);
             comrt::Variant item;
             ASSERT_EQ(entries->Item(0, item.get()), S_OK);
             comrt::ComPtr<IVisionDataEntry> entry;
             ASSERT_EQ(item.get()->pdispVal->QueryInterface(IVisionDataEntry::iid, entry.putVoid()), S_OK);
             comrt::ComPtr<IEP> point;
             ASSERT_EQ(entry->get_EyePoint(0, point.put()), S_OK);
             ASSERT_TRUE(point);
             int32_t* ep = nullptr;
             ASSERT_EQ(point->_getPointer(&ep), S_OK);
             ASSERT_TRUE(ep);
             // Written directly into the field of the eye point, two levels below the die, so the
             // refusal has to come from a value deep in the die's file and not from the die's own
             // fields.
             reinterpret_cast<EP*>(ep)->m_focus = nan;
         }},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.name);
        auto d = newDie(r.die);
        ASSERT_TRUE(d);
        setValue(bondList(d.get()).get(), "Bond Time", "255");
        if (r.poison) r.poison(d.get());
        // A second, sound die gets a new value in each pass. Had the rebuild reset anything before
        // it refused, either this 256 or the 255 of the refused die would be gone.
        setValue(bondList(die("D.1").get()).get(), "Bond Time", "256");
        // A value no file can hold ends its object's export with the exporter's box first.
        if (r.poison)
            rebuildPrograms({"no finite number) in procedure ExportDieToXML", "nothing was changed"});
        else
            rebuildPrograms({"nothing was changed"});
        EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
        ASSERT_FALSE(script().asked().empty());
        // The last box must name the object at fault, so that the operator knows which one to
        // change. The check for an empty list comes first because back() on an empty list is
        // undefined.
        EXPECT_NE(script().asked().back().text.indexOf(QString::fromUtf8(r.die)), -1);
        EXPECT_EQ(bondTime(r.die), "255");
        EXPECT_EQ(bondTime("D.1"), "256");
        // The refused die is removed at the end of each pass. Otherwise it would make the next
        // rebuild refuse as well, and the next row would pass without its own die being the
        // reason.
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
    // Set while the dialog is open, before the rebuild starts, and used by the replaced reader
    // below to reach the form from inside the running rebuild.
    telvaro::RebuildDBForm* shown = nullptr;
    // Counts the calls of the replaced reader, not the clicks: only the first call clicks, but
    // each call adds one. A value of 1 at the end therefore means the one cell was read back a
    // single time, while a nested rebuild would give 2 or more.
    int clicked = 0;
    // While the read-back runs, the operator clicks "Rebuild DB" again.
    auto& readers = mdl::objectReaders();
    readers.ImportSCFromXML = [&](const QString& name) {
        if (shown && clicked++ == 0) {
            // Checked from inside the read-back, so this is the state of the buttons while the
            // rebuild works and not before or after it.
            EXPECT_FALSE(shown->rebuildButton()->isEnabled());
            EXPECT_FALSE(shown->cancelButton()->isEnabled());
            EXPECT_FALSE(shown->checkMachine()->isEnabled());
            QTest::mouseClick(shown->rebuildButton(), Qt::LeftButton);
        }
        // The real importer still does the work. Without this call the cell would stay unread and
        // the success box expected below would not be earned.
        return mdl::ImportSCFromXML(name);
    };
    rebuildPrograms({"Data Base Rebuild successfully"}, [&](telvaro::RebuildDBForm& form) {
        shown = &form;
        // And a click already queued when the rebuild starts.
        const QPoint at = form.rebuildButton()->rect().center();
        // A mouse event carries its position twice, relative to the widget and on the screen, and
        // both have to describe the same point for the button to take it as a hit.
        const QPointF global = form.rebuildButton()->mapToGlobal(QPointF(at));
        // Posted events wait in the queue, and Qt owns and deletes them. The direct click that
        // follows is handled first, so this press and release are delivered only if the rebuild
        // lets events run. The release carries NoButton as its state because no button is down any
        // more after it.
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
    // The value is of no interest to the child, which only looks whether the variable exists.
    env.insert(kKillChild, "1");
    child.setProcessEnvironment(env);
    // Standard error is merged into standard output, so one string holds the line with the child's
    // root as well as the messages of its failures, and a failure here can show all of it.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The same executable runs as a second process. The filter selects the child test alone, and
    // the extra flag is needed because the DISABLED_ prefix keeps it out of ordinary runs.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ExchangeRepairAcceptanceChild.DISABLED_RebuildKilled*", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(300000)) << "the program did not end";
    const QString output = QString::fromUtf8(child.readAll());
    const qsizetype at = output.indexOf("child root: ");
    ASSERT_GE(at, 0) << output.toStdString();
    // The prefix "child root: " is 12 characters long, so the path starts at at + 12 and runs to
    // the end of the line. With the prefix at 0 and the line break at 18, the length is 18 - 0 -
    // 12 = 6, enough for "/tmp/a".
    const fs::path root = output.mid(at + 12, output.indexOf('\n', at) - at - 12).trimmed().toStdString();
    // The database copy must already exist when the read-back starts, as it is what the next start
    // can offer to restore.
    ASSERT_TRUE(fs::exists(root / "Quivra" / "RecoveryDB" / "objects.dat")) << output.toStdString();

    // The next start on that machine's data.
    fs::create_directories(quivra());
    // The child's folder is taken over before the server is opened here, so that open() finds the
    // traces of the unfinished rebuild as the next start on that machine would.
    fs::copy(root / "Quivra", quivra(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The child ended without running its teardown, so its data root is still there and has to be
    // removed by this test.
    fs::remove_all(root);
    // Both boxes are queued before open() because they appear during the start itself.
    script().expectMessage("The last Data Base rebuild did not finish", MsgAnswer::Yes);
    script().expectMessage("Please shut down the program to complete the original data base restore ", MsgAnswer::Ok);
    open(Preset::Standard);
    EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
    // Answering Yes does not restore at once. It only leaves the restore pending until the program
    // is shut down, which is what the second box tells the operator.
    EXPECT_TRUE(g_RestoreDBPending);
}

// A suite name of its own lets the parent tests pick out a child by filter without matching their
// own names, while the fixture and its helpers stay the same.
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
    // The cell reader is the place to stop: when it is called, the server has been emptied and the
    // objects are being read back. The cell KC exists only so that this reader is called.
    mdl::objectReaders().ImportSCFromXML = [this](const QString&) -> QString {
        std::printf("child root: %s\n", dataRoot().string().c_str());
        // _Exit does not write out stdio buffers. Without the flush the line could be lost,
        // because output into a pipe is usually buffered, and the parent would not find the root.
        std::fflush(stdout);
        // Ends the process with no destructors, exit handlers or teardown, so the data root stays
        // just as a killed program leaves it.
        std::_Exit(0);
    };
    // No closing box is expected, since the process should be gone before one is shown. If control
    // comes back, the failure below tells the parent that the reader was not called.
    rebuildPrograms({});
    ADD_FAILURE() << "the rebuild read nothing back";
}

TEST_F(ExchangeRepairAcceptance, FolderWalkTakesTheKindAfterTheLastDot)
{
    // Catches a leftover "<name>.<kind>.tmp" read as the object <name>, and a dotted name
    // read as another object.
    open(Preset::Standard);
    // Four bond times tell the sources apart. 260 is overwritten by the second export, 261 ends up
    // in W.1.die, 262 in the leftover files and in W.die, and 263 in the database. After the
    // import W.1 must read 261: a 262 would come from the temporary file, a 263 would mean that
    // nothing was read.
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
    // The search text covers the attribute up to the number, so only this parameter's value
    // changes and the rest stays a complete die file. A refusal for bad content can then not hide
    // a file that was wrongly picked up.
    older.replace(older.find(key), key.size(), "Bond Time\" Value=\"262");
    writeText(folder / "W.1.die.tmp", older);
    writeText(folder / "V.die.tmp", older);
    // This text was exported from W.1, yet the import is expected to make a die W of it and to
    // leave W.1 alone.
    writeText(folder / "W.die", older);
    setValue(bondList(d.get()).get(), "Bond Time", "263");
    fs::create_directories(quivra());
    // The whole folder is moved, leftovers included, to the place the rebuild reads from. A rename
    // onto an existing folder works only if that folder is empty, so nothing may have been
    // exported there before.
    fs::rename(folder, quivra() / "export");
    mdl::state().g_sExportFolder = QString::fromUtf8(mdl::kRebuildFolder);
    // With this flag and the next one set, the import overwrites existing objects without asking.
    // The empty list of unexpected boxes below checks that.
    mdl::state().g_bForAllObjects = true;
    mdl::state().g_bOverwrite = true;
    mdl::ImportAllObjects();
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    EXPECT_EQ(bondTime("W.1"), "261");
    EXPECT_EQ(bondTime("W"), "262");
    comrt::ComPtr<IDie> leftover;
    // An unknown name is no error to the server: the call returns S_OK with a null pointer, so the
    // pointer is what tells whether the die exists.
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
    // The sinter die is attached to the application directly and sits in no cell, so S1.die can be
    // written only by the step that exports the sinter dice, which comes after the pick-up sites.
    ASSERT_EQ(app->addSinterSite(bstr("S1").get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);
    // The case needs a site that names a die which is gone. A server that refuses to remove a die
    // still in use cannot produce it, so the test is then skipped and not failed.
    if (g_Bonder->removeDie(bstr("Gone").get()) != S_OK || die("Gone")) GTEST_SKIP() << "the die stays referenced";
    const fs::path folder = useFolder("x");
    QString name = "SA";
    mdl::ExportAppToXML(name);
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    EXPECT_TRUE(fs::exists(folder / "SA.app"));
    // The missing die must not leave a file, not even an empty one, while the die after it is
    // still written.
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
    // Reads the number the server holds and not the text shown to the operator, which would hide a
    // change in the last digits by rounding.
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
        // Back to millimetres before the value is typed. After an inch row the text "0.23" would
        // otherwise be taken as inches and another length would be stored.
        ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, 1.0), S_OK);
        setValue(general(d.get()).get(), "Width (X Dimension)", r.millimetres);
        const double stored = storedWidth();
        // Only the display unit changes here, between storing and exporting. In inches 0.1 mm is
        // about 0.003937, a number with no short form, so the file has to carry enough digits to
        // give back exactly 0.1.
        ASSERT_EQ(telvaro::unitConverter().setScaleFactor(PAR_LEN_UNIT, r.scale), S_OK);
        QString name = "U1";
        mdl::ExportDieToXML(name);
        // A clearly different width, typed in the row's display unit. If the import left the width
        // alone, the comparison below would find this value and not the stored one.
        setValue(general(d.get()).get(), "Width (X Dimension)", "3");
        mdl::state().g_bForAllObjects = true;
        mdl::state().g_bOverwrite = true;
        EXPECT_EQ(mdl::ImportDieFromXML("U1"), "U1");
        // Compared for exact equality on purpose; a tolerance would let through the shift in the
        // last digit that this test looks for.
        EXPECT_EQ(storedWidth(), stored);
    }
    // The converter is shared by the whole program, so the scale is put back for whatever runs
    // next.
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
    // The links stand where the export puts its files: one at the temporary name of the die's
    // file, one at the final name of the carrier's file. Opening either for writing in the plain
    // way would follow the link and change the file outside.
    fs::create_symlink(atTemporary.file, folder / "L1.die.tmp");
    fs::create_symlink(atFinal.file, folder / "L1.car");
    // A link at the final name is refused with a box, and only the carrier is affected: the die's
    // own file must still be written, as the checks below show.
    script().expectMessage("in procedure ExportCarrierToXML", MsgAnswer::Ok);
    QString name = "L1";
    mdl::ExportDieToXML(name);
    EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
    // symlink_status looks at the entry itself and does not follow it. A link at L1.die that leads
    // to a regular file would pass with status but fails here.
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
    // Checked through symlink_status, so a link that is still there counts even if its target is
    // gone. A plain exists() on the path would follow the link and answer for the target.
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
    // A dispense set whose parameter differs from its default.
    auto set = addSet(d.get(), "OT", "OP", true);
    ASSERT_TRUE(set);
    comrt::ComPtr<IParams> dispense;
    ASSERT_EQ(set->get_DispenseParameters(dispense.put()), S_OK);
    setValue(dispense.get(), "Dispensing Pressure", "17");
    // Fetches die and set afresh on each call, because an overwrite may replace the set and a
    // pointer kept from before would still show the old one. The set made from "OT" and "OP" is
    // found as "OTOP". A missing set gives "(no set)" and so fails the comparison.
    auto pressure = [] {
        comrt::ComPtr<IDispenseSet> s;
        EXPECT_EQ(die("OD")->getDispenseSetByName(bstr("OTOP").get(), s.put()), S_OK);
        comrt::ComPtr<IParams> l;
        if (s) {
            EXPECT_EQ(s->get_DispenseParameters(l.put()), S_OK);
        }
        return l ? value(l.get(), "Dispensing Pressure") : std::string("(no set)");
    };
    ASSERT_EQ(pressure(), "17");
    // The chain from die to cell to multi cell to application lets a row start an import at one
    // level and place the bad value in a file further down, which is reached only through the
    // objects that use it.
    newSC("OC", {"OD"});
    newMC("OM", {"OC"});
    newApp("OA", {"OM"}, {});
    const fs::path folder = useFolder("x");
    QString name = "OA";
    mdl::ExportAppToXML(name);
    ASSERT_TRUE(fs::exists(folder / "OD.die"));
    // The unchanged texts are kept here. Each row writes both files back before it damages one, so
    // no row inherits the bad value of the row before.
    const std::string dieText = readText(folder / "OD.die");
    const std::string mc = readText(folder / "OM.mc");

    // A numeric parameter of a later list of the die, and one of the multi cell's.
    auto numericIn = [](IParams* list, bool whole) {
        // Walks the list and returns the name of the first parameter of the kind asked for: a
        // whole number when `whole` is set, otherwise a double. The only other way out is the end
        // of the list, with an empty name, which the callers use to fall back to the other kind.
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
    // The parameter comes from the cycle list and not from the bond list, whose "Bond Time" the
    // rows watch. An import that set one list after another would already have changed the bond
    // time when it met the bad value.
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
        // For "Dispensing Pressure" the search text ends right after Value=", so the text up to
        // the next quote is the value: "17" becomes "abc" and the rest of the file stays. Only the
        // first match is changed, in a copy of the text. If the parameter is missing, the text
        // comes back unchanged with a failure recorded.
        const std::string key = "<parameter Name=\"" + parameter + "\" Value=\"";
        const size_t at = text.find(key);
        EXPECT_NE(at, std::string::npos) << parameter;
        if (at == std::string::npos) return text;
        const size_t from = at + key.size();
        text.replace(from, text.find('"', from) - from, value);
        return text;
    };
    // A row damages one file and says at which level the import starts. The value 1e308 still fits
    // a double, so a check that only asks for a number accepts it; it is refused only by a check
    // against the range of a whole number.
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
        {"a die with a word for a dispense parameter", "OD.die", withValue(dieText, "Dispensing Pressure", "abc"),
         "die", "Dispensing Pressure"},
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
        // The value is read back and not assumed to be "277", so the later comparison does not
        // depend on how the server writes the number.
        const std::string before = value(bondList(die("OD").get()).get(), "Bond Time");
        comrt::ComPtr<IApplication> app;
        ASSERT_EQ(g_Bonder->getApplicationByName(bstr("OA").get(), app.put()), S_OK);
        comrt::ComPtr<ISiteParams> bond;
        ASSERT_EQ(app->get_BondSites(bond.put()), S_OK);
        int32_t bondSites = 0;
        ASSERT_EQ(bond->Count(&bondSites), S_OK);
        // One site is the starting point that the same list is measured against after the refused
        // import.
        ASSERT_EQ(bondSites, 1);

        mdl::state().g_bForAllObjects = true;
        mdl::state().g_bOverwrite = true;
        // Emptied before each row, so that nothing noted during the export or by an earlier row
        // can influence which dice this import reads.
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
        // The box has to name the damaged file as well as the parameter. For the rows that start
        // at a cell or an application this is not the object whose import was asked for.
        EXPECT_NE(box.indexOf(QString::fromUtf8(r.file)), -1) << box.toStdString();
        EXPECT_EQ(value(bondList(die("OD").get()).get(), "Bond Time"), before);
        EXPECT_EQ(setCount(die("OD").get()), 1);
        EXPECT_EQ(pressure(), "17");
        // The list fetched before the import is counted again, so this also shows that the
        // application's sites were not cleared and left empty by the refused import.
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

    // No die holds a dispense set to judge the file's sets by: the die, without sets, keeps
    // its lists and gets none.
    {
        // The block limits the life of this pointer: the test lets go of the deleted set before
        // the import runs.
        comrt::ComPtr<IDispenseSet> own;
        ASSERT_EQ(die("OD")->getDispenseSetByName(bstr("OTOP").get(), own.put()), S_OK);
        ASSERT_TRUE(own);
        VARIANT_BOOL deleted = VARIANT_FALSE;
        ASSERT_EQ(die("OD")->deleteDispenseSet(own.get(), &deleted), S_OK);
    }
    ASSERT_EQ(setCount(die("OD").get()), 0);
    setValue(bondList(die("OD").get()).get(), "Bond Time", "279");
    const std::string kept = value(bondList(die("OD").get()).get(), "Bond Time");
    writeText(folder / "OD.die", withValue(dieText, "Dispensing Pressure", "abc"));
    mdl::state().g_bForAllObjects = true;
    mdl::state().g_bOverwrite = true;
    script().expectMessage("Dispensing Pressure", MsgAnswer::Ok);
    // The name comes back although the dispense set in the file is bad, so the return value alone
    // does not tell that something was refused. The box and the unchanged values do.
    EXPECT_EQ(mdl::ImportDieFromXML("OD"), "OD");
    EXPECT_TRUE(script().finished());
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    EXPECT_NE(script().asked().back().text.indexOf("OD.die"), -1);
    EXPECT_EQ(value(bondList(die("OD").get()).get(), "Bond Time"), kept);
    EXPECT_EQ(setCount(die("OD").get()), 0);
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
    // Each row pairs a setter with the getter for the same value, so one loop can test interfaces
    // that have nothing else in common. The lambdas use the local pointers by reference and must
    // not outlive this test.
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
        // A finite value is stored first. It has to survive all three refusals, which shows that a
        // setter checks its argument before it stores it and does not merely report an error
        // afterwards.
        ASSERT_EQ(r.put(2.5), S_OK);
        EXPECT_NE(r.put(nan), S_OK);
        EXPECT_NE(r.put(inf), S_OK);
        EXPECT_NE(r.put(-inf), S_OK);
        EXPECT_EQ(r.get(), 2.5);
    }
    // The writer has a check of its own, because a value can get into an object without passing a
    // setter.
    EXPECT_FALSE(telvaro::XmlDoc::writable(nan));
}

// --- a round trip through another machine ------------------------------------------------

TEST_F(ExchangeRepairAcceptance, EveryKindRoundTripsThroughAnotherDataRootByteForByte)
{
    // Catches exchange text that depends on the exporting machine (model files named by its
    // database's record numbers, its data root): a file read on another machine and written
    // again differs.
    open(Preset::Standard);
    // Records made and deleted first: this database numbers its objects otherwise.
    for (const char* pad : {"Pad1", "Pad2", "Pad3"}) {
        ASSERT_TRUE(newDie(pad));
        ASSERT_EQ(g_Bonder->removeDie(bstr(pad).get()), S_OK);
    }
    // The objects built from here on cover a wafer with dispense set, stamping shape and map, four
    // other kinds of carrier, a cell, a multi cell, a tray and an application. What is not built
    // here is not compared byte for byte below.
    auto wafer = newDie("RW", "Wafer");
    ASSERT_TRUE(wafer);
    ASSERT_TRUE(addSet(wafer.get(), "RT", "RP", true));
    auto stamping = shapeOf({{{0.5, 0.25, 2, 1}}});
    ASSERT_EQ(wafer->putref_StampingShape(stamping.get()), S_OK);
    setValue(bondList(wafer.get()).get(), "Bond Time", "251");
    ASSERT_EQ(wafer->Save(), S_OK);
    comrt::ComPtr<IWafer> waferCarrier;
    ASSERT_EQ(carrier("RW")->QueryInterface(IWafer::iid, waferCarrier.putVoid()), S_OK);
    ASSERT_EQ(waferCarrier->generateMap(), S_OK);
    ASSERT_EQ(waferCarrier->Save(), S_OK);
    ASSERT_TRUE(newDie("RR", "Reel Feeder"));
    ASSERT_TRUE(newDie("RG", "Gel Pack"));
    ASSERT_TRUE(newDie("RF", "Waffle"));
    ASSERT_TRUE(newDie("RS", "Workholder"));
    // RG stands in this cell and in the tray, and RW in this cell and on a pick-up site, so the
    // export meets the same die on more than one path and must still write one consistent file.
    newSC("RSC", {"RW", "RG", "RF"}, true);
    newMC("RMC", {"RSC"});
    newTray("RTR", {"RG"});
    newApp("RAPP", {"RMC"}, {{"RTR", "Manual Tray"}, {"RW", "Wafer"}, {"RR", "ReelFeeder"}});
    comrt::ComPtr<IApplication> app;
    ASSERT_EQ(g_Bonder->getApplicationByName(bstr("RAPP").get(), app.put()), S_OK);
    // RS belongs to no cell, tray or pick-up site, so its two files depend on the sinter list
    // alone.
    ASSERT_EQ(app->addSinterSite(bstr("RS").get()), S_OK);
    ASSERT_EQ(app->Save(), S_OK);
    // Taught models of the die, the cells and the wafer.
    comrt::ComPtr<IVision> vision;
    ASSERT_EQ(wafer->get_Vision(vision.put()), S_OK);
    giveModels(vision.get(), "RW");
    comrt::ComPtr<ISC> sc;
    ASSERT_EQ(g_Bonder->getSingleCellByName(bstr("RSC").get(), sc.put()), S_OK);
    ASSERT_EQ(sc->get_Vision(vision.put()), S_OK);
    giveModels(vision.get(), "RSC");
    comrt::ComPtr<IMC> mc;
    ASSERT_EQ(g_Bonder->getMultiCellByName(bstr("RMC").get(), mc.put()), S_OK);
    ASSERT_EQ(mc->get_Vision(vision.put()), S_OK);
    giveModels(vision.get(), "RMC");
    ASSERT_EQ(waferCarrier->get_Vision(vision.put()), S_OK);
    giveModels(vision.get(), "RW wafer");

    const fs::path folder = useFolder("x");
    QString name = "RAPP";
    mdl::ExportAppToXML(name);
    ASSERT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    // The bytes are taken into memory now. Later steps of this test rename a model and edit RW.die
    // in the same folder, which must not affect the comparison.
    const auto source = filesOf(folder);
    for (const char* file : {"RAPP.app", "RMC.mc", "RSC.sc", "RTR.tr", "RW.die", "RW.car", "RR.car", "RG.car",
                             "RF.car", "RS.die", "RS.car"})
        EXPECT_TRUE(source.count(file)) << file;
    int models = 0;
    for (const auto& [file, bytes] : source) {
        if (file.size() < 4 || file.compare(file.size() - 4, 4, ".mmo") != 0) continue;
        ++models;
        // rfind with start 0 can match only at the very beginning, so this asks whether the file
        // starts with "model ". Any other start would mean that the export wrote something other
        // than the bytes of a model given above.
        EXPECT_EQ(bytes.rfind("model ", 0), 0u) << file << " holds no model given";
    }
    EXPECT_GE(models, 4);

    const fs::path back = dataRoot() / "back";
    fs::create_directories(back);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kTripFrom, QString::fromStdString(folder.string()));
    env.insert(kTripTo, QString::fromStdString(back.string()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=ExchangeRepairAcceptanceChild.DISABLED_ReadsEveryKindAndWritesItAgain",
                 "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(child.waitForStarted());
    ASSERT_TRUE(child.waitForFinished(300000)) << "the second machine did not end";
    const std::string output = QString::fromUtf8(child.readAll()).toStdString();
    // Exit code 0 is not enough, as a run in which the test was skipped or no test matched the
    // filter can end with 0 too. The line looked for next appears only if exactly one test passed.
    ASSERT_EQ(child.exitCode(), 0) << output;
    ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;

    const auto again = filesOf(back);
    for (const auto& [file, bytes] : source) {
        ASSERT_TRUE(again.count(file)) << file << "\n" << output;
        const std::string& other = again.at(file);
        // The version with both ends stops at the shorter text, so files of different length can
        // be compared. For equal files both iterators are at the end and the message is not shown.
        const auto diverge = std::mismatch(bytes.begin(), bytes.end(), other.begin(), other.end());
        EXPECT_TRUE(other == bytes) << file << " differs at " << (diverge.first - bytes.begin()) << ": "
                                    << std::string(diverge.first, std::min(diverge.first + 120, bytes.end()))
                                    << "\n vs " << std::string(diverge.second, std::min(diverge.second + 120, other.end()));
    }
    // Each source file was found above, so equal counts mean that the second machine wrote no
    // additional file.
    EXPECT_EQ(again.size(), source.size());

    // A file written before the models had their own names (the server's record number as
    // the name) still brings its model.
    std::string dieText = readText(folder / "RW.die");
    const std::string key = "FileName=\"";
    // The search takes the first model whose name starts with the die's own file name. The name
    // begins after FileName=", which is 10 characters long, and ends before the next quote.
    const size_t at = dieText.find(key + "RW.die.");
    ASSERT_NE(at, std::string::npos);
    const size_t end = dieText.find('"', at + key.size());
    const std::string stable = dieText.substr(at + key.size(), end - at - key.size());
    const std::string model = readText(folder / stable);
    // The model exists only under the other name from here on, so the import cannot succeed by
    // finding it under the name it had before.
    fs::remove(folder / stable);
    writeText(folder / "obj424242.mmo", model);
    dieText.replace(at + key.size(), stable.size(), "obj424242.mmo");
    writeText(folder / "RW.die", dieText);
    ASSERT_EQ(wafer->get_Vision(vision.put()), S_OK);
    const std::vector<std::string> local = modelFiles(vision.get());
    // The database's own copies are overwritten first. Otherwise the right bytes would still be
    // there from before, and the check would pass without anything having been imported.
    for (const std::string& file : local) writeText(file, "changed");
    mdl::state().g_bForAllObjects = true;
    mdl::state().g_bOverwrite = true;
    EXPECT_EQ(mdl::ImportDieFromXML("RW"), "RW");
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    // Each model was given bytes of its own, so exactly one of the die's files may hold this one
    // after the import. A count of 0 means it was not found, and more than 1 that it was given to
    // several eye points.
    EXPECT_EQ(std::count_if(local.begin(), local.end(), [&](const std::string& f) { return readText(f) == model; }), 1);
}

// The second machine of the test above: another data root reads the files and writes them again.
TEST_F(ExchangeRepairAcceptanceChild, DISABLED_ReadsEveryKindAndWritesItAgain)
{
    const char* from = std::getenv(kTripFrom);
    const char* to = std::getenv(kTripTo);
    if (!from || !to) GTEST_SKIP() << "runs as the second machine of another test";
    open(Preset::Standard);
    // The files are copied into this process's own data root and read there, so the import cannot
    // write into the parent's folder.
    const fs::path in = useFolder("in");
    fs::copy(from, in, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    mdl::state().g_bForAllObjects = true;
    mdl::state().g_bOverwrite = true;
    EXPECT_EQ(mdl::ImportAppFromXML("RAPP"), "RAPP");
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    EXPECT_EQ(bondTime("RW"), "251");

    // The output goes into a second folder. Had it gone into the first, an input file that the
    // export failed to write would still lie there and look like a result.
    const fs::path out = useFolder("x");
    QString name = "RAPP";
    // The import has just gone through the same dice. The list is emptied so that the export does
    // not start with anything noted during it.
    mdl::state().g_colDiceDone = {};
    mdl::ExportAppToXML(name);
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    for (const auto& [file, bytes] : filesOf(out)) writeText(fs::path(to) / file, bytes);
}

// --- places the operator chose ----------------------------------------------------------

TEST_F(ExchangeRepairAcceptance, FolderAndSiteFileChosenOutsideTheDataRootAreUsedWhereTheyAre)
{
    // Catches an exchange folder or a site file on another drive refused, or its files
    // written into the data root instead.
    open(Preset::Standard);
    showProgramming();
    newDie("X1");
    setValue(bondList(die("X1").get()).get(), "Bond Time", "271");
    const fs::path stick = dataRoot().parent_path() / (dataRoot().filename().string() + "-stick");
    // Registered before the folder is made, so it is removed even if an ASSERT ends the test
    // early.
    m_outside.push_back(stick);
    fs::create_directories(stick / "exchange");
    const QString folder = QString::fromStdString((stick / "exchange").string());
    QMenu* menu = screen()->popupMenu("mnuFile");
    // Opens the file menu for the given page, 1 for the dice and 2 for the single cells, then
    // finds the action by its object name. The menu is hidden before the action runs, so that it
    // is not open while the dialogs of the action are shown.
    auto trigger = [&](int page, const char* action) {
        screen()->cmdFile_Click(page);
        QAction* a = menu->findChild<QAction*>(QString::fromUtf8(action));
        ASSERT_TRUE(a);
        menu->hide();
        a->trigger();
    };
    auto chooseAll = [](QDialog& dialog) {
        auto& form = static_cast<telvaro::SelectDirForm&>(dialog);
        form.list().selectAll();
        return form.list().ok() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };

    // The export asks for the dice first and the folder second, whereas the import below asks for
    // the folder first because its list shows what that folder holds. The script has to follow
    // each order.
    script().expectDialog("Export Dice", chooseAll);
    script().expectFile(mdl::kBrowseTitle, folder);
    trigger(1, "mnuExport");
    EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
    EXPECT_TRUE(fs::is_regular_file(stick / "exchange" / "X1.die"));
    EXPECT_TRUE(fs::is_regular_file(stick / "exchange" / "X1.car"));
    EXPECT_FALSE(fs::exists(dataRoot() / "X1.die"));

    // Read back from there under a new name, through the selection form's list of the folder.
    script().expectFile(mdl::kBrowseTitle, folder);
    script().expectDialog("Import Dice", chooseAll);
    // Answering No keeps the existing X1 and makes the import choose a new name, here X11. X1
    // stays in the database, so the check of X11 shows what was read from the file.
    script().expectMessage("The die with name X1 already exist", MsgAnswer::No);
    script().expectMessage("The Die X1 saved as X11", MsgAnswer::Ok);
    trigger(1, "mnuImport");
    EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
    EXPECT_EQ(bondTime("X11"), "271");

    // A site file on the stick, chosen on the single cell page.
    menuItem("mnuSC")->trigger();
    ASSERT_TRUE(screen()->Initialized());
    telvaro::mdlFGCell::CreateSC("XC");
    ASSERT_TRUE(telvaro::editedSC());
    // The die XS1 does not exist yet. The checks below expect the import to make it and to add a
    // single site, for the single line of the file, to the cell being edited.
    writeText(stick / "sites.txt", "COMP A1 XS1 a b 1.5 2.5 0 90\n");
    script().expectFile("Open", QString::fromStdString((stick / "sites.txt").string()));
    trigger(2, "mnuFileCSsites");
    EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    EXPECT_TRUE(die("XS1"));
    comrt::ComPtr<ISC> cell;
    ASSERT_EQ(g_Bonder->getSingleCellByName(bstr("XC").get(), cell.put()), S_OK);
    ASSERT_TRUE(cell);
    comrt::ComPtr<ISiteParams> sites;
    ASSERT_EQ(cell->get_SitesList(sites.put()), S_OK);
    // The list is reloaded before it is counted, so the number is the one the server has stored
    // for the cell.
    ASSERT_EQ(sites->Refresh(), S_OK);
    int32_t n = 0;
    ASSERT_EQ(sites->Count(&n), S_OK);
    EXPECT_EQ(n, 1);
}

// --- a wafer map's size ------------------------------------------------------------------

TEST_F(ExchangeRepairAcceptance, WaferMapBeyondItsBoundIsRefusedAndALongOneShowsHowFarItCame)
{
    // Catches a wafer map far beyond any real one read for minutes, and a long read that
    // shows the operator nothing while the program does not answer.
    open(Preset::Standard);
    ASSERT_TRUE(newDie("MW", "Wafer"));
    const fs::path folder = useFolder("m");
    QString name = "MW";
    mdl::ExportDieToXML(name);
    const std::string car = readText(folder / "MW.car");
    const size_t from = car.find("<WaferMap");
    ASSERT_NE(from, std::string::npos);
    const size_t close = car.find("</WaferMap>", from);
    // The map may stand in the file as a pair of tags or as one closed tag. The closing tag
    // </WaferMap> has 11 characters and /> has 2, so in both cases `to` is the first position
    // after the map.
    const size_t to = close != std::string::npos ? close + 11 : car.find("/>", from) + 2;
    auto withMap = [&](int elements) {
        std::string text = car.substr(0, from);
        // With three digits for each coordinate an element takes 26 + 3 + 5 + 3 + 3 = 40
        // characters. Reserving that much avoids copying a text of some 40 million characters
        // again and again while it grows.
        text.reserve(car.size() + size_t(elements) * 40);
        text += "<WaferMap>";
        // The index is split into a column and a row, so that no two elements share a position:
        // 1234 gives X 234 and Y 1. Doubles could otherwise be merged, and the count at the end
        // would not match.
        for (int i = 0; i < elements; ++i)
            text += "<WaferElement Code=\"2\" X=\"" + std::to_string(i % 1000) + "\" Y=\"" + std::to_string(i / 1000) + "\"/>";
        text += "</WaferMap>";
        return text + car.substr(to);
    };
    // The die and its carrier are removed so that the refused import starts from nothing. If
    // either exists afterwards, it was made by the import.
    ASSERT_EQ(g_Bonder->removeDie(bstr("MW").get()), S_OK);
    g_Bonder->removeDieCarrier(bstr("MW").get());
    ASSERT_FALSE(die("MW"));

    // One element beyond the bound: refused before anything is made.
    writeText(folder / "MW.car", withMap(mdl::kMaxWaferMapElements + 1));
    script().expectMessage("the wafer map holds 1000001 elements, more than the 1000000", MsgAnswer::Ok);
    EXPECT_EQ(mdl::ImportDieFromXML("MW"), "MW");
    EXPECT_TRUE(script().finished()) << script().unexpected().join("\n").toStdString();
    ASSERT_FALSE(script().asked().empty());
    EXPECT_NE(script().asked().back().text.indexOf("MW.car"), -1);
    // The import returns the name even when it refuses the file, so the refusal is proved by the
    // die and the carrier both being absent.
    EXPECT_FALSE(die("MW"));
    EXPECT_FALSE(carrier("MW"));

    // A long map: its progress is drawn while it is read, up to the last element.
    struct Watch : QObject {
        std::vector<int> values;
        bool eventFilter(QObject* object, QEvent* event) override
        {
            // The filter is installed on the application and sees the events of all its objects.
            // The name is compared before the cast, because only the object called barReading is
            // taken to be a progress bar. Returning false lets the event go on, so the watching
            // does not disturb the drawing.
            if (event->type() == QEvent::Paint && object->objectName() == QLatin1String("barReading"))
                values.push_back(static_cast<QProgressBar*>(object)->value());
            return false;
        }
    } watch;
    const int elements = telvaro::kProgressFrom + 5000;
    writeText(folder / "MW.car", withMap(elements));
    // The panel is drawn over the main window once the window system shows that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_form.get(), 60000));
    qApp->installEventFilter(&watch);
    EXPECT_EQ(mdl::ImportDieFromXML("MW"), "MW");
    // Taken off before the results are looked at, so that a later repaint cannot add a value.
    qApp->removeEventFilter(&watch);
    EXPECT_TRUE(script().unexpected().isEmpty()) << script().unexpected().join("\n").toStdString();
    // At least ten paints show that the bar moved during the read and was not drawn only at the
    // start and the end. The sorted values show that it did not jump back, and the last one that
    // it reached the full count.
    ASSERT_GE(watch.values.size(), 10u);
    EXPECT_TRUE(std::is_sorted(watch.values.begin(), watch.values.end()));
    EXPECT_EQ(watch.values.back(), elements);
    // Searches all widgets and not only the children of the main window, so a panel that was
    // hidden or detached but not deleted is found too.
    for (QWidget* w : QApplication::allWidgets()) EXPECT_NE(w->objectName(), "frmReadProgress");
    comrt::ComPtr<IWafer> wafer;
    ASSERT_EQ(carrier("MW")->QueryInterface(IWafer::iid, wafer.putVoid()), S_OK);
    comrt::ComPtr<ISetEnumeration> map;
    ASSERT_EQ(wafer->get_map(map.put()), S_OK);
    int32_t count = 0;
    ASSERT_EQ(map->get_Count(&count), S_OK);
    EXPECT_EQ(count, elements);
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
    // A sorted list of all paths under the data root, taken before the backup and kept constant.
    // The sorting is what allows the binary search further down.
    const auto before = [&] {
        std::vector<std::string> all;
        for (const auto& e : fs::recursive_directory_iterator(dataRoot())) all.push_back(e.path().string());
        std::sort(all.begin(), all.end());
        return all;
    }();
    script().expectDialog("Backup and restore", [&](QDialog& dialog) {
        auto& form = static_cast<telvaro::BackRestForm&>(dialog);
        // The steps follow the pages of the dialog: what to do, how much of it, then where to. An
        // option counts only for the page on show, so each choice needs its click on the next
        // button before the following one.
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
    // New files under the data root are accepted unless "objects." occurs in their path, which
    // would mean that the copy of the database went there. Paths that existed before are accepted
    // whatever their name.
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
    // The printed line is needed besides the exit code, because a child that skipped itself would
    // end with 0 as well.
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
        // The page asking what to restore comes after the folder was accepted. If the folder were
        // refused, the dialog would still be on an earlier page and the next click would choose
        // something else.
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
    // Reached only when the application was found, since a failed ASSERT above returns first. The
    // parent searches for exactly this text.
    std::printf("restored: External\n");
    std::fflush(stdout);
}

}  // namespace

namespace {

// Built on the screen test base and not on the exchange fixture, because it makes its own main
// window and compares what is really on the screen.
class ExchangeRepairAcceptanceScreenshot : public telvarotest::TelvaroScreenTest {};

// Catches the read progress drawn cut, blank, or only once the event loop runs again.
TEST_F(ExchangeRepairAcceptanceScreenshot, ReadProgressIsDrawnWhileTheReadHoldsTheProgram)
{
    usePreset(telvarotest::Preset::Standard);
    telvaro::MainFrameForm form;
    telvaro::MainWindowLink link(form);
    telvaro::setMainFrameLink(&link);
    ASSERT_TRUE(telvarotest::logInThroughSplash(form));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 60000));
    // Gives the window time to finish its own drawing, so that what the picture shows at the
    // panel's place comes from the progress step and not from a late repaint.
    telvarotest::runFor(std::chrono::milliseconds(400));
    {
        // Twice the threshold makes the panel appear, and the step to half of it leaves the bar
        // partly filled, so both its filled and its empty part are in the picture.
        const int total = telvaro::kProgressFrom * 2;
        telvaro::ReadProgress progress(QStringLiteral("Reading the wafer map of W1: %1 dice").arg(total), total);
        ASSERT_TRUE(progress.shown());
        progress.setValue(total / 2);
        // No event runs between the step and the picture: what the screen shows was drawn
        // by the step itself.
        auto* panel = form.findChild<QFrame*>("frmReadProgress");
        ASSERT_TRUE(panel);
        EXPECT_EQ(telvarotest::layoutFaults(panel), std::vector<std::string>{});
        const QString png = telvarotest::saveScreenshot("exchange-read-progress");
        ASSERT_FALSE(png.isEmpty());
        const QImage shot(png);
        const QRect bar = telvarotest::globalRect(panel->findChild<QProgressBar*>("barReading"));
        // A blank area would show one colour or hardly more. More than two means that the bar
        // itself was painted, with its frame, filling or text.
        EXPECT_GT(telvarotest::regionColours(shot, bar), 2);
        auto* label = panel->findChild<QLabel*>("lblReading");
        ASSERT_TRUE(label);
        // The label must be at least as wide as its text in its own font, or the end of the
        // sentence would be cut off.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    }
    // The progress object has just left its block. No events are run in between, so the panel must
    // be gone at once and not only when the event loop next runs.
    EXPECT_FALSE(form.findChild<QFrame*>("frmReadProgress"));
}

}  // namespace
