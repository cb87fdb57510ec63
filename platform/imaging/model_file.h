#pragma once
// Inside the imaging library: the ".mmo" model file (layout in imaging.h, pattern
// matching). Files come from outside the process: decoding checks everything and
// refuses what does not pass.

#include "imaging/pattern_matcher.h"

#include <cstdint>
#include <string>
#include <vector>

namespace imaging::detail {

constexpr char kModelMagic[8] = {'I', 'M', 'P', 'A', 'T', 'M', 'D', 'L'};
constexpr uint32_t kModelVersion = 1;
constexpr size_t kModelHeaderSize = 112;
constexpr size_t kMaxModelFileBytes = size_t{200} << 20;

std::vector<uint8_t> encodeModel(const ModelImage& model, const PatternSettings& settings);
// False with the reason when the bytes are not a model file of this version.
bool decodeModel(const std::vector<uint8_t>& bytes, ModelImage& model, PatternSettings& settings, std::string& error);

uint32_t crc32(const uint8_t* data, size_t size);

}  // namespace imaging::detail
