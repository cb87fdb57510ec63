// make_presets <folder>: makes every preset data root of the operator program's tests in
// <folder>/<preset>, each in a temporary sibling first and then renamed into place.

#include "presets.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_presets <folder>\n");
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    for (telvarotest::Preset preset : telvarotest::allPresets()) {
        const fs::path target = out / telvarotest::presetName(preset);
        const fs::path staged = out / (std::string(".") + telvarotest::presetName(preset) + ".new");
        std::error_code ec;
        fs::remove_all(staged, ec);
        const std::string error = telvarotest::makePreset(preset, staged);
        if (!error.empty()) {
            std::fprintf(stderr, "make_presets: %s: %s\n", telvarotest::presetName(preset), error.c_str());
            return 1;
        }
        fs::remove_all(target, ec);
        fs::rename(staged, target, ec);
        if (ec) {
            std::fprintf(stderr, "make_presets: cannot place %s: %s\n", target.c_str(), ec.message().c_str());
            return 1;
        }
    }
    return 0;
}
