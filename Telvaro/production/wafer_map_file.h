#pragma once
// The wafer map text file written from a wafer's server map: one line per row, one
// character per cell ("." no die, else the code's digit), every line ending CR LF.
//
// Each wafer carrier has its own file, "C:\Quivra\WaferMaps\<carrier name>.txt" (under
// the data root), the name joined only when it is a plain file name. The map is checked
// before anything is written (element count, codes 0 to 2); the file is written beside
// its place and renamed over it, and the wafer's MapFileName is set only then.
//
//   if (!telvaro::CreateNewFile(carrier.get())) ... the reason is in the log ...

#include "com/devoziv_lib.h"

#include <filesystem>
#include <optional>
#include <string>

namespace telvaro {

// The stored (Windows) name of a carrier's map file and the local path it stands for;
// nullopt for a carrier name that is no plain file name.
struct MapFileName {
    std::string stored;
    std::filesystem::path local;
};
std::optional<MapFileName> mapFileNameFor(const std::string& carrierName);

// Writes the wafer's map file; true when written and registered in MapFileName. A refusal
// adds its reason to the log at level 2 and leaves file and MapFileName as they were.
bool CreateNewFile(IDieCarrier* carrier);

}  // namespace telvaro
