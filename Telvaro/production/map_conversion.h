#pragma once
// A wafer's working map written from a foreign map file: the conversion script's values
// (map_script.h) become the die codes of the wafer's server map, in one of two schemes
// chosen by the controller's "Wafer Map Enabled":
//   "No"        simple scheme: "." no die, "X" defective, a number 0 to 2 its code;
//   any other   bin scheme: each distinct value is a bin; the no-die marker gives no die, a
//               passing bin good dice, any other bin defective dice. Bins live as long as
//               the converter, so a bin marked passing on one wafer passes on the next.
// Every value is checked before any code or copy is written; a refused conversion leaves
// the wafer's map as it was.
//
//   telvaro::MapConversion conversion;
//   conversion.setBinList = [&](const telvaro::SharedBinList& bins) { map->SetBinList(bins); };
//   if (!conversion.ConvertMapByScript(path, carrier, true)) ... conversion.MapError ...
//
// The die-coordinate reader fills a wafer's codes from a UTF-16 list of die positions.

#include "production/wafer_map_data.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace telvaro {

// The file name the converted copy of a map file gets: the path, "_", the carrier's name and
// "_Telvaro.txt", so two wafers converted from one map each keep a copy of their own (the
// server marks the dice picked in it).
inline constexpr const char* kConvertedSuffix = "_Telvaro.txt";
// Where the copy of a map chosen outside the data root goes.
inline constexpr const char* kOutsideCopyFolder = "C:\\Quivra\\WaferMaps";

// The converted copy's name for a map path and the carrier it is converted for: beside the
// map under the data root, in kOutsideCopyFolder for a map outside it; empty when no safe
// name results.
std::string convertedCopyName(const std::string& mapPath, const std::string& carrierName);

class MapConversion {
public:
    // Converts the map file into the wafer's working map; true when the codes were written.
    // A missing script sets MapError ("Script not exist", or the port text for a ".vbs" in
    // its place) and answers false without a box; a wrong number of values answers false
    // without a box; any other failure (script error, time limit, bad value, server call)
    // shows the error box and answers false. With writeCopy the converted copy is written
    // and stored as the wafer's MapFileName.
    bool ConvertMapByScript(const std::string& mapPath, IDieCarrier* carrier, bool writeCopy);

    // Reads a die-coordinate file into the carrier's codes; false (with the error box) on a
    // malformed line or a position outside the map, leaving the codes as they were.
    bool ReadDieCoordinateFile(const std::filesystem::path& path, IDieCarrier* carrier);

    // No production host defines its own bin check: every code is accepted.
    bool CheckBinCode(int32_t& nCode) const
    {
        (void)nCode;
        return true;
    }

    // m_Bins: one collection shared with the map view (setBinList), never copied.
    SharedBinList SharedBins = std::make_shared<BinList>();
    BinList& Bins = *SharedBins;
    std::string MapError;           // m_sMapError
    std::string LastError;          // the text of the last failure shown
    // The conversion's time limit (the setting by default).
    std::chrono::milliseconds TimeLimit;
    // The map view's SetBinList: the view keeps the same collection.
    std::function<void(const SharedBinList&)> setBinList;

    MapConversion();
    MapConversion(const MapConversion&) = delete;
    MapConversion& operator=(const MapConversion&) = delete;

private:
    void fail(int32_t number, const std::string& description, const char* procedure);
};

// The line trimmed of spaces and double quotes removed, without its first label-length
// characters.
std::string TextAfterLabel(const std::string& line, const std::string& label);

// The text of a general parameter of the controller (empty when there is none).
std::string controllerParameter(IAppController* controller, const char* name);

}  // namespace telvaro
