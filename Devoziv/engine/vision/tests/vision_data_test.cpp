// Acceptance of the vision data: eye points, configurations, entries and the entries of a
// vision controller, with their model files in the database folder.

#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"
#include "engine/model/tests/recipe_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace modeltest {
namespace {

// Checks how vision entries, their eye points and the controller holding them are named, copied,
// stored and deleted, looking both at the objects and at the model files on disk. A test creates
// an object, places it in the database opened by the base fixture, teaches points by writing small
// text files as models, then compares names, flags and file contents. File names derive from the
// owning entry's GetInfo() text plus the point's index, so an entry has to be placed or stored
// before its points have files. Pointers obtained from lookups are given back with Forget, and the
// objects a test holds itself go through release at its end.
class RecipeObjectsAcceptanceVisionData : public RecipeTest {
protected:
    // A new entry placed in the database (its model files named), held by the test.
    VisionDataEntry* newEntry(const char* name)
    {
        // The entry starts with a reference of the test's own, which the closing release gives
        // back. The result of assign is only an EXPECT, as ASSERT cannot be used in a function
        // that returns a value; the caller gets the entry even when placing it failed.
        auto* entry = new VisionDataEntry(name);
        entry->Remember();
        EXPECT_EQ(entry->assign(m_base), 0);
        return entry;
    }

    // Collects name and value text into a map, so a comparison ignores the order of the parameters
    // but notices an extra one as well as a lost one. Two parameters of the same name would
    // collapse into one, the later winning. Item hands out a reference, hence the Forget in the
    // loop.
    static std::map<std::string, std::string> paramValues(EP& ep)
    {
        std::map<std::string, std::string> values;
        for (uint32_t i = 0; i < ep.getParams().Count(); ++i) {
            Parameter* p = ep.getParams().Item(i);
            values[p->getName().str()] = p->getValString().str();
            p->Forget();
        }
        return values;
    }

    // Both texts have to stand in the same log line, so an error of another operation does not
    // count. The log is taken by the call; a caller that wants only its own errors calls takeLog
    // just before the operation.
    bool errorLogged(const std::string& operation)
    {
        for (const std::string& line : takeLog())
            if (line.find(operation) != std::string::npos && line.find("ERROR 1001") != std::string::npos)
                return true;
        return false;
    }
};

// Fault caught: a new entry with points missing, misnamed or taught, camera settings left
// at 0, parameters missing or at other defaults, search limits not reset on a load.
TEST_F(RecipeObjectsAcceptanceVisionData, ANewEntryHasFourUntaughtPointsWithTheirDefaults)
{
    // The complete set: the map is compared as a whole, so a seventh parameter fails the test just
    // as a lost one does.
    const std::map<std::string, std::string> defaults = {
        {"PRS Algorithm", "None"}, {"Subalgorithm", "None"}, {"AutoIllum", "Off"},
        {"Minimum Confidence", "70"}, {"Taught", "No"}, {"Ignore rotation", "No"},
    };
    VisionDataEntry* entry = newEntry("1st Cam Align");
    // The number is what counts, not the name: this configuration called "2p" covers four points,
    // so getEyePoint answers for 0 to 3 below.
    entry->addConfiguration(4, "2p");
    // Angle and orientations are set away from the 10.0 and 1 expected after a load. With the
    // defaults here, the second pass could not tell a reset from a value that was stored.
    entry->setMaxAngle(25.0);
    entry->setOrientations(6);
    // The same checks run twice: first on the entry in memory, then on the one storeAndReload puts
    // in its place at the end of pass 0. Only the search limits differ between the passes.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "new" : "read back");
        EXPECT_EQ(entry->getName().str(), "1st Cam Align");
        ASSERT_EQ(entry->m_eyePoints.GetNum(), 4u);
        std::vector<std::string> files;
        for (uint32_t i = 0; i < 4; ++i) {
            EP* ep = entry->getEyePoint(static_cast<int32_t>(i));
            ASSERT_NE(ep, nullptr);
            EXPECT_EQ(ep->getName().str(), vision_data::kRoleNames[i]);
            EXPECT_FALSE(ep->isTaught());
            EXPECT_EQ(std::vector<int32_t>({ep->m_gain, ep->m_shutter, ep->m_contrastLow, ep->m_contrastHigh}),
                      std::vector<int32_t>({100, 2200, 0, 255}));
            EXPECT_EQ(paramValues(*ep), defaults);
            EXPECT_EQ(ep->getAlgorithm(), 0);
            // An index of -1 stands for no sub-algorithm, as 0 is already the first real choice
            // ("Dark on Bright" for kind 3).
            EXPECT_EQ(ep->getSubalgorithm(), -1);
            EXPECT_EQ(ep->getMinimumConfidence(), 70.0);
            files.push_back(ep->m_fileName.str());
            ep->Forget();
        }
        EXPECT_EQ(files[0], entry->GetInfo().str() + "0.mmo");
        EXPECT_EQ(files[3], entry->GetInfo().str() + "3.mmo");
        EXPECT_FALSE(entry->isTaught());
        EXPECT_EQ(entry->getMaxAngle(), pass == 0 ? 25.0 : 10.0);
        EXPECT_EQ(entry->getOrientations(), pass == 0 ? 6 : 1);
        if (pass == 0)
            entry = storeAndReload(entry);
        // Matters after pass 0, when entry is the reloaded object: a failed load ends the test
        // here instead of being dereferenced at the top of the next pass.
        ASSERT_NE(entry, nullptr);
    }
    release(entry);
}

