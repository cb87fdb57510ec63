// The machine set-up file of a prepared machine, exported by a client through
// IEquipment::ExportToXML, against the golden file of our byte form (golden/setup.xml).
// With QUIVRA_UPDATE_GOLDEN set the test writes the golden file instead of comparing.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using comrt::Bstr;
using comrt::ComPtr;

namespace {

class SetupAndRestoreAcceptanceSetupGolden : public equipmenttest::ServerLibraryTest {
protected:
    std::string file(const char* name) const { return (m_root.path() / name).string(); }

    static bool call(IEquipment* equipment, HRESULT (IEquipment::*op)(BSTR, VARIANT_BOOL*), const std::string& path)
    {
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ((equipment->*op)(Bstr(path.c_str()).get(), &ok), S_OK);
        return ok == VARIANT_TRUE;
    }
    static std::string replaced(std::string text, const std::string& from, const std::string& to)
    {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }
    static size_t occurrences(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(SetupAndRestoreAcceptanceSetupGolden, APreparedMachineExportsTheGoldenFile)
{
    // Catches any change of the file's bytes (order, names, number form, indentation), a
    // round trip that is not stable or adds a second tip, tool or device, and display
    // units leaking into the file.
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IBonder> bonder;
    ASSERT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
    ASSERT_TRUE(bonder);
    ComPtr<ITip> tip;
    ASSERT_EQ(bonder->createTip(Bstr("Tip A").get(), tip.put()), S_OK);
    ComPtr<IPaste> paste;
    ASSERT_EQ(bonder->createPaste(Bstr("Paste A").get(), paste.put()), S_OK);
    ComPtr<IParams> general;
    ASSERT_EQ(bonder->get_GeneralParList(general.put()), S_OK);
    ComPtr<IParameter> cycles;
    ASSERT_EQ(general->Find(Bstr("Number of Cycles").get(), cycles.put()), S_OK);
    ASSERT_EQ(cycles->put_Val(Bstr("7").get()), S_OK);
    ASSERT_EQ(general->Save(), S_OK);

    // The wafer centre and a device's travel have no client setter: they come in through
    // the file, as a service engineer brings them.
    const std::string first = file("first.xml");
    ASSERT_TRUE(call(equipment.get(), &IEquipment::ExportToXML, first));
    std::string text = equipmenttest::readFile(first);
    text = replaced(text, "<XCenter>0</XCenter>", "<XCenter>1.25</XCenter>");
    text = replaced(text, "<YCenter>0</YCenter>", "<YCenter>-3.5</YCenter>");
    equipmenttest::writeFile(first, text);
    ASSERT_TRUE(call(equipment.get(), &IEquipment::ImportFromXML, first));

    const std::string exported = file("setup.xml");
    ASSERT_TRUE(call(equipment.get(), &IEquipment::ExportToXML, exported));
    const std::string bytes = equipmenttest::readFile(exported);
    // The up-looking camera's model paths name this test's data root.
    std::string golden = bytes;
    const std::string root = m_root.path().string();
    for (size_t at = golden.find(root); at != std::string::npos; at = golden.find(root, at))
        golden.replace(at, root.size(), "<data root>");
    if (std::getenv("QUIVRA_UPDATE_GOLDEN")) {
        equipmenttest::writeFile(SETUP_GOLDEN, golden);
        GTEST_SKIP() << "golden file written: " << SETUP_GOLDEN;
    }
    EXPECT_EQ(golden, equipmenttest::readFile(SETUP_GOLDEN)) << "compare " << exported << " with " << SETUP_GOLDEN;
    EXPECT_EQ(occurrences(bytes, "<Tip Name=\"Tip A\""), 1u);

    // Read back and written again: the same bytes, nothing added.
    ASSERT_TRUE(call(equipment.get(), &IEquipment::ImportFromXML, exported));
    const std::string again = file("again.xml");
    ASSERT_TRUE(call(equipment.get(), &IEquipment::ExportToXML, again));
    EXPECT_EQ(equipmenttest::readFile(again), bytes);

    // Inch display changes what the operator sees, not the file.
    ComPtr<IUnitConverter> units;
    ASSERT_EQ(CoCreateInstance(CLSID_UnitConverter, nullptr, CLSCTX_ALL, IUnitConverter::iid, units.putVoid()), S_OK);
    ASSERT_EQ(units->setScaleFactor(PAR_LEN_UNIT, 25.4), S_OK);
    const std::string inch = file("inch.xml");
    const bool written = call(equipment.get(), &IEquipment::ExportToXML, inch);
    ASSERT_EQ(units->setScaleFactor(PAR_LEN_UNIT, 1.0), S_OK);
    ASSERT_TRUE(written);
    EXPECT_EQ(equipmenttest::readFile(inch), bytes);
}

}  // namespace
