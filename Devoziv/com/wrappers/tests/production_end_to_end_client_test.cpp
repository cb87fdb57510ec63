// A production run as the operator program drives it, from a second process, on the real
// server library and the simulated machine: the first process makes the recipe through
// IBonder (die "W" from a 2 x 3 wafer picked as a horizontal snake, a single cell of four
// die sites in a multi cell, application "A" that picks and bonds only), teaches the multi
// cell's and the die sites' eye points on the simulated camera's work holder as an operator
// does (camera, axes, assistant pages, reference points, IVision) and ends its session; the
// second loads the substrate and the wafer, runs (the substrate and each die site aligned by
// vision), follows the controller's events and answers the manual substrate change with a
// stop; a third session reads back what the run stored. A run stopped after its second
// cycle and continued ends the same way.

#include "client_fixture.h"
#include "subscription.h"
#include "com/devoziv_lib.h"
#include "com/devoziv_lib_sinks.h"
#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"
#include "comrt/variant.h"
#include "engine/db/equipment.h"
#include "engine/db/equipment_session.h"
#include "engine/testing/child_process.h"
#include "engine/vision/sim_scene_layout.h"
#include "imaging/video_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using comrt::Bstr;
using comrt::ComPtr;
namespace fs = std::filesystem;

namespace {

constexpr const char* kChildRoot = "PRODUCTION_E2E_PARENT_ROOT";
constexpr const char* kChildMode = "PRODUCTION_E2E_MODE";  // "run" or "stop and continue"
constexpr const char* kMapText = "ABC\r\nDEF\r\n";
constexpr double kCellPitch = 6.0;  // the single cell's die sites, and the wafer's dice

class ControllerEvents final : public _IAppControllerEventsSink {
public:
    HRESULT ApplicationStarted() override { return seen("ApplicationStarted"); }
    HRESULT ApplicationStopped() override { return seen("ApplicationStopped"); }
    HRESULT ApplicationCompleted() override { return seen("ApplicationCompleted"); }
    HRESULT NewCycleStarts() override { return seen("NewCycleStarts"); }
    HRESULT AdvanceDieIndex(int32_t die, int32_t next) override
    {
        return seen("AdvanceDieIndex(" + std::to_string(die) + "," + std::to_string(next) + ")");
    }
    HRESULT LoadSubstrates() override { return seen("LoadSubstrates"); }
    HRESULT LoadAll() override { return seen("LoadAll"); }
    HRESULT LoadCarriers(BSTR die) override { return seen("LoadCarriers(" + comrt::utf8FromBstr(die) + ")"); }
    HRESULT SubstrateLoaded() override { return seen("SubstrateLoaded"); }
    HRESULT CarriersWereLoaded() override { return seen("CarriersWereLoaded"); }
    HRESULT ManualSubstrateAlignmentStarted(VARIANT_BOOL die) override
    {
        return seen("ManualSubstrateAlignmentStarted(" + std::to_string(die != 0) + ")");
    }

    size_t count(const std::string& name) const { return std::count(events.begin(), events.end(), name); }
    // The events of the run's protocol, in order.
    std::vector<std::string> protocol() const
    {
        std::vector<std::string> out;
        for (const std::string& e : events)
            if (e == "ApplicationStarted" || e == "ApplicationStopped" || e == "NewCycleStarts" ||
                e == "LoadSubstrates" || e.starts_with("AdvanceDieIndex"))
                out.push_back(e);
        return out;
    }
    std::string all() const
    {
        std::string out;
        for (const std::string& e : events) out += e + " ";
        return out;
    }

