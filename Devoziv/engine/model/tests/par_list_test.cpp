#include "engine/db/par_list.h"
#include "model_fixture.h"

#include <functional>
#include <string>
#include <vector>

namespace modeltest {
namespace {

using ParListTest = ModelTest;

// The way every owner builds a list: each missing name with its default.
void build(ParList& list)
{
    if (!list.exists("Speed")) {
        auto* p = new Parameter("Speed", PT_DOUBLE, PAR_VEL_UNIT);
        p->setDoubleVal(10);
        list.add(p, 1);
    }
    if (!list.exists("Retries")) {
        auto* p = new Parameter("Retries", PT_INTEGER, PAR_NO_UNIT);
        p->setIntVal(3);
        list.add(p, 1);
    }
    if (!list.exists("Enable")) {
        auto* p = new Parameter("Enable", PT_STRING, 1, 0, "Yes|No", "", PAR_NO_UNIT, 0);
        p->setValString("Yes");
        list.add(p, 1);
    }
}

std::vector<std::string> namesAndValues(ParList& list)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        out.push_back(p->getName().str() + "=" + p->getValString().str());
        p->Forget();
    }
    return out;
}

std::vector<int64_t> idsOf(ParList& list)
{
    std::vector<int64_t> out;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        out.push_back(p->GetID());
        p->Forget();
    }
    return out;
}

// Fault caught: a builder that adds a name twice or resets an edited value when the owner
// is built again after a reload.
TEST_F(ParListTest, BuildingAgainAfterReloadAddsNothingAndKeepsEditedValues)
{
    ParList* list = newList();
    build(*list);
    Parameter* speed = list->getPar("Speed");
    ASSERT_NE(speed, nullptr);
    ASSERT_EQ(speed->setValString("42"), 1);
    speed->Forget();
    ASSERT_EQ(list->Store(3), 0);
    const int64_t id = list->GetID();
    list->Forget();
    reopen();

    list = load<ParList>(id);
    ASSERT_NE(list, nullptr);
    build(*list);
    EXPECT_EQ(namesAndValues(*list),
              (std::vector<std::string>{"Speed=42", "Retries=3", "Enable=Yes"}));
    EXPECT_FALSE(list->IsChanged());
    list->Forget();
}

// Fault caught: a copy that shares parameters with its source, loses their order, or whose
// parameters never become objects of their own in the database.
TEST_F(ParListTest, CopyHoldsNewParametersInTheSameOrder)
{
    ParList* source = newList();
    build(*source);
    ASSERT_EQ(source->Store(3), 0);

    auto* copy = new ParList(*source);
    copy->Remember();
    EXPECT_EQ(namesAndValues(*copy), namesAndValues(*source));
    const auto sourceIds = idsOf(*source), copyIds = idsOf(*copy);
    for (int64_t cid : copyIds) {
        EXPECT_NE(cid, 0) << "the copied parameters belong to the database";
        EXPECT_EQ(std::count(sourceIds.begin(), sourceIds.end(), cid), 0);
    }
    EXPECT_TRUE(copy->IsChanged()) << "copies are new";

    Parameter* p = copy->getPar("Retries");
    ASSERT_EQ(p->setIntVal(9), 1);
    p->Forget();
    EXPECT_EQ(namesAndValues(*source)[1], "Retries=3");

    ASSERT_EQ(copy->Assign(m_base), 0);
    ASSERT_EQ(copy->Store(3), 0);
    const int64_t copyId = copy->GetID();
    copy->Forget();
    source->Forget();
    reopen();
    copy = load<ParList>(copyId);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(namesAndValues(*copy),
              (std::vector<std::string>{"Speed=10", "Retries=9", "Enable=Yes"}));
    copy->Forget();
}

// Fault caught: assign or removal that leaves the old parameters in the database, a
// self-assignment that deletes the list it copies, or a removal of the wrong parameter.
TEST_F(ParListTest, AssignAndRemoveDeleteTheOldParameters)
{
    ParList* list = newList();
    build(*list);
    ASSERT_EQ(list->Store(3), 0);
    const auto oldIds = idsOf(*list);
    for (int64_t id : oldIds)
        ASSERT_TRUE(stored(id)) << "precondition: the parameters are stored";

    list->assign(*list);
    EXPECT_EQ(idsOf(*list), oldIds) << "assigning a list to itself changes nothing";

    list->removePar("Nothing");
    list->removePar("Retries");
    EXPECT_EQ(namesAndValues(*list), (std::vector<std::string>{"Speed=10", "Enable=Yes"}));
    EXPECT_TRUE(stored(oldIds[1])) << "a removal reaches the database with the list's store";
    ASSERT_EQ(list->Store(3), 0);
    EXPECT_FALSE(stored(oldIds[1]));
    EXPECT_TRUE(stored(oldIds[0]));

    ParList* empty = newList();
    list->assign(*empty);
    EXPECT_EQ(list->Count(), 0u);
    EXPECT_FALSE(list->IsChanged());
    EXPECT_EQ(list->Item(0), nullptr);
    EXPECT_EQ(list->getPar("Speed"), nullptr);
    EXPECT_EQ(list->exists("Speed"), 0);
    ASSERT_EQ(list->Store(3), 0);
    for (int64_t id : oldIds)
        EXPECT_FALSE(stored(id));

    // Refilled from a list of another owner, it holds clones, not the other's parameters.
    ParList* other = newList();
    build(*other);
    list->assign(*other);
    EXPECT_EQ(namesAndValues(*list), namesAndValues(*other));
    const auto otherIds = idsOf(*other);
    for (int64_t id : idsOf(*list))
        EXPECT_EQ(std::count(otherIds.begin(), otherIds.end(), id), 0);
    ASSERT_EQ(list->Store(3), 0);
    empty->Forget();
    other->Forget();
    list->Forget();
    EXPECT_EQ(m_base->residentCount(), 0u) << "every parameter was given back";
}

