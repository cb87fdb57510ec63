// The machine set-up file: one XML document with the root "Setup" and one element per
// machine root object ("DLC", "ULC", "LLDObjFactory", "Bonder", "MTS", "WCH"), each written
// and read by its owner.
//
// Writing goes to a temporary file that then takes the target's name, so a failure leaves
// an existing file whole. Reading checks every element it will read before any owner
// changes anything; a refused file changes nothing and is logged with the reason.

#include "engine/db/bonder.h"
#include "engine/db/camera.h"
#include "engine/db/equipment_session.h"
#include "engine/db/handling_devices.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/factory/lld_factory.h"
#include "win/paths.h"

#include <pugixml.hpp>

#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace {

constexpr const char* kSetup = "Setup";
constexpr const char* kLLDObjFactory = "LLDObjFactory";
constexpr const char* kBonder = "Bonder";
constexpr const char* kDLC = "DLC";
constexpr const char* kULC = "ULC";
constexpr const char* kMTS = "MTS";
constexpr const char* kWCH = "WCH";
constexpr const char* kOwners[] = {kDLC, kULC, kLLDObjFactory, kBonder, kMTS, kWCH};
constexpr int32_t kCommonError = 4;  // SeverityLevel COMMON_ERROR

// Holds a root member for one step.
template <class T>
struct HeldMember {
    explicit HeldMember(PtObject* member) : object(dynamic_cast<T*>(member))
    {
        if (object) object->Remember();
    }
    ~HeldMember()
    {
        if (object) object->Forget();
    }
    HeldMember(const HeldMember&) = delete;
    HeldMember& operator=(const HeldMember&) = delete;
    T* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }
    T* object;
};

// The path as text for a log line: one line, bounded.
std::string shown(const std::string& path)
{
    std::string out;
    for (char c : path.substr(0, 200))
        out += (static_cast<unsigned char>(c) < 0x20) ? '?' : c;
    return "\"" + out + "\"";
}

int failed(const char* operation, const std::string& path, const std::string& why)
{
    engine::writeToLog(std::string(operation) + ": " + shown(path) + ": " + why, kCommonError);
    return 0;
}

std::optional<std::filesystem::path> fileOf(const std::string& path)
{
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    auto file = win::tryLocalPath(path);
    if (!file || !file->has_filename()) return std::nullopt;
    return file;
}

}  // namespace

int EquipmentSession::ExportToXML(const PtString& pathText)
{
    static constexpr const char* kOperation = "EquipmentSession::ExportToXML";
    const std::string& path = pathText.str();
    try {
        const auto file = fileOf(path);
        if (!file) return failed(kOperation, path, "invalid path");
        if (!m_root || m_root->destroyed()) return failed(kOperation, path, "no machine");

        pugi::xml_document doc;
        pugi::xml_node declaration = doc.append_child(pugi::node_pi);
        declaration.set_name("xml");
        declaration.set_value("version='1.0' encoding='UTF-8'");
        pugi::xml_node setup = doc.append_child(kSetup);
        for (const char* owner : kOwners) {
            pugi::xml_node element = setup.append_child(owner);
            if (std::strcmp(owner, kDLC) == 0) {
                if (HeldMember<DLC> camera(m_root->m_dlc); camera)
                    camera->exportToXML(element);
            } else if (std::strcmp(owner, kULC) == 0) {
                std::string why;
                if (HeldMember<ULC> camera(m_root->m_ulc); camera && !camera->exportToXML(element, &why))
                    return failed(kOperation, path, why);
            } else if (std::strcmp(owner, kLLDObjFactory) == 0) {
                if (HeldMember<LLDObjFactory> factory(m_root->getLLDObjFactory()); factory)
                    factory->exportToXML(element);
            } else if (std::strcmp(owner, kBonder) == 0) {
                if (HeldMember<Bonder> bonder(m_root->m_bonder); bonder)
                    bonder->exportToXML(element);
            } else if (std::strcmp(owner, kMTS) == 0) {
                if (HeldMember<MTS> conveyor(m_root->m_mts); conveyor)
                    conveyor->exportParams(element);
            } else if (std::strcmp(owner, kWCH) == 0) {
                if (HeldMember<WCH> handler(m_root->m_wch); handler)
                    handler->exportParams(element);
            }
        }

        // Written under a temporary name and renamed, so a failure leaves an old file whole.
        std::filesystem::path temporary = *file;
        temporary += ".tmp";
        bool written = false;
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            if (out) {
                doc.save(out, "\t", pugi::format_default | pugi::format_no_declaration, pugi::encoding_utf8);
                out.flush();
                written = static_cast<bool>(out);
            }
        }
        std::error_code ec;
        if (written) {
            std::filesystem::rename(temporary, *file, ec);
            if (!ec) return 1;
        }
        std::filesystem::remove(temporary, ec);
        return failed(kOperation, path, "the file cannot be written");
    } catch (const std::exception& e) {
        return failed(kOperation, path, e.what());
    } catch (...) {
        return failed(kOperation, path, "unexpected failure");
    }
}