    std::vector<std::string> events;

private:
    HRESULT seen(std::string name)
    {
        events.push_back(std::move(name));
        return S_OK;
    }
};

class LogLines final : public _ILogEventsSink {
public:
    HRESULT logMessage(BSTR message) override
    {
        lines.push_back(comrt::utf8FromBstr(message));
        return S_OK;
    }
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (l.find("ERROR ") != std::string::npos) out.push_back(l);
        return out;
    }
    size_t count(const std::string& part) const
    {
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    std::string tail(size_t n) const
    {
        std::string out;
        for (size_t i = lines.size() > n ? lines.size() - n : 0; i < lines.size(); ++i) out += lines[i] + "\n";
        return out;
    }
    std::vector<std::string> lines;
};

using equipmenttest::Subscription;

template <class I>
void setParameter(I* owner, const char* name, const char* value)
{
    ComPtr<IParams> list;
    ASSERT_EQ(owner->get_GeneralParList(list.put()), S_OK);
    ComPtr<IParameter> p;
    ASSERT_EQ(list->Find(Bstr(name).get(), p.put()), S_OK) << name;
    ASSERT_TRUE(p) << name;
    ASSERT_EQ(p->put_Val(Bstr(value).get()), S_OK) << name << " = " << value;
}

template <class I>
ComPtr<I> item(ISiteParams* list, int32_t index)
{
    comrt::Variant v;
    EXPECT_EQ(list->Item(index, v.put()), S_OK);
    return comrt::queryInterface<I>(v->vt == VT_DISPATCH ? v->pdispVal : nullptr);
}

ComPtr<ISiteParameter> siteOf(ISiteParams* list, int32_t index) { return item<ISiteParameter>(list, index); }

// The one carrier state of the application's pick-up site.
ComPtr<IComCarrierState> carrierState(IApplication* app)
{
    ComPtr<ISiteParams> pickup;
    EXPECT_EQ(app->get_PUSites(pickup.put()), S_OK);
    ComPtr<IAppPUSitePar> site = item<IAppPUSitePar>(pickup.get(), 0);
    ComPtr<ISetEnumeration> states;
    if (!site || site->GetComCarrierStates(states.put()) != S_OK || !states) return {};
    int32_t count = 0;
    EXPECT_EQ(states->get_Count(&count), S_OK);
    EXPECT_EQ(count, 1);
    comrt::Variant first;
    EXPECT_EQ(states->Item(*comrt::Variant::i4(0).get(), first.put()), S_OK);
    return comrt::queryInterface<IComCarrierState>(first->vt == VT_DISPATCH ? first->pdispVal : nullptr);
}

fs::path mapFile(const fs::path& root) { return root / "Maps" / "w.txt"; }

std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ----- the work holder under the down-looking camera

namespace layout = engine::vision::layout;

struct SitePoint {
    double x, y;
};

// The machine's Y travel is shared between the head and the work holder's axis, as the
// simulated camera's scene is laid out for: a point of the work holder (site coordinates,
// those of the scene's layout) lies under the camera with the work holder's axis at Y and
// the head at X = x, Y - y.
constexpr double kWorkHolderY = 60.0;
constexpr double kSharpFocus = layout::kDlcLowFocus + layout::kWorkHolderHeight;

// The substrate's two cross fiducials, the multi cell's eye points (the multi cell's frame
// is the machine's: its bond site lies at 0, 0).
const SitePoint kFiducials[2] = {{layout::kFiducial1X, layout::kFiducial1Y}, {layout::kFiducial2X, layout::kFiducial2Y}};
// The single cell in the multi cell: the substrate's centre.
const SitePoint kCellAt = {layout::kSubstrateX, layout::kSubstrateY};
// The die sites in the single cell: the four corner pads of the substrate's two rows of
// three bond pads (the middle ones are 10 mm apart); each is its own pre-bond eye point.
SitePoint dieSite(int i) { return {i % 2 == 0 ? -10.0 : 10.0, i < 2 ? -5.0 : 5.0}; }
SitePoint bondPlace(int i) { return {kCellAt.x + dieSite(i).x, kCellAt.y + dieSite(i).y}; }

std::string siteAlias(int i) { return "D" + std::to_string(i + 1); }

// Counts the assistant's pages and keeps their messages.
class Pages final : public _IAssistantEventsSink {
public:
    HRESULT showGUI(IWizardState**) override { return ++shown, S_OK; }
    HRESULT message(BSTR text) override
    {
        messages.push_back(comrt::utf8FromBstr(text));
        return S_OK;
    }
    std::string all() const
    {
        std::string out;
        for (const std::string& m : messages) out += "[" + m + "] ";
        return out;
    }
    int shown = 0;
    std::vector<std::string> messages;
};

class VisionEvents final : public _IVisionEventsSink {
public:
    HRESULT EPTeachingFinished() override { return ++finished, S_OK; }
    int finished = 0;
};

// The down-looking camera and the devices an operator works the teaching with: a video
// pane the camera draws in, the camera grabbing with its lights on, the head's axes and
// the work holder's place. Start in the test, stop before the session ends.
class Desk {
public:
    explicit Desk(IEquipment* equipment) : m_equipment(equipment) {}
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;
    ~Desk()
    {
        stop();
        if (m_surface) imaging::unregisterVideoSurface(m_surface);
    }

