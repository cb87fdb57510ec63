// The database copies and the application restore as the operator program's backup dialog
// meets them: IBonder members of the real server library, with restarts in between.

#include "client_fixture.h"
#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"
#include "comrt/error_info.h"
#include "comrt/variant.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using comrt::Bstr;
using comrt::ComPtr;

namespace {

class SetupAndRestoreAcceptanceDatabaseClient : public equipmenttest::ServerLibraryTest {
protected:
    std::string folder(const char* name) const { return (m_root.path() / "Quivra" / name).string(); }

    static ComPtr<IBonder> bonderOf(IEquipment* equipment)
    {
        ComPtr<IBonder> bonder;
        EXPECT_EQ(equipment->get_Bonder(bonder.put()), S_OK);
        return bonder;
    }
    static bool call(IBonder* bonder, HRESULT (IBonder::*op)(BSTR, VARIANT_BOOL*), const std::string& path)
    {
        VARIANT_BOOL ok = VARIANT_FALSE;
        EXPECT_EQ((bonder->*op)(Bstr(path.c_str()).get(), &ok), S_OK);
        return ok == VARIANT_TRUE;
    }
    static ComPtr<IParameter> cycles(IBonder* bonder)
    {
        ComPtr<IParams> list;
        ComPtr<IParameter> p;
        EXPECT_EQ(bonder->get_GeneralParList(list.put()), S_OK);
        if (list) {
            EXPECT_EQ(list->Find(Bstr("Number of Cycles").get(), p.put()), S_OK);
        }
        return p;
    }
    // Sets "Number of Cycles" and saves the list: the result of Save.
    static HRESULT storeCycles(IBonder* bonder, const char* value)
    {
        ComPtr<IParameter> p = cycles(bonder);
        if (!p) return E_FAIL;
        EXPECT_EQ(p->put_Val(Bstr(value).get()), S_OK);
        ComPtr<IParams> list;
        bonder->get_GeneralParList(list.put());
        return list ? list->Save() : E_FAIL;
    }
    static std::string readCycles(IBonder* bonder)
    {
        ComPtr<IParameter> p = cycles(bonder);
        if (!p) return "<missing>";
        Bstr text;
        p->get_Val(text.put());
        return text.utf8();
    }
};

TEST_F(SetupAndRestoreAcceptanceDatabaseClient, AStoreAfterACopyBackIsKeptOrRefusedNeverLost)
{
    // Catches a parameter reported saved after the database files were swapped and then
    // gone at the restart, a refusal that does not tell the client about the restart, a
    // refused folder that still replaces the database, and a restart that does not run on
    // the copied files.
    std::string afterCopyBack;
    HRESULT saved = S_OK;
    {
        ComPtr<IEquipment> equipment = startedEquipment();
        ASSERT_TRUE(equipment);
        ComPtr<IBonder> bonder = bonderOf(equipment.get());
        ASSERT_TRUE(bonder);
        ASSERT_EQ(storeCycles(bonder.get(), "5"), S_OK);
        ASSERT_TRUE(call(bonder.get(), &IBonder::copyAllDB, folder("Backup")));
        ASSERT_EQ(storeCycles(bonder.get(), "6"), S_OK);
        std::filesystem::create_directories(folder("Empty"));
        EXPECT_FALSE(call(bonder.get(), &IBonder::copyAllDBBack, folder("Empty")));
        EXPECT_EQ(storeCycles(bonder.get(), "6"), S_OK);  // still stores
        ASSERT_TRUE(call(bonder.get(), &IBonder::copyAllDBBack, folder("Backup")));
        saved = storeCycles(bonder.get(), "8");
        if (FAILED(saved)) {
            // The refusal tells the client why: the restart it needs.
            ComPtr<IErrorInfo> info;
            ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
            Bstr why;
            ASSERT_EQ(info->GetDescription(why.put()), S_OK);
            EXPECT_NE(why.utf8().find("restart the server"), std::string::npos) << why.utf8();
            EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE);  // handed over once
        }
    }
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IBonder> bonder = bonderOf(equipment.get());
    ASSERT_TRUE(bonder);
    // Saved: it lasts; refused: the copy's value.
    EXPECT_EQ(readCycles(bonder.get()), SUCCEEDED(saved) ? "8" : "5");
    EXPECT_EQ(storeCycles(bonder.get(), "9"), S_OK);  // the copy stores
}

TEST_F(SetupAndRestoreAcceptanceDatabaseClient, AnApplicationIsRestoredUnderAFreeName)
{
    // Catches the restore members still unanswered, the list text, and the given name not
    // handed back.
    ComPtr<IEquipment> equipment = startedEquipment();
    ASSERT_TRUE(equipment);
    ComPtr<IBonder> bonder = bonderOf(equipment.get());
    ASSERT_TRUE(bonder);
    ASSERT_EQ(bonder->addNewApplication(Bstr("A").get()), S_OK);
    ASSERT_TRUE(call(bonder.get(), &IBonder::copyAllDB, folder("Backup")));

    VARIANT_BOOL ok = VARIANT_TRUE;
    Bstr given;
    EXPECT_EQ(bonder->addRestoreSelectedApp(Bstr("A").get(), given.put(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_FALSE);  // no backup open

    ASSERT_TRUE(call(bonder.get(), &IBonder::restoreAllApplications, folder("Backup")));
    Bstr list;
    ASSERT_EQ(bonder->get_listRestoreApplication(list.put()), S_OK);
    EXPECT_EQ(list.utf8(), "A|");
    given = Bstr();
    ASSERT_EQ(bonder->addRestoreSelectedApp(Bstr("A").get(), given.put(), &ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(given.utf8(), "A1");
    ComPtr<IApplication> app;
    EXPECT_EQ(bonder->getApplicationByName(Bstr("A1").get(), app.put()), S_OK);
    EXPECT_TRUE(app);
    EXPECT_EQ(bonder->closeRestoreDB(&ok), S_OK);
    EXPECT_EQ(ok, VARIANT_TRUE);
}

}  // namespace
