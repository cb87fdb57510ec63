#pragma once
// The model fixture with what the recipe-object tests share: storing and reading objects
// back, and model files in the database folder.

#include "engine/db/vision.h"
#include "model_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace modeltest {

class RecipeTest : public ModelTest {
protected:
    // An object given back more often than it was held is freed under its other holders.
    void TearDown() override
    {
        for (const std::string& line : dbLog())
            EXPECT_EQ(line.find("holds no reference"), std::string::npos) << line;
        ModelTest::TearDown();
    }

    // Stores obj, drops it, opens the database again and reads it back (null when gone).
    template <class T>
    T* storeAndReload(T* obj)
    {
        EXPECT_EQ(obj->Store(3), 0);
        return reloadWithoutSaving(obj);
    }
    // Drops obj with its unsaved changes and reads it again from a reopened database.
    template <class T>
    T* reloadWithoutSaving(T* obj)
    {
        const int64_t oid = obj->GetID();
        release(obj);
        reopen();
        return load<T>(oid);
    }

    std::filesystem::path folder() const { return m_base->GetPhysicalName().str(); }

    // A model file for the eye point as teaching leaves it: its file, taught.
    static void teach(EP& ep, const std::string& content)
    {
        const std::string path = ep.modelFilePath();
        ASSERT_FALSE(path.empty()) << "the eye point has no model file name";
        std::ofstream(path, std::ios::binary) << content;
        ep.setTaught(true);
    }
    static std::string readFile(const std::filesystem::path& file)
    {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The eye point at position index of the entry (whatever the active configuration).
    static EP* pointAt(VisionDataEntry& entry, uint32_t index)
    {
        EP* ep = nullptr;
        return entry.m_eyePoints.Get(ep, index) == 0 ? ep : nullptr;
    }
};

}  // namespace modeltest