// Fault caught: eye points handed out beyond the active configuration, an unknown name
// changing the active index, files of points a smaller configuration no longer uses left
// on disk (or their points still taught), or files deleted when nothing shrinks.
TEST_F(RecipeObjectsAcceptanceVisionData, ConfigurationsLimitThePointsAndShrinkingDeletesTheirFiles)
{
    // Configurations are numbered in the order they are added: "4p" is 0, "2p" is 1 and "1p" is 2.
    // Index 3 is therefore one past the end and gives null.
    VisionDataEntry* entry = newEntry("Pre bond align");
    entry->addConfiguration(4, "4p");
    entry->addConfiguration(2, "2p");
    entry->addConfiguration(1, "1p");
    EXPECT_EQ(entry->indexOfConfiguration("1p"), 2);
    EXPECT_EQ(entry->indexOfConfiguration("3p"), -1);
    EXPECT_EQ(entry->getConfiguration(3), nullptr);

    // Point 2 gets the second eye point because the later change to "1p" drops it, which must take
    // the second's file along.
    EP* withSecond = pointAt(*entry, 2);
    withSecond->setSecond(new EP("orientation"));
    ASSERT_EQ(withSecond->assignTo(m_base), 0);
    // Renaming the point to the name it already has changes nothing for itself but gives the new
    // second point its name, the point's name with "Orientation" before the extension. Without
    // this the second would have no file path to write to.
    ASSERT_TRUE(withSecond->setFileName(withSecond->m_fileName));
    const fs::path secondFile = withSecond->getSecond()->modelFilePath();
    std::ofstream(secondFile) << "orientation";
    withSecond->Forget();
    for (uint32_t i = 0; i < 4; ++i) {
        EP* ep = pointAt(*entry, i);
        teach(*ep, "model " + std::to_string(i));
        ep->Forget();
    }
    ASSERT_TRUE(fs::exists(secondFile));

    // One change of configuration and the state expected after it. The rows work on the same
    // entry, so each starts from what the previous one left. The files column also serves as the
    // expected taught flag, since a point loses both together.
    struct Step {
        const char* configuration;
        bool accepted;
        int32_t activeIndex;
        int32_t points;  // getEyePoint gives 0 .. points-1
        std::vector<bool> files;
    };
    // Going from "4p" to "1p" drops points 1 to 3 and their files. The later "2p" makes point 1
    // reachable again, but it stays without file and untaught. The unknown "5p" is refused and
    // leaves index 0 active.
    const Step steps[] = {
        {"4p", true, 0, 4, {true, true, true, true}},
        {"5p", false, 0, 4, {true, true, true, true}},
        {"1p", true, 2, 1, {true, false, false, false}},
        {"4p", true, 0, 4, {true, false, false, false}},  // growing restores nothing
        {"2p", true, 1, 2, {true, false, false, false}},
        {"1p", true, 2, 1, {true, false, false, false}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.configuration);
        EXPECT_EQ(entry->setActiveConfiguration(step.configuration), step.accepted);
        EXPECT_EQ(entry->getActiveConfigIdx(), step.activeIndex);
        for (int32_t i = 0; i < 4; ++i) {
            EP* ep = entry->getEyePoint(i);
            EXPECT_EQ(ep != nullptr, i < step.points) << i;
            if (ep)
                ep->Forget();
            // getEyePoint gives null beyond the active configuration, so the dropped points are
            // reached through pointAt, which goes by the index alone.
            EP* at = pointAt(*entry, static_cast<uint32_t>(i));
            EXPECT_EQ(fs::exists(at->modelFilePath()), step.files[i]) << i;
            EXPECT_EQ(at->isTaught(), step.files[i]) << i;
            at->Forget();
        }
        // Holds in the second "4p" row too, where four points are active and only point 0 is
        // taught: the entry does not need all its active points taught to count as taught.
        EXPECT_TRUE(entry->isTaught());
    }
    EXPECT_FALSE(fs::exists(secondFile)) << "the second point of a dropped point keeps its file";
    release(entry);
}

