#pragma once
// Recipes for the controller's tests, made in a database: a bonder with its die, cell and
// application lists, dice with their cycle switches and pick-up tool, single and multi
// cells naming their sites, and applications with their bond sites and ordering choices.
// Everything made is held by the builder and given back when it goes (before the
// database closes; a controller that still holds dice keeps them alive).

#include "engine/db/application.h"
#include "engine/db/bonder.h"
#include "engine/db/bonder_lists.h"
#include "engine/db/cell.h"
#include "engine/db/die.h"
#include "engine/db/par_list.h"
#include "engine/db/reel_feeder_device.h"
#include "engine/db/site_parameter.h"
#include "engine/db/tray.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace engine::test {

inline constexpr const char* kDispenseCycleChoices =
    "Dispense,PU and Bond for each Die|Dispense only|PU and Bond only|Dispence Single Cell, then Pick & Bond|"
    "Dispense Multi Cell, then Pick & Bond|Dispense All, then Pick & Bond|Dispense Segment, then Pick & Bond";
inline constexpr const char* kSurfaceDetectionChoices =
    "None|Each die as programmed|Once per Application|First in Single Cell|First in Multi Cell";
inline constexpr const char* kBondingOrderChoices = "As Programmed|By tool number|By Die";
inline constexpr const char* kDieSurfaceChoices = "Tip|Tool|Tool & Die|None";
inline constexpr const char* kToolChoices = "Tool0|Tool1|Tool2|Tool3|Tool4";

struct DieSpec {
    bool dispensing = true;
    bool stamping = false;
    bool pickPlace = true;
    int surface = 3;  // "None"
    int tool = -1;    // the "Pickup Tool Name" index; -1: a tool no longer among the tools
};

struct AppSpec {
    int dispenseCycle = 0;
    int surfaceDetection = 0;
    int bondingOrder = 0;
    int segmentSize = 2;
};

class RecipeBuilder {
public:
    explicit RecipeBuilder(PtBase* base) : m_base(base)
    {
        m_bonder = hold(new Bonder);
        m_bonder->m_dieList = hold(new DieList);
        m_bonder->m_scList = hold(new SCList);
        m_bonder->m_mcList = hold(new MCList);
        m_bonder->m_applicationList = hold(new ApplicationList);
    }
    ~RecipeBuilder()
    {
        m_bonder->m_dieList = nullptr;
        m_bonder->m_scList = nullptr;
        m_bonder->m_mcList = nullptr;
        m_bonder->m_applicationList = nullptr;
        m_bonder->m_dieCarrierList = nullptr;
        m_bonder->m_trayList = nullptr;
        while (m_bonder->m_reelFeeders.GetNum() > 0) {
            m_bonder->m_reelFeeders.Seek(0);
            m_bonder->m_reelFeeders.Delete();
        }
        for (auto it = m_held.rbegin(); it != m_held.rend(); ++it)
            (*it)->Forget();
    }
    RecipeBuilder(const RecipeBuilder&) = delete;
    RecipeBuilder& operator=(const RecipeBuilder&) = delete;

    Bonder* bonder() const { return m_bonder; }

    Die* addDie(const std::string& name, DieSpec spec = {})
    {
        Die* die = hold(new Die);
        die->m_name = name;
        choice(die->m_cycleParams, "Dispensing", "Disable|Enable", spec.dispensing ? 1 : 0);
        choice(die->m_cycleParams, "Stamping", "Disable|Enable", spec.stamping ? 1 : 0);
        choice(die->m_cycleParams, "Pick & Place", "Enable|Disable", spec.pickPlace ? 0 : 1);
        choice(die->m_cycleParams, "Surface Detection", kDieSurfaceChoices, spec.surface);
        if (spec.tool >= 0) {
            choice(die->m_puParams, "Pickup Tool Name", kToolChoices, spec.tool);
        } else {
            // Named when it was among the tools; the tools changed since.
            Parameter* p = choice(die->m_puParams, "Pickup Tool Name", "Gone", 0);
            EXPECT_EQ(p->setChoices(kToolChoices), 1);
        }
        m_bonder->m_dieList->m_items.Append(die);
        return die;
    }