    // ASSERTs inside; the head's axes initialised.
    void start()
    {
        VARIANT_BOOL oneAxis = VARIANT_TRUE;
        ASSERT_EQ(m_equipment->get_TPelsiraMachine(&oneAxis), S_OK);
        ASSERT_EQ(oneAxis, VARIANT_FALSE) << "the work holder's axis takes its share of the Y travel";
        ASSERT_EQ(m_equipment->put_VisionEnabled(VARIANT_TRUE), S_OK);
        ASSERT_EQ(m_equipment->get_LLDConfig(m_devices.put()), S_OK);

        // The camera as the operator program sets it up: calibrated, drawing in its pane.
        m_surface = imaging::registerVideoSurface(800, 600);
        ASSERT_GT(m_surface, 0);
        ComPtr<ILiveVideoWin> window;
        ASSERT_EQ(m_equipment->get_LiveVideoWin(m_surface, window.put()), S_OK);
        ASSERT_TRUE(window);
        ComPtr<IDLC> dlc;
        ASSERT_EQ(m_equipment->get_dlc(dlc.put()), S_OK);
        ASSERT_TRUE(dlc);
        ASSERT_EQ(dlc->put_Magnification(CMAG_LOW), S_OK);
        ASSERT_EQ(dlc->setPixelSize(CMAG_LOW, layout::kDlcLowPixelX, layout::kDlcLowPixelY), S_OK);
        m_camera = dlc.as<IBasicCamera>();
        ASSERT_TRUE(m_camera);
        ASSERT_EQ(m_camera->put_deviceNo(0), S_OK);
        ASSERT_EQ(m_camera->connect(m_surface), S_OK);
        ASSERT_EQ(m_camera->startContinuosGrab(), S_OK);
        for (auto [id, value] : {std::pair{LLD_O_EFF_DLC_VERTICAL_ILLUMINATION, 60.0},
                                 std::pair{LLD_O_EFF_DLC_OBLIQUE_ILLUMINATION, 30.0}}) {
            ComPtr<IEff> light;
            ASSERT_EQ(m_devices->getEffector(id, light.put()), S_OK);
            ASSERT_TRUE(light);
            ASSERT_EQ(light->put_Val(value), S_OK);
            ASSERT_EQ(light->Wt(100000), S_OK);
        }
        move(LLD_O_AXIS_HEAD_FOCUS, kSharpFocus);
    }
    void stop()
    {
        if (!m_camera) return;
        m_camera->stopContinuosGrab();
        m_camera->disconnect(m_surface);
        m_camera.reset();
    }

    void move(enLLDObj id, double target)
    {
        ComPtr<IAxis> axis;
        ASSERT_EQ(m_devices->getAxis(id, axis.put()), S_OK);
        ASSERT_TRUE(axis) << id;
        VARIANT_BOOL ok = VARIANT_FALSE;
        ASSERT_EQ(axis->absMove(target, &ok), S_OK);
        ASSERT_EQ(ok, VARIANT_TRUE) << "axis " << id << " to " << target;
        ASSERT_EQ(axis->Wt(100000), S_OK);
        double at = 0.0;
        ASSERT_EQ(axis->get_curPos(&at), S_OK);
        ASSERT_NEAR(at, target, 1e-3) << "axis " << id;
    }
    // The camera over a point of the work holder (site coordinates), in focus.
    void view(SitePoint p)
    {
        move(LLD_O_AXIS_WH_Y, kWorkHolderY);
        move(LLD_O_AXIS_HEAD_X, p.x);
        move(LLD_O_AXIS_HEAD_Y, kWorkHolderY - p.y);
        move(LLD_O_AXIS_HEAD_FOCUS, kSharpFocus);
    }

private:
    IEquipment* m_equipment;
    ComPtr<ILLDConfigurator> m_devices;
    ComPtr<IBasicCamera> m_camera;
    int32_t m_surface = 0;
};

// The entry of that name of a controller.
ComPtr<IVisionDataEntry> visionEntry(IVision* vision, const std::string& name)
{
    ComPtr<IVisDataEntries> entries;
    EXPECT_EQ(vision->get_DataEntries(entries.put()), S_OK);
    int32_t count = 0;
    if (entries) {
        EXPECT_EQ(entries->Count(&count), S_OK);
    }
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        EXPECT_EQ(entries->Item(i, item.put()), S_OK);
        auto entry = comrt::queryInterface<IVisionDataEntry>(item->vt == VT_DISPATCH ? item->pdispVal : nullptr);
        if (!entry) continue;
        Bstr entryName;
        EXPECT_EQ(entry->get_Name(entryName.put()), S_OK);
        if (comrt::utf8FromBstr(entryName.get()) == name) return entry;
    }
    ADD_FAILURE() << "no entry " << name;
    return {};
}

