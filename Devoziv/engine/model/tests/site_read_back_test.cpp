// Acceptance: a second process reads back, equal, the sites, pick-up states and vision data
// that this one made and edited. The child is this test program, started again with a
// filter for the child's test and told by environment which objects to describe and where.

#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"
#include "engine/root/schema.h"
#include "engine/testing/child_process.h"
#include "recipe_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace modeltest {
namespace {

// Both halves of the test use these names: describeInChild sets the variables, and the child's
// test skips itself when either is absent. The first holds database ids joined by commas, the
// second the path of the file to write.
constexpr const char* kObjectsVariable = "QUIVRA_READ_BACK_OBJECTS";
constexpr const char* kOutputVariable = "QUIVRA_READ_BACK_OUTPUT";

// A text of every persistent value of the object and of what it owns, model files included.
class Describer {
public:
    std::string text() const { return m_out.str(); }

    // Picks the description by the object's real class. The text in at is a path that grows with
    // the nesting, such as "list/1/vision/0/ep1/second", so a difference between two texts shows
    // where it lies. A null object matches no cast and is written as an unknown class.
    void object(PtObject* obj, const std::string& at)
    {
        if (auto* list = dynamic_cast<SiteParams*>(obj))
            sites(*list, at);
        else if (auto* site = dynamic_cast<SiteParameter*>(obj))
            this->site(*site, at);
        else if (auto* state = dynamic_cast<CarrierState*>(obj))
            carrierState(*state, at);
        else
            line(at, "unknown class");
    }

private:
    void line(const std::string& at, const std::string& text) { m_out << at << ": " << text << '\n'; }
    static std::string num(double v)
    {
        // 17 significant digits tell any two different doubles apart, so equal text means equal
        // values: 0.1 becomes 0.10000000000000001. The longest such text, with sign and exponent,
        // fits well within 40 characters.
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return buf;
    }

    void sites(SiteParams& list, const std::string& at)
    {
        // The count comes first, so a list that lost its last site differs even before the sites
        // are compared.
        line(at, "sites " + std::to_string(list.Count()));
        for (int32_t i = 0; i < list.Count(); ++i) {
            SiteParameter* s = list.Item(i);
            // An item that cannot be had still gets a line and uses up its index, so the paths of
            // the sites after it stay the same.
            if (!s) {
                line(at, "unreadable site");
                continue;
            }
            site(*s, at + "/" + std::to_string(i));
            // Item hands out a held site, so it is given back here.
            s->Forget();
        }
    }

    void site(SiteParameter& s, const std::string& at)
    {
        // The class number reveals a change of kind, for instance a pick-up site that comes back
        // as a plain one with the same name and values.
        line(at, "class " + std::to_string(s.GetClassIdentifier().GetClassNumber()) + " name " + s.getName().str() +
                     " alias " + s.getAlias().str() + " devType " + s.getDevType().str() + " current " +
                     s.getCurrentSiteName().str());
        std::string values;
        // The numbers carry no labels: their place in the line tells them apart, so both processes
        // rely on this one order.
        for (double v : {s.getX(), s.getY(), s.getZ(), s.getT(), s.GetFocus(), s.getCorrectX(), s.getCorrectY(),
                         s.getCorrectZ(), s.getCorrectT(), s.m_ref1X, s.m_ref1Y, s.m_ref2X, s.m_ref2Y,
                         s.getAlignmentFactor(), s.getWidth(), s.getHeight(), s.getFocusPos()})
            values += num(v) + " ";
        for (int32_t v : {s.getEnabled(), s.getAligned(), s.getBonded(), s.getPreBondAlignEnabled(),
                          s.getRuntimeIndex(), s.m_flag21, s.m_widthTaught, s.m_heightTaught})
            values += std::to_string(v) + " ";
        line(at, values);
        // The casts find the members that a kind adds to the plain site. Sub-sites pass through
        // sites() and site() again, so a sub-site of the fourth site is described under
        // "list/3/sub/0".
        if (auto* matrix = dynamic_cast<MatrixSite*>(&s))
            sites(matrix->m_subSites, at + "/sub");
        if (auto* sinter = dynamic_cast<SinterSite*>(&s))
            line(at, "sinter " + std::to_string(sinter->m_sinterIdx) + " " + std::to_string(sinter->m_flag1));
        if (auto* pickup = dynamic_cast<AppPUSitePar*>(&s)) {
            CarrierStateSet& states = pickup->getCarrierStates();
            for (uint32_t i = 0; i < states.GetNum(); ++i) {
                CarrierState* state = nullptr;
                // Get returns 0 when it has put a held state into the pointer. A state it cannot
                // give leaves no line, which shows as a difference if just one of the processes
                // fails on it.
                if (states.Get(state, i) == 0) {
                    carrierState(*state, at + "/state" + std::to_string(i));
                    state->Forget();
                }
            }
        }
        // The controller is used without a Forget, unlike the objects from Item and Get, which are
        // handed over held.
        if (Vision* v = s.getVision())
            vision(*v, at + "/vision");
        else
            line(at, "no vision");
    }

