/*
 * Checks the XML form of a parameter list in both directions, starting each test from the same
 * stored list of five parameters. Export is compared with literal text. Import runs on fragments
 * that a helper wraps in an owner element and parses, after which the list is read back as lines
 * of name, value and changed mark. Those lines and the log counts mean something only if the list
 * starts unchanged and the log empty, so the set-up stores the list and then drains the log.
 */
#include "engine/db/par_list.h"
#include "engine/db/par_list_xml.h"
#include "engine/devices/core/engine_error.h"
#include "model_fixture.h"

#include <pugixml.hpp>

#include <sstream>

namespace modeltest {
namespace {

// The list holds one parameter of each type: double, integer, long, string and list. The tests
// compare them in the order in which they are added here.
class ParListXmlTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        m_list = newList();
        // The values are written 3.0 and 4.0 because a braced list needs tuples of one and the
        // same type.
        for (auto [name, type, value] : {std::tuple{"Speed", PT_DOUBLE, 10.5},
                                         std::tuple{"Retries", PT_INTEGER, 3.0},
                                         std::tuple{"Count", PT_LONG, 4.0}}) {
            // All three numbers carry the length unit, so a conversion to inches would show: Speed
            // would be written as about 0.413 instead of 10.5.
            auto* p = new Parameter(name, type, PAR_LEN_UNIT);
            p->m_value = value;
            m_list->add(p, 1);
        }
        auto* mode = new Parameter("Mode", PT_STRING, 1, 0, "Yes|No", "", PAR_NO_UNIT, 0);
        mode->m_strValue = "Yes";
        m_list->add(mode, 1);
        m_list->add(new Parameter("Stations", PT_PARLIST, PAR_NO_UNIT), 1);
        ASSERT_EQ(m_list->Store(3), 0);
        takeLog();
    }
    void TearDown() override
    {
        // The list is given back before the base fixture tears down. GoogleTest calls TearDown
        // even after a fatal failure in SetUp, when the pointer may still be null.
        if (m_list)
            m_list->Forget();
        ModelTest::TearDown();
    }
    // Gives one line per parameter in list order, such as "Speed=1.25 changed", so a single
    // comparison covers names, order, values and flags.
    std::vector<std::string> state()
    {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < m_list->Count(); ++i) {
            Parameter* p = m_list->Item(i);
            out.push_back(p->getName().str() + "=" + p->getValString().str() +
                          (p->isChanged() ? " changed" : ""));
            p->Forget();
        }
        return out;
    }
    // The owner element gives the fragment a single root, so a body may hold several lists. EXPECT
    // is used for the parse because ASSERT cannot return from a function with an int result.
    int import(const std::string& body, std::unique_ptr<engine::EngineError>* err = nullptr)
    {
        pugi::xml_document doc;
        EXPECT_TRUE(doc.load_string(("<Owner>" + body + "</Owner>").c_str()));
        return importParListFromXML(*m_list, doc.child("Owner"), parxml::kGeneralParList, err);
    }

    ParList* m_list = nullptr;
};

// Fault caught: a list written with other names, other attribute order, display units, or
// with more than the name and value of each parameter.
TEST_F(ParListXmlTest, WritesOneParamPerParameterInListOrder)
{
    setInch();
    pugi::xml_document doc;
    pugi::xml_node owner = doc.append_child("Bonder");
    // An earlier child is needed for the check that the list is appended last; in an empty owner,
    // first and last would be the same.
    owner.append_child("Other");
    ASSERT_EQ(exportParListToXML(*m_list, owner, parxml::kFlipStationParList), 1);
    std::ostringstream text;
    // Raw format leaves out indentation and line breaks, so the output can be compared with one
    // literal.
    owner.child(parxml::kFlipStationParList).print(text, "", pugi::format_raw);
    EXPECT_EQ(text.str(),
              "<FlipStationParList>"
              "<Param ParName=\"Speed\" ParValue=\"10.5\"/>"
              "<Param ParName=\"Retries\" ParValue=\"3\"/>"
              "<Param ParName=\"Count\" ParValue=\"4\"/>"
              "<Param ParName=\"Mode\" ParValue=\"Yes\"/>"
              "<Param ParName=\"Stations\" ParValue=\"-1\"/>"
              "</FlipStationParList>");
    EXPECT_STREQ(owner.last_child().name(), parxml::kFlipStationParList) << "appended last";
    // A null owner node is refused with 0.
    EXPECT_EQ(exportParListToXML(*m_list, pugi::xml_node(), parxml::kGeneralParList), 0);
}

