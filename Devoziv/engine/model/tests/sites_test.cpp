// Acceptance of the sites: the site record and its vision controller, the site kinds'
// copies and the ordered site list.

#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"
#include "recipe_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace modeltest {
namespace {

class RecipeObjectsAcceptanceSites : public RecipeTest {
protected:
    SiteParams* newSiteList() { return make(new SiteParams); }

    // Gives the sites in list order as "name/alias", or just the name when the alias is empty, so
    // one comparison checks names, aliases, number and order. A position without a readable site
    // becomes "?". The sites got from Item are given back before returning.
    static std::vector<std::string> namesOf(SiteParams& list)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < list.Count(); ++i) {
            SiteParameter* site = list.Item(i);
            names.push_back(site ? site->getName().str() + (site->getAlias().empty() ? "" : "/" + site->getAlias().str())
                                 : "?");
            if (site)
                site->Forget();
        }
        return names;
    }

    // The entry "Pre bond align" of the site's controller, held, checked on the way.
    static VisionDataEntry* preBondAlign(SiteParameter& site)
    {
        Vision* vision = site.getVision();
        EXPECT_NE(vision, nullptr);
        // EXPECT_NE records the failure but does not leave the function, so the null case needs
        // its own return. Callers get null then and must give back any entry they do receive.
        if (!vision)
            return nullptr;
        VisionDataEntry* entry = vision->getDataEntry("Pre bond align");
        EXPECT_NE(entry, nullptr);
        return entry;
    }

    // The id of the site at a position, or 0 if there is none. The site is not kept held, so the
    // id can be used after the site has left the list.
    int64_t idAt(SiteParams& list, int32_t index)
    {
        SiteParameter* site = list.Item(index);
        int64_t id = site ? site->GetID() : 0;
        if (site)
            site->Forget();
        return id;
    }
};

// Fault caught: a new site disabled or with a zero alignment factor, a site without its
// "Pre bond align" task ("1p" with 2 points active, "2p" with 4), model files without names,
// or a site read back without a controller (or with a new one each time).
TEST_F(RecipeObjectsAcceptanceSites, ANewSiteHasItsDefaultsAndItsOwnPreBondAlignTask)
{
    SiteParams* list = newSiteList();
    ASSERT_EQ(list->append(new SiteParameter("Bond 1")), 1);
    // The constructor without a name makes no controller, while the one with a name does. The name
    // is therefore set directly in the member.
    auto* bare = new SiteParameter;  // as an older build stored it: no controller
    bare->m_siteName = "bare";
    ASSERT_EQ(list->append(bare), 1);
    ASSERT_EQ(bare->getVision(), nullptr) << "precondition";
    int64_t visionId = 0;
    // The first pass looks at the objects as they were made, the second at the same ones after a
    // store and reload. The reload stands at the end of the first pass, so both go through the
    // same checks.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "new" : "read back");
        SiteParameter* site = list->Item(0);
        ASSERT_NE(site, nullptr);
        EXPECT_EQ(site->getName().str(), "Bond 1");
        EXPECT_EQ(site->getEnabled(), 1);
        EXPECT_EQ(site->getAlignmentFactor(), 1.0);
        EXPECT_EQ(std::vector<int32_t>({site->getAligned(), site->getBonded(), site->getPreBondAlignEnabled()}),
                  std::vector<int32_t>({0, 0, 0}));
        ASSERT_NE(site->getVision(), nullptr);
        // The id is recorded in the first pass and compared in both. In the first pass this
        // catches a controller made anew by each call, in the second one made anew by the reading.
        if (pass == 0)
            visionId = site->getVision()->GetID();
        EXPECT_EQ(site->getVision()->GetID(), visionId) << "a second controller was made";
        VisionDataEntry* entry = preBondAlign(*site);
        ASSERT_NE(entry, nullptr);
        ASSERT_EQ(entry->getConfigurationCount(), 2);
        VFuncConfig* one = entry->getConfiguration(0);
        VFuncConfig* two = entry->getConfiguration(1);
        // Name and number are joined so that a failure shows both, as in "1p=2".
        EXPECT_EQ(one->getName().str() + "=" + std::to_string(one->getEpCount()), "1p=2");
        EXPECT_EQ(two->getName().str() + "=" + std::to_string(two->getEpCount()), "2p=4");
        one->Forget();
        two->Forget();
        EXPECT_EQ(entry->getActiveConfigIdx(), 0);
        // Index 3 is the last of the four points of "2p". It lies beyond the two points of the
        // active "1p", so this shows that points not in use have their file names too, ending in
        // their index: "3.mmo".
        EP* ep = pointAt(*entry, 3);
        EXPECT_EQ(ep->m_fileName.str(), entry->GetInfo().str() + "3.mmo");
        ep->Forget();
        entry->Forget();
        site->Forget();

        SiteParameter* older = list->Item(1);
        ASSERT_NE(older, nullptr);
        // The controller is added while the site is read, so it can be expected in the second pass
        // but not in the first.
        if (pass == 1) {
            ASSERT_NE(older->getVision(), nullptr) << "a site read without a controller gets one";
            // Having a base means the added controller was placed in the database, not just made
            // in memory.
            EXPECT_NE(older->getVision()->GetBase(), nullptr);
            VisionDataEntry* made = preBondAlign(*older);
            ASSERT_NE(made, nullptr);
            EP* point = pointAt(*made, 0);
            EXPECT_FALSE(point->m_fileName.empty());
            point->Forget();
            made->Forget();
        }
        older->Forget();
        // The reload gives a new list pointer and ends the use of the old one, so the sites,
        // entries and points taken from it have been given back above.
        if (pass == 0)
            list = storeAndReload(list);
        ASSERT_NE(list, nullptr);
    }
    release(list);
}

