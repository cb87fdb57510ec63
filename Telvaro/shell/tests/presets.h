#pragma once
// Data roots the operator program's tests start from, made once per build by the engine
// (the server's code linked into the kit) before any client starts: a session is opened on
// an empty root, sets what no interface sets, stores the root and closes.
//
//   Fresh       a new database as the server makes it: a Pelsira machine
//   Standard    a die bonder: neither Pelsira nor dispensing
//   Dispensing  a dispensing machine without up-looking camera and tray system
//   Tower       Standard with the head X axis and the red alert light bound to their
//               hardware twins (on the stand-in controller and I/O)
//   WaferMap    Standard with the special wafer map of the trace files switched on
//   StandardNoULC  Standard without the up-looking camera
//   Cassette    Standard with the wafer cassette handler (and its barcode reader) and the
//               conveyor: boards are loaded by it ("Bond Material Loading" "Auto"); the
//               handler's cassette sensor on its hardware twin (the stand-in's input)

#include <filesystem>
#include <string>
#include <vector>

namespace telvarotest {

enum class Preset { Fresh, Standard, Dispensing, Tower, WaferMap, StandardNoULC, Cassette };

const char* presetName(Preset preset);
std::vector<Preset> allPresets();

// The folder holding the preset's data root in this build.
std::filesystem::path presetFolder(Preset preset);

// Makes the preset's data root in folder (which must be empty or missing); an empty text
// on success, otherwise what failed. Uses QUIVRA_ROOT for the time it runs.
std::string makePreset(Preset preset, const std::filesystem::path& folder);

// Copies the preset's data root into root (files and folders; existing files replaced).
// False when the preset has not been made.
bool copyPreset(Preset preset, const std::filesystem::path& root);

}  // namespace telvarotest
