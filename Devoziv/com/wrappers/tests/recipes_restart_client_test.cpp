// Recipes through IBonder after a restart: a second client process, which did not make
// them, opens every die, single cell, multi cell, tray and application by name and by
// index, reads each whole, edits one, restores an application from a database copy kept
// outside the data folder and removes one. The real server library on a temporary data
// root.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"
#include "engine/testing/child_process.h"

#include <gtest/gtest.h>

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

constexpr const char* kChildEnv = "RECIPES_RESTART_PARENT_ROOT";
// A backup folder on the machine's drive, outside the data folder.
constexpr const char* kBackup = "C:\\Backups\\Recipes";

std::string hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(hr));
    return text;
}

// "name=value" of every parameter of the list, or the failing call's code.
std::string describe(IParams* list)
{
    if (!list) return " <no list>";
    int32_t count = 0;
    if (HRESULT hr = list->Count(&count); hr != S_OK) return " Count " + hex(hr);
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        HRESULT hr = list->Item(i, item.put());
        ComPtr<IParameter> p = comrt::queryInterface<IParameter>(item->vt == VT_DISPATCH ? item->pdispVal : nullptr);
        Bstr name, value;
        if (hr != S_OK || !p || p->get_Name(name.put()) != S_OK || p->get_Val(value.put()) != S_OK) {
            out += " <parameter " + std::to_string(i) + " " + hex(hr) + ">";
            continue;
        }
        out += " " + name.utf8() + "=" + value.utf8();
    }
    return out;
}

// Every site of the list: name, alias, device type and position.
std::string describe(ISiteParams* sites)
{
    if (!sites) return " <no sites>";
    int32_t count = 0;
    if (HRESULT hr = sites->Count(&count); hr != S_OK) return " Count " + hex(hr);
    std::string out;
    for (int32_t i = 0; i < count; ++i) {
        comrt::Variant item;
        HRESULT hr = sites->Item(i, item.put());
        ComPtr<ISiteParameter> s =
            comrt::queryInterface<ISiteParameter>(item->vt == VT_DISPATCH ? item->pdispVal : nullptr);
        Bstr name, alias, type;
        double x = 0;
        if (hr != S_OK || !s || s->get_Name(name.put()) != S_OK || s->get_alias(alias.put()) != S_OK ||
            s->get_devType(type.put()) != S_OK || s->get_X(&x) != S_OK) {
            out += " <site " + std::to_string(i) + ">";
            continue;
        }
        out += " site " + name.utf8() + "/" + alias.utf8() + "/" + type.utf8() + "@" + std::to_string(x);
    }
    return out;
}

template <class I>
std::string list(I* face, HRESULT (I::*member)(IParams**), const char* what)
{
    ComPtr<IParams> l;
    const HRESULT hr = (face->*member)(l.put());
    return std::string("\n  ") + what + (hr == S_OK ? describe(l.get()) : " " + hex(hr));
}

template <class I>
std::string sites(I* face, HRESULT (I::*member)(ISiteParams**), const char* what)
{
    ComPtr<ISiteParams> l;
    const HRESULT hr = (face->*member)(l.put());
    return std::string("\n  ") + what + (hr == S_OK ? describe(l.get()) : " " + hex(hr));
}

// A recipe object as the operator program reads it: name, size, every parameter list and
// every site list its face has.
template <class I>
std::string describe(I* face)
{
    if (!face) return "<none>";
    Bstr name;
    HRESULT hr = face->get_Name(name.put());
    std::string out = hr == S_OK ? name.utf8() : "Name " + hex(hr);
    if constexpr (requires { face->get_Width(nullptr); }) {
        double width = 0;
        hr = face->get_Width(&width);
        out += hr == S_OK ? " width " + std::to_string(width) : " Width " + hex(hr);
    }
    out += list(face, &I::get_GeneralParList, "general");
    if constexpr (requires { face->get_BondParList(nullptr); }) {
        out += list(face, &I::get_CycleParList, "cycle");
        out += list(face, &I::get_PUParList, "pick-up");
        out += list(face, &I::get_BondParList, "bond");
    }
    if constexpr (requires { face->get_SitesList(nullptr); })
        out += sites(face, &I::get_SitesList, "sites");
    if constexpr (requires { face->get_BondSites(nullptr); }) {
        out += sites(face, &I::get_PUSites, "pick-up sites");
        out += sites(face, &I::get_BondSites, "bond sites");
    }
    return out + "\n";
}

