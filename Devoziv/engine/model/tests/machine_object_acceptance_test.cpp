// Acceptance of the typed parameters and parameter lists.

#include "engine/db/par_list.h"
#include "engine/db/par_list_xml.h"
#include "engine/db/parameter.h"
#include "model_fixture.h"
#include "odb/storage.h"

#include <pugixml.hpp>

#include <sstream>

namespace modeltest {
namespace {

using MachineObjectAcceptance = ModelTest;

// Fault caught: a typed accessor that reads or writes a parameter of another type (an
// integer getter reading a double's value, a double setter overwriting a long), or one
// that touches the output, the value or the changed flag when it refuses.
TEST_F(MachineObjectAcceptance, ParameterTypeMismatchTable)
{
    // Each accessor gets a tag, and the switch below calls it by that tag. The getters differ in
    // the type of their output (int32_t, double, ParList*), so one member pointer could not stand
    // for them all.
    enum Access { GetInt, SetInt, GetLong, SetLong, GetDouble, SetDouble, GetList, SetList };
    const struct {
        const char* name;
        Access access;
        ParameterType accepts;
    } accessors[] = {
        {"getIntVal", GetInt, PT_INTEGER},      {"setIntVal", SetInt, PT_INTEGER},
        {"getLongVal", GetLong, PT_LONG},       {"setLongVal", SetLong, PT_LONG},
        {"getDoubleVal", GetDouble, PT_DOUBLE}, {"setDoubleVal", SetDouble, PT_DOUBLE},
        {"getParListVal", GetList, PT_PARLIST}, {"setParListVal", SetList, PT_PARLIST},
    };
    // PT_STRING is accepted by none of the accessors, so a string parameter must refuse all eight.
    // Five types by eight accessors give 40 pairs, of which 8 match and 32 are refusals.
    const ParameterType types[] = {PT_INTEGER, PT_LONG, PT_DOUBLE, PT_STRING, PT_PARLIST};

    ParList* holder = newList();
    for (ParameterType type : types) {
        for (const auto& a : accessors) {
            SCOPED_TRACE(std::string(a.name) + " on type " + std::to_string(type));
            // Each pair gets a parameter of its own, so the 9 or 9.5 a setter leaves behind cannot
            // reach the next check.
            auto* p = new Parameter("P", type, PAR_NO_UNIT);
            // Number and text are both filled whatever the type is, so an accessor that looks into
            // the wrong member would find something there and show up in the checks.
            p->m_value = 3;
            p->m_strValue = "text";
            ParList* sub = nullptr;
            if (type == PT_PARLIST) {
                sub = new ParList;
                ASSERT_EQ(p->setParListVal(sub), 1);
            }
            holder->add(p, 1);
            // The store has to come after the sub-list is set and the parameter added: it clears
            // the changed flag, and a flag left over from setParListVal would hide what the
            // accessor under test does to it.
            ASSERT_EQ(holder->Store(3), 0);
            ASSERT_FALSE(p->isChanged()) << "precondition: a stored parameter is unchanged";

            const bool match = a.accepts == type;
            // These start values differ from the stored 3 and from null, so a refusing getter that
            // writes or clears its output is noticed. The pointer 0x1 is only compared, never
            // followed.
            int32_t i = -77;
            double d = -77.5;
            auto* sentinel = reinterpret_cast<ParList*>(0x1);
            ParList* l = sentinel;
            // A new list is made just for the one pair that takes it over. A refused list would
            // stay with the test, which does not release it.
            ParList* replacement = match && a.access == SetList ? new ParList : nullptr;
            int rc = 0;
            switch (a.access) {
            case GetInt: rc = p->getIntVal(i); break;
            case SetInt: rc = p->setIntVal(9); break;
            case GetLong: rc = p->getLongVal(i); break;
            case SetLong: rc = p->setLongVal(9); break;
            case GetDouble: rc = p->getDoubleVal(d); break;
            case SetDouble: rc = p->setDoubleVal(9.5); break;
            case GetList: rc = p->getParListVal(l); break;
            case SetList: rc = p->setParListVal(replacement); break;
            }
            EXPECT_EQ(rc, match ? 1 : 0);
            const bool setter = a.access == SetInt || a.access == SetLong ||
                                a.access == SetDouble || a.access == SetList;
            // The flag may be set in four of the 40 pairs: each setter on its own type. A getter
            // leaves it cleared even when it succeeds.
            EXPECT_EQ(p->isChanged(), match && setter);
            if (!match) {
                EXPECT_EQ(i, -77);
                EXPECT_EQ(d, -77.5);
                EXPECT_EQ(l, sentinel);
                EXPECT_EQ(p->m_value, 3);
                EXPECT_EQ(p->m_strValue, "text");
                EXPECT_EQ(p->m_subList, sub);
            } else {
                switch (a.access) {
                case GetInt:
                case GetLong: EXPECT_EQ(i, 3); break;
                case GetDouble: EXPECT_EQ(d, 3.0); break;
                case GetList: EXPECT_EQ(l, sub); break;
                case SetInt:
                case SetLong: EXPECT_EQ(p->m_value, 9); break;
                case SetDouble: EXPECT_EQ(p->m_value, 9.5); break;
                case SetList: EXPECT_EQ(p->m_subList, replacement); break;
                }
            }
        }
    }
    // The log is not emptied inside the loops, so this one check covers all 32 refusals.
    EXPECT_EQ(takeLog().size(), 0u) << "a type mismatch is a quiet refusal";
    // The list is emptied while the test still holds it; Forget gives that hold up and so comes
    // last.
    holder->deleteAll();
    holder->Forget();
}

// Fault caught: values lost, shifted to other parameters or converted to display units on
// the way through the XML form and back.
TEST_F(MachineObjectAcceptance, ParListXmlRoundTrip)
{
    // With the factor at 25.4, Length written in display units would leave as about 0.0118 and,
    // read back as system units, fail the comparison below.
    setInch();  // display units must not leak into the file
    ParList* list = newList();
    // The rows sit at the edges of the text form: the largest 32-bit integer, 0.1 + 0.2, which
    // needs 17 digits to read back as the same double, characters that XML has to escape, and an
    // empty text.
    const struct {
        const char* name;
        ParameterType type;
        Units units;
        double value;
        const char* text;
    } rows[] = {
        {"Count", PT_INTEGER, PAR_NO_UNIT, -12, ""},
        {"Long", PT_LONG, PAR_LEN_UNIT, 2147483647, ""},
        {"Length", PT_DOUBLE, PAR_LEN_UNIT, 0.1 + 0.2, ""},
        {"Tiny", PT_DOUBLE, PAR_LEN_UNIT, 1e-9, ""},
        {"Big", PT_DOUBLE, PAR_VEL_UNIT, 123456789.123456789, ""},
        {"Time", PT_DOUBLE, PAR_TIME_UNIT, -2.5, ""},
        {"Mode", PT_STRING, PAR_NO_UNIT, 0, "Top Left"},
        {"Note", PT_STRING, PAR_NO_UNIT, 0, "a < b & \"c\""},
        {"Empty", PT_STRING, PAR_NO_UNIT, 0, ""},
    };
    for (const auto& r : rows) {
        auto* p = new Parameter(r.name, r.type, r.units);
        p->m_value = r.value;
        p->m_strValue = r.text;
        list->add(p, 1);
    }
    ASSERT_EQ(list->Store(3), 0);

    pugi::xml_document doc;
    pugi::xml_node owner = doc.append_child("Bonder");
    ASSERT_EQ(exportParListToXML(*list, owner, parxml::kGeneralParList), 1);
    std::ostringstream file;
    // Going through text and a second document brings number formatting, escaping and parsing into
    // the test; importing from the first document would skip the parser.
    doc.save(file);

    // Every value changes before the file is read back.
    for (uint32_t i = 0; i < list->Count(); ++i) {
        Parameter* p = list->Item(i);
        // Neither 777 nor "changed" occurs in the rows, so a parameter the import passes over is
        // seen. An import that ignored empty texts would leave "changed" in Empty.
        p->m_value = 777;
        p->m_strValue = "changed";
        p->Forget();
    }
    pugi::xml_document read;
    ASSERT_TRUE(read.load_string(file.str().c_str()));
    ASSERT_EQ(importParListFromXML(*list, read.child("Bonder"), parxml::kGeneralParList), 1);

    // This must hold before the loop, which uses the list position as an index into rows.
    ASSERT_EQ(list->Count(), std::size(rows));
    for (uint32_t i = 0; i < list->Count(); ++i) {
        Parameter* p = list->Item(i);
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(p->getName(), rows[i].name);
        if (p->isNumeric())
            EXPECT_EQ(p->m_value, rows[i].value);
        else
            EXPECT_EQ(p->m_strValue, rows[i].text);
        EXPECT_TRUE(p->isChanged());
        p->Forget();
    }
    EXPECT_TRUE(list->IsChanged());
    EXPECT_EQ(takeLog().size(), 0u);
    list->Forget();
}

// Fault caught: a failed store that clears the changed flags, so the operator program shows
// unsaved values as saved and a retry writes nothing.
TEST_F(MachineObjectAcceptance, FailedStoreKeepsChangedFlag)
{
    ParList* list = newList();
    auto* p = new Parameter("Bond Force", PT_DOUBLE, PAR_FORCE_UNIT);
    list->add(p, 1);
    ASSERT_EQ(list->Store(3), 0);
    ASSERT_FALSE(list->IsChanged());

    ASSERT_EQ(p->putVal("55"), 1);
    // The hook is on for a single store and is set back to 0 before the retry, which has to
    // succeed.
    odb::testhooks::failStores(1);
    EXPECT_NE(list->Store(3), 0);
    odb::testhooks::failStores(0);
    EXPECT_TRUE(p->isChanged());
    EXPECT_TRUE(list->IsChanged());

    // The retry writes because the flag outlived the failure. The 55 found after reopening can
    // only come from this store, as the first one ran before the value was set.
    ASSERT_EQ(list->Store(3), 0);
    EXPECT_FALSE(list->IsChanged());
    // The ID is taken while the list is still held; after Forget the pointer is not used until
    // load gives a new one.
    const int64_t id = list->GetID();
    list->Forget();
    reopen();
    list = load<ParList>(id);
    ASSERT_NE(list, nullptr);
    Parameter* back = list->getPar("Bond Force");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_value, 55);
    EXPECT_FALSE(back->isChanged());
    back->Forget();
    list->Forget();
}

}  // namespace
}  // namespace modeltest