// Fault caught: a lookup giving a later site of the name or alias, RemoveByName leaving the
// second site of a name, RemoveByAlias taking more than the first, removed sites left in the
// database, or removals of missing names changing the list.
TEST_F(RecipeObjectsAcceptanceSites, SitesOfOneNameOrAliasAreFoundFirstAndRemovedAsSpecified)
{
    SiteParams* list = newSiteList();
    // Name A stands at 0, 2 and 3, and alias x at 0 and 1, so both the first match and the later
    // ones can be told apart. C has no alias.
    for (const auto& [name, alias] : std::vector<std::pair<const char*, const char*>>{
             {"A", "x"}, {"B", "x"}, {"A", "y"}, {"A", "z"}, {"C", ""}}) {
        auto* site = new SiteParameter(name);
        site->putAlias(alias);
        list->append(site);
    }
    ASSERT_EQ(list->Store(3), 0);
    // The ids are noted by original position, because the positions shift with the removals below
    // while the ids still name the records.
    std::vector<int64_t> ids;
    for (int32_t i = 0; i < list->Count(); ++i)
        ids.push_back(idAt(*list, i));

    SiteParameter* byName = list->GetSiteParByName("A");
    SiteParameter* byAlias = list->GetSiteParByAlias("x");
    ASSERT_TRUE(byName && byAlias);
    // Both lookups must give position 0: the later A sites and the second site with alias x are
    // wrong answers. The two results are held separately, hence two Forget calls.
    EXPECT_EQ(byName->GetID(), ids[0]);
    EXPECT_EQ(byAlias->GetID(), ids[0]);
    byName->Forget();
    byAlias->Forget();
    EXPECT_EQ(list->GetSiteParByName("Z"), nullptr);
    EXPECT_EQ(list->GetSiteParByAlias("w"), nullptr);
    EXPECT_TRUE(list->hasSite("C"));
    // Names are compared with regard to upper and lower case.
    EXPECT_FALSE(list->hasSite("c"));
    // With five sites the valid positions are 0 to 4, so -1 and 5 are the nearest ones outside.
    EXPECT_EQ(list->Item(-1), nullptr);
    EXPECT_EQ(list->Item(5), nullptr);

    // The steps run one after another on the same list, so their order matters. The first three
    // change nothing; removing alias x takes A/x but leaves B/x; removing name A then takes both
    // A/y and A/z.
    const struct {
        const char* name;
        std::function<void(SiteParams&)> step;
        std::vector<std::string> left;
    } steps[] = {
        {"missing alias", [](SiteParams& l) { l.RemoveByAlias("w"); }, {"A/x", "B/x", "A/y", "A/z", "C"}},
        {"missing name", [](SiteParams& l) { l.RemoveByName("Z"); }, {"A/x", "B/x", "A/y", "A/z", "C"}},
        {"index out of range", [](SiteParams& l) { l.Remove(5); }, {"A/x", "B/x", "A/y", "A/z", "C"}},
        {"first of an alias", [](SiteParams& l) { l.RemoveByAlias("x"); }, {"B/x", "A/y", "A/z", "C"}},
        {"every site of a name", [](SiteParams& l) { l.RemoveByName("A"); }, {"B/x", "C"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.step(*list);
        EXPECT_EQ(namesOf(*list), step.left);
    }
    ASSERT_EQ(list->Store(3), 0);
    // Reloading without saving shows what the Store before it wrote, with no help from the objects
    // in memory.
    list = reloadWithoutSaving(list);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(namesOf(*list), (std::vector<std::string>{"B/x", "C"}));
    // Positions 0, 2 and 3 were the three A sites. Their records must be gone, not merely left out
    // of the list.
    for (size_t i : {0u, 2u, 3u})
        EXPECT_EQ(tryLoad<SiteParameter>(ids[i]), nullptr) << "a removed site stayed in the database: " << i;

    // No Store stands between the purge and the reload, so C stays away only if purgeByName stored
    // the list itself.
    EXPECT_EQ(list->purgeByName("C"), 0);
    list = reloadWithoutSaving(list);
    EXPECT_EQ(namesOf(*list), (std::vector<std::string>{"B/x"})) << "purgeByName stores the list";
    list->Clear();
    EXPECT_EQ(list->Count(), 0);
    // Clear has emptied the list in memory, but B's record must still load until the list is
    // stored; after the Store below it must not.
    SiteParameter* until = tryLoad<SiteParameter>(ids[1]);
    EXPECT_NE(until, nullptr) << "a removal reaches the database with the list's store";
    if (until)
        until->Forget();
    ASSERT_EQ(list->Store(3), 0);
    EXPECT_EQ(tryLoad<SiteParameter>(ids[1]), nullptr);
    release(list);
}

// Fault caught: a copied list holding the source's objects or kinds, keeping production state
// (Aligned, corrected coordinates, devType) or sharing the source's vision controller and
// model files.
TEST_F(RecipeObjectsAcceptanceSites, ACopiedListHoldsPlainSitesWithNewVisionControllers)
{
    SiteParams* source = newSiteList();
    auto* plain = new SiteParameter("P");
    auto* pickup = new AppPUSitePar("PU");
    // The carrier state and the sub-site give two of the sources members of their own kind, though
    // the copied list is to hold plain sites.
    pickup->getCarrierStates().Append(new CarrierState("waffle"));
    auto* matrix = new MatrixSite("M");
    matrix->m_subSites.append(new SiteParameter("M.1"));
    // The three kinds get the same values, so one row of expected numbers serves for all of them
    // in the check below.
    for (SiteParameter* site : std::vector<SiteParameter*>{plain, pickup, matrix}) {
        site->putX(1.5);
        site->putY(-2.5);
        site->putZ(3.5);
        site->putT(4.5);
        site->putFocus(5.5);
        site->putAlias("alias");
        site->putDevType("Tray");
        site->putPreBondAlignEnabled(1);
        site->SetFirstRefPoint(6.5, 7.5);
        site->SetSecondRefPoint(8.5, 9.5);
        site->setRuntimeIndex(3);
        site->setCorrected(0.1, 0.2, 0.3, 0.4, 1.25);
        site->putWidth(11.0);
        source->append(site);
        // These calls come after the append because they store the site at once instead of waiting
        // for the list.
        ASSERT_EQ(site->putCurrentSiteName("sub 2"), 0);
        ASSERT_EQ(site->setAligned(), 0);
        ASSERT_EQ(site->setBonded(), 0);
        VisionDataEntry* entry = preBondAlign(*site);
        EP* ep = pointAt(*entry, 0);
        // The model's content names its site, as in "model of P", so a file copied from the wrong
        // site would be noticed.
        teach(*ep, "model of " + site->getName().str());
        ep->Forget();
        entry->Forget();
    }
    ASSERT_EQ(source->Store(3), 0);

    auto* copy = new SiteParams(*source);
    copy->Remember();
    ASSERT_NE(copy->GetBase(), nullptr) << "the copy is placed in the source's database";
    // The ids are taken before the releases, after which the pointers must not be used.
    const int64_t copyId = copy->GetID(), sourceId = source->GetID();
    release(copy);
    release(source);
    reopen();  // the copy was stored when it was made
    copy = load<SiteParams>(copyId);
    ASSERT_NE(copy, nullptr);
    source = load<SiteParams>(sourceId);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(copy->Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        SiteParameter* from = source->Item(i);
        SiteParameter* site = copy->Item(i);
        ASSERT_TRUE(from && site);
        SCOPED_TRACE(from->getName().str());
        EXPECT_NE(site->GetID(), from->GetID());
        // Holds for the copies of the pick-up and matrix sites as well: in a copied list they lose
        // their kind.
        EXPECT_EQ(site->GetClassIdentifier().GetClassNumber(), SiteParameter::ptClassNo) << "a plain site";
        EXPECT_EQ(site->getName(), from->getName());
        // The last number, 1.25, is the alignment factor given to setCorrected. It is carried
        // over, although the corrected coordinates given in the same call are not.
        EXPECT_EQ(std::vector<double>({site->getX(), site->getY(), site->getZ(), site->getT(), site->GetFocus(),
                                       site->m_ref1X, site->m_ref1Y, site->m_ref2X, site->m_ref2Y,
                                       site->getAlignmentFactor()}),
                  std::vector<double>({1.5, -2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 1.25}));
        EXPECT_EQ(site->getAlias().str(), "alias");
        EXPECT_EQ(site->getCurrentSiteName().str(), "sub 2");
        EXPECT_EQ(std::vector<int32_t>({site->getEnabled(), site->getPreBondAlignEnabled(), site->getRuntimeIndex()}),
                  std::vector<int32_t>({1, 1, 3}));
        EXPECT_TRUE(site->getDevType().empty());
        EXPECT_EQ(std::vector<int32_t>({site->getAligned(), site->getBonded()}), std::vector<int32_t>({0, 0}));
        // The source had corrected coordinates 0.1 to 0.4 and a width of 11, so zeros here show
        // that the copy left them out.
        EXPECT_EQ(std::vector<double>({site->getCorrectX(), site->getCorrectY(), site->getCorrectZ(),
                                       site->getCorrectT(), site->getWidth()}),
                  std::vector<double>({0, 0, 0, 0, 0}));
        EXPECT_EQ(from->getAligned(), 1) << "the source keeps its state";

        ASSERT_NE(site->getVision(), nullptr);
        EXPECT_NE(site->getVision()->GetID(), from->getVision()->GetID());
        VisionDataEntry* mine = preBondAlign(*site);
        VisionDataEntry* theirs = preBondAlign(*from);
        EP* myPoint = pointAt(*mine, 0);
        EP* theirPoint = pointAt(*theirs, 0);
        // Different paths with equal contents show that the model file was copied rather than
        // shared. The source's file is read too, to show that the copying did not move it.
        EXPECT_NE(myPoint->modelFilePath(), theirPoint->modelFilePath());
        EXPECT_TRUE(myPoint->isTaught());
        EXPECT_EQ(readFile(myPoint->modelFilePath()), "model of " + from->getName().str());
        EXPECT_EQ(readFile(theirPoint->modelFilePath()), "model of " + from->getName().str());
        myPoint->Forget();
        theirPoint->Forget();
        mine->Forget();
        theirs->Forget();
        site->Forget();
        from->Forget();
    }
    release(copy);
    release(source);
}

// Fault caught: InsertPar putting the site elsewhere than before the given position, losing
// it or changing the list for a position the list cannot reach.
TEST_F(RecipeObjectsAcceptanceSites, InsertParPutsTheSiteBeforeThePositionOrRefuses)
{
    // Each row gives the position, the result and the list afterwards, starting from A and B.
    // Positions 0 to 2 insert before that place, where 2 is the end; -1 also means the end; 3 and
    // 100 are refused with 0 and leave the list alone.
    const struct {
        int32_t position;
        int result;
        std::vector<std::string> names;
    } rows[] = {
        {0, 1, {"N", "A", "B"}}, {1, 1, {"A", "N", "B"}}, {2, 1, {"A", "B", "N"}},
        {-1, 1, {"A", "B", "N"}}, {3, 0, {"A", "B"}},    {100, 0, {"A", "B"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.position);
        SiteParams* list = newSiteList();
        list->append(new SiteParameter("A"));
        list->append(new SiteParameter("B"));
        ASSERT_EQ(list->Store(3), 0);
        auto* site = new SiteParameter("N");
        // Held by the test, so that the site can still be examined after a refusal, when no list
        // holds it.
        site->Remember();
        EXPECT_EQ(list->InsertPar(site, row.position), row.result);
        // An accepted site gets the list's base and a refused one has none, so the two conditions
        // must agree in every row.
        EXPECT_EQ(site->GetBase() != nullptr, row.result == 1) << "a refused site was placed";
        site->Forget();
        EXPECT_EQ(namesOf(*list), row.names);
        ASSERT_EQ(list->Store(3), 0);
        list = reloadWithoutSaving(list);  // drops the refused site too
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(namesOf(*list), row.names);
        release(list);
    }
    // In an empty list position 0 is both the front and the end, and must be accepted.
    SiteParams* empty = newSiteList();
    EXPECT_EQ(empty->InsertPar(new SiteParameter("first"), 0), 1) << "an empty list takes a site at 0";
    EXPECT_EQ(namesOf(*empty), std::vector<std::string>{"first"});
    release(empty);
}

// Fault caught: a setter that stores the site at once where the owner saves (or the other
// way round), or a list that does not see a changed site.
TEST_F(RecipeObjectsAcceptanceSites, SettersMarkTheSiteChangedAndOnlyTheProductionMarksStoreAtOnce)
{
    // A row has the call, a test that its value is there, and whether the call stores the site by
    // itself. The value test is used twice: on the edited site and on the one read back.
    const struct {
        const char* name;
        std::function<void(SiteParameter&)> write;
        std::function<bool(const SiteParameter&)> written;
        bool storedAtOnce;
    } rows[] = {
        {"putX", [](SiteParameter& s) { s.putX(7); }, [](const SiteParameter& s) { return s.getX() == 7; }, false},
        {"putAlias", [](SiteParameter& s) { s.putAlias("a"); },
         [](const SiteParameter& s) { return s.getAlias() == "a"; }, false},
        {"SetFirstRefPoint", [](SiteParameter& s) { s.SetFirstRefPoint(1, 2); },
         [](const SiteParameter& s) { return s.m_ref1X == 1 && s.m_ref1Y == 2; }, false},
        {"setAligned", [](SiteParameter& s) { s.setAligned(); },
         [](const SiteParameter& s) { return s.getAligned() == 1; }, true},
        {"setBonded", [](SiteParameter& s) { s.setBonded(); },
         [](const SiteParameter& s) { return s.getBonded() == 1; }, true},
        {"putCurrentSiteName", [](SiteParameter& s) { s.putCurrentSiteName("sub 3"); },
         [](const SiteParameter& s) { return s.getCurrentSiteName() == "sub 3"; }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SiteParams* list = newSiteList();
        auto* site = new SiteParameter("S");
        // The test keeps its own hold on the site, so it stays usable next to the list; this is
        // given back before the reload.
        site->Remember();
        list->append(site);
        ASSERT_EQ(list->Store(3), 0);
        // The list must count as unchanged first, or the check after the write would prove
        // nothing.
        ASSERT_FALSE(list->IsChanged());
        row.write(*site);
        ASSERT_TRUE(row.written(*site));
        // A site that stored itself leaves nothing for the list to save. After putX the list
        // reports a change; after setAligned it does not.
        EXPECT_EQ(list->IsChanged(), !row.storedAtOnce);
        site->Forget();
        list = reloadWithoutSaving(list);
        ASSERT_NE(list, nullptr);
        site = list->Item(0);
        // The reload drops what was not stored: X is no longer 7 after putX, while the mark from
        // setAligned is still 1.
        EXPECT_EQ(row.written(*site), row.storedAtOnce);
        site->Forget();
        release(list);
    }
    // A list stored after the edit keeps it and counts as unchanged.
    SiteParams* list = newSiteList();
    auto* site = new SiteParameter("S");
    list->append(site);
    // This edit is made through the site alone, and the list must still report it as its own
    // change.
    site->putX(9);
    EXPECT_TRUE(list->IsChanged());
    ASSERT_EQ(list->Store(3), 0);
    EXPECT_FALSE(list->IsChanged());
    list = reloadWithoutSaving(list);
    // The site is fetched again because the earlier pointer belonged to the list before the
    // reload.
    site = list->Item(0);
    EXPECT_EQ(site->getX(), 9);
    site->Forget();
    release(list);
}

// Fault caught: a taught flag set without its value (or the size counted as taught with one
// side), or the alignment state surviving a reload.
TEST_F(RecipeObjectsAcceptanceSites, SizeIsTaughtPerSideAndTheAlignmentStateLastsOnlyInMemory)
{
    auto* site = make(new SiteParameter("S"));
    EXPECT_FALSE(site->isDimTaught());
    // Width and height are marked as taught one by one, and the size counts as taught when both
    // marks are set.
    site->putWidth(2.0);
    EXPECT_FALSE(site->isDimTaught()) << "width alone";
    site->putHeight(3.0);
    EXPECT_TRUE(site->isDimTaught());
    site->putFocusPos(4.5);
    // Teaching the focus position does not count as teaching the alignment; setting theta does.
    EXPECT_EQ(site->getAlignTaught(), 0);
    site->putTheta(1.25);
    EXPECT_EQ(site->getAlignTaught(), 1);
    // As with the size, one of the two reference points is not enough.
    site->setFirstRefPointTaught(1);
    EXPECT_FALSE(site->isRefPointTaught());
    site->setSecondRefPointTaught(1);
    EXPECT_TRUE(site->isRefPointTaught());
    site->putTeachingULC(1);
    // The reload separates two groups: width, height, focus position and the size's taught marks
    // come back, while theta, the alignment and reference point marks and the ULC flag start again
    // at zero.
    site = storeAndReload(site);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(std::vector<double>({site->getWidth(), site->getHeight(), site->getFocusPos()}),
              std::vector<double>({2.0, 3.0, 4.5}));
    EXPECT_TRUE(site->isDimTaught());
    EXPECT_EQ(site->getTheta(), 0.0);
    EXPECT_EQ(std::vector<int32_t>({site->getAlignTaught(), site->isRefPointTaught(), site->getTeachingULC()}),
              std::vector<int32_t>({0, 0, 0}));
    release(site);
}

// Fault caught: a kind's copy losing its own members, sharing sub-sites or states with the
// source, or carrying the source's production progress.
TEST_F(RecipeObjectsAcceptanceSites, SiteKindsCopyTheirOwnMembers)
{
    // One object of each kind to copy from, plus the carrier for the carrier site. The struct
    // holds the originals first and, later, the same objects loaded again by id.
    struct Sources {
        MatrixSite* matrix;
        SinterSite* sinter;
        AppPUSitePar* pickup;
        WaffleCarrier* carrier;
    };
    Sources made{make(new MatrixSite("M")), make(new SinterSite("S")), make(new AppPUSitePar("PU")),
                 make(new WaffleCarrier("waffle"))};
    // The type is set because copying a site as its own kind keeps it, unlike the copying of a
    // whole list, which clears it.
    made.matrix->putDevType("MC");
    made.matrix->m_subSites.append(new SiteParameter("M.1"));
    made.matrix->m_subSites.append(new SiteParameter("M.2"));
    made.sinter->putDevType("Sinter");
    made.sinter->m_sinterIdx = 4;
    made.sinter->m_flag1 = 1;
    made.pickup->putDevType("Tray");
    for (const char* name : {"waffle", "gel"}) {
        auto* state = new CarrierState(name);
        ASSERT_EQ(state->Assign(m_base), 0);
        made.pickup->getCarrierStates().Append(state);
        // Loaded and die index 7 are progress in the source. The copied state must show 0 and -1
        // instead, while the source keeps its 7.
        state->setLoaded(1);
        ASSERT_EQ(state->setDieIdx(7), 0);
    }
    // The order matters, since loadSources picks the ids by index: matrix, sinter, pick-up site,
    // carrier.
    const int64_t ids[] = {made.matrix->GetID(), made.sinter->GetID(), made.pickup->GetID(), made.carrier->GetID()};
    // The four are separate objects with no common owner here, so they are stored and released one
    // by one.
    for (PtObject* obj : std::vector<PtObject*>{made.matrix, made.sinter, made.pickup, made.carrier}) {
        ASSERT_EQ(obj->Store(3), 0);
        release(obj);
    }
    auto loadSources = [&] {
        return Sources{load<MatrixSite>(ids[0]), load<SinterSite>(ids[1]), load<AppPUSitePar>(ids[2]),
                       load<WaffleCarrier>(ids[3])};
    };
    auto releaseSources = [](Sources& s) {
        release(s.matrix);
        release(s.sinter);
        release(s.pickup);
        release(s.carrier);
    };

    // In a row, copy makes the new site and check examines it. The check runs twice, on the fresh
    // copy and on the one read back, so it must not alter the site and must give back what it
    // takes.
    const struct {
        const char* name;
        std::function<SiteParameter*(Sources&)> copy;
        std::function<void(SiteParameter&, Sources&)> check;
    } rows[] = {
        {"matrix with sub-sites", [](Sources& s) { return new MatrixSite(*s.matrix); },
         [](SiteParameter& c, Sources& s) {
             // A cast to a reference throws std::bad_cast for the wrong class, so this line also
             // checks the kind of the copy.
             auto& m = dynamic_cast<MatrixSite&>(c);
             EXPECT_EQ(m.getDevType().str(), "MC");
             // The assertion leaves just this lambda; the loop below goes on with its store and
             // reload.
             ASSERT_EQ(m.m_subSites.Count(), 2);
             // The second sub-site is taken, so a copy that held the first one twice would fail.
             SiteParameter* sub = m.m_subSites.Item(1);
             SiteParameter* from = s.matrix->m_subSites.Item(1);
             EXPECT_EQ(sub->getName().str(), "M.2");
             // A different id means the sub-site has its own record. The same is asked of its
             // controller below.
             EXPECT_NE(sub->GetID(), from->GetID());
             ASSERT_NE(sub->getVision(), nullptr);
             EXPECT_NE(sub->getVision()->GetID(), from->getVision()->GetID());
             sub->Forget();
             from->Forget();
         }},
        {"matrix without sub-sites", [](Sources& s) { return new MatrixSite(*s.matrix, MatrixSite::WithoutSubSites{}); },
         [](SiteParameter& c, Sources&) {
             EXPECT_EQ(c.getDevType().str(), "MC");
             EXPECT_EQ(dynamic_cast<MatrixSite&>(c).m_subSites.Count(), 0);
         }},
        {"sinter", [](Sources& s) { return new SinterSite(*s.sinter); },
         [](SiteParameter& c, Sources&) {
             auto& x = dynamic_cast<SinterSite&>(c);
             EXPECT_EQ(x.getDevType().str(), "Sinter");
             EXPECT_EQ(std::vector<int32_t>({x.m_sinterIdx, x.m_flag1}), std::vector<int32_t>({4, 1}));
         }},
        {"sinter without its state", [](Sources& s) { return new SinterSite(*s.sinter, SinterSite::WithoutSinterState{}); },
         [](SiteParameter& c, Sources&) {
             // The source has 4 and 1 in these members, so zeros show that this constructor left
             // them at their defaults while still making a sinter site.
             auto& x = dynamic_cast<SinterSite&>(c);
             EXPECT_EQ(std::vector<int32_t>({x.m_sinterIdx, x.m_flag1}), std::vector<int32_t>({0, 0}));
         }},
        {"pick-up site", [](Sources& s) { return new AppPUSitePar(*s.pickup); },
         [](SiteParameter& c, Sources& s) {
             auto& p = dynamic_cast<AppPUSitePar&>(c);
             EXPECT_EQ(p.getDevType().str(), "Tray");
             ASSERT_EQ(p.getCarrierStates().GetNum(), 2u);
             CarrierState* state = p.getCarrierState("gel");
             CarrierState* from = s.pickup->getCarrierState("gel");
             ASSERT_TRUE(state && from);
             // The copied state is found under the same name but must be another record, so that
             // stepping the copy's dies does not move the source's.
             EXPECT_NE(state->GetID(), from->GetID());
             EXPECT_EQ(std::vector<int32_t>({state->getDieIdx(), state->isLoaded(), from->getDieIdx()}),
                       std::vector<int32_t>({-1, 0, 7}));
             EXPECT_EQ(state->getDieCarrier(), nullptr);
             state->Forget();
             from->Forget();
             // Neither state has this name, so the lookup must give null rather than one of the
             // two.
             EXPECT_EQ(p.getCarrierState("tray"), nullptr);
         }},
        {"pick-up site without states", [](Sources& s) { return new AppPUSitePar(*s.pickup, AppPUSitePar::WithoutStates{}); },
         [](SiteParameter& c, Sources&) {
             EXPECT_EQ(c.getDevType().str(), "Tray");
             EXPECT_EQ(dynamic_cast<AppPUSitePar&>(c).getCarrierStates().GetNum(), 0u);
         }},
        {"carrier site", [](Sources& s) { return new CarrierSite("CS", s.carrier); },
         [](SiteParameter& c, Sources& s) {
             ASSERT_NE(dynamic_cast<CarrierSite&>(c).getCarrier(), nullptr);
             // Here the same id is right: the carrier site refers to the existing carrier, while
             // sub-sites and carrier states are copied.
             EXPECT_EQ(dynamic_cast<CarrierSite&>(c).getCarrier()->GetID(), s.carrier->GetID());
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The sources are loaded anew for each row, so a copy that altered its source in memory
        // does not spoil the next row.
        Sources sources = loadSources();
        SiteParameter* copy = make(row.copy(sources));
        ASSERT_NE(copy->getVision(), nullptr);
        row.check(*copy, sources);
        ASSERT_EQ(copy->Store(3), 0);
        const int64_t id = copy->GetID();
        // The copy and the sources are given up before reopen, since pointers into the old session
        // cannot be used after it. The id taken above finds the copy again.
        release(copy);
        releaseSources(sources);
        reopen();
        // The second check compares with the sources as well, so they have to be loaded in the new
        // session too.
        sources = loadSources();
        // Loaded as the base class on purpose: the casts in check then show whether the database
        // gave back the right kind.
        copy = load<SiteParameter>(id);
        ASSERT_NE(copy, nullptr);
        row.check(*copy, sources);
        release(copy);
        releaseSources(sources);
    }
}

}  // namespace
}  // namespace modeltest