// Fault caught: an eye point stored by an older build read back without "Ignore rotation"
// or with broken camera settings left as stored.
TEST_F(RecipeObjectsAcceptanceVisionData, APointReadBackGainsMissingParametersAndRepairedCameraSettings)
{
    auto* ep = make(new EP("1st primary"));
    ep->getParams().removePar("Ignore rotation");
    ASSERT_FALSE(ep->getParams().exists("Ignore rotation")) << "precondition: stored without it";
    ep->setIgnoreRotation(true);  // nothing to write to
    // Gain and shutter of 0 are no usable settings, and a contrast range from 40 to 40 is empty.
    // After the read both ends of the range are back at 0 and 255, not just one of them.
    ep->m_gain = 0;
    ep->m_shutter = 0;
    ep->m_contrastLow = 40;
    ep->m_contrastHigh = 40;
    ep = storeAndReload(ep);
    ASSERT_NE(ep, nullptr);
    // Five parameters were stored and the sixth is added on the read; the count shows that none of
    // the five was added a second time.
    EXPECT_EQ(ep->getParams().Count(), 6u);
    Parameter* ignore = ep->getParams().getPar("Ignore rotation");
    ASSERT_NE(ignore, nullptr);
    // "No" also shows that the earlier setIgnoreRotation(true) left no trace, as there was no
    // parameter to take it.
    EXPECT_EQ(ignore->getValString().str(), "No");
    EXPECT_EQ(ignore->getChoices().str(), "Yes|No");
    ignore->Forget();
    EXPECT_FALSE(ep->isIgnoreRotation());
    EXPECT_EQ(std::vector<int32_t>({ep->m_gain, ep->m_shutter, ep->m_contrastLow, ep->m_contrastHigh}),
              std::vector<int32_t>({100, 2200, 0, 255}));
    release(ep);
}