// The five collections: each element by name, then each by index.
struct Kind {
    const char* name;
    std::vector<const char*> elements;
    std::string (*byName)(IBonder*, const char*);
    std::string (*byIndex)(IBonder*, int32_t);
    HRESULT (IBonder::*count)(int32_t*);
};

template <class I>
std::string named(IBonder* bonder, HRESULT (IBonder::*get)(BSTR, I**), const char* name)
{
    ComPtr<I> face;
    const HRESULT hr = (bonder->*get)(Bstr(name).get(), face.put());
    return hr == S_OK ? describe(face.get()) : "by name " + hex(hr) + "\n";
}

template <class I>
std::string indexed(IBonder* bonder, HRESULT (IBonder::*get)(int32_t, I**), int32_t index)
{
    ComPtr<I> face;
    const HRESULT hr = (bonder->*get)(index, face.put());
    return hr == S_OK ? describe(face.get()) : "by index " + hex(hr) + "\n";
}

const Kind kKinds[] = {
    {"die", {"D1", "D2"},
     [](IBonder* b, const char* n) { return named(b, &IBonder::getDieByName, n); },
     [](IBonder* b, int32_t i) { return indexed(b, &IBonder::getDieByIndex, i); }, &IBonder::get_DieNumber},
    {"single cell", {"S"},
     [](IBonder* b, const char* n) { return named(b, &IBonder::getSingleCellByName, n); },
     [](IBonder* b, int32_t i) { return indexed(b, &IBonder::getSingleCellByIndex, i); }, &IBonder::get_SCNumber},
    {"multi cell", {"M"},
     [](IBonder* b, const char* n) { return named(b, &IBonder::getMultiCellByName, n); },
     [](IBonder* b, int32_t i) { return indexed(b, &IBonder::getMultiCellByIndex, i); }, &IBonder::get_MCNumber},
    {"tray", {"T"},
     [](IBonder* b, const char* n) { return named(b, &IBonder::getTrayByName, n); },
     [](IBonder* b, int32_t i) { return indexed(b, &IBonder::getTrayByIndex, i); }, &IBonder::get_TrayNumber},
    {"application", {"A"},
     [](IBonder* b, const char* n) { return named(b, &IBonder::getApplicationByName, n); },
     [](IBonder* b, int32_t i) { return indexed(b, &IBonder::getApplicationByIndex, i); },
     &IBonder::get_ApplicationsNumber},
};

ComPtr<IBonder> bonderOf(IEquipment* equipment)
{
    ComPtr<IBonder> bonder;
    EXPECT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
    return bonder;
}

// Every element of every collection by name, as one text.
std::string everyByName(IBonder* bonder)
{
    std::string out;
    for (const Kind& kind : kKinds)
        for (const char* element : kind.elements)
            out += std::string(kind.name) + " " + kind.byName(bonder, element);
    return out;
}

std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FirstHalfRepairAcceptanceRecipesClient : public equipmenttest::ServerLibraryTest {
protected:
    fs::path textFile() const { return m_root.path() / "made.txt"; }
};

