#include "layer_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using engine::layers::Layer;
using engine::layers::Tools;
using engine::layers::UpwardUse;

Tools buildTools()
{
    return Tools{ENGINE_LAYERS_NM, ENGINE_LAYERS_OBJDUMP};
}

std::vector<Layer> readLayers(const char* path)
{
    std::string error;
    std::vector<Layer> layers = engine::layers::readLayerList(path, &error);
    EXPECT_EQ(error, "");
    return layers;
}

std::string listOf(const std::vector<UpwardUse>& uses)
{
    std::string text;
    for (const UpwardUse& use : uses)
        text += engine::layers::describe(use) + "\n";
    return text;
}

// Catches: an engine layer that calls, constructs or refers to something only a layer
// above it defines (the build's layer list, lowest first).
TEST(EngineLayersAcceptance, NoEngineLayerUsesALayerAbove)
{
    const std::vector<Layer> layers = readLayers(ENGINE_LAYERS_LIST);
    ASSERT_FALSE(layers.empty());
    for (const Layer& layer : layers)
        ASSERT_FALSE(layer.files.empty()) << layer.name << " has no object files";

    const auto result = engine::layers::findUpwardUses(layers, buildTools());
    ASSERT_EQ(result.error, "");
    EXPECT_TRUE(result.uses.empty()) << listOf(result.uses);
}

// Catches: a check that misses an upward call, reports a downward or a platform one, or
// loses the caller's name: the fixture plants exactly one call from lower up to upper.
TEST(EngineLayersAcceptance, FixtureReportsExactlyThePlantedUpwardCall)
{
    const std::vector<Layer> layers = readLayers(ENGINE_LAYERS_FIXTURE);
    ASSERT_EQ(layers.size(), 2u);
    ASSERT_EQ(layers[0].name, "lower");

    const auto result = engine::layers::findUpwardUses(layers, buildTools());
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.uses.size(), 1u) << listOf(result.uses);
    const UpwardUse& use = result.uses.front();
    EXPECT_EQ(use.layer, "lower");
    EXPECT_EQ(use.symbol, "layerfixture::upperValue()");
    EXPECT_EQ(use.caller, "layerfixture::lowerValue()");
    EXPECT_EQ(use.definedIn, "upper");
    EXPECT_NE(use.file.find("lower.cpp"), std::string::npos) << use.file;

    // Swapping the layers turns the downward calls into upward ones and the planted call
    // into a downward one.
    const std::vector<Layer> swapped{layers[1], layers[0]};
    const auto reversed = engine::layers::findUpwardUses(swapped, buildTools());
    ASSERT_EQ(reversed.error, "");
    std::vector<std::string> symbols;
    for (const UpwardUse& up : reversed.uses)
        symbols.push_back(up.symbol);
    std::sort(symbols.begin(), symbols.end());
    const std::vector<std::string> expected{"layerfixture::lowerBase(char const*)",
                                            "layerfixture::lowerName[abi:cxx11]()"};
    EXPECT_EQ(symbols, expected) << listOf(reversed.uses);
}

// Catches: a missing tool or an empty layer list read as "no upward use".
TEST(EngineLayersAcceptance, UnreadableInputIsAnErrorNotAPass)
{
    const std::vector<Layer> layers = readLayers(ENGINE_LAYERS_FIXTURE);
    ASSERT_EQ(layers.size(), 2u);
    const auto noTool = engine::layers::findUpwardUses(layers, Tools{"/nonexistent/nm", "objdump"});
    EXPECT_NE(noTool.error, "");

    const auto empty = engine::layers::findUpwardUses({Layer{"only", {}}}, buildTools());
    EXPECT_NE(empty.error, "");

    std::string error;
    EXPECT_TRUE(engine::layers::readLayerList("/nonexistent/layers.txt", &error).empty());
    EXPECT_NE(error, "");
}

}  // namespace