// Fault caught: a kind or sub-algorithm read as another, an unknown kind written, a set kind
// not stored, a confidence that is no number read as 0.
TEST_F(RecipeObjectsAcceptanceVisionData, KindSubAlgorithmAndConfidenceOfAPoint)
{
    auto* ep = make(new EP("1st primary"));
    // The point needs to be in the database before the kinds are set, so that the later reload
    // shows what setAlgorithm itself wrote.
    ASSERT_EQ(ep->Store(3), 0);
    for (int32_t kind = 1; kind <= 5; ++kind) {
        ep->setAlgorithm(kind);
        EXPECT_EQ(ep->getAlgorithm(), kind);
    }
    // The loop ended on kind 5, so reading 3 after the reload proves two things: this call was
    // stored, and the 9 after it was not.
    ep->setAlgorithm(3);
    ep->setAlgorithm(9);  // unknown: stored unchanged
    ep = reloadWithoutSaving(ep);
    ASSERT_NE(ep, nullptr);
    EXPECT_EQ(ep->getAlgorithm(), 3) << "setAlgorithm stores the point";

    // The index depends on the kind as well as the text: "Bright on Dark" is 1 for kind 3 but -1
    // for kind 2.
    const struct {
        int32_t kind;
        const char* value;
        int32_t index;
    } subs[] = {{3, "Dark on Bright", 0}, {3, "Bright on Dark", 1}, {3, "None", -1}, {2, "Bright on Dark", -1}};
    for (const auto& s : subs) {
        SCOPED_TRACE(s.value);
        ep->setAlgorithm(s.kind);
        Parameter* p = ep->getParams().getPar("Subalgorithm");
        p->setValString(s.value);
        p->Forget();
        EXPECT_EQ(ep->getSubalgorithm(), s.index);
    }

    // The text has to be a finite number from end to end. "61" gives 61.0, while "61x" falls back
    // to 70.0 despite its numeric start, and so does "inf", which parses as a number but is not
    // finite.
    const struct {
        const char* name;
        ParameterType type;
        const char* text;
        double confidence;
    } confidences[] = {
        {"number", PT_DOUBLE, "55.5", 55.5},
        {"text holding a number", PT_STRING, "61", 61.0},
        {"text", PT_STRING, "high", 70.0},
        {"text with a tail", PT_STRING, "61x", 70.0},
        {"infinite text", PT_STRING, "inf", 70.0},
    };
    for (const auto& c : confidences) {
        SCOPED_TRACE(c.name);
        // The parameter is replaced rather than changed, because its type varies from row to row,
        // and a second one of the same name would leave open which of them is read.
        ep->getParams().removePar("Minimum Confidence");
        auto* p = new Parameter("Minimum Confidence", c.type, PAR_NO_UNIT);
        ASSERT_EQ(p->setValString(c.text), 1);
        ep->getParams().add(p, 1);
        EXPECT_EQ(ep->getMinimumConfidence(), c.confidence);
    }
    ep->getParams().removePar("Minimum Confidence");
    EXPECT_EQ(ep->getMinimumConfidence(), 70.0) << "missing";
    release(ep);
}

// Fault caught: a copy sharing the source's model files (deleting one loses the other's),
// names colliding with the source's, or the source's files changed by the copy.
TEST_F(RecipeObjectsAcceptanceVisionData, ACopiedAndAssignedEntryHasModelFilesOfItsOwn)
{
    VisionDataEntry* source = newEntry("1st Cam Align");
    source->addConfiguration(4, "2p");
    source->addConfiguration(2, "1p");
    ASSERT_TRUE(source->setActiveConfiguration("1p"));  // shrinking deletes nothing yet
    std::vector<fs::path> sourceFiles;
    // All four points are taught, although the active "1p" covers only 0 and 1. The copy has to
    // bring along the models of points 2 and 3 as well.
    for (uint32_t i = 0; i < 4; ++i) {
        EP* ep = pointAt(*source, i);
        teach(*ep, "source " + std::to_string(i));
        sourceFiles.push_back(ep->modelFilePath());
        ep->Forget();
    }
    ASSERT_EQ(source->Store(3), 0);

    auto* copy = new VisionDataEntry(*source);
    copy->Remember();
    ASSERT_EQ(copy->assign(m_base), 0);
    // The file names are built from this text, so two entries sharing it would share their files;
    // the checks below would then prove nothing.
    ASSERT_NE(copy->GetInfo(), source->GetInfo());
    EXPECT_EQ(copy->getName(), source->getName());
    EXPECT_EQ(copy->getConfigurationCount(), 2);
    EXPECT_EQ(copy->getActiveConfigIdx(), 1);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EP* ep = pointAt(*copy, i);
        EXPECT_EQ(ep->m_fileName.str(), copy->GetInfo().str() + std::to_string(i) + ".mmo");
        EXPECT_TRUE(ep->isTaught());
        EXPECT_EQ(readFile(ep->modelFilePath()), "source " + std::to_string(i));
        // Writing to the copy's file and then reading the source's exposes a shared file. The
        // temporary stream closes at the end of the statement, so the new text is on disk before
        // that read.
        std::ofstream(ep->modelFilePath()) << "changed";
        ep->Forget();
        EXPECT_EQ(readFile(sourceFiles[i]), "source " + std::to_string(i)) << "the source's file changed";
    }
    ASSERT_EQ(copy->Store(3), 0);
    copy->deleteModelFiles();
    for (const fs::path& file : sourceFiles)
        EXPECT_TRUE(fs::exists(file)) << "deleting the copy's files took the source's";
    release(copy);
    release(source);
}