int EquipmentSession::ImportFromXML(const PtString& pathText)
{
    static constexpr const char* kOperation = "EquipmentSession::ImportFromXML";
    const std::string& path = pathText.str();
    try {
        const auto file = fileOf(path);
        if (!file) return failed(kOperation, path, "invalid path");
        if (!m_root || m_root->destroyed()) return failed(kOperation, path, "no machine");

        pugi::xml_document doc;
        const pugi::xml_parse_result loaded = doc.load_file(file->c_str());
        if (!loaded) return failed(kOperation, path, std::string("not read: ") + loaded.description());
        pugi::xml_node setup = doc.document_element();
        if (!setup || std::strcmp(setup.name(), kSetup) != 0)
            return failed(kOperation, path, "no \"Setup\" root");

        HeldMember<LLDObjFactory> factory(m_root->getLLDObjFactory());
        HeldMember<Bonder> bonder(m_root->m_bonder);
        HeldMember<DLC> camera(m_root->m_dlc);
        HeldMember<ULC> upCamera(m_root->m_ulc);
        HeldMember<MTS> conveyor(m_root->m_mts);
        HeldMember<WCH> handler(m_root->m_wch);

        // Every element that will be read is checked first; names match exactly, others
        // (and the owners that read nothing yet) are skipped.
        for (pugi::xml_node child = setup.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            std::string why;
            if (std::strcmp(child.name(), kLLDObjFactory) == 0 && factory && !factory->checkXML(child, &why))
                return failed(kOperation, path, std::string(kLLDObjFactory) + ": " + why + "; nothing read");
            if (std::strcmp(child.name(), kBonder) == 0 && bonder && !bonder->checkXML(child, &why))
                return failed(kOperation, path, std::string(kBonder) + ": " + why + "; nothing read");
            // An empty "DLC" (written by a build before the camera wrote its element) is skipped.
            if (std::strcmp(child.name(), kDLC) == 0 && camera && (child.first_child() || child.first_attribute()) &&
                !camera->checkXML(child, &why))
                return failed(kOperation, path, why + "; nothing read");
            // An empty "MTS" (written before the conveyor wrote its element) is skipped.
            if (std::strcmp(child.name(), kMTS) == 0 && conveyor && (child.first_child() || child.first_attribute()) &&
                !conveyor->checkParams(child, &why))
                return failed(kOperation, path, std::string(kMTS) + ": " + why + "; nothing read");
            // Likewise an empty "ULC".
            if (std::strcmp(child.name(), kULC) == 0 && upCamera && (child.first_child() || child.first_attribute()) &&
                !upCamera->checkXML(child, &why))
                return failed(kOperation, path, why + "; nothing read");
            // Likewise an empty "WCH".
            if (std::strcmp(child.name(), kWCH) == 0 && handler && child.first_child() &&
                !handler->checkParams(child, &why))
                return failed(kOperation, path, std::string(kWCH) + ": " + why + "; nothing read");
        }
        // The up-looking camera's vision data is checked by its own import, which may still
        // refuse: so that camera is read first, before any other owner changes anything.
        for (pugi::xml_node child = setup.child(kULC); child; child = child.next_sibling(kULC)) {
            std::string why;
            if (upCamera && (child.first_child() || child.first_attribute()) && !upCamera->importFromXML(child, &why))
                return failed(kOperation, path, why);
        }
        // Then the others in file order.
        for (pugi::xml_node child = setup.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) continue;
            std::string why;
            if (std::strcmp(child.name(), kLLDObjFactory) == 0 && factory && !factory->importFromXML(child, &why))
                return failed(kOperation, path, std::string(kLLDObjFactory) + ": " + why);
            if (std::strcmp(child.name(), kBonder) == 0 && bonder && !bonder->importFromXML(child, &why))
                return failed(kOperation, path, std::string(kBonder) + ": " + why);
            if (std::strcmp(child.name(), kDLC) == 0 && camera && (child.first_child() || child.first_attribute()) &&
                !camera->importFromXML(child, &why))
                return failed(kOperation, path, why);
            if (std::strcmp(child.name(), kMTS) == 0 && conveyor && (child.first_child() || child.first_attribute()) &&
                !conveyor->importParams(child, &why))
                return failed(kOperation, path, std::string(kMTS) + ": " + why);
            if (std::strcmp(child.name(), kWCH) == 0 && handler && child.first_child() &&
                !handler->importParams(child, &why))
                return failed(kOperation, path, std::string(kWCH) + ": " + why);
        }
        return 1;
    } catch (const std::exception& e) {
        return failed(kOperation, path, e.what());
    } catch (...) {
        return failed(kOperation, path, "unexpected failure");
    }
}
