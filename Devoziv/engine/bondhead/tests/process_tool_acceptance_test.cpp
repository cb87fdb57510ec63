// The reel feeders and the fluxer on the simulated machine: the feeder's pulse on the
// shared outputs, its busy refusal and the process-wide lock that keeps two feeders'
// pulses apart; the fluxer's commands, move and set-up element; the client's faces; and
// the machine set-up file's round trip of the fluxer's and the head's tool values.

#include "bhead_fixture.h"

#include "engine/db/dispenser.h"
#include "engine/db/pup_tool.h"
#include "engine/db/reel_feeder_device.h"
#include "engine/db/station_devices.h"
#include "engine/db/tool_station.h"
#include "engine/devices/io/effector.h"
#include "comrt/variant.h"
#include "motion/test_hooks.h"
#include "win/sync.h"

#include <pugixml.hpp>

#include <fstream>
#include <sstream>

using comrt::ComPtr;

namespace bondheadtest {
namespace {

constexpr int32_t kToolOn = eff::EffectorOn;
constexpr int32_t kToolOff = eff::EffectorOff;
using Events = std::vector<int32_t>;

// The shared outputs in the order CS1, CS2, SD1, SD2, SD3.
constexpr int32_t kFeederOutputs[] = {LLD_O_EFF_REEL_FEEDER_CS1, LLD_O_EFF_REEL_FEEDER_CS2,
                                      LLD_O_EFF_REEL_FEEDER_SD1, LLD_O_EFF_REEL_FEEDER_SD2,
                                      LLD_O_EFF_REEL_FEEDER_SD3};

Events drainToolEvents(eff& e)
{
    Events out;
    int32_t id = 0;
    while (e.events().tryTake(id)) out.push_back(id);
    return out;
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Rewrites the node's attributes with the first two (name and value) swapped.
void swapFirstTwoAttributes(pugi::xml_node node)
{
    std::vector<std::pair<std::string, std::string>> attributes;
    for (pugi::xml_attribute a : node.attributes()) attributes.emplace_back(a.name(), a.value());
    ASSERT_GE(attributes.size(), 2u);
    std::swap(attributes[0], attributes[1]);
    node.remove_attributes();
    for (const auto& [name, value] : attributes) node.append_attribute(name.c_str()).set_value(value.c_str());
}

class ProcessToolAcceptance : public BondHeadTest {
protected:
    void SetUp() override
    {
        BondHeadTest::SetUp();
        m_classes.add({&CLSID_ReelFeederDevice, &CLSID_Bonder});
    }
    void TearDown() override
    {
        for (eff* e : m_outputs) e->Forget();
        m_outputs.clear();
        for (ReelFeederDevice* f : m_feeders) f->Forget();
        m_feeders.clear();
        BondHeadTest::TearDown();
    }

    // The five shared outputs as the factory hands them out now.
    std::vector<eff*> feederOutputs()
    {
        head();
        std::vector<eff*> out;
        for (int32_t id : kFeederOutputs) {
            eff* e = factory().getEffector(id);
            EXPECT_NE(e, nullptr) << id;
            if (!e) return {};
            m_outputs.push_back(e);
            out.push_back(e);
        }
        return out;
    }
    // A new feeder of the bonder, held until the test ends.
    ReelFeederDevice* newFeeder(const std::string& name, int32_t number)
    {
        head();
        ReelFeederDevice* f = bonder().createReelFeederDevice(PtString(name.c_str()), number);
        EXPECT_NE(f, nullptr);
        if (f) m_feeders.push_back(f);
        return f;
    }
    Fluxer& fluxer()
    {
        head();
        return *bonder().m_fluxer;
    }

    std::vector<eff*> m_outputs;              // held
    std::vector<ReelFeederDevice*> m_feeders;  // held
};

// ---------------------------------------------------------------------------------------
// Reel feeder

TEST_F(ProcessToolAcceptance, IndexPulsesTheDeviceNumbersFiveLowBitsAndEndsWithEveryOutputOff)
{
    // Catches bits on the wrong output, a number above 31 not cut to its five low bits,
    // outputs left on after the pulse, or a failed INDEX reported as done.
    std::vector<eff*> outputs = feederOutputs();
    ASSERT_EQ(outputs.size(), 5u);
    const Events pulse{kToolOn, kToolOff};
    const Events none{};
    struct Row {
        const char* name;
        int32_t number;
        std::vector<Events> perOutput;  // CS1, CS2, SD1, SD2, SD3
    } rows[] = {
        {"5 sets SD1 and SD3", 5, {none, none, pulse, none, pulse}},
        {"24 sets CS1 and CS2", 24, {pulse, pulse, none, none, none}},
        {"37 addresses feeder 5", 37, {none, none, pulse, none, pulse}},
        {"31 sets all five", 31, {pulse, pulse, pulse, pulse, pulse}},
        {"32 sets none", 32, {none, none, none, none, none}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ReelFeederDevice* f = newFeeder(std::string("Feeder ") + std::to_string(r.number), r.number);
        ASSERT_TRUE(f);
        for (eff* e : outputs) drainToolEvents(*e);
        ASSERT_EQ(f->Index(), 1);
        ASSERT_EQ(f->wt(100000), 1) << f->errCopy()->reportText();
        for (size_t i = 0; i < outputs.size(); ++i) {
            EXPECT_EQ(drainToolEvents(*outputs[i]), r.perOutput[i]) << outputs[i]->getName().str();
            EXPECT_EQ(outputs[i]->valGet(), 0.0);
        }
    }
}

TEST_F(ProcessToolAcceptance, ABusyFeederRefusesIndexAndPulsesOnce)
{
    // Catches a second INDEX accepted while one waits for the shared outputs, a refusal
    // without its code and text, or a pulse started without the process-wide lock.
    std::vector<eff*> outputs = feederOutputs();
    ASSERT_EQ(outputs.size(), 5u);
    ReelFeederDevice* f = newFeeder("Busy Feeder", 5);
    ASSERT_TRUE(f);
    for (eff* e : outputs) drainToolEvents(*e);
    ASSERT_NE(engine::reelFeederLock(), nullptr);
    {
        engine::CritSecLock held(*engine::reelFeederLock());
        ASSERT_EQ(f->Index(), 1);
        std::unique_ptr<engine::EngineError> error;
        EXPECT_EQ(f->Index(&error), 0);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code(), 1002);
        EXPECT_EQ(error->description(), "ReelFeederDevice is busy");
        EXPECT_EQ(f->isBusy(), 1) << "still waiting for the lock";
        for (eff* e : outputs) EXPECT_TRUE(drainToolEvents(*e).empty()) << "nothing written under another's lock";
    }
    ASSERT_EQ(f->wt(100000), 1) << f->errCopy()->reportText();
    EXPECT_EQ(drainToolEvents(*outputs[2]), (Events{kToolOn, kToolOff})) << "one pulse on SD1";
    EXPECT_EQ(drainToolEvents(*outputs[4]), (Events{kToolOn, kToolOff})) << "one pulse on SD3";
}

TEST_F(ProcessToolAcceptance, TwoFeedersIndexedAtOncePulseOneAfterTheOther)
{
    // Catches two feeders driving the shared outputs at the same time: the controller's
    // output log must hold one whole pulse (on, on, off, off) and then the other.
    motion::hooks::ScopedCallLog recordedCalls;
    startSession([](Equipment&, LLDObjFactory& f) {
        for (int32_t id : kFeederOutputs) ASSERT_EQ(f.setObjectType(id, kLLDHardware), 1);
    });
    ReelFeederDevice* a = newFeeder("Feeder A", 5);    // SD1, SD3
    ReelFeederDevice* b = newFeeder("Feeder B", 24);   // CS1, CS2
    ASSERT_TRUE(a && b);
    a->init();  // bound to the hardware outputs the session now has
    b->init();
    motion::hooks::clearCallLog();
    {
        // Both wait for the lock, so both start as soon as it is free.
        engine::CritSecLock held(*engine::reelFeederLock());
        ASSERT_EQ(a->Index(), 1);
        ASSERT_EQ(b->Index(), 1);
    }
    ASSERT_EQ(a->wt(100000), 1) << a->errCopy()->reportText();
    ASSERT_EQ(b->wt(100000), 1) << b->errCopy()->reportText();
    std::string values;
    for (const auto& c : motion::hooks::callLog())
        if (c.name == "acsc_SetOutput") values += c.args.substr(c.args.rfind(',') + 1);
    EXPECT_EQ(values, "11001100");
}

TEST_F(ProcessToolAcceptance, AFeederTheSetUpFileAddedIndexesAfterARestart)
{
    // Catches a feeder read back from the database that never gets its outputs, so its
    // every INDEX fails, or a first INDEX refused while the hardware outputs, read back
    // too and chosen in the session, still settle from the start value written at binding.
    head();
    ReelFeederDevice* added = bonder().createReelFeederDevice(PtString("Added Feeder"), 6);
    ASSERT_TRUE(added);
    added->Forget();
    closeSession();
    startSession([](Equipment&, LLDObjFactory& f) {
        for (int32_t id : kFeederOutputs) ASSERT_EQ(f.setObjectType(id, kLLDHardware), 1);
    });
    head();
    ReelFeederDevice* f = bonder().getReelFeederDevice(PtString("Added Feeder"));
    ASSERT_TRUE(f);
    m_feeders.push_back(f);
    EXPECT_EQ(f->getDevNum(), 6);
    f->init();  // binds the hardware outputs and writes their start value
    ASSERT_EQ(f->Index(), 1);
    EXPECT_EQ(f->wt(100000), 1) << f->errCopy()->reportText();
}

TEST_F(ProcessToolAcceptance, TheClientFindsEnumeratesAndIndexesTheBondersFeeders)
{
    // Catches feeders missing from the enumeration or out of order, a face bound to the
    // wrong feeder, an unknown name answered with a face, or Index not reaching the feeder.
    head();
    auto face = ComPtr<IBonder>::adopt(bonder().getProxy());
    ASSERT_TRUE(face);
    ComPtr<ISetEnumeration> list;
    ASSERT_EQ(face->getRFDevices(list.put()), S_OK);
    ASSERT_TRUE(list);
    int32_t count = 0;
    ASSERT_EQ(list->get_Count(&count), S_OK);
    ASSERT_EQ(count, 14);
    for (int32_t i = 0; i < count; ++i) {
        VARIANT index;
        index.vt = VT_I4;
        index.lVal = i;
        comrt::Variant item;
        ASSERT_EQ(list->Item(index, item.put()), S_OK);
        ASSERT_EQ(item->vt, VT_DISPATCH);
        ASSERT_TRUE(item->pdispVal);
        ComPtr<IReelFeederDevice> feeder;
        ASSERT_EQ(item->pdispVal->QueryInterface(IReelFeederDevice::iid, feeder.putVoid()), S_OK);
        comrt::Bstr name;
        ASSERT_EQ(feeder->get_Name(name.put()), S_OK);
        EXPECT_EQ(name.utf8(), "ReelFeeder" + std::to_string(i + 1));
    }

    ComPtr<IReelFeederDevice> unknown;
    EXPECT_EQ(face->get_ReelFeederDevice(comrt::Bstr("No Feeder").get(), unknown.put()), S_OK);
    EXPECT_FALSE(unknown);

    ComPtr<IReelFeederDevice> seventh;
    ASSERT_EQ(face->get_ReelFeederDevice(comrt::Bstr("ReelFeeder7").get(), seventh.put()), S_OK);
    ASSERT_TRUE(seventh);
    ReelFeederDevice* engineFeeder = bonder().getReelFeederDevice(PtString("ReelFeeder7"));
    ASSERT_TRUE(engineFeeder);
    m_feeders.push_back(engineFeeder);
    EXPECT_EQ(engineFeeder->getDevNum(), 15);
    std::vector<eff*> outputs = feederOutputs();
    ASSERT_EQ(outputs.size(), 5u);
    for (eff* e : outputs) drainToolEvents(*e);
    ASSERT_EQ(seventh->Index(), S_OK);
    ASSERT_EQ(engineFeeder->wt(100000), 1) << engineFeeder->errCopy()->reportText();
    // 15: SD1, SD2, SD3 and CS1.
    EXPECT_EQ(drainToolEvents(*outputs[0]), (Events{kToolOn, kToolOff}));
    EXPECT_TRUE(drainToolEvents(*outputs[1]).empty());
    EXPECT_EQ(drainToolEvents(*outputs[3]), (Events{kToolOn, kToolOff}));
}

// ---------------------------------------------------------------------------------------
// Fluxer

TEST_F(ProcessToolAcceptance, FluxerMoveDrivesTheMotorOutputForwardAndBackOnly)
{
    // Catches the directions swapped, another value written for an unknown direction, or
    // the client's call not reaching the bonder's fluxer.
    Fluxer& x = fluxer();
    eff* motor = x.getMotorEff();
    ASSERT_TRUE(motor);
    ASSERT_EQ(motor->getName().str(), "Fluxer Motor Effector");
    auto face = ComPtr<IBonder>::adopt(bonder().getProxy());
    ASSERT_TRUE(face);
    struct Row {
        const char* name;
        int32_t direction;
        double after;
    } rows[] = {
        {"forward", MD_FORWARD, 1.0},
        {"unknown direction", 2, 1.0},
        {"backward", MD_BACKWARD, 0.0},
        {"negative direction", -1, 0.0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(motor->wt(10000), 1) << "the previous write settled";
        drainToolEvents(*motor);
        ASSERT_EQ(face->FluxerMove(static_cast<MoveDirection>(r.direction)), S_OK);
        EXPECT_EQ(motor->valGet(), r.after);
        const bool known = r.direction == MD_FORWARD || r.direction == MD_BACKWARD;
        EXPECT_EQ(drainToolEvents(*motor).empty(), !known);
        EXPECT_EQ(x.move(r.direction), known ? 1 : 0);
    }
}

TEST_F(ProcessToolAcceptance, FluxerCommandsCompleteWithoutTouchingAnOutput)
{
    // Catches a command that leaves the fluxer busy or in error, or one that writes its
    // motor or speed output.
    Fluxer& x = fluxer();
    eff* motor = x.getMotorEff();
    eff* speed = x.getSpeedEff();
    ASSERT_TRUE(motor && speed);
    drainToolEvents(*motor);
    drainToolEvents(*speed);
    const double motorBefore = motor->valGet();
    for (int (Fluxer::*command)(engine::ErrorOut) : {&Fluxer::fluxerOn, &Fluxer::fluxerMotion}) {
        ASSERT_EQ((x.*command)(nullptr), 1);
        ASSERT_EQ(x.wt(100000), 1) << x.errCopy()->reportText();
        EXPECT_EQ(x.isErr(), 0);
        EXPECT_EQ(x.isBusy(), 0);
    }
    EXPECT_TRUE(drainToolEvents(*motor).empty());
    EXPECT_TRUE(drainToolEvents(*speed).empty());
    EXPECT_EQ(motor->valGet(), motorBefore);
}

TEST_F(ProcessToolAcceptance, FluxerElementCarriesBothValuesAndRefusesAnotherOrder)
{
    // Catches the values written under other names or in another order, read back into
    // the wrong member, or a refused element that changed a value.
    Fluxer fresh;
    pugi::xml_document doc;
    pugi::xml_node e = doc.append_child("Fluxer");
    ASSERT_EQ(fresh.exportToXML(e), 1);
    std::ostringstream written;
    doc.save(written, "", pugi::format_raw);
    EXPECT_NE(written.str().find(R"(<Fluxer PulseNumber="50" PulsePeriod="20"/>)"), std::string::npos)
        << written.str();

    struct Row {
        const char* name;
        const char* xml;
        bool taken;
    } rows[] = {
        {"as written", R"(<Fluxer PulseNumber="7" PulsePeriod="33"/>)", true},
        {"swapped", R"(<Fluxer PulsePeriod="1" PulseNumber="2"/>)", false},
        {"not an integer", R"(<Fluxer PulseNumber="7.5" PulsePeriod="33"/>)", false},
        {"out of range", R"(<Fluxer PulseNumber="7" PulsePeriod="99999999999"/>)", false},
        {"one missing", R"(<Fluxer PulseNumber="7"/>)", false},
        {"another name", R"(<Fluxer PulseCount="7" PulsePeriod="33"/>)", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fluxer x;
        x.setPulseNumber(11);
        x.setPulsePeriod(12);
        pugi::xml_document in;
        ASSERT_TRUE(in.load_string(r.xml));
        std::string why;
        EXPECT_EQ(x.importFromXML(in.first_child(), &why), r.taken ? 1 : 0);
        EXPECT_EQ(why.empty(), r.taken);
        EXPECT_EQ(x.getPulseNumber(), r.taken ? 7 : 11);
        EXPECT_EQ(x.getPulsePeriod(), r.taken ? 33 : 12);
    }
}

// ---------------------------------------------------------------------------------------
// The machine set-up file

TEST_F(ProcessToolAcceptance, TheSetUpFileRestoresTheToolAndFluxerValuesAndRefusesReorderedElements)
{
    // Catches a value of the fluxer or of a head tool lost on the way through the file, an
    // export that does not settle after one trip, and a file with one element's
    // attributes swapped that is partly applied.
    head();
    Fluxer& x = fluxer();
    Dispenser& d = *head().getDispenser();
    PUpTool& t = *head().getPUpTool();
    ToolStation& station = *head().getToolStation();
    auto headXOffset = [&] {
        ToolSlot* slot = station.getSlot("Tool 2");
        if (!slot) return -1.0;
        const double v = slot->m_headXOffset;
        slot->Forget();
        return v;
    };
    auto setHeadXOffset = [&](double v) {
        ToolSlot* slot = station.getSlot("Tool 2");
        ASSERT_TRUE(slot);
        slot->m_headXOffset = v;
        slot->MarkModified();
        ASSERT_EQ(slot->Store(0), 0);
        slot->Forget();
    };
    t.putToolName("Tool 6");
    setHeadXOffset(1.25);
    x.setPulseNumber(7);
    x.setPulsePeriod(33);
    d.setZOffset(-2.5);
    d.setXOffset2(12.25);
    t.setMissDieSensDelta(3.25);
    t.setRunawayRadius(0.125);
    ASSERT_EQ(bonder().Store(3), 0);
    const std::filesystem::path file = m_root.path() / "setup.xml";
    auto exportFile = [&] { return m_session->ExportToXML(PtString(file.string().c_str())); };
    auto importFile = [&](const std::filesystem::path& f) {
        return m_session->ImportFromXML(PtString(f.string().c_str()));
    };
    ASSERT_EQ(exportFile(), 1);
    const std::string first = readFile(file);

    x.setPulseNumber(1);
    x.setPulsePeriod(2);
    d.setZOffset(0.5);
    d.setXOffset2(1.0);
    t.setMissDieSensDelta(9.0);
    t.setRunawayRadius(9.0);
    setHeadXOffset(4.0);
    ASSERT_EQ(importFile(file), 1);
    EXPECT_EQ(headXOffset(), 1.25);
    EXPECT_EQ(x.getPulseNumber(), 7);
    EXPECT_EQ(x.getPulsePeriod(), 33);
    EXPECT_EQ(d.getZOffset(), -2.5);
    EXPECT_EQ(d.getXOffset2(), 12.25);
    EXPECT_EQ(t.getMissDieSensDelta(), 3.25);
    EXPECT_EQ(t.getRunawayRadius(), 0.125);

    ASSERT_EQ(exportFile(), 1);
    const std::string second = readFile(file);
    ASSERT_EQ(importFile(file), 1);
    ASSERT_EQ(exportFile(), 1);
    EXPECT_EQ(readFile(file), second) << "a second trip changes nothing";

    // Each spoilt file also carries an edit of the dispenser before the spoilt element,
    // which must not be applied either.
    struct Row {
        const char* name;
        const char* path;  // the element whose first two attributes are swapped
    } rows[] = {
        {"fluxer", "/Setup/Bonder/Fluxer"},
        {"pick-up tool", "/Setup/Bonder/BHead/PUpTool"},
        {"dispenser", "/Setup/Bonder/BHead/Dispenser"},
        {"tool station slot", "/Setup/Bonder/BHead/ToolStation/ToolSlots/ToolSlot"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(first.c_str()));
        pugi::xml_node target = doc.select_node(r.path).node();
        ASSERT_TRUE(target) << r.path;
        swapFirstTwoAttributes(target);
        pugi::xml_node dispenser = doc.select_node("/Setup/Bonder/BHead/Dispenser").node();
        ASSERT_TRUE(dispenser);
        dispenser.attribute("XOffset2").set_value("77");
        const std::filesystem::path spoilt = m_root.path() / (std::string(r.name) + ".xml");
        ASSERT_TRUE(doc.save_file(spoilt.c_str()));
        EXPECT_EQ(importFile(spoilt), 0);
        EXPECT_EQ(x.getPulseNumber(), 7);
        EXPECT_EQ(x.getPulsePeriod(), 33);
        EXPECT_EQ(d.getZOffset(), -2.5);
        EXPECT_EQ(d.getXOffset2(), 12.25);
        EXPECT_EQ(t.getMissDieSensDelta(), 3.25);
        EXPECT_EQ(headXOffset(), 1.25);
    }
}

}  // namespace
}  // namespace bondheadtest