    void carrierState(CarrierState& state, const std::string& at)
    {
        line(at, "state " + state.getName().str() + " " + std::to_string(state.getDieIdx()) + " " +
                     std::to_string(state.getAutoNumber()) + " " + std::to_string(state.getManualAlignEnabled()));
    }

    void vision(Vision& v, const std::string& at)
    {
        // The number of entries is written before the loop, so an entry skipped below still counts
        // here.
        line(at, v.getName().str() + " entries " + std::to_string(v.m_entries.GetNum()));
        for (uint32_t i = 0; i < v.m_entries.GetNum(); ++i) {
            VisionDataEntry* e = nullptr;
            if (v.m_entries.Get(e, i) != 0)
                continue;
            entry(*e, at + "/" + std::to_string(i));
            e->Forget();
        }
    }

    void entry(VisionDataEntry& e, const std::string& at)
    {
        line(at, e.getName().str() + " active " + std::to_string(e.getActiveConfigIdx()));
        for (int32_t i = 0; i < e.getConfigurationCount(); ++i) {
            VFuncConfig* c = e.getConfiguration(i);
            line(at, "configuration " + c->getName().str() + " " + std::to_string(c->getEpCount()));
            c->Forget();
        }
        for (uint32_t i = 0; i < e.m_eyePoints.GetNum(); ++i) {
            EP* ep = nullptr;
            if (e.m_eyePoints.Get(ep, i) != 0)
                continue;
            point(*ep, at + "/ep" + std::to_string(i));
            ep->Forget();
        }
    }

    // Describes an eye point and then, by calling itself, its second point; the recursion ends at
    // a point without a second.
    void point(EP& ep, const std::string& at)
    {
        std::ostringstream v;
        v << ep.getName().str() << " file " << ep.m_fileName.str() << " mag " << ep.m_magnification << " camera "
          << ep.m_gain << " " << ep.m_shutter << " " << ep.m_contrastLow << " " << ep.m_contrastHigh << " offsets "
          << num(ep.m_xOffset) << " " << num(ep.m_yOffset) << " " << num(ep.m_tOffset) << " focus " << num(ep.m_focus)
          << " windows " << ep.m_searchWindow.m_left << " " << ep.m_searchWindow.m_bottom << " "
          << ep.m_teachWindow.m_right << " " << ep.m_teachWindow.m_top;
        line(at, v.str());
        for (uint32_t i = 0; i < ep.getParams().Count(); ++i) {
            Parameter* p = ep.getParams().Item(i);
            line(at, "param " + p->getName().str() + "=" + p->getValString().str() + " [" + p->getChoices().str() + "]");
            p->Forget();
        }
        // An empty path means no model line at all, while a path whose file cannot be opened gives
        // "missing". The path itself is not written, just the content of the file.
        const std::string path = ep.modelFilePath();
        if (!path.empty()) {
            std::ifstream in(path, std::ios::binary);
            line(at, "model " + (in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("missing")));
        }
        if (EP* second = ep.getSecond())
            point(*second, at + "/second");
    }