// Faults caught: a cell, multi cell, application, or any element by index handed out by
// IBonder to a process that did not make it answering E_UNEXPECTED (its engine object left
// memory with the lookup's hold); an edit there that does not last; a restore that cannot
// open the copy copyAllDB made outside the data folder.
TEST_F(FirstHalfRepairAcceptanceRecipesClient, ASecondProcessOpensEditsAndRestoresWhatTheFirstMade)
{
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        ComPtr<IBonder> bonder = bonderOf(equipment.get());
        ASSERT_TRUE(bonder);
        for (const char* die : {"D1", "D2"}) {
            ASSERT_EQ(bonder->addNewDie(Bstr(die).get()), S_OK);
            ASSERT_EQ(bonder->addNewDieCarrier(Bstr(die).get()), S_OK);
        }
        ASSERT_EQ(bonder->addNewSingleCell(Bstr("S").get()), S_OK);
        ASSERT_EQ(bonder->addNewMultiCell(Bstr("M").get()), S_OK);
        ASSERT_EQ(bonder->addNewTray(Bstr("T").get()), S_OK);
        ASSERT_EQ(bonder->addNewApplication(Bstr("A").get()), S_OK);
        ComPtr<ISC> cell;
        ASSERT_EQ(bonder->getSingleCellByName(Bstr("S").get(), cell.put()), S_OK);
        ASSERT_EQ(cell->addSite(Bstr("D1").get()), S_OK);
        ASSERT_EQ(cell->addSite(Bstr("D1").get()), S_OK);
        ASSERT_EQ(cell->put_Width(4.0), S_OK);
        ASSERT_EQ(cell->Save(), S_OK);
        ComPtr<IMC> multi;
        ASSERT_EQ(bonder->getMultiCellByName(Bstr("M").get(), multi.put()), S_OK);
        ASSERT_EQ(multi->addSite(Bstr("S").get()), S_OK);
        ASSERT_EQ(multi->Save(), S_OK);
        ComPtr<ITray> tray;
        ComPtr<IDieCarrier> carrier;
        ASSERT_EQ(bonder->getTrayByName(Bstr("T").get(), tray.put()), S_OK);
        ASSERT_EQ(bonder->getDieCarrierByName(Bstr("D2").get(), carrier.put()), S_OK);
        ASSERT_EQ(tray->addSite(Bstr("D2").get(), carrier.get()), S_OK);
        ASSERT_EQ(tray->Save(), S_OK);
        ComPtr<IApplication> app;
        ASSERT_EQ(bonder->getApplicationByName(Bstr("A").get(), app.put()), S_OK);
        ASSERT_EQ(app->addBondSite(Bstr("M").get()), S_OK);
        ASSERT_EQ(app->addPUSite(Bstr("D2").get()), S_OK);
        ASSERT_EQ(app->Save(), S_OK);

        VARIANT_BOOL copied = VARIANT_FALSE;
        ASSERT_EQ(bonder->copyAllDB(Bstr(kBackup).get(), &copied), S_OK);
        ASSERT_EQ(copied, VARIANT_TRUE);
        const std::string made = everyByName(bonder.get());
        ASSERT_EQ(made.find(" 8000"), std::string::npos) << made;
        ASSERT_NE(made.find("sites site D1/"), std::string::npos) << made;
        std::ofstream(textFile(), std::ios::binary) << made;
    }  // the session ends: the other process opens the database

    const engine::test::ChildExit child = engine::test::runThisProgram(
        "FirstHalfRepairAcceptanceRecipesClientChild.*", {std::string(kChildEnv) + "=" + m_root.path().string()});
    ASSERT_TRUE(child.succeeded()) << "the second process failed (its output is above): " << child.describe();

    // What the second process changed lasts.
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IBonder> bonder = bonderOf(equipment.get());
    ASSERT_TRUE(bonder);
    ComPtr<ISC> cell;
    ASSERT_EQ(bonder->getSingleCellByName(Bstr("S").get(), cell.put()), S_OK);
    double width = 0;
    EXPECT_EQ(cell->get_Width(&width), S_OK);
    EXPECT_EQ(width, 6.5);
    ComPtr<IApplication> restored;
    ASSERT_EQ(bonder->getApplicationByName(Bstr("A1").get(), restored.put()), S_OK);
    EXPECT_NE(describe(restored.get()).find("bond sites site M1/"), std::string::npos) << describe(restored.get());
}

