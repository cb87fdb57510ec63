#pragma once
// Test fixture of the model: a fresh database "QuivraDB" in a temporary data root, the
// engine's log captured, and the display unit factor restored after each test.

#include "engine/db/par_list.h"
#include "engine/devices/core/unit_converter.h"
#include "engine/testing/engine_db_fixture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace modeltest {

class ModelTest : public engine::test::EngineDbTest {
protected:
    ModelTest() : BasicEngineDbTest("model", engine::test::kCaptureDbLog | engine::test::kCaptureEngineLog) {}

    void TearDown() override
    {
        engine::UnitConverter::instance().setScaleFactor(PAR_LEN_UNIT, 1.0);
        BasicEngineDbTest::TearDown();
    }

    // A new list in the database, held by the test.
    ParList* newList() { return make(new ParList); }

    // The stored object, or null when there is none.
    template <class T>
    T* load(int64_t oid)
    {
        return tryLoad<T>(oid);
    }

    bool stored(int64_t oid)
    {
        PtObject* obj = nullptr;
        if (m_base->Load(oid, obj) != 0)
            return false;
        obj->Forget();
        return true;
    }

    // Lines the engine logged since the last call.
    std::vector<std::string> takeLog() { return takeEngineLog(); }

    static void setInch() { engine::UnitConverter::instance().setScaleFactor(PAR_LEN_UNIT, 25.4); }
};

}  // namespace modeltest
