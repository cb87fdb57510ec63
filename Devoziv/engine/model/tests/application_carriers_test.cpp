// Acceptance of the application's carrier states bound through the bonder: the states of
// wafer, workholder and tray pick-up sites made, rebound and pruned, across sessions.

#include "bonder_session_fixture.h"
#include "engine/db/application.h"
#include "engine/db/carrier_state.h"
#include "engine/db/carriers.h"
#include "engine/db/die.h"
#include "engine/db/tray.h"
#include "engine/db/wafer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace modeltest {
namespace {

class WaferAndApplicationAcceptanceAppCarriers : public BonderSessionTest {
protected:
    // A die of that name taking its dice from source ("Get Die From").
    void addDie(const char* name, const char* source)
    {
        auto* die = new Die;
        die->m_name = name;
        auto* p = new Parameter("Get Die From", PT_STRING, 1, 0, "Waffle|Wafer|Gel Pack|Reel Feeder|Workholder|None",
                                PtString(), PAR_NO_UNIT, 0);
        EXPECT_EQ(p->setValString(source), 1);
        die->m_generalParams.add(p, 1);
        addTo(m_bonder->m_dieList, die);
    }
    template <class Carrier>
    Carrier* addCarrier(Carrier* carrier, const char* die)
    {
        carrier->putDieName(die);
        addTo(m_bonder->m_dieCarrierList, carrier);
        return carrier;
    }
    // A pick-up site of the application with that devType and states of these names.
    static void addPUSite(Application& app, const char* name, const char* devType,
                          const std::vector<const char*>& states)
    {
        ASSERT_EQ(app.addPUSite(name), 1);
        auto* site = dynamic_cast<AppPUSitePar*>(app.getPUSites().Item(app.getPUSites().Count() - 1));
        ASSERT_NE(site, nullptr);
        site->putDevType(devType);
        for (const char* state : states)
            site->getCarrierStates().Append(new CarrierState(state));
        site->Forget();
    }
    Application* application()
    {
        ApplicationSet& apps = m_bonder->m_applicationList->m_items;
        Application* app = nullptr;
        if (apps.GetNum() == 0 || apps.Get(app, 0) != 0)
            return nullptr;
        return app;
    }

