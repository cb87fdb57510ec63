// The error-map file of an axis:
//     <?xml version='1.0' encoding='UTF-8'?>
//     <ErrMap><Entry AxisCoord="10" LaserCoord="10.0021"/>...</ErrMap>
// The reader takes an entry's first attribute as the axis coordinate and its second as
// the laser coordinate, whatever their names; entries nested deeper are not read.

#include "engine/devices/axes/axis.h"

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

std::string numberText(double value)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, r.ptr);
}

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
            const std::string& description, ErrorOut error)
{
    auto record = std::make_unique<EngineError>(axis, 2, operation, path, description, 0);
    if (error)
        *error = std::move(record);
    return 0;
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

    // Written under a temporary name and renamed, so a failure leaves an old file whole.
    const std::filesystem::path target(path);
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
    pugi::xml_document doc;
    const pugi::xml_parse_result loaded =
        doc.load_file(std::filesystem::path(path).c_str(), pugi::parse_default | pugi::parse_pi);
    if (!loaded)
        return failure(this, kOperation, path,
                       std::string("Error loading the error map file: ") + loaded.description(),
                       error);
    const pugi::xml_node root = doc.child("ErrMap");
    if (!root)
        return failure(this, kOperation, path, "The error map file has no ErrMap root", error);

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
    return applyCorrection(std::move(pairs));
}
