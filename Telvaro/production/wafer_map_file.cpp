/*
 * Turns a wafer's server map into its text file and gives the wafer the file's name. CreateNewFile
 * first settles the carrier, the map's size and the name, then builds the whole text in memory, so
 * a bad element stops it before the disk is touched. The text goes to a temporary file that is
 * renamed into place, and the wafer learns the name last. mapFileNameFor supplies both the name to
 * store and the path to write, and refusals pass through one log helper.
 */
#include "production/wafer_map_file.h"

#include "production/wafer_map_data.h"
#include "shell/log_pane.h"
#include "win/paths.h"

#include "comrt/com_ptr.h"
#include "comrt/variant.h"

#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace telvaro {

namespace {

constexpr const char* kMapFolder = "C:\\Quivra\\WaferMaps";

void refuse(const std::string& text)
{
    AddLogMessage(text, 2);
}

}  // namespace

std::optional<MapFileName> mapFileNameFor(const std::string& carrierName)
{
    // The name becomes one component of a path, so it is checked before any path is built from it.
    if (!win::isSafeName(carrierName)) return std::nullopt;
    const std::string file = carrierName + ".txt";
    const fs::path folder = win::mapPath(kMapFolder);
    if (folder.empty()) return std::nullopt;
    auto local = win::safeJoin(folder, file);
    if (!local) return std::nullopt;
    return MapFileName{std::string(kMapFolder).append("\\").append(file), *local};
}

bool CreateNewFile(IDieCarrier* carrier)
{
    comrt::ComPtr<IWafer> wafer = carrier ? comrt::ComPtr<IDieCarrier>(carrier).as<IWafer>() : comrt::ComPtr<IWafer>();
    if (!wafer) {
        refuse("The die carrier is not a wafer");
        return false;
    }
    comrt::ComPtr<ISetEnumeration> map;
    if (wafer->get_map(map.put()) != S_OK || !map) {
        refuse("Wafer map not tought");
        return false;
    }
    int32_t rows = 0, cols = 0, count = 0;
    if (wafer->get_rows(&rows) != S_OK || wafer->get_cols(&cols) != S_OK || map->get_Count(&count) != S_OK) {
        refuse("Wafer map not tought");
        return false;
    }
    // The product is taken in 64 bits. Since it may not exceed the 32-bit count, r * cols + c
    // below cannot overflow either. Surplus elements are accepted.
    if (rows < 0 || cols < 0 || int64_t(count) < int64_t(rows) * cols) {
        refuse("Wrong number elements in wafer map : " + std::to_string(count));
        return false;
    }
    comrt::Bstr name;
    if (carrier->get_Name(name.put()) != S_OK) {
        refuse("Wafer map file: the carrier has no name");
        return false;
    }
    const auto file = mapFileNameFor(name.utf8());
    if (!file) {
        refuse("Wafer map file: the carrier name \"" + name.utf8() + "\" is no plain file name");
        return false;
    }

    std::string text;
    // Two extra bytes per row hold CR LF: 3 rows of 4 cells need 18 bytes.
    text.reserve(size_t(rows) * (size_t(cols) + 2));
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            const int32_t index = r * cols + c;
            comrt::ComPtr<IWaferElement> element;
            WaferElementCode code = BIN_CODE_NO_DIE;
            if (wafer->GetElementByIndex(index, element.put()) != S_OK || !element ||
                element->get_Code(&code) != S_OK) {
                refuse("Wrong number elements in wafer map : " + std::to_string(count));
                return false;
            }
            // Must come before the conversion to a digit, which yields a single character per cell
            // only for small codes.
            if (code < BIN_CODE_NO_DIE || code > BIN_CODE_GOOD_DIE) {
                refuse("Wrong element code in wafer map : " + std::to_string(int(code)) + " at " +
                       std::to_string(index));
                return false;
            }
            text += code == BIN_CODE_NO_DIE ? '.' : char('0' + code);
        }
        text += "\r\n";
    }

    std::error_code ec;
    fs::create_directories(file->local.parent_path(), ec);
    const fs::path tmp = file->local.string() + ".tmp";
    {
        // Binary mode keeps CR LF at two bytes, which the offsets of mapFileOffset count on. The
        // block closes the stream before the rename.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        // The flush above brings a late write error, such as a full disk, into the stream state
        // before the old file is replaced.
        if (!out) {
            fs::remove(tmp, ec);
            refuse("Wafer map file could not be written: " + file->stored);
            return false;
        }
    }
    fs::rename(tmp, file->local, ec);
    if (ec) {
        fs::remove(tmp, ec);
        refuse("Wafer map file could not be written: " + file->stored);
        return false;
    }
    if (wafer->put_MapFileName(comrt::Bstr(file->stored).get()) != S_OK) {
        refuse("Wafer map file name could not be stored: " + file->stored);
        return false;
    }
    return true;
}

}  // namespace telvaro
