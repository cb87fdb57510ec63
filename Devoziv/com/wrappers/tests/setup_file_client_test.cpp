// The machine set-up file as the operator program meets it: IEquipment::ExportToXML and
// ImportFromXML of the real server library, with edits read back through IBonder and
// ILLDConfigurator, after the import and after a restart.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <gtest/gtest.h>

#include <string>

using comrt::Bstr;
using comrt::ComPtr;

namespace {

class SetupAndRestoreAcceptanceSetupClient : public equipmenttest::ServerLibraryTest {
protected:
    std::string file(const char* name) const { return (m_root.path() / name).string(); }

    static bool call(IEquipment* equipment, HRESULT (IEquipment::*op)(BSTR, VARIANT_BOOL*), const std::string& path)
    {
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ((equipment->*op)(Bstr(path.c_str()).get(), &ok), S_OK);
        return ok == VARIANT_TRUE;
    }

    static std::string cycles(IEquipment* equipment)
    {
        ComPtr<IBonder> bonder;
        EXPECT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
        ComPtr<IParams> list;
        if (!bonder || bonder->get_GeneralParList(list.put()) != S_OK || !list) return "<no list>";
        ComPtr<IParameter> p;
        if (list->Find(Bstr("Number of Cycles").get(), p.put()) != S_OK || !p) return "<missing>";
        Bstr text;
        p->get_Val(text.put());
        return text.utf8();
    }

    static double headYTravel(IEquipment* equipment)
    {
        ComPtr<ILLDConfigurator> config;
        EXPECT_EQ(equipment->get_LLDConfig(config.put()), S_OK);
        ComPtr<IAxis> axis;
        if (!config || config->getAxis(LLD_O_AXIS_HEAD_Y, axis.put()) != S_OK || !axis) return -1.0;
        double travel = -1.0;
        axis->get_travel(&travel);
        return travel;
    }
};

// The text with the attribute value that follows marker replaced by value.
std::string withValueAfter(std::string text, const std::string& marker, const std::string& value)
{
    const size_t at = text.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    if (at == std::string::npos) return text;
    const size_t begin = at + marker.size();
    const size_t end = text.find('"', begin);
    return text.replace(begin, end - begin, value);
}

TEST_F(SetupAndRestoreAcceptanceSetupClient, AClientExportsEditsAndImportsTheSetUpFile)
{
    // Catches the members still answering false, edits not reaching the bonder or the
    // device factory, or read but not stored; and a refused file reported as read.
    const std::string path = file("setup.xml");
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        ASSERT_TRUE(call(equipment.get(), &IEquipment::ExportToXML, path));
        const std::string exported = equipmenttest::readFile(path);
        ASSERT_TRUE(call(equipment.get(), &IEquipment::ImportFromXML, path));
        ASSERT_TRUE(call(equipment.get(), &IEquipment::ExportToXML, path));
        // The import frees the ultrasonic tool's slot; the rest comes back byte for byte.
        std::string expected = exported;
        const std::string ultrasonic = "ToolSlot Name=\"Ultrasonic\"";
        ASSERT_NE(expected.find(ultrasonic), std::string::npos);
        expected.replace(expected.find(ultrasonic), ultrasonic.size(), "ToolSlot Name=\"Empty Slot\"");
        EXPECT_EQ(equipmenttest::readFile(path), expected);

        std::string text = withValueAfter(exported, "ParName=\"Number of Cycles\" ParValue=\"", "9");
        text = withValueAfter(text, "ObjectName=\"Head Y Axis\" Travel=\"", "123.5");
        equipmenttest::writeFile(path, text);
        EXPECT_FALSE(call(equipment.get(), &IEquipment::ImportFromXML, file("missing.xml")));
        ASSERT_TRUE(call(equipment.get(), &IEquipment::ImportFromXML, path));
        EXPECT_EQ(cycles(equipment.get()), "9");
        EXPECT_EQ(headYTravel(equipment.get()), 123.5);
    }
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    EXPECT_EQ(cycles(equipment.get()), "9");
    EXPECT_EQ(headYTravel(equipment.get()), 123.5);
}

}  // namespace