// Fault caught: a copied eye point sharing its second eye point (or its file) with the
// source, or deleting the copy leaving the second's file behind.
TEST_F(RecipeObjectsAcceptanceVisionData, ACopiedPointHoldingASecondGetsTwoNewPointsAndFiles)
{
    VisionDataEntry* source = newEntry("1st Cam Align");
    EP* point = pointAt(*source, 1);
    point->setSecond(new EP("orientation"));
    // The order counts: assignTo places the new second point in the database, then setFileName
    // passes the name on to it. Point 1 of the entry then has a file ending in "1.mmo" and its
    // second one ending in "1Orientation.mmo".
    ASSERT_EQ(point->assignTo(m_base), 0);
    ASSERT_TRUE(point->setFileName(point->m_fileName));
    EXPECT_EQ(point->getSecond()->m_fileName.str(), source->GetInfo().str() + "1Orientation.mmo");
    teach(*point, "point");
    teach(*point->getSecond(), "second");
    const fs::path sourcePoint = point->modelFilePath(), sourceSecond = point->getSecond()->modelFilePath();
    point->Forget();
    ASSERT_EQ(source->Store(3), 0);

    auto* copy = new VisionDataEntry(*source);
    copy->Remember();
    ASSERT_EQ(copy->assign(m_base), 0);
    ASSERT_EQ(copy->Store(3), 0);
    EP* copied = pointAt(*copy, 1);
    EP* source1 = pointAt(*source, 1);
    ASSERT_NE(copied->getSecond(), nullptr);
    EXPECT_NE(copied->GetID(), source1->GetID());
    EXPECT_NE(copied->getSecond()->GetID(), source1->getSecond()->GetID());
    // The paths are noted before the Delete, as the checks after it look at the disk and no longer
    // ask the point.
    const fs::path copyPoint = copied->modelFilePath(), copySecond = copied->getSecond()->modelFilePath();
    EXPECT_EQ(copySecond.filename().string(), copy->GetInfo().str() + "1Orientation.mmo");
    EXPECT_EQ(readFile(copyPoint), "point");
    EXPECT_EQ(readFile(copySecond), "second");
    source1->Forget();

    // Deleting the point in the database takes its model file, its second point's file included.
    // The object in memory remains until the Forget below.
    ASSERT_EQ(copied->Delete(1), 0);
    EXPECT_FALSE(fs::exists(copyPoint));
    EXPECT_FALSE(fs::exists(copySecond));
    EXPECT_TRUE(fs::exists(sourcePoint) && fs::exists(sourceSecond)) << "the source's files went with the copy";
    copied->Forget();
    release(copy);
    release(source);
}

