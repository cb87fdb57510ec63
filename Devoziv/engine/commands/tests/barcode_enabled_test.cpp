// Whether the client reads a wafer's barcode: the cassette handler's reader option, a
// wafer as the current application's carrier and the wafer's own reader option, as the
// client asks through IAppController.

#include "carrier_client.h"

#include "engine/db/application.h"
#include "engine/db/handling_devices.h"
#include "engine/db/wafer.h"

namespace carriertest {
namespace {

using engine::Held;

// The helpers set the three conditions directly on the engine's objects, while enabled() asks
// through the client's controller, so a row passes only if the query sees the engine's state as it
// stands at that call.
class HandlingAcceptanceBarcodeEnabled : public CarrierClientTest {
protected:
    // The handler's "Barcode Reader Enabled" option.
    void handlerOption(const char* value)
    {
        Equipment* root = engine::equipmentRoot();
        auto* handler = dynamic_cast<WCH*>(root->m_wch);
        // Made only when the root holds no WCH yet; it is stored in the root, so later rows find
        // it there and merely change its option.
        if (!handler) {
            handler = new WCH;
            handler->Assign(engine::mainDatabase());
            root->m_wch = handler;
        }
        Parameter* p = handler->m_params.getPar(PtString("Barcode Reader Enabled"));
        if (!p) {
            handler->m_params.add(new Parameter(PtString("Barcode Reader Enabled"), PT_STRING, PAR_NO_UNIT), 1);
            // Looked up again after the add, so that on both paths the Forget below gives back a
            // reference that getPar handed out.
            p = handler->m_params.getPar(PtString("Barcode Reader Enabled"));
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->setValString(PtString(value)), 1);
        p->Forget();
    }
    void waferOption(Wafer& wafer, const char* value)
    {
        Parameter* p = wafer.getGeneralParList().getPar(PtString(wafer_par::kBarcodeReaderEnabled));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->setValString(PtString(value)), 1);
        p->Forget();
    }
    void currentApplication(const char* name, const char* die)
    {
        ASSERT_EQ(m_bonder->addNewApplication(PtString(name)), 1);
        Held<Application> app(m_bonder->getApplicationByName(PtString(name)));
        ASSERT_TRUE(app);
        ASSERT_EQ(app->addPUSite(PtString(die)), 1);
        ASSERT_EQ(m_engine->setCurrentApplication(PtString(name)), 1);
    }
    bool enabled()
    {
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a result that was never written
        // cannot read as true; nor can a plain 1.
        VARIANT_BOOL v = 7;
        EXPECT_EQ(m_controller->get_isBarcodeReaderEnabled(&v), S_OK);
        return v == VARIANT_TRUE;
    }
};

TEST_F(HandlingAcceptanceBarcodeEnabled, TrueOnlyWithTheHandlerOptionAWaferCarrierAndTheWafersOwnOption)
{
    // Catches an answer that ignores one of the three conditions.
    ASSERT_NE(addDie("W1", "Wafer"), nullptr);
    ASSERT_NE(addDie("F1", "Waffle"), nullptr);
    auto* wafer = carrierOf<Wafer>("W1");
    ASSERT_NE(wafer, nullptr);
    // Each row after the first changes one condition of the first, so a wrong answer points at
    // that condition. The last keeps W1's wafer option on and switches only the current
    // application's die to F1, whose carrier is a waffle.
    struct Row {
        const char* name;
        const char* handler;
        const char* waferFlag;
        const char* die;
        bool expected;
    } rows[] = {
        {"all three", "Yes", "Yes", "W1", true},
        {"handler option off", "No", "Yes", "W1", false},
        {"wafer option off", "Yes", "No", "W1", false},
        {"no wafer carrier", "Yes", "Yes", "F1", false},
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_NO_FATAL_FAILURE(handlerOption(r.handler));
        ASSERT_NO_FATAL_FAILURE(waferOption(*wafer, r.waferFlag));
        // A fresh name per row, A0 to A3, since each application is added anew and stays in the
        // bonder.
        ASSERT_NO_FATAL_FAILURE(currentApplication(("A" + std::to_string(n++)).c_str(), r.die));
        EXPECT_EQ(enabled(), r.expected);
    }
}

}  // namespace
}  // namespace carriertest