// The second process of the test above; runs only as its child.
class FirstHalfRepairAcceptanceRecipesClientChild : public equipmenttest::ServerLibraryTest {};

TEST_F(FirstHalfRepairAcceptanceRecipesClientChild, OpensReadsEditsAndRestoresWhatTheParentMade)
{
    const char* parentRoot = std::getenv(kChildEnv);
    if (!parentRoot) GTEST_SKIP() << "runs only as the child of ASecondProcessOpensEditsAndRestoresWhatTheFirstMade";
    // This process's server is registered; the data are the parent's.
    setenv("QUIVRA_ROOT", parentRoot, 1);
    const std::string made = readText(fs::path(parentRoot) / "made.txt");
    ASSERT_FALSE(made.empty());

    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IBonder> bonder = bonderOf(equipment.get());
    ASSERT_TRUE(bonder);
    // By name: each as the first process read it.
    EXPECT_EQ(everyByName(bonder.get()), made);
    // By index: the collections in order, the same objects.
    std::string byIndex;
    for (const Kind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        int32_t count = 0;
        ASSERT_EQ((bonder.get()->*kind.count)(&count), S_OK);
        ASSERT_EQ(count, static_cast<int32_t>(kind.elements.size()));
        for (int32_t i = 0; i < count; ++i)
            byIndex += std::string(kind.name) + " " + kind.byIndex(bonder.get(), i);
    }
    EXPECT_EQ(byIndex, made);

    // One edited and saved; read again through a new face.
    {
        ComPtr<ISC> cell;
        ASSERT_EQ(bonder->getSingleCellByIndex(0, cell.put()), S_OK);
        ASSERT_EQ(cell->put_Width(6.5), S_OK);
        ASSERT_EQ(cell->Save(), S_OK);
    }
    ComPtr<ISC> again;
    ASSERT_EQ(bonder->getSingleCellByName(Bstr("S").get(), again.put()), S_OK);
    double width = 0;
    EXPECT_EQ(again->get_Width(&width), S_OK);
    EXPECT_EQ(width, 6.5);

    // The copy the first process made outside the data folder restores.
    VARIANT_BOOL ok = VARIANT_FALSE;
    ASSERT_EQ(bonder->restoreAllApplications(Bstr(kBackup).get(), &ok), S_OK);
    ASSERT_EQ(ok, VARIANT_TRUE);
    Bstr list;
    ASSERT_EQ(bonder->get_listRestoreApplication(list.put()), S_OK);
    EXPECT_EQ(list.utf8(), "A|");
    Bstr given;
    ASSERT_EQ(bonder->addRestoreSelectedApp(Bstr("A").get(), given.put(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(given.utf8(), "A1");
    ComPtr<IApplication> restored;
    ASSERT_EQ(bonder->getApplicationByName(Bstr("A1").get(), restored.put()), S_OK);
    const std::string text = describe(restored.get());
    EXPECT_NE(text.find("bond sites site M1/"), std::string::npos) << text;
    EXPECT_EQ(text.find(" 8000"), std::string::npos) << text;

    // A removed object leaves memory as it does without a client: its face is unbound,
    // not left taking edits for an object the database no longer has.
    ComPtr<ISC> removed;
    ASSERT_EQ(bonder->getSingleCellByName(Bstr("S1").get(), removed.put()), S_OK);
    ASSERT_EQ(bonder->removeSC(Bstr("S1").get()), S_OK);
    Bstr name;
    EXPECT_EQ(removed->get_Name(name.put()), E_UNEXPECTED);
    EXPECT_EQ(removed->Save(), E_UNEXPECTED);
}

}  // namespace