// The eye point of the entry, found by matching its taught picture ("Fiducial Align").
ComPtr<IEP> patternPoint(IVisionDataEntry* entry, int32_t index)
{
    ComPtr<IEP> point;
    EXPECT_EQ(entry->get_EyePoint(index, point.put()), S_OK);
    if (!point) return {};
    ComPtr<IParams> params;
    EXPECT_EQ(point->get_Params(params.put()), S_OK);
    ComPtr<IParameter> algorithm;
    EXPECT_EQ(params->Find(Bstr("PRS Algorithm").get(), algorithm.put()), S_OK);
    if (algorithm) {
        EXPECT_EQ(algorithm->put_Val(Bstr("Fiducial Align").get()), S_OK);
    }
    return point;
}

class ProductionEndToEndAcceptanceClient : public equipmenttest::ServerLibraryTest {
protected:
    // The recipe, made through IBonder as the operator program makes it.
    void makeRecipe()
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        ComPtr<IBonder> bonder;
        ASSERT_EQ(equipment->get_Bonder(bonder.put()), S_OK);

        // Die "W" from its wafer: 2 x 3 good dice, the second row taken backwards, and
        // the wafer's map file of two lines.
        ASSERT_EQ(bonder->addNewDie(Bstr("W").get()), S_OK);
        ComPtr<IDie> die;
        ASSERT_EQ(bonder->getDieByName(Bstr("W").get(), die.put()), S_OK);
        setParameter(die.get(), "Get Die From", "Wafer");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(die->Save(), S_OK);
        ComPtr<IDieCarrier> carrier;
        if (bonder->getDieCarrierByName(Bstr("W").get(), carrier.put()) != S_OK || !carrier) {
            ASSERT_EQ(bonder->addNewDieCarrier(Bstr("W").get()), S_OK);
            ASSERT_EQ(bonder->getDieCarrierByName(Bstr("W").get(), carrier.put()), S_OK);
        }
        ASSERT_EQ(carrier->put_DieName(Bstr("W").get()), S_OK);
        ComPtr<IWafer> wafer = carrier.as<IWafer>();
        ASSERT_TRUE(wafer) << "the die's carrier is no wafer";
        ASSERT_EQ(wafer->put_rows(2), S_OK);
        ASSERT_EQ(wafer->put_cols(3), S_OK);
        setParameter(carrier.get(), "Pickup Order", "Horizontal Snake");
        ASSERT_FALSE(HasFatalFailure());
        for (VARIANT_BOOL map : {VARIANT_TRUE, VARIANT_FALSE}) {
            ASSERT_EQ(wafer->put_CurrentWaferMap(map), S_OK);
            for (int i = 0; i < 6; ++i)
                ASSERT_EQ(wafer->AddWaferElement(kCellPitch * (i % 3), kCellPitch * (i / 3), BIN_CODE_GOOD_DIE), S_OK);
        }
        fs::create_directories(mapFile(m_root.path()).parent_path());
        std::ofstream(mapFile(m_root.path()), std::ios::binary) << kMapText;
        ASSERT_EQ(wafer->put_MapFileName(Bstr("C:\\Maps\\w.txt").get()), S_OK);
        ASSERT_EQ(wafer->Save(), S_OK);

        // A single cell of four die sites on the substrate of the work holder, each aligned
        // on its pad before its bond; the single cell sits at the substrate's centre in a
        // multi cell that is aligned on the substrate's two fiducials.
        ASSERT_EQ(bonder->addNewSingleCell(Bstr("S").get()), S_OK);
        ComPtr<ISC> cell;
        ASSERT_EQ(bonder->getSingleCellByName(Bstr("S").get(), cell.put()), S_OK);
        for (int i = 0; i < 4; ++i) ASSERT_EQ(cell->addSite(Bstr("W").get()), S_OK);
        {
            ComPtr<ISiteParams> sites;
            ASSERT_EQ(cell->get_SitesList(sites.put()), S_OK);
            for (int32_t i = 0; i < 4; ++i) {
                ComPtr<ISiteParameter> site = siteOf(sites.get(), i);
                ASSERT_TRUE(site);
                ASSERT_EQ(site->put_X(dieSite(i).x), S_OK);
                ASSERT_EQ(site->put_Y(dieSite(i).y), S_OK);
                ASSERT_EQ(site->put_Z(1.0), S_OK);
                ASSERT_EQ(site->put_alias(Bstr(siteAlias(i)).get()), S_OK);
                ASSERT_EQ(site->put_Enabled(VARIANT_TRUE), S_OK);
                ASSERT_EQ(site->put_PreBondAlignEnabled(VARIANT_TRUE), S_OK);
            }
        }
        setParameter(cell.get(), "Eyepoints", "Disable");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(cell->Save(), S_OK);
        ASSERT_EQ(bonder->addNewMultiCell(Bstr("M").get()), S_OK);
        ComPtr<IMC> multi;
        ASSERT_EQ(bonder->getMultiCellByName(Bstr("M").get(), multi.put()), S_OK);
        ASSERT_EQ(multi->addSite(Bstr("S").get()), S_OK);
        {
            ComPtr<ISiteParams> sites;
            ASSERT_EQ(multi->get_SitesList(sites.put()), S_OK);
            ComPtr<ISiteParameter> site = siteOf(sites.get(), 0);
            ASSERT_TRUE(site);
            ASSERT_EQ(site->put_X(kCellAt.x), S_OK);
            ASSERT_EQ(site->put_Y(kCellAt.y), S_OK);
            ASSERT_EQ(site->put_Enabled(VARIANT_TRUE), S_OK);
        }
        setParameter(multi.get(), "Eyepoints", "Enable");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(multi->Save(), S_OK);

