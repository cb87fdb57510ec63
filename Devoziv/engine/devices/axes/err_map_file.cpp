// The error-map file of an axis:
//     <?xml version='1.0' encoding='UTF-8'?>
//     <ErrMap><Entry AxisCoord="10" LaserCoord="10.0021"/>...</ErrMap>
// The reader takes an entry's first attribute as the axis coordinate and its second as
// the laser coordinate, whatever their names; entries nested deeper are not read.
//
// The path is the client's text and names a machine path: it is mapped under the data
// root like every other (a local path already under the root is taken as it stands) and
// refused when it holds a NUL or would lead outside the root.
//
// An imported map must be one the correction can use: none (the map is cleared) or at
// least two entries whose first two axis coordinates differ (they give the spacing), and
// every coordinate no farther than one travel outside the axis's travel.

#include "engine/devices/axes/axis.h"

#include "engine/devices/core/xml_fields.h"
#include "win/paths.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

using engine::EngineError;
using engine::ErrorOut;

namespace {

using engine::xmlfields::numberText;

// The whole text as a finite number, or nothing.
std::optional<double> parseNumber(const char* text)
{
    const std::string s = text ? text : "";
    double value = 0.0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

int failure(const sysObj* axis, const char* operation, const std::string& path,
            const std::string& description, ErrorOut error, int32_t code = 2)
{
    auto record = std::make_unique<EngineError>(axis, code, operation, path, description, 0);
    if (error)
        *error = std::move(record);
    return 0;
}

// The file the client's path names, under the data root; nothing for a path with a NUL,
// without a file name or outside the root.
std::optional<std::filesystem::path> mapFile(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::nullopt;
    const std::filesystem::path file = win::localPath(path).lexically_normal();
    const std::filesystem::path root = win::dataRoot().lexically_normal();
    const std::filesystem::path inside = file.lexically_relative(root);
    if (!file.has_filename() || inside.empty() || *inside.begin() == "." || *inside.begin() == "..")
        return std::nullopt;
    return file;
}

// Printable form of the client's path for a record (a NUL shown as "\0").
std::string shownPath(const std::string& path)
{
    std::string shown;
    for (char c : path)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return shown;
}

}  // namespace

int linAx::exportErrMapToXML(const std::string& path, ErrorOut error)
{
    static constexpr const char* kOperation = "axis::exportErrMapToXML";
    pugi::xml_document doc;
    pugi::xml_node declaration = doc.append_child(pugi::node_pi);
    declaration.set_name("xml");
    declaration.set_value("version='1.0' encoding='UTF-8'");
    pugi::xml_node root = doc.append_child("ErrMap");
    for (const auto& [axisCoord, laserCoord] : errMapGet()) {
        pugi::xml_node entry = root.append_child("Entry");
        entry.append_attribute("AxisCoord").set_value(numberText(axisCoord).c_str());
        entry.append_attribute("LaserCoord").set_value(numberText(laserCoord).c_str());
    }

    const auto file = mapFile(path);
    if (!file)
        return failure(this, kOperation, shownPath(path), "invalid path", error, 1001);
    // Written under a temporary name and renamed, so a failure leaves an old file whole.
    const std::filesystem::path& target = *file;
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    bool written = false;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) {
            doc.save(out, "\t", pugi::format_default | pugi::format_no_declaration,
                     pugi::encoding_utf8);
            out.flush();
            written = static_cast<bool>(out);
        }
    }
    std::error_code ec;
    if (written) {
        std::filesystem::rename(temporary, target, ec);
        if (!ec)
            return 1;
    }
    std::filesystem::remove(temporary, ec);
    return failure(this, kOperation, path, "Error writing the error map file", error);
}

int linAx::importErrMapFromXML(const std::string& path, ErrorOut error)
{
    static constexpr const char* kOperation = "axis::importErrMapFromXML";
    const auto file = mapFile(path);
    if (!file)
        return failure(this, kOperation, shownPath(path), "invalid path", error, 1001);
    pugi::xml_document doc;
    const pugi::xml_parse_result loaded = doc.load_file(file->c_str(), pugi::parse_default | pugi::parse_pi);
    if (!loaded)
        return failure(this, kOperation, path,
                       std::string("Error loading the error map file: ") + loaded.description(),
                       error);
    // One document, one root: the reader would otherwise take whichever came first.
    int roots = 0;
    for (const pugi::xml_node node : doc.children())
        if (node.type() == pugi::node_element || node.type() == pugi::node_pcdata ||
            node.type() == pugi::node_cdata)
            ++roots;
    const pugi::xml_node root = doc.child("ErrMap");
    if (!root || roots != 1)
        return failure(this, kOperation, path,
                       roots > 1 ? "The error map file has more than one root element"
                                 : "The error map file has no ErrMap root",
                       error);

    engine::ErrMapPairs pairs;
    for (const pugi::xml_node entry : root.children("Entry")) {
        const pugi::xml_attribute first = entry.first_attribute();
        const pugi::xml_attribute second = first ? first.next_attribute() : pugi::xml_attribute();
        const auto axisCoord = first ? parseNumber(first.value()) : std::nullopt;
        const auto laserCoord = second ? parseNumber(second.value()) : std::nullopt;
        if (!axisCoord || !laserCoord)
            return failure(this, kOperation, path,
                           "Invalid error map entry " + std::to_string(pairs.size() + 1), error);
        pairs.emplace_back(axisCoord.value_or(0.0), laserCoord.value_or(0.0));
    }
    if (pairs.size() == 1)
        return failure(this, kOperation, path,
                       "An error map needs two entries at least: the first two give its spacing", error);
    if (pairs.size() >= 2 && pairs[1].first == pairs[0].first)
        return failure(this, kOperation, path,
                       "The first two entries of the error map have the same axis coordinate", error);
    const double travel = travelGet();
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto& [axisCoord, laserCoord] = pairs[i];
        for (const double c : {axisCoord, laserCoord})
            if (c < -travel || c > 2.0 * travel)
                return failure(this, kOperation, path,
                               "Error map entry " + std::to_string(i + 1) + ": coordinate " + numberText(c) +
                                   " is more than one travel outside the axis's travel",
                               error);
    }
    return applyCorrection(std::move(pairs));
}
