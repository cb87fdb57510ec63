#include "engine/db/par_list_xml.h"

#include "engine/db/par_list.h"
#include "engine/devices/core/engine_error.h"
#include "engine/devices/core/log_sink.h"
#include "engine/devices/core/xml_fields.h"

#include <pugixml.hpp>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int32_t kIllegalListValue = 1001;
constexpr int32_t kWarning = 2;  // SeverityLevel WARNING
constexpr const char* kImport = "importParListFromXML";

// Text from the file as it goes into an error report: quoted, one line, bounded.
std::string quoted(const char* text)
{
    constexpr size_t kMax = 64;
    std::string out;
    for (const char* c = text; *c; ++c) {
        if (out.size() >= kMax) {
            out += "...";
            break;
        }
        const auto u = static_cast<unsigned char>(*c);
        out += (u < 0x20 || u == 0x7f) ? '?' : *c;
    }
    return "\"" + out + "\"";
}

std::string nameOf(const pugi::xml_attribute& a)
{
    return a ? quoted(a.name()) : std::string("none");
}

// A refusal, reported unless silent (a check-only pass leaves the report to its caller).
int refuse(const char* listName, const std::string& description,
           std::unique_ptr<engine::EngineError>* err, bool silent = false)
{
    engine::EngineError error(nullptr, kIllegalListValue, kImport, listName ? listName : "",
                              description, silent ? 1 : 0);
    if (err)
        *err = error.clone();
    return 0;
}

// Gives back the parameters held for the import.
struct HeldParameters {
    std::vector<std::pair<Parameter*, std::string>> items;
    ~HeldParameters()
    {
        for (auto& [p, value] : items)
            p->Forget();
    }
};

}  // namespace

int exportParListToXML(ParList& list, pugi::xml_node owner, const char* listName)
{
    if (owner.type() != pugi::node_element || !listName)
        return 0;
    pugi::xml_node element = owner.append_child(listName);
    for (uint32_t i = 0; i < list.Count(); ++i) {
        Parameter* p = list.Item(i);
        if (!p)
            continue;
        pugi::xml_node param = element.append_child(parxml::kParam);
        param.append_attribute(parxml::kParName).set_value(p->getName().StrGet());
        param.append_attribute(parxml::kParValue).set_value(p->getValString().StrGet());
        p->Forget();
    }
    return 1;
}

namespace {

// Checks the list element and, when apply is set and every "Param" is sound, sets the
// values. Names the list does not hold are skipped, with a warning when applying.
int readParList(ParList& list, const pugi::xml_node& owner, const char* listName,
                std::unique_ptr<engine::EngineError>* err, bool apply)
{
    if (!listName)
        return refuse(listName, "no list element name", err, !apply);
    pugi::xml_node element = owner.child(listName);
    if (!element)
        return refuse(listName, std::string("element \"") + listName + "\" missing", err, !apply);

    // First check every "Param" and find its parameter; set nothing until all are good.
    HeldParameters held;
    int position = 0;
    for (pugi::xml_node param : element.children(parxml::kParam)) {
        ++position;
        const pugi::xml_attribute first = param.first_attribute();
        const pugi::xml_attribute second = first.next_attribute();
        if (!engine::xmlfields::namedAt(param, {parxml::kParName, parxml::kParValue})) {
            return refuse(listName,
                          "Param " + std::to_string(position) + " has the attributes " +
                              nameOf(first) + ", " + nameOf(second) + " where \"" +
                              parxml::kParName + "\", \"" + parxml::kParValue +
                              "\" belong; nothing read",
                          err, !apply);
        }
        Parameter* p = list.getPar(PtString(first.value()));
        if (!p) {
            // a parameter this build no longer has
            if (apply)
                engine::writeToLog(std::string(listName) + ": unknown parameter " + quoted(first.value()) +
                                       " skipped",
                                   kWarning);
            continue;
        }
        held.items.emplace_back(p, second.value());
        if (p->getType() == PT_PARLIST)
            continue;  // written as "-1"; nothing to read back
        std::string why;
        if (!p->acceptsValString(PtString(second.value()), &why)) {
            return refuse(listName,
                          "Param " + std::to_string(position) + " " + quoted(first.value()) +
                              ": " + why + "; nothing read",
                          err, !apply);
        }
    }

    if (!apply)
        return 1;
    for (auto& [p, value] : held.items) {
        if (p->getType() != PT_PARLIST)
            (void)p->setValString(PtString(value));
    }
    return 1;
}

}  // namespace

int importParListFromXML(ParList& list, const pugi::xml_node& owner, const char* listName,
                         std::unique_ptr<engine::EngineError>* err)
{
    return readParList(list, owner, listName, err, true);
}

bool checkParListXML(ParList& list, const pugi::xml_node& owner, const char* listName, std::string* why)
{
    std::unique_ptr<engine::EngineError> err;
    if (readParList(list, owner, listName, &err, false))
        return true;
    if (why)
        *why = std::string(listName ? listName : "") + ": " + (err ? err->description() : std::string("refused"));
    return false;
}