// Fault caught: a Param read by attribute name where the format is positional (so the
// check would miss a reordered file), a name read from the wrong position, an unknown
// name or the list parameter's "-1" refusing the whole file.
TEST_F(ParListXmlTest, ReadsByPositionAndSkipsWhatTheListCannotTake)
{
    // Gone has a value that is no number, yet the import succeeds: an unknown name is skipped and
    // its value refuses nothing. Retries keeps 3 because its element is not a Param, and Count
    // keeps 4 because it stands in a second list.
    ASSERT_EQ(import("<GeneralParList>"
                     "<Param ParName='Speed' ParValue='1.25' Note='extra attributes are ignored'/>"
                     "<Param ParName='Gone' ParValue='abc'/>"
                     "<Param ParName='Stations' ParValue='-1'/>"
                     "<Ignored ParName='Retries' ParValue='99'/>"
                     "<Param ParName='Mode' ParValue='No'/>"
                     "</GeneralParList>"
                     "<GeneralParList><Param ParName='Count' ParValue='8'/></GeneralParList>"),
              1);
    EXPECT_EQ(state(), (std::vector<std::string>{"Speed=1.25 changed", "Retries=3", "Count=4",
                                                 "Mode=No changed", "Stations=-1"}))
        << "only the first list element is read";
    const auto lines = takeLog();
    ASSERT_EQ(lines.size(), 1u) << "only the skipped name is logged";
    EXPECT_NE(lines[0].find("\"Gone\" skipped"), std::string::npos) << lines[0];
}

// Fault caught: a file whose Param layout differs from the one written (attributes swapped,
// renamed or missing) setting values into the wrong parameters, a bad value stored as zero,
// or a refusal that has already changed the parameters read before it.
TEST_F(ParListXmlTest, RefusesAWrongLayoutOrValueAndChangesNothing)
{
    struct Row {
        const char* name;
        const char* body;
        const char* description;
    };
    // Where a bad Param comes second, a valid one for Speed precedes it. A reader that set values
    // as it went would leave Speed at 1 or 2, so the whole list has to be checked before anything
    // is set. Params are counted from 1 in the messages, and 1e12 lies beyond the 32-bit range of
    // a long parameter.
    const Row rows[] = {
        {"AttributesSwapped",
         "<GeneralParList><Param ParName='Speed' ParValue='1'/>"
         "<Param ParValue='Speed' ParName='Retries'/></GeneralParList>",
         "Param 2 has the attributes \"ParValue\", \"ParName\" where \"ParName\", \"ParValue\" "
         "belong; nothing read"},
        {"AttributeRenamed",
         "<GeneralParList><Param ParName='Speed' ParValue='1'/>"
         "<Param Name='Retries' Value='5'/></GeneralParList>",
         "Param 2 has the attributes \"Name\", \"Value\" where \"ParName\", \"ParValue\" "
         "belong; nothing read"},
        {"ValueMissing",
         "<GeneralParList><Param ParName='Speed'/></GeneralParList>",
         "Param 1 has the attributes \"ParName\", none where \"ParName\", \"ParValue\" belong; "
         "nothing read"},
        {"ForeignAttributeFirst",
         "<GeneralParList><Param Id='1' ParName='Speed' ParValue='1'/></GeneralParList>",
         "Param 1 has the attributes \"Id\", \"ParName\" where \"ParName\", \"ParValue\" "
         "belong; nothing read"},
        {"NotANumber",
         "<GeneralParList><Param ParName='Speed' ParValue='2'/>"
         "<Param ParName='Retries' ParValue='three'/></GeneralParList>",
         "Param 2 \"Retries\": not a number; nothing read"},
        {"OutOfRange",
         "<GeneralParList><Param ParName='Count' ParValue='1e12'/></GeneralParList>",
         "Param 1 \"Count\": number out of range; nothing read"},
        {"ListMissing", "<FlipStationParList/>", "element \"GeneralParList\" missing"},
    };
    // One snapshot serves all rows, since a refusal leaves the list as it was for the next one.
    const auto before = state();
    ASSERT_EQ(before, (std::vector<std::string>{"Speed=10.5", "Retries=3", "Count=4", "Mode=Yes",
                                                "Stations=-1"}));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh pointer per row ensures that the error checked below was filled in by this
        // import.
        std::unique_ptr<engine::EngineError> err;
        EXPECT_EQ(import(r.body, &err), 0);
        EXPECT_EQ(state(), before);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(err->code(), 1001);
        EXPECT_EQ(err->argument(), "GeneralParList");
        EXPECT_EQ(err->description(), r.description);
        // takeLog also empties the log, so the count belongs to this row alone.
        const auto log = takeLog();
        ASSERT_EQ(log.size(), 1u) << "one report, not one per parameter";
        EXPECT_EQ(log[0], "ERROR 1001 OPERATION: importParListFromXML ARGUMENT: GeneralParList "
                          "DESCRIPTION: " + std::string(r.description) + "|4");
    }
}

}  // namespace
}  // namespace modeltest