    struct StateView {
        std::string name;
        std::string carrier;  // the carrier's name, "-" without one
        std::string site;     // the bound site's name, "-" without one
        bool operator==(const StateView&) const = default;
    };
    friend std::ostream& operator<<(std::ostream& out, const StateView& s)
    {
        return out << s.name << "/" << s.carrier << "/" << s.site;
    }
    // The states of the pick-up site at index, in order.
    static std::vector<StateView> statesOf(Application& app, int32_t index)
    {
        std::vector<StateView> out;
        auto* site = dynamic_cast<AppPUSitePar*>(app.getPUSites().Item(index));
        if (!site)
            return out;
        CarrierStateSet& states = site->getCarrierStates();
        for (uint32_t i = 0; i < states.GetNum(); ++i) {
            CarrierState* state = nullptr;
            if (states.Get(state, i) != 0) {
                out.push_back({"(unreadable)", "-", "-"});
                continue;
            }
            out.push_back({state->getName().str(),
                           state->getDieCarrier() ? state->getDieCarrier()->getName().str() : "-",
                           state->getSite() ? state->getSite()->getName().str() : "-"});
            states.Unget(state);
        }
        site->Forget();
        return out;
    }
    static int64_t stateId(Application& app, int32_t index, const char* name)
    {
        auto* site = dynamic_cast<AppPUSitePar*>(app.getPUSites().Item(index));
        CarrierState* state = site ? site->getCarrierState(name) : nullptr;
        const int64_t id = state ? state->GetID() : 0;
        if (state)
            state->Forget();
        if (site)
            site->Forget();
        return id;
    }
    bool stored(int64_t oid)
    {
        PtObject* obj = nullptr;
        if (m_base->Load(oid, obj) != 0)
            return false;
        obj->Forget();
        return true;
    }
};

TEST_F(WaferAndApplicationAcceptanceAppCarriers, StatesOfWaferWorkholderAndTraySitesAreMadeBoundAndPruned)
{
    // Catches a missing state not made, a stale one kept (or deleted from memory but still
    // named by the stored site), a state bound to the wrong carrier or site, a matrix
    // carrier's site refreshed as a single carrier, and states that do not come back the
    // same from a reopened database.
    addDie("W1", "Wafer");
    addDie("WH1", "Workholder");
    addDie("D1", "Waffle");
    addDie("Waf", "Waffle");
    auto* wafer = new Wafer("W1");
    if (!wafer->m_site) {  // the wafer's own pick-up site, named after it
        wafer->m_site = new CarrierSite;
        wafer->m_site->m_siteName = "W1";
        wafer->m_site->m_alias = "W1";
        wafer->m_site->m_enabled = 1;
    }
    addCarrier(wafer, "W1");
    addCarrier(new WorkholderCarrier("WH1"), "WH1");
    addCarrier(new WaffleCarrier("D1"), "D1");
    addCarrier(new WaffleCarrier("Waf"), "Waf");
    auto* tray = new Tray;
    tray->m_name = "T1";
    for (auto [name, alias] : {std::pair{"D1", "Pos1"}, std::pair{"D2", "Pos2"}}) {
        auto* site = new SiteParameter(name);
        site->putAlias(alias);
        tray->m_sites.append(site);
    }
    addTo(m_bonder->m_trayList, tray);

    auto* app = new Application("App");
    addPUSite(*app, "W1", "Wafer", {"old"});
    addPUSite(*app, "WH1", "Workholder", {"WH1", "gone"});  // only a removal here
    addPUSite(*app, "T1", "Tray", {"Pos9", "Pos2"});
    addPUSite(*app, "Waf", "Waffle", {"keep"});
    addPUSite(*app, "Nothing", "Waffle", {"x"});
    addTo(m_bonder->m_applicationList, app);
    const int64_t stale1 = stateId(*app, 0, "old");
    const int64_t stale2 = stateId(*app, 2, "Pos9");
    const int64_t stale3 = stateId(*app, 1, "gone");
    ASSERT_TRUE(stale1 && stale2 && stale3) << "precondition: the stale states are stored";
    restart();

    app = application();
    ASSERT_NE(app, nullptr);
    app->refreshCarrierStates(m_bonder);
    const std::vector<std::vector<StateView>> expected = {
        {{"W1", "W1", "W1"}},
        {{"WH1", "WH1", "WH1"}},
        {{"Pos2", "-", "D2"}, {"Pos1", "D1", "D1"}},
        {{"keep", "-", "-"}},
        {{"x", "-", "-"}},
    };
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(statesOf(*app, i), expected[i]) << "site " << i;
    EXPECT_FALSE(stored(stale1));
    EXPECT_FALSE(stored(stale2));
    EXPECT_FALSE(stored(stale3));
    EXPECT_EQ(app->getDice(), "W1|WH1|D1");
    app->Forget();

    // A new session reads the same states; a second refresh binds them again and changes
    // nothing else.
    restart();
    app = application();
    ASSERT_NE(app, nullptr);
    std::vector<std::vector<std::string>> names;
    for (int32_t i = 0; i < 5; ++i) {
        names.emplace_back();
        for (const StateView& s : statesOf(*app, i))
            names.back().push_back(s.name);
    }
    EXPECT_EQ(names, (std::vector<std::vector<std::string>>{{"W1"}, {"WH1"}, {"Pos2", "Pos1"}, {"keep"}, {"x"}}));
    app->refreshCarrierStates(m_bonder);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(statesOf(*app, i), expected[i]) << "site " << i;
    app->Forget();
}

}  // namespace
}  // namespace modeltest
