#include "engine/db/par_list.h"
#include "engine/db/parameter.h"
#include "engine/devices/core/engine_error.h"
#include "model_fixture.h"

#include <cmath>
#include <optional>
#include <utility>

namespace modeltest {
namespace {

using ParameterTest = ModelTest;

// A parameter stored in a list of its own, so that its changed flag starts cleared.
struct StoredParameter {
    ParList* list = nullptr;
    Parameter* p = nullptr;
    StoredParameter() = default;
    StoredParameter(StoredParameter&& o) noexcept : list(std::exchange(o.list, nullptr)), p(o.p) {}
    StoredParameter(const StoredParameter&) = delete;
    StoredParameter& operator=(const StoredParameter&) = delete;
    ~StoredParameter()
    {
        if (list)
            list->Forget();
    }
};

class ParameterValueTest : public ModelTest {
protected:
    StoredParameter storeAlone(Parameter* p)
    {
        StoredParameter s;
        s.list = newList();
        s.p = p;
        s.list->add(p, 1);
        EXPECT_EQ(s.list->Store(3), 0);
        EXPECT_FALSE(p->isChanged()) << "precondition: stored parameter reads unchanged";
        return s;
    }
};

// Fault caught: a value written in the wrong units (an integer scaled like a length, a
// length not scaled), a whole number rounded instead of truncated, or a number written in
// a form an operator's field or the XML reader does not take back.
TEST(ParameterText, ValueAsTextBySystemAndDisplayUnits)
{
    struct Row {
        const char* name;
        ParameterType type;
        Units units;
        double value;
        const char* system;
        const char* display;  // with the length factor set to inches
    };
    const Row rows[] = {
        {"IntegerTruncatesUp", PT_INTEGER, PAR_NO_UNIT, 2.7, "2", "2"},
        {"IntegerTruncatesTowardZero", PT_INTEGER, PAR_NO_UNIT, -2.7, "-2", "-2"},
        {"IntegerLengthNeverScaled", PT_INTEGER, PAR_LEN_UNIT, 254, "254", "254"},
        {"LongLengthNeverScaled", PT_LONG, PAR_LEN_UNIT, 254, "254", "254"},
        {"DoubleLengthScaled", PT_DOUBLE, PAR_LEN_UNIT, 25.4, "25.4", "1"},
        {"DoubleVelocityScaled", PT_DOUBLE, PAR_VEL_UNIT, 50.8, "50.8", "2"},
        {"DoubleTimeNotScaled", PT_DOUBLE, PAR_TIME_UNIT, 12.5, "12.5", "12.5"},
        {"DoubleAngleNotScaled", PT_DOUBLE, PAR_ANGLE_UNIT, -0.1, "-0.1", "-0.1"},
        {"LargeWholeInPlainDigits", PT_DOUBLE, PAR_NO_UNIT, 100000, "100000", "100000"},
        {"ShortestTextThatReadsBack", PT_DOUBLE, PAR_NO_UNIT, 0.1 + 0.2, "0.30000000000000004",
         "0.30000000000000004"},
        {"NegativeZeroIsZero", PT_DOUBLE, PAR_NO_UNIT, -0.0, "0", "0"},
        {"VerySmallInExponentForm", PT_DOUBLE, PAR_NO_UNIT, 1e-9, "1e-09", "1e-09"},
        {"ParListIsMinusOne", PT_PARLIST, PAR_NO_UNIT, 5, "-1", "-1"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Parameter p(r.name, r.type, r.units);
        p.m_value = r.value;
        engine::UnitConverter::instance().setScaleFactor(PAR_LEN_UNIT, 1.0);
        EXPECT_EQ(p.getValString(), r.system);
        EXPECT_EQ(p.getVal(), r.system) << "millimetre mode shows system units";
        engine::UnitConverter::instance().setScaleFactor(PAR_LEN_UNIT, 25.4);
        EXPECT_EQ(p.getValString(), r.system);
        EXPECT_EQ(p.getVal(), r.display);
    }
    engine::UnitConverter::instance().setScaleFactor(PAR_LEN_UNIT, 1.0);

    Parameter text("Mode", PT_STRING, PAR_LEN_UNIT);
    text.m_strValue = "Top Left";
    EXPECT_EQ(text.getValString(), "Top Left");
    EXPECT_EQ(text.getVal(), "Top Left");
}

// Fault caught: a non-numeric or partly numeric text stored as zero (or as its leading
// digits), a locale-dependent read, an out-of-range number wrapped, display units applied
// to integers or not applied to lengths, a refusal that changes the value or the changed
// flag, or one that is not reported.
TEST_F(ParameterValueTest, TextIsReadByTypeOrRefusedWithAnErrorAndNoChange)
{
    struct Row {
        const char* name;
        ParameterType type;
        Units units;
        bool display;  // putVal with inches, else setValString
        const char* text;
        std::optional<double> stored;  // none: refused
        const char* why;
    };
    const Row rows[] = {
        {"Decimal", PT_DOUBLE, PAR_NO_UNIT, false, "12.5", 12.5, ""},
        {"BlanksAround", PT_DOUBLE, PAR_NO_UNIT, false, " \t12.5 ", 12.5, ""},
        {"LeadingPlus", PT_DOUBLE, PAR_NO_UNIT, false, "+3", 3, ""},
        {"Exponent", PT_DOUBLE, PAR_NO_UNIT, false, "1.5e3", 1500, ""},
        {"Negative", PT_DOUBLE, PAR_NO_UNIT, false, "-0.25", -0.25, ""},
        {"Word", PT_DOUBLE, PAR_NO_UNIT, false, "abc", std::nullopt, "not a number"},
        {"Empty", PT_DOUBLE, PAR_NO_UNIT, false, "", std::nullopt, "not a number"},
        {"OnlyBlanks", PT_DOUBLE, PAR_NO_UNIT, false, "  ", std::nullopt, "not a number"},
        {"TrailingGarbage", PT_DOUBLE, PAR_NO_UNIT, false, "12abc", std::nullopt, "not a number"},
        {"DecimalComma", PT_DOUBLE, PAR_NO_UNIT, false, "1,5", std::nullopt, "not a number"},
        {"TwoSigns", PT_DOUBLE, PAR_NO_UNIT, false, "+-1", std::nullopt, "not a number"},
        {"Hexadecimal", PT_DOUBLE, PAR_NO_UNIT, false, "0x10", std::nullopt, "not a number"},
        {"NotANumber", PT_DOUBLE, PAR_NO_UNIT, false, "nan", std::nullopt, "not a number"},
        {"Infinity", PT_DOUBLE, PAR_NO_UNIT, false, "inf", std::nullopt, "number out of range"},
        {"Overflow", PT_DOUBLE, PAR_NO_UNIT, false, "1e999", std::nullopt, "number out of range"},
        {"Integer", PT_INTEGER, PAR_NO_UNIT, false, "42", 42, ""},
        {"IntegerFromDecimalTruncates", PT_INTEGER, PAR_NO_UNIT, false, "2.9", 2, ""},
        {"IntegerFromNegativeDecimal", PT_INTEGER, PAR_NO_UNIT, false, "-2.9", -2, ""},
        {"IntegerLargest", PT_INTEGER, PAR_NO_UNIT, false, "2147483647", 2147483647, ""},
        {"IntegerTooLarge", PT_INTEGER, PAR_NO_UNIT, false, "2147483648", std::nullopt,
         "number out of range"},
        {"IntegerWord", PT_INTEGER, PAR_NO_UNIT, false, "five", std::nullopt, "not a number"},
        {"LongSmallest", PT_LONG, PAR_NO_UNIT, false, "-2147483648", -2147483648.0, ""},
        {"LongTooSmall", PT_LONG, PAR_NO_UNIT, false, "-3000000000", std::nullopt,
         "number out of range"},
        {"LongEmpty", PT_LONG, PAR_NO_UNIT, false, "", std::nullopt, "not a number"},
        {"DisplayLengthToSystem", PT_DOUBLE, PAR_LEN_UNIT, true, "1", 25.4, ""},
        {"DisplayTimeUnscaled", PT_DOUBLE, PAR_TIME_UNIT, true, "1", 1, ""},
        {"DisplayIntegerLengthUnscaled", PT_INTEGER, PAR_LEN_UNIT, true, "1", 1, ""},
        {"DisplayOverflowAfterScaling", PT_DOUBLE, PAR_LEN_UNIT, true, "1e308", std::nullopt,
         "number out of range"},
        {"DisplayWord", PT_DOUBLE, PAR_LEN_UNIT, true, "x", std::nullopt, "not a number"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        engine::UnitConverter::instance().setScaleFactor(PAR_LEN_UNIT, r.display ? 25.4 : 1.0);
        auto* p = new Parameter(r.name, r.type, r.units);
        p->m_value = 7;
        StoredParameter s = storeAlone(p);
        takeLog();

        std::unique_ptr<engine::EngineError> err;
        const int rc = r.display ? p->putVal(r.text, &err) : p->setValString(r.text, &err);
        std::string why;
        if (!r.display) {
            EXPECT_EQ(p->acceptsValString(r.text, &why), r.stored.has_value());
        }
        const auto log = takeLog();
        if (r.stored) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(p->m_value, *r.stored);
            EXPECT_TRUE(p->isChanged());
            EXPECT_EQ(err, nullptr);
            EXPECT_TRUE(log.empty());
        } else {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(p->m_value, 7) << "a refused text keeps the value";
            EXPECT_FALSE(p->isChanged());
            ASSERT_NE(err, nullptr);
            EXPECT_EQ(err->code(), 1001);
            EXPECT_EQ(err->description(), r.why);
            EXPECT_EQ(err->operation(), r.display ? "Parameter::putVal" : "Parameter::setValString");
            ASSERT_EQ(log.size(), 1u);
            EXPECT_EQ(log[0], err->reportText() + "|4");
        }
    }
}

// Fault caught: an error report that does not say which parameter and what text was
// refused, or that lets a control character of the text split the log line.
TEST_F(ParameterValueTest, RefusalNamesParameterAndKeepsTheLogLineWhole)
{
    Parameter p("Bond Force", PT_DOUBLE, PAR_FORCE_UNIT);
    EXPECT_EQ(p.setValString("12\nERROR 0"), 0);
    const auto log = takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              "ERROR 1001 OBJECT: Bond Force OPERATION: Parameter::setValString "
              "ARGUMENT: \"12?ERROR 0\" DESCRIPTION: not a number|4");
}

// Fault caught: a string or list parameter that refuses text it must take (or takes text
// it must not), or a list parameter whose refusal is logged as an error.
TEST_F(ParameterValueTest, StringTakesAnyTextAndParListTakesNone)
{
    Parameter text("Mode", PT_STRING, PAR_NO_UNIT);
    for (const char* t : {"", "abc", "1,5", "  "}) {
        EXPECT_EQ(text.setValString(t), 1);
        EXPECT_EQ(text.m_strValue, t);
    }
    EXPECT_EQ(text.putVal("Top"), 1);
    EXPECT_EQ(text.m_strValue, "Top");

    auto* list = new Parameter("Sub", PT_PARLIST, PAR_NO_UNIT);
    StoredParameter s = storeAlone(list);
    EXPECT_EQ(list->setValString("1"), 0);
    EXPECT_EQ(list->putVal("1"), 0);
    EXPECT_FALSE(list->acceptsValString("1"));
    EXPECT_FALSE(list->isChanged());
    EXPECT_EQ(list->m_strValue, "");
    EXPECT_TRUE(takeLog().empty());
}

// Fault caught: a choice index that counts separators wrongly, matches inside another
// choice, or is given for a parameter that has no choice index.
TEST(ParameterChoices, IndexOfTheChoiceWhereTheValueBegins)
{
    struct Row {
        const char* name;
        const char* choices;
        const char* value;
        int32_t selectable;
        ParameterType type;
        int index;
    };
    const Row rows[] = {
        {"FirstChoice", "Yes|No", "Yes", 1, PT_STRING, 0},
        {"SecondChoice", "Yes|No", "No", 1, PT_STRING, 1},
        {"ThirdChoice", "Center|Top Left|Top Right", "Top Right", 1, PT_STRING, 2},
        {"PrefixCountsAsTheChoice", "Center|Top Left|Top Right", "Top", 1, PT_STRING, 1},
        {"EmptyValue", "Yes|No", "", 1, PT_STRING, -1},
        {"NotAmongChoices", "Yes|No", "Maybe", 1, PT_STRING, -1},
        {"NotSelectable", "Yes|No", "No", 0, PT_STRING, -1},
        {"NotAString", "Yes|No", "No", 1, PT_DOUBLE, -1},
        {"EmptyChoices", "", "No", 1, PT_STRING, -1},
        {"FirstOccurrenceInsideEarlierChoice", "AB|B", "B", 1, PT_STRING, -1},
        {"OccurrenceInsideChoice", "Enabled|Disabled", "abled", 1, PT_STRING, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Parameter p(r.name, r.type, r.selectable, 0, r.choices, "", PAR_NO_UNIT, 0);
        p.m_strValue = r.value;
        EXPECT_EQ(p.getChoiceIndex(), r.index);
        EXPECT_EQ(p.indexInChoices(r.choices), r.index);
    }
}

// Fault caught: a first choice taken from a one-name list, from a parameter that is not
// a selectable text, or a setChoices that marks an unchanged list as changed.
TEST_F(ParameterValueTest, FirstChoiceAndChoiceChanges)
{
    struct Row {
        const char* name;
        const char* choices;
        int32_t selectable;
        ParameterType type;
        const char* value;
    };
    const Row rows[] = {
        {"TwoNames", "Tip A|Tip B", 1, PT_STRING, "Tip A"},
        {"OneName", "Tip A", 1, PT_STRING, ""},
        {"NoNames", "", 1, PT_STRING, ""},
        {"NotSelectable", "Tip A|Tip B", 0, PT_STRING, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Parameter p(r.name, r.type, r.selectable, 0, r.choices, "", PAR_NO_UNIT, 0);
        p.selectFirstChoice();
        EXPECT_EQ(p.m_strValue, r.value);
    }

    auto* p = new Parameter("Mode", PT_STRING, 1, 0, "Yes|No", "", PAR_NO_UNIT, 0);
    StoredParameter s = storeAlone(p);
    EXPECT_EQ(p->setChoices("Yes|No"), 1);
    EXPECT_FALSE(p->isChanged()) << "the same choices change nothing";
    EXPECT_EQ(p->setCategory("Parameters"), 1);
    EXPECT_EQ(p->setSelectable(0), 1);
    p->putDisable(1);
    EXPECT_FALSE(p->isChanged()) << "member setters leave the flag alone";
    EXPECT_EQ(p->setChoices("Yes|No|Auto"), 1);
    EXPECT_TRUE(p->isChanged());
    EXPECT_EQ(p->getChoices(), "Yes|No|Auto");
}

// Fault caught: a copy that shares its sub-list with the source (a change or delete of one
// reaching the other), loses members, or reads as unchanged; a sub-list lost or freed
// twice when a parameter is reloaded or its list replaced.
TEST_F(ParameterValueTest, CopyIsDeepAndSubListSurvivesReloadAndReplacement)
{
    auto* outer = new Parameter("Station", PT_PARLIST, 1, 1, "A|B", "Group", PAR_LEN_UNIT, 1);
    auto* sub = new ParList;
    auto* inner = new Parameter("Speed", PT_DOUBLE, PAR_VEL_UNIT);
    inner->m_value = 12;
    sub->add(inner, 1);
    ASSERT_EQ(outer->setParListVal(sub), 1);
    StoredParameter s = storeAlone(outer);

    Parameter* copy = outer->clone();
    copy->Remember();
    EXPECT_TRUE(copy->isChanged());
    EXPECT_EQ(copy->GetBase(), nullptr) << "a copy is a new object";
    EXPECT_EQ(std::vector<std::string>({copy->getName().str(), copy->getChoices().str(),
                                        copy->getCategory().str()}),
              std::vector<std::string>({"Station", "A|B", "Group"}));
    EXPECT_EQ(std::vector<int>({copy->getType(), copy->getUnits(), copy->getSelectable(),
                                copy->getTeachable(), copy->getDisable()}),
              std::vector<int>({PT_PARLIST, PAR_LEN_UNIT, 1, 1, 1}));
    ParList* copiedSub = nullptr;
    ASSERT_EQ(copy->getParListVal(copiedSub), 1);
    ASSERT_NE(copiedSub, nullptr);
    EXPECT_NE(copiedSub, sub);
    Parameter* copiedInner = copiedSub->getPar("Speed");
    ASSERT_NE(copiedInner, nullptr);
    EXPECT_NE(copiedInner, inner);
    EXPECT_EQ(copiedInner->setDoubleVal(99), 1);
    EXPECT_EQ(inner->m_value, 12) << "the source keeps its value";
    copiedInner->Forget();
    copy->Forget();

    // Read back: the sub-list comes with its parameter, which starts unchanged.
    const int64_t listId = s.list->GetID(), subId = sub->GetID();
    s.list->Forget();
    s.list = nullptr;
    ASSERT_EQ(m_base->residentCount(), 0u) << "nothing kept alive by a stray hold";
    reopen();
    s.list = load<ParList>(listId);
    ASSERT_NE(s.list, nullptr);
    Parameter* back = s.list->getPar("Station");
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(back->isChanged());
    ParList* backSub = nullptr;
    ASSERT_EQ(back->getParListVal(backSub), 1);
    ASSERT_NE(backSub, nullptr);
    EXPECT_EQ(backSub->GetID(), subId);
    EXPECT_EQ(backSub->Count(), 1u);

    // Replacing the sub-list deletes the old one from the database.
    ASSERT_EQ(back->setParListVal(new ParList), 1);
    EXPECT_TRUE(back->isChanged());
    back->Forget();
    ASSERT_EQ(s.list->Store(3), 0);
    EXPECT_FALSE(stored(subId));
}

TEST(ParameterAngles, DegreesAndRadians)
{
    // Catches a swapped factor or a coarse value of pi.
    EXPECT_DOUBLE_EQ(radToDeg(std::acos(-1.0)), 180.0);
    EXPECT_DOUBLE_EQ(degToRad(90.0), std::acos(-1.0) / 2);
    EXPECT_DOUBLE_EQ(radToDeg(degToRad(-37.5)), -37.5);
}

}  // namespace
}  // namespace modeltest