        // Application "A": picks the wafer's dice and bonds them on the multi cell.
        ASSERT_EQ(bonder->addNewApplication(Bstr("A").get()), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(bonder->getApplicationByName(Bstr("A").get(), app.put()), S_OK);
        setParameter(app.get(), "Dispense Cycle", "PU and Bond only");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(app->addBondSite(Bstr("M").get()), S_OK);
        ASSERT_EQ(app->addPUSite(Bstr("W").get()), S_OK);
        {
            ComPtr<ISiteParams> bond;
            ASSERT_EQ(app->get_BondSites(bond.put()), S_OK);
            ComPtr<ISiteParameter> site = siteOf(bond.get(), 0);
            ASSERT_TRUE(site);
            ASSERT_EQ(site->put_Enabled(VARIANT_TRUE), S_OK);
            ASSERT_EQ(site->put_X(0.0), S_OK);
            ASSERT_EQ(site->put_Y(0.0), S_OK);
            ASSERT_EQ(site->put_Z(10.0), S_OK);
            ComPtr<ISiteParams> pickup;
            ASSERT_EQ(app->get_PUSites(pickup.put()), S_OK);
            site = siteOf(pickup.get(), 0);
            ASSERT_TRUE(site);
            ASSERT_EQ(site->put_devType(Bstr("Wafer").get()), S_OK);
            ASSERT_EQ(site->put_Enabled(VARIANT_TRUE), S_OK);
            ASSERT_EQ(site->put_Z(20.0), S_OK);
        }
        ASSERT_EQ(app->Save(), S_OK);

        teachEyePoints(equipment.get(), multi.get(), cell.get());
    }