// Fault caught: a changed flag the list does not see, or one that survives a save.
TEST_F(ParListTest, ChangedWhenAnyParameterChangedUntilStored)
{
    ParList* list = newList();
    EXPECT_FALSE(list->IsChanged()) << "an empty list";
    build(*list);
    ASSERT_EQ(list->Store(3), 0);
    ASSERT_FALSE(list->IsChanged());
    for (uint32_t i = 0; i < list->Count(); ++i) {
        SCOPED_TRACE(i);
        Parameter* p = list->Item(i);
        ASSERT_EQ(p->putVal(p->getVal()), 1);
        p->Forget();
        EXPECT_TRUE(list->IsChanged());
        ASSERT_EQ(list->Store(1), 0);  // a shallow store writes changed parameters too
        EXPECT_FALSE(list->IsChanged());
    }
    list->Forget();
}

// Fault caught: a lookup by name that answers from an earlier state of the list: a name
// added, removed or renamed since, or a list read back from the database.
TEST_F(ParListTest, LookupsFollowAddsRemovalsRenamesAndReloads)
{
    // What getPar, exists and doubleValue say about each name; they must agree.
    auto answers = [](ParList& list) {
        std::vector<std::string> out;
        for (const char* name : {"Speed", "Velocity", "Retries", "Enable"}) {
            Parameter* p = list.getPar(name);
            EXPECT_EQ(list.exists(name), p ? 1 : 0) << name;
            out.push_back(std::string(name) + (p ? "=" + p->getValString().str() : " missing"));
            if (p && p->getType() == PT_DOUBLE) {
                double value = 0;
                EXPECT_TRUE(p->getDoubleVal(value));
                EXPECT_EQ(list.doubleValue(name, -1), value) << name;
            }
            if (p)
                p->Forget();
        }
        return out;
    };
    using Answers = std::vector<std::string>;
    const Answers renamedAndRemoved{"Speed=99", "Velocity=10", "Retries missing", "Enable=Yes"};
    ParList* list = newList();
    int64_t id = 0;
    struct Step {
        const char* name;
        std::function<void()> change;
        Answers want;
    };
    const Step steps[] = {
        {"built", [&] { build(*list); }, {"Speed=10", "Velocity missing", "Retries=3", "Enable=Yes"}},
        {"a second parameter of a name: the first one answers",
         [&] {
             auto* p = new Parameter("Speed", PT_DOUBLE, PAR_VEL_UNIT);
             p->setDoubleVal(99);
             list->add(p, 1);
         },
         {"Speed=10", "Velocity missing", "Retries=3", "Enable=Yes"}},
        {"the first one renamed",
         [&] {
             Parameter* p = list->Item(0);
             p->m_name = "Velocity";
             p->Forget();
         },
         {"Speed=99", "Velocity=10", "Retries=3", "Enable=Yes"}},
        {"one removed", [&] { list->removePar("Retries"); }, renamedAndRemoved},
        {"read back from the database",
         [&] {
             ASSERT_EQ(list->Store(3), 0);
             id = list->GetID();
             list->Forget();
             reopen();
             list = load<ParList>(id);
             ASSERT_NE(list, nullptr);
         },
         renamedAndRemoved},
        {"every parameter in memory",
         [&] {
             for (uint32_t i = 0; i < list->Count(); ++i)
                 list->Item(i)->Forget();  // the list keeps what it hands out
         },
         renamedAndRemoved},
        {"renamed back after the reload",
         [&] {
             Parameter* p = list->getPar("Velocity");
             p->m_name = "Retries";
             p->Forget();
         },
         {"Speed=99", "Velocity missing", "Retries=10", "Enable=Yes"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(answers(*list), step.want);
    }
    list->Forget();
}

}  // namespace
}  // namespace modeltest