// Fault caught: a model file copied from or to a place outside the database folders (a
// name with separators or "..", a full path of another folder), or a refusal that half
// renames the point.
TEST_F(RecipeObjectsAcceptanceVisionData, SetFileNameCopiesOnlyBetweenDatabaseFolders)
{
    // A second real database beside the fixture's own, so that a full path into another database
    // folder can be told from one into an ordinary folder.
    ASSERT_EQ(PtRoot::CreateBase("LOCAL", "OtherDB"), 0);
    PtString otherFolder;
    ASSERT_EQ(PtRoot::MapName("LOCAL", "OtherDB", otherFolder), 0);
    const fs::path root = m_root, other = otherFolder.str(), notDatabase = root / "Quivra" / "Pictures";
    fs::create_directories(notDatabase);
    // A real file is put in each place, so a refusal below comes from where the file lies and not
    // from its absence.
    const std::vector<fs::path> sources = {
        folder() / "source.mmo", other / "source.mmo", root / "source.mmo", notDatabase / "source.mmo",
    };
    for (const fs::path& file : sources)
        std::ofstream(file) << "model";

    // The current name is either a bare name within the database folder or a full path into some
    // database folder. An accepted row without a file behind it, "missing.mmo" or the empty name,
    // still renames the point and copies nothing.
    const struct {
        const char* name;
        std::string current;  // the name the point holds
        const char* newName;
        bool accepted;
    } rows[] = {
        {"a name in the database folder", "source.mmo", "new.mmo", true},
        {"a full path of another database", (other / "source.mmo").string(), "new.mmo", true},
        {"a missing file of the folder", "missing.mmo", "new.mmo", true},
        {"no file yet", "", "new.mmo", true},
        {"new name leaving the folder", "source.mmo", "../new.mmo", false},
        {"new name in a subfolder", "source.mmo", "sub/new.mmo", false},
        {"empty new name", "source.mmo", "", false},
        {"current name leaving the folder", "../source.mmo", "new.mmo", false},
        {"full path in the data root", (root / "source.mmo").string(), "new.mmo", false},
        {"full path of a folder that is no database", (notDatabase / "source.mmo").string(), "new.mmo", false},
        {"full path through ..", (folder() / ".." / "QuivraDB" / "source.mmo").string(), "new.mmo", false},
        {"full path outside the data root", "/etc/hostname", "new.mmo", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the result of the previous row, otherwise an old new.mmo would pass for a copy or
        // fail a refusal.
        fs::remove(folder() / "new.mmo");
        auto* ep = make(new EP("1st primary"));
        // Set directly in the field, since setFileName would refuse several of these names before
        // the row could start from them.
        ep->m_fileName = row.current;
        takeLog();
        EXPECT_EQ(ep->setFileName(row.newName), row.accepted);
        if (row.accepted) {
            EXPECT_EQ(ep->m_fileName.str(), row.newName);
            // Among the accepted rows, only those whose current name contains "source" have a file
            // on disk to copy.
            const bool copied = row.current.find("source") != std::string::npos;
            EXPECT_EQ(fs::exists(folder() / "new.mmo"), copied);
            if (copied) {
                EXPECT_EQ(readFile(folder() / "new.mmo"), "model");
            }
        } else {
            EXPECT_EQ(ep->m_fileName.str(), row.current) << "a refusal changed the name";
            EXPECT_FALSE(fs::exists(folder() / "new.mmo"));
            // The place where "../new.mmo" would end up if the name were simply appended to the
            // folder.
            EXPECT_FALSE(fs::exists(folder().parent_path() / "new.mmo"));
            EXPECT_TRUE(errorLogged("EP::setFileName"));
        }
        release(ep);
    }
    // The originals still hold their text after all rows: an accepted rename copies the model and
    // does not move it.
    for (const fs::path& file : sources)
        EXPECT_EQ(readFile(file), "model") << file;

    // A second point whose model lies outside refuses the whole rename.
    auto* ep = make(new EP("1st primary"));
    // The point's own file could be copied, so the refusal can only come from the second. Neither
    // new file may appear, which requires both names to be checked before anything is copied.
    ep->m_fileName = "source.mmo";
    ep->setSecond(new EP("orientation"));
    ASSERT_EQ(ep->assignTo(m_base), 0);
    ep->getSecond()->m_fileName = (root / "source.mmo").string();
    EXPECT_FALSE(ep->setFileName("new.mmo"));
    EXPECT_EQ(ep->m_fileName.str(), "source.mmo");
    EXPECT_FALSE(fs::exists(folder() / "new.mmo"));
    EXPECT_FALSE(fs::exists(folder() / "newOrientation.mmo"));
    release(ep);
}

// Fault caught: a lookup giving a later entry of the name (or one of another name), entries
// added to a placed controller left without model file names, or deleteModelFiles leaving
// files or taught flags.
TEST_F(RecipeObjectsAcceptanceVisionData, TheControllerFindsTheFirstEntryAndDeletesEveryModelFile)
{
    auto* loose = new Vision;  // not placed yet: names come with Assign
    loose->Remember();
    ASSERT_EQ(loose->addDataEntry(new VisionDataEntry("A")), 1);
    auto* vision = make(new Vision);
    EXPECT_EQ(vision->getName().str(), "Vision Controller");
    // Duplicate names are accepted by addDataEntry; the lookup settles them by position, so "A"
    // has to give entry 0 and not entry 2.
    for (const char* name : {"A", "B", "A"})
        ASSERT_EQ(vision->addDataEntry(new VisionDataEntry(name)), 1);
    VisionDataEntry* first = vision->getDataEntry("A");
    ASSERT_NE(first, nullptr);
    VisionDataEntry* at0 = nullptr;
    ASSERT_EQ(vision->m_entries.Get(at0, 0), 0);
    EXPECT_EQ(first, at0);
    at0->Forget();
    EXPECT_EQ(vision->getDataEntry("C"), nullptr);
    EXPECT_EQ(vision->getDataEntry("a"), nullptr) << "names compare exactly";

    VisionDataEntry* looseEntry = loose->getDataEntry("A");
    // This reference is kept across the Assign, so the check after it shows that the existing
    // point is named in place.
    EP* unnamed = pointAt(*looseEntry, 0);
    EXPECT_TRUE(unnamed->m_fileName.empty());
    ASSERT_EQ(loose->Assign(m_base), 0);
    EXPECT_EQ(unnamed->m_fileName.str(), looseEntry->GetInfo().str() + "0.mmo");
    unnamed->Forget();
    looseEntry->Forget();

    std::vector<fs::path> files;
    for (uint32_t e = 0; e < 3; ++e) {
        VisionDataEntry* entry = nullptr;
        ASSERT_EQ(vision->m_entries.Get(entry, e), 0);
        for (uint32_t i = 0; i < 4; ++i) {
            EP* ep = pointAt(*entry, i);
            teach(*ep, "m");
            files.push_back(ep->modelFilePath());
            ep->Forget();
        }
        entry->Forget();
    }
    // Three entries of four points make 12 files. Counting them first keeps the later count of 0
    // from passing because nothing was ever written.
    ASSERT_EQ(std::count_if(files.begin(), files.end(), [](const fs::path& f) { return fs::exists(f); }), 12);
    vision->deleteModelFiles();
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const fs::path& f) { return fs::exists(f); }), 0);
    // The first entry is still held from the lookup, so its flags can be read after the deletion;
    // point by point they must have gone with the files.
    for (uint32_t i = 0; i < 4; ++i) {
        EP* ep = pointAt(*first, i);
        EXPECT_FALSE(ep->isTaught()) << i;
        ep->Forget();
    }
    first->Forget();
    release(vision);
    release(loose);
}