    // The eye points taught as an operator teaches them, on the camera's picture of the
    // work holder: the multi cell's two on the substrate's fiducials; for each die site its
    // reference point on its bond place (two corners of the die's place), then its pre-bond
    // eye point on its pad.
    void teachEyePoints(IEquipment* equipment, IMC* multi, ISC* cell)
    {
        ComPtr<IBonder> bonder;
        ASSERT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
        ComPtr<IBHead> head;
        ASSERT_EQ(bonder->get_Head(head.put()), S_OK);
        ASSERT_EQ(head->initAxes(), S_OK);
        ASSERT_EQ(head->Wt(-1), S_OK);
        Desk desk(equipment);
        desk.start();
        ASSERT_FALSE(HasFatalFailure());
        ComPtr<IAssistant> assistant;
        ASSERT_EQ(equipment->get_Assistant(assistant.put()), S_OK);
        ComPtr<IAppController> controller;
        ASSERT_EQ(equipment->get_AppController(controller.put()), S_OK);
        Subscription<Pages> pages(assistant.get(), _IAssistantEvents::iid);
        int answered = 0;
        auto waitPage = [&] {
            const bool shown = runUntil([&] { return pages->shown > answered; });
            ++answered;
            return shown;
        };
        auto answer = [&](int32_t button) {
            if (!waitPage()) return false;
            return assistant->buttonPressed(button) == S_OK;
        };
        auto teach = [&](IVision* vision, IEP* point, ISite* site, ObjectType type, const char* entry) {
            Subscription<VisionEvents> done(vision, _IVisionEvents::iid);
            EXPECT_EQ(vision->TeachEyepoint(point, site, type, CAMERA_DLC, Bstr(entry).get()), S_OK);
            return answer(AB_FINISH) && runUntil([&] { return done->finished > 0; });
        };

        {
            ComPtr<IVision> vision;
            ASSERT_EQ(multi->get_Vision(vision.put()), S_OK);
            ComPtr<IVisionDataEntry> entry = visionEntry(vision.get(), "1st Cam Align");
            ASSERT_TRUE(entry);
            ASSERT_EQ(entry->setActiveConfiguration(Bstr("2p").get()), S_OK);
            ComPtr<ISite> site = comrt::queryInterface<ISite>(multi);
            ASSERT_TRUE(site);
            for (int k = 0; k < 2; ++k) {
                ComPtr<IEP> point = patternPoint(entry.get(), 2 * k);
                ASSERT_TRUE(point);
                desk.view(kFiducials[k]);
                ASSERT_FALSE(HasFatalFailure());
                ASSERT_TRUE(teach(vision.get(), point.get(), site.get(), MCELL_TYPE, "1st Cam Align"))
                    << "multi cell, fiducial " << k << ": " << pages->all();
            }
            ASSERT_EQ(vision->Save(), S_OK);
        }

        ComPtr<ISiteParams> sites;
        ASSERT_EQ(cell->get_SitesList(sites.put()), S_OK);
        for (int32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(siteAlias(i));
            const SitePoint at = bondPlace(i);
            ASSERT_EQ(controller->DefineRefPoint2Pt(Bstr("S|" + siteAlias(i)).get(), Bstr("Pre bond align").get(),
                                                    SITE_TYPE, AX_YWH),
                      S_OK);
            ASSERT_TRUE(waitPage()) << pages->all();
            desk.view({at.x - 1.5, at.y - 1.5});
            ASSERT_EQ(assistant->buttonPressed(AB_NEXT), S_OK);
            ASSERT_TRUE(waitPage()) << pages->all();
            desk.view({at.x + 1.5, at.y + 1.5});
            ASSERT_EQ(assistant->buttonPressed(AB_NEXT), S_OK);
            ASSERT_TRUE(answer(AB_FINISH)) << pages->all();
            ASSERT_TRUE(answer(AB_FINISH)) << pages->all();  // the centre's confirmation
            ASSERT_EQ(controller->Wt(-1), S_OK);

            ComPtr<ISiteParameter> site = siteOf(sites.get(), i);
            ASSERT_TRUE(site);
            ComPtr<IVision> vision;
            ASSERT_EQ(site->get_Vision(vision.put()), S_OK);
            ASSERT_TRUE(vision);
            ComPtr<IVisionDataEntry> entry = visionEntry(vision.get(), "Pre bond align");
            ASSERT_TRUE(entry);
            ComPtr<IEP> point = patternPoint(entry.get(), 0);
            ASSERT_TRUE(point);
            desk.view(at);
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_TRUE(teach(vision.get(), point.get(), site.as<ISite>().get(), SITE_TYPE, "Pre bond align"))
                << pages->all();
            ASSERT_EQ(vision->Save(), S_OK);
        }
    }

    // The machine model whose work holder has its own Y axis, as the simulated scene is laid
    // out for. No client interface sets a machine model: it is set in the data root through
    // this program's own engine, before the server starts.
    void shareYTravelWithTheWorkHolder()
    {
        EquipmentSession session;
        ASSERT_NE(session.root(), nullptr);
        session.root()->setPelsiraMachine(0);
        ASSERT_EQ(session.root()->Store(3), 0);
    }

    // Runs the client in a second process in the mode; then, in a new session here, the
    // map file and the carrier state's index as the run stored them.
    void runAndReadBack(const char* mode)
    {
        shareYTravelWithTheWorkHolder();
        ASSERT_FALSE(HasFatalFailure());
        makeRecipe();
        ASSERT_FALSE(HasFatalFailure());
        const engine::test::ChildExit child = engine::test::runThisProgram(
            "ProductionEndToEndAcceptanceClientChild.*",
            {std::string(kChildRoot) + "=" + m_root.path().string(), std::string(kChildMode) + "=" + mode});
        ASSERT_TRUE(child.succeeded()) << "the client process failed (its output is above): " << child.describe();

        // Only the taken dice are marked: bytes 0, 1, 2 of the first line and the last
        // byte of the second (the second row is taken backwards).
        std::string expected = kMapText;
        for (size_t at : {0u, 1u, 2u, 7u}) expected[at] = '.';
        EXPECT_EQ(readText(mapFile(m_root.path())), expected);

        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        ComPtr<IBonder> bonder;
        ASSERT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(bonder->getApplicationByName(Bstr("A").get(), app.put()), S_OK);
        ComPtr<IComCarrierState> state = carrierState(app.get());
        ASSERT_TRUE(state);
        int32_t index = -1;
        ASSERT_EQ(state->get_DieIdx(&index), S_OK);
        EXPECT_EQ(index, 4) << "the next die of the snake, as stored";

        // The multi cell's place as the vision alignment stored it: where it was taught.
        ComPtr<ISiteParams> bond;
        ASSERT_EQ(app->get_BondSites(bond.put()), S_OK);
        ComPtr<ISiteParameter> site = siteOf(bond.get(), 0);
        ASSERT_TRUE(site);
        double x = 1e9, y = 1e9, t = 1e9;
        ASSERT_EQ(site->get_CorrectX(&x), S_OK);
        ASSERT_EQ(site->get_CorrectY(&y), S_OK);
        ASSERT_EQ(site->get_CorrectT(&t), S_OK);
        EXPECT_NEAR(x, 0.0, 0.01);
        EXPECT_NEAR(y, 0.0, 0.01);
        EXPECT_NEAR(t, 0.0, 0.05);
    }
};