    std::ostringstream m_out;
};

class RecipeObjectsAcceptanceSiteReadBack : public RecipeTest {
protected:
    // Runs the child; its description of the objects, or a failure text.
    std::string describeInChild(const std::vector<int64_t>& ids)
    {
        // Joins the ids with commas and none in front, so 7, 8 and 9 give "7,8,9", which the child
        // splits again with getline.
        std::string list;
        for (int64_t id : ids)
            list += (list.empty() ? "" : ",") + std::to_string(id);
        const std::string output = (m_root / "read-back.txt").string();
        // The filter ends in "Child.*", so it does not match the parent's own test; otherwise the
        // child would start a further child.
        const engine::test::ChildExit child =
            engine::test::runThisProgram("RecipeObjectsAcceptanceSiteReadBackChild.*",
                                         {std::string(kObjectsVariable) + "=" + list,
                                          std::string(kOutputVariable) + "=" + output});
        // This text cannot equal a description, which begins with "list: ", so the comparison in
        // the test fails and prints how the child ended.
        if (!child.succeeded())
            return "child " + child.describe();
        std::ifstream in(output);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

// Fault caught: a value, a site kind, an owned object or a model file that the first process
// made or edited and that another process does not read back as it was left (a member not
// stored, stored only in memory, or read back through a rewriting activation).
TEST_F(RecipeObjectsAcceptanceSiteReadBack, ASecondProcessReadsBackEveryObjectEqual)
{
    SiteParams* list = make(new SiteParams);
    auto* plain = new SiteParameter("P");
    auto* pickup = new AppPUSitePar("PU");
    auto* matrix = new MatrixSite("M");
    auto* sinter = new SinterSite("S");
    // With the insertion at 0 that follows, the order becomes first, P, PU, M, S, and these
    // positions appear in the described paths.
    for (SiteParameter* site : std::vector<SiteParameter*>{plain, pickup, matrix, sinter})
        list->append(site);
    ASSERT_EQ(list->InsertPar(new SiteParameter("first"), 0), 1);
    // Added and removed before the first store, so this site should leave no trace in either
    // description.
    list->append(new SiteParameter("gone"));
    list->RemoveByName("gone");

    plain->putX(1.25);
    plain->putY(-2.5);
    plain->putZ(0.125);
    plain->putT(90);
    plain->putFocus(7);
    plain->putAlias("alias");
    plain->putDevType("Tray");
    plain->putPreBondAlignEnabled(1);
    plain->putEnabled(0);
    plain->SetFirstRefPoint(1, 2);
    plain->SetSecondRefPoint(3, 4);
    plain->setRuntimeIndex(5);
    // Four corrected coordinates, then the alignment factor. 0.999 has no exact binary form, so it
    // also tests that the last digits survive.
    plain->setCorrected(0.5, 0.25, 0.125, 1.5, 0.999);
    plain->putWidth(3.5);
    plain->putFocusPos(2.5);
    ASSERT_EQ(plain->setAligned(), 0);
    ASSERT_EQ(plain->setBonded(), 0);
    ASSERT_EQ(plain->putCurrentSiteName("sub 7"), 0);

    VisionDataEntry* entry = plain->getVision()->getDataEntry("Pre bond align");
    ASSERT_NE(entry, nullptr);
    // "1p" is active in a new entry, so choosing "2p" makes the stored index differ from the
    // default.
    ASSERT_TRUE(entry->setActiveConfiguration("2p"));
    EP* ep = entry->getEyePoint(1);
    ep->setAlgorithm(3);
    ep->setSecond(new EP("orientation"));
    ASSERT_EQ(ep->assignTo(m_base), 0);
    ASSERT_TRUE(ep->setFileName(ep->m_fileName));
    ep->m_gain = 150;
    ep->m_xOffset = 0.75;
    VisionWindow window;
    window.m_left = 10;
    window.m_bottom = 200;
    ep->setSearchWindow(window);
    teach(*ep, "first model");
    teach(*ep->getSecond(), "orientation model");
    ep->setIgnoreRotation(true);
    ep->Forget();
    // The copy is made after the edits and while the entry is still held, so the controller's
    // description covers a copied entry too.
    plain->getVision()->addDataEntry(new VisionDataEntry(*entry));
    entry->Forget();

    auto* waffle = make(new WaffleCarrier("waffle"));
    // Five rows and five columns give 25 dies, with indexes 0 to 24. The 25 steps from 0 further
    // down therefore go past the last die, and the state counts as empty.
    for (const char* name : {carrier_par::kRows, carrier_par::kColumns}) {
        auto* p = new Parameter(name, PT_LONG, PAR_NO_UNIT);
        p->setLongVal(5);
        waffle->m_params.add(p, 1);
    }
    for (const char* name : {"waffle", "gel"}) {
        auto* state = new CarrierState(name);
        state->Assign(m_base);
        pickup->getCarrierStates().Append(state);
    }
    CarrierState* state = pickup->getCarrierState("waffle");
    state->setDieCarrier(waffle);
    ASSERT_EQ(state->setDieIdx(0), 0);
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(state->incDieIdx(), 0);
    ASSERT_TRUE(state->isEmpty());
    ASSERT_EQ(state->setManualAlignEnabled(1), 0);
    state->putAutoNumber(4);
    // The carrier served for stepping through its dies; it is detached before the list is stored.
    state->setDieCarrier(nullptr);
    state->Forget();

    matrix->m_subSites.append(new SiteParameter("M.1"));
    matrix->putDevType("MC");
    sinter->m_sinterIdx = 3;
    sinter->m_flag1 = 1;
    ASSERT_EQ(list->Store(3), 0);

    auto* copy = new SiteParams(*list);  // stored as it is made
    copy->Remember();
    auto* lone = make(new CarrierState("lone"));
    // No Store call follows, so the index 12 has to reach the database without one.
    ASSERT_EQ(lone->setDieIdx(12), 0);

    // The order matters: the child names the objects list, copy and lone by their position. The
    // ids are taken now because the pointers are given up before the child starts.
    const std::vector<int64_t> ids = {list->GetID(), copy->GetID(), lone->GetID()};
    Describer here;
    here.object(list, "list");
    here.object(copy, "copy");
    here.object(lone, "lone");
    // Without this check both processes could write "missing" for the model and still agree.
    ASSERT_NE(here.text().find("model first model"), std::string::npos) << "precondition: the model is described";

    release(lone);
    release(copy);
    release(list);
    release(waffle);
    PtRoot::UngetBase(m_base);  // the child cannot open a database this process holds
    m_base = nullptr;
    const std::string there = describeInChild(ids);
    reopen();
    EXPECT_EQ(there, here.text());
}

// The child's half: describes the objects the parent named, into the file it named.
TEST(RecipeObjectsAcceptanceSiteReadBackChild, DescribesTheObjectsItsParentNamed)
{
    const char* objects = std::getenv(kObjectsVariable);
    const char* output = std::getenv(kOutputVariable);
    if (!objects || !output)
        GTEST_SKIP() << "runs only as the child of the read-back test";
    // This test has no fixture, so it sets up the engine and opens the database itself, and undoes
    // this in reverse order at the end.
    linkEngineSchema();
    ASSERT_EQ(InitPOET(0, nullptr, 1), 0);
    PtBase* base = nullptr;
    ASSERT_EQ(PtRoot::GetBase("LOCAL", "QuivraDB", base), 0);
    Describer describer;
    std::istringstream ids(objects);
    std::string id;
    // These must be the names the parent passes to its own Describer, or all paths would differ.
    const char* names[] = {"list", "copy", "lone"};
    for (int i = 0; std::getline(ids, id, ','); ++i) {
        PtObject* obj = nullptr;
        ASSERT_EQ(base->Load(std::stoll(id), obj), 0) << id;
        // An id beyond the third is labelled with the id itself instead of reading past the array.
        describer.object(obj, i < 3 ? names[i] : id);
        // Gives up the references to the object until none is reported, before the next one is
        // loaded and before the base is let go.
        while (obj->Forget() > 0) {
        }
    }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the process ends and the parent reads it.
    std::ofstream(output) << describer.text();
    PtRoot::UngetBase(base);
    DeinitPOET();
}

}  // namespace
}  // namespace modeltest