// Fault caught: eye points of an entry that reached the database as a reference target
// (stored, never assigned) left without model file names, or a copy's source paths kept.
TEST_F(RecipeObjectsAcceptanceVisionData, AnEntryStoredWithoutAssignNamesItsPointsWhenStoredAndRead)
{
    VisionDataEntry* source = newEntry("source");
    EP* taught = pointAt(*source, 0);
    teach(*taught, "source model");
    taught->Forget();
    ASSERT_EQ(source->Store(3), 0);

    // One fresh entry and one copied from a taught source, neither of them assigned. The copy
    // starts out from the source's model and must end up with names of its own.
    auto* vision = new Vision;
    vision->addDataEntry(new VisionDataEntry("plain"));
    vision->addDataEntry(new VisionDataEntry(*source));
    auto* site = make(new SiteParameter);
    site->m_vision = vision;  // reached by the store only
    ASSERT_EQ(site->Store(3), 0);
    ASSERT_NE(vision->GetBase(), nullptr) << "precondition: placed by the store";
    // Filled entry by entry, so point i of entry e is at e * 4 + i: names[3] is the last point of
    // "plain" and names[4] the first point of the copy, the one whose source was taught.
    std::vector<std::string> names;
    for (uint32_t e = 0; e < 2; ++e) {
        VisionDataEntry* entry = nullptr;
        ASSERT_EQ(vision->m_entries.Get(entry, e), 0);
        for (uint32_t i = 0; i < 4; ++i) {
            EP* ep = pointAt(*entry, i);
            EXPECT_EQ(ep->m_fileName.str(), entry->GetInfo().str() + std::to_string(i) + ".mmo");
            names.push_back(ep->m_fileName.str());
            ep->Forget();
        }
        entry->Forget();
    }
    EXPECT_EQ(readFile(folder() / names[4]), "source model") << "the copy's model came along";
    // Noted while the site still holds the controller. After the release and the reopening the old
    // pointer is of no use, and the id is what finds the stored object again.
    const int64_t visionId = vision->GetID();
    release(site);
    release(source);
    reopen();
    vision = load<Vision>(visionId);
    ASSERT_NE(vision, nullptr);
    VisionDataEntry* entry = vision->getDataEntry("plain");
    EP* ep = pointAt(*entry, 3);
    EXPECT_EQ(ep->m_fileName.str(), names[3]) << "a read entry names its points the same way";
    ep->Forget();
    entry->Forget();
    release(vision);
}

}  // namespace
}  // namespace modeltest
