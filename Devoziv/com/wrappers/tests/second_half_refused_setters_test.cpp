// Setters whose change the server refuses, as a client of the real server library meets
// them: the call answers with an error and its reason, and the value stays.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/error_info.h"
#include "device_sinks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using comrt::Bstr;
using comrt::ComPtr;

namespace {

class SecondHalfRepairAcceptanceRefusedSetters : public equipmenttest::ServerLibraryTest {
protected:
    // The thread's error object's description, handed over once; empty when there is none.
    static std::string errorText()
    {
        ComPtr<IErrorInfo> info;
        if (GetErrorInfo(0, info.put()) != S_OK || !info) return {};
        Bstr text;
        if (info->GetDescription(text.put()) != S_OK) return {};
        return text.utf8();
    }
};

// Fault caught: a setter whose value the server refuses (out of range, of the wrong kind)
// answering S_OK, so that the client takes the refused value for the one set.
TEST_F(SecondHalfRepairAcceptanceRefusedSetters, ARefusedSetterAnswersWithAnErrorAndLeavesTheValueUnchanged)
{
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<ILLDConfigurator> config;
    ASSERT_EQ(equipment->get_LLDConfig(config.put()), S_OK);
    ComPtr<IAxis> y;
    ASSERT_EQ(config->getAxis(static_cast<enLLDObj>(equipmenttest::kHeadYAxis), y.put()), S_OK);
    ASSERT_TRUE(y);
    ComPtr<IBonder> bonder;
    ASSERT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
    ComPtr<IParams> general;
    ASSERT_EQ(bonder->get_GeneralParList(general.put()), S_OK);
    ComPtr<IParameter> cycles, velocity, dispensers;  // a long integer, a number, a choice
    ASSERT_EQ(general->Find(Bstr("Number of Cycles").get(), cycles.put()), S_OK);
    ASSERT_EQ(general->Find(Bstr("Search Velocity").get(), velocity.put()), S_OK);
    ASSERT_EQ(general->Find(Bstr("Double Dispenser").get(), dispensers.put()), S_OK);
    ASSERT_TRUE(cycles && velocity && dispensers);
    Bstr choices;
    ASSERT_EQ(dispensers->get_SelectValues(choices.put()), S_OK);
    ASSERT_EQ(choices.utf8(), "Enable|Disable");

    auto text = [](const ComPtr<IParameter>& parameter) {
        Bstr value;
        EXPECT_EQ(parameter->get_Val(value.put()), S_OK);
        return value.utf8();
    };
    auto number = [](IAxis* axis, HRESULT (IAxis::*get)(double*)) {
        double value = 0;
        EXPECT_EQ((axis->*get)(&value), S_OK);
        return std::to_string(value);
    };
    struct Row {
        const char* name;
        std::function<HRESULT()> refused;
        std::function<std::string()> value;
    };
    const Row rows[] = {
        {"IAxis.vel 0", [&] { return y->put_vel(0.0); }, [&] { return number(y.get(), &IAxis::get_vel); }},
        {"IAxis.acc 0", [&] { return y->put_acc(0.0); }, [&] { return number(y.get(), &IAxis::get_acc); }},
        {"IAxis.SF 0", [&] { return y->put_SF(0.0); }, [&] { return number(y.get(), &IAxis::get_SF); }},
        {"IAxis.slowAcc above acc",
         [&] {
             double acc = 0;
             EXPECT_EQ(y->get_acc(&acc), S_OK);
             return y->put_slowAcc(acc * 2 + 1);
         },
         [&] { return number(y.get(), &IAxis::get_slowAcc); }},
        {"IParameter.Val not a number", [&] { return cycles->put_Val(Bstr("many").get()); }, [&] { return text(cycles); }},
        {"IParameter.LongVal of a number", [&] { return velocity->put_LongVal(3); }, [&] { return text(velocity); }},
        {"IParameter.DoubleVal of a long integer", [&] { return cycles->put_DoubleVal(2.5); },
         [&] { return text(cycles); }},
        {"IParameter.DoubleVal not finite", [&] { return velocity->put_DoubleVal(std::nan("")); },
         [&] { return text(velocity); }},
        // A text outside a selection list's choices would reach the run as an unknown option.
        {"IParameter.Val outside the choices", [&] { return dispensers->put_Val(Bstr("Maybe").get()); },
         [&] { return text(dispensers); }},
        {"IParameter.Val of a choice spelt otherwise", [&] { return dispensers->put_Val(Bstr("enable").get()); },
         [&] { return text(dispensers); }},
        {"IParameter.Val empty for a choice", [&] { return dispensers->put_Val(Bstr("").get()); },
         [&] { return text(dispensers); }},
        {"IParameter.Val of two choices", [&] { return dispensers->put_Val(Bstr("Enable|Disable").get()); },
         [&] { return text(dispensers); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string before = row.value();
        EXPECT_EQ(row.refused(), E_FAIL);
        const std::string why = errorText();
        EXPECT_EQ(why.rfind("Not changed: ", 0), 0u) << why;
        EXPECT_GT(why.size(), std::string("Not changed: ").size()) << "the reason is named";
        EXPECT_EQ(row.value(), before);
    }
    // A value the server takes still answers S_OK.
    ASSERT_EQ(y->put_maxVel(100.0), S_OK);
    EXPECT_EQ(y->put_vel(50.0), S_OK) << errorText();
    EXPECT_EQ(number(y.get(), &IAxis::get_vel), std::to_string(50.0));
    EXPECT_EQ(cycles->put_Val(Bstr("3").get()), S_OK);
    EXPECT_EQ(cycles->put_LongVal(4), S_OK);
    EXPECT_EQ(velocity->put_DoubleVal(40.0), S_OK);
    EXPECT_EQ(dispensers->put_Val(Bstr("Enable").get()), S_OK) << errorText();
    EXPECT_EQ(text(dispensers), "Enable");
}

// Fault caught: a head command refused because the head is busy answering S_OK, so that a
// check that never ran is taken for one that did.
TEST_F(SecondHalfRepairAcceptanceRefusedSetters, AHeadCommandRefusedWhileTheHeadIsBusyAnswersWithItsReason)
{
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IBonder> bonder;
    ASSERT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
    ComPtr<IBHead> head;
    ASSERT_EQ(bonder->get_Head(head.put()), S_OK);
    ASSERT_TRUE(head);
    // The axis init keeps the head busy until every axis is homed.
    ASSERT_EQ(head->initAxes(), S_OK);
    EXPECT_EQ(head->verifyULC(), E_FAIL);
    const std::string why = errorText();
    EXPECT_NE(why.find("Not changed: "), std::string::npos) << why;
    EXPECT_NE(why.find("head is busy"), std::string::npos) << why;
    // Once the head is idle the check is taken.
    ASSERT_EQ(head->Wt(-1), S_OK);
    EXPECT_EQ(head->verifyULC(), S_OK) << errorText();
    EXPECT_EQ(head->Wt(-1), S_OK);
}

}  // namespace