TEST_F(ProductionEndToEndAcceptanceClient, ARunBondsEachDieOnceMarksItsMapAndStoresTheNextIndex)
{
    // Catches a run that stops short of the substrate's end or takes a die twice, an index
    // off by one on the snake's turn, map marks at other bytes than the taken dice, an
    // index not stored for the next session, a run that ends with an error, a substrate
    // stored at its nominal place instead of where its fiducials were found, and a die
    // site bonded without (or after more than one) pre-bond alignment.
    runAndReadBack("run");
}

TEST_F(ProductionEndToEndAcceptanceClient, ARunStoppedAfterItsSecondCycleAndContinuedEndsTheSame)
{
    // Catches a stop that loses the interrupted cycle or takes a die for it twice, a
    // continue that starts the sequence over, and a stop recorded as a failure.
    runAndReadBack("stop and continue");
}

// The client process of the tests above; runs only as their child.
class ProductionEndToEndAcceptanceClientChild : public equipmenttest::ServerLibraryTest {};

TEST_F(ProductionEndToEndAcceptanceClientChild, RunsTheApplicationAsTheOperatorProgramDoes)
{
    const char* parentRoot = std::getenv(kChildRoot);
    const char* modeText = std::getenv(kChildMode);
    if (!parentRoot || !modeText) GTEST_SKIP() << "runs only as the child of ProductionEndToEndAcceptanceClient";
    const std::string mode = modeText;
    setenv("QUIVRA_ROOT", parentRoot, 1);

    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IAppController> controller;
    ASSERT_EQ(equipment->get_AppController(controller.put()), S_OK);
    ComPtr<ILog> log;
    ASSERT_EQ(equipment->get_Logger(log.put()), S_OK);
    ComPtr<IBonder> bonder;
    ASSERT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
    Subscription<ControllerEvents> events(controller.get(), _IAppControllerEvents::iid);
    Subscription<LogLines> lines(log.get(), _ILogEvents::iid);

    // The machine ready: the head carries the die's pick-up tool, its axes and the wafer
    // table homed.
    ComPtr<IBHead> head;
    ASSERT_EQ(bonder->get_Head(head.put()), S_OK);
    {
        ComPtr<IDie> die;
        ASSERT_EQ(bonder->getDieByName(Bstr("W").get(), die.put()), S_OK);
        ComPtr<IParams> pickupParams;
        ASSERT_EQ(die->get_PUParList(pickupParams.put()), S_OK);
        ComPtr<IParameter> toolName;
        ASSERT_EQ(pickupParams->Find(Bstr("Pickup Tool Name").get(), toolName.put()), S_OK);
        ASSERT_TRUE(toolName);
        Bstr name;
        ASSERT_EQ(toolName->get_Val(name.put()), S_OK);
        ComPtr<IPUpTool> tool;
        ASSERT_EQ(head->get_PickUpTool(tool.put()), S_OK);
        ASSERT_EQ(tool->put_ToolName(name.get()), S_OK);
    }
    ASSERT_EQ(head->initAxes(), S_OK);
    ASSERT_EQ(head->Wt(-1), S_OK);
    ComPtr<IWaferDevice> table;
    ASSERT_EQ(bonder->get_WaferDevice(table.put()), S_OK);
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(table->init(&ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    ASSERT_EQ(table->Wt(-1), S_OK);

    // The camera up as the operator program has it; the alignment trace goes to the log.
    Desk desk(equipment.get());
    desk.start();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(controller->put_LogLevel(SEG_ALIGN, DL_HIGHEST), S_OK);

    ASSERT_EQ(controller->setCurrentApplication(Bstr("A").get()), S_OK);
    ASSERT_EQ(controller->loadSubstrate(), S_OK);
    ASSERT_EQ(controller->Wt(-1), S_OK);
    ASSERT_EQ(controller->loadWafer(), S_OK);
    ASSERT_EQ(controller->Wt(-1), S_OK);
    // The wafer on the table is the one its pick-up sites were taught on: no wafer
    // alignment before the run; the operator starts it at its first die.
    {
        ComPtr<IApplication> app;
        ASSERT_EQ(controller->get_Application(app.put()), S_OK);
        ASSERT_TRUE(app);
        ASSERT_EQ(app->put_UseNewPickupMaterial(VARIANT_FALSE), S_OK);
        ComPtr<IComCarrierState> state = carrierState(app.get());
        ASSERT_TRUE(state);
        ASSERT_EQ(state->put_DieIdx(0), S_OK);
    }
    ASSERT_TRUE(runUntil([&] { return events->count("SubstrateLoaded") + events->count("CarriersWereLoaded") >= 2; }))
        << events->all() << "\n" << lines->tail(40);

    // Stops the run once the event came n times; false when the run ended before it.
    auto stopWhen = [&](const std::string& event, size_t n, size_t stopsBefore) {
        const bool ended = runUntil([&] {
            return events->count(event) >= n || events->count("ApplicationStopped") > stopsBefore;
        }, std::chrono::minutes(5));
        if (!ended || events->count(event) < n) return false;
        EXPECT_EQ(controller->stopApplication(), S_OK);
        return true;
    };
    auto stoppedTimes = [&](size_t n) {
        return runUntil([&] { return events->count("ApplicationStopped") >= n; }, std::chrono::minutes(5));
    };
    const std::vector<std::string> taken = {"AdvanceDieIndex(0,1)", "AdvanceDieIndex(1,2)", "AdvanceDieIndex(2,5)",
                                            "AdvanceDieIndex(5,4)"};

    ASSERT_EQ(controller->run(), S_OK);
    if (mode == "stop and continue") {
        // The stop as the third cycle starts: it ends that cycle before its pick.
        ASSERT_TRUE(stopWhen("NewCycleStarts", 3, 0)) << events->all() << "\n" << lines->tail(40);
        ASSERT_TRUE(stoppedTimes(1)) << events->all() << "\n" << lines->tail(40);
        EXPECT_EQ(events->count("LoadSubstrates"), 0u) << events->all();
        ASSERT_EQ(controller->continueApp(), S_OK);
    }
    ASSERT_TRUE(stopWhen("LoadSubstrates", 1, mode == "run" ? 0 : 1)) << events->all() << "\n" << lines->tail(60);
    ASSERT_TRUE(stoppedTimes(mode == "run" ? 1 : 2)) << events->all() << "\n" << lines->tail(60);
    runFor(std::chrono::milliseconds(200));  // nothing comes after the stop

    const std::vector<std::string> protocol = events->protocol();
    ASSERT_FALSE(protocol.empty());
    EXPECT_EQ(protocol.front(), "ApplicationStarted") << events->all();
    EXPECT_EQ(protocol.back(), "ApplicationStopped") << events->all();
    std::vector<std::string> advances;
    for (const std::string& e : protocol)
        if (e.starts_with("AdvanceDieIndex")) advances.push_back(e);
    EXPECT_EQ(advances, taken) << "each die once, the second row backwards: " << events->all();
    if (mode == "run") {
        const std::vector<std::string> expected = {
            "ApplicationStarted", "NewCycleStarts", taken[0], "NewCycleStarts", taken[1], "NewCycleStarts", taken[2],
            "NewCycleStarts",     taken[3],         "LoadSubstrates", "ApplicationStopped"};
        EXPECT_EQ(protocol, expected) << events->all();
    }
    EXPECT_EQ(events->count("LoadSubstrates"), 1u) << events->all();
    EXPECT_EQ(lines->errors(), std::vector<std::string>{}) << "the controller holds no error";
    // Each die site aligned before its bond, once; the cycle a stop ends before its pick may
    // have aligned its site before the stop came, and aligns it again when it runs.
    const size_t preBond = lines->count("END PRE-BOND ALIGNMENT");
    if (mode == "run") {
        EXPECT_EQ(preBond, 4u) << lines->tail(200);
    } else {
        EXPECT_GE(preBond, 4u) << lines->tail(200);
        EXPECT_LE(preBond, 5u) << lines->tail(200);
    }
    // The vision alignments found the multi cell and each die site where they were taught.
    size_t displacements = 0;
    for (const std::string& l : lines->lines) {
        const size_t at = l.find("Align Displacement");
        if (at == std::string::npos) continue;
        ++displacements;
        double dx = 1e9, dy = 1e9;
        EXPECT_EQ(std::sscanf(l.c_str() + at, "Align Displacement:%*[^X]X =%lf Y =%lf", &dx, &dy), 2) << l;
        EXPECT_LT(std::hypot(dx, dy), 0.02) << l;
    }
    EXPECT_GE(displacements, 5u) << "the multi cell's and the four die sites' finds";
}

}  // namespace