    SC* addSingleCell(const std::string& name, std::initializer_list<const char*> dice)
    {
        SC* cell = hold(new SC);
        cell->m_name = name;
        for (const char* die : dice)
            cell->m_sites.append(new SiteParameter(die));
        m_bonder->m_scList->m_items.Append(cell);
        return cell;
    }

    MC* addMultiCell(const std::string& name, std::initializer_list<const char*> cells)
    {
        MC* cell = hold(new MC);
        cell->m_name = name;
        for (const char* sc : cells)
            cell->m_sites.append(new SiteParameter(sc));
        m_bonder->m_mcList->m_items.Append(cell);
        return cell;
    }

    // A carrier of the bonder's carrier list (made with the first one).
    template <class Carrier>
    Carrier* addCarrier(Carrier* carrier)
    {
        if (!m_bonder->m_dieCarrierList)
            m_bonder->m_dieCarrierList = hold(new DieCarrierList);
        hold(carrier);
        m_bonder->m_dieCarrierList->m_items.Append(carrier);
        return carrier;
    }

    // A tray of the bonder's tray list (made with the first one).
    Tray* addTray(Tray* tray)
    {
        if (!m_bonder->m_trayList)
            m_bonder->m_trayList = hold(new TrayList);
        hold(tray);
        m_bonder->m_trayList->m_items.Append(tray);
        return tray;
    }

    // A reel-feeder device of the bonder, found by its name.
    template <class Device>
    Device* addReelFeederDevice(Device* device)
    {
        hold(device);
        m_bonder->m_reelFeeders.Append(device);
        return device;
    }

    // Any other object the test makes, held and placed in the database like the rest.
    template <class T>
    T* keepObject(T* object)
    {
        return hold(object);
    }

    Application* addApplication(const std::string& name, AppSpec spec = {})
    {
        Application* app = hold(new Application);
        app->m_appName = name;
        setApplication(app, spec);
        m_bonder->m_applicationList->m_items.Append(app);
        return app;
    }

    static void setApplication(Application* app, AppSpec spec)
    {
        choice(app->m_params, "Dispense Cycle", kDispenseCycleChoices, spec.dispenseCycle);
        choice(app->m_params, "Surface Detection", kSurfaceDetectionChoices, spec.surfaceDetection);
        choice(app->m_params, "Bonding Order", kBondingOrderChoices, spec.bondingOrder);
        Parameter* size = app->m_params.getPar("Dispense Segment Size");
        if (!size) {
            size = new Parameter("Dispense Segment Size", PT_LONG, PAR_NO_UNIT);
            app->m_params.add(size, 1);
            size->Remember();
        }
        EXPECT_EQ(size->setLongVal(spec.segmentSize), 1);
        size->Forget();
    }

    // A bond site naming the multi cell; enabled unless said otherwise.
    static SiteParameter* addBondSite(Application* app, const std::string& multiCell, bool enabled = true)
    {
        auto* site = new SiteParameter(multiCell);
        site->putEnabled(enabled ? 1 : 0);
        app->m_bondSites.append(site);
        return site;
    }

    // The choice at index of the parameter, made with those choices when missing.
    static Parameter* choice(ParList& list, const char* name, const char* choices, int index)
    {
        Parameter* p = list.getPar(name);
        if (!p) {
            p = new Parameter(name, PT_STRING, 1, 0, choices, "", PAR_NO_UNIT, 0);
            list.add(p, 1);
            p->Remember();
        }
        const std::string all = choices;
        std::vector<std::string> values;
        size_t from = 0;
        for (size_t bar; (bar = all.find('|', from)) != std::string::npos; from = bar + 1)
            values.push_back(all.substr(from, bar - from));
        values.push_back(all.substr(from));
        EXPECT_EQ(p->setValString(values.at(static_cast<size_t>(index))), 1) << name;
        p->Forget();
        return p;
    }

private:
    template <class T>
    T* hold(T* object)
    {
        object->Remember();
        if (m_base)
            object->Assign(m_base);
        m_held.push_back(object);
        return object;
    }

    PtBase* m_base;
    Bonder* m_bonder = nullptr;
    std::vector<PtObject*> m_held;
};

}  // namespace engine::test
