#include "layer_check.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace engine::layers {

namespace {

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// The standard output of a command, line by line; false when it could not be run or failed.
bool runLines(const std::string& command, std::vector<std::string>& lines)
{
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return false;
    std::string line;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            lines.push_back(std::move(line));
            line.clear();
        }
    }
    if (!line.empty())
        lines.push_back(std::move(line));
    return ::pclose(pipe) == 0;
}

std::string demangle(const std::string& name)
{
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    if (status != 0 || !text)
        return name;
    std::string out(text);
    std::free(text);
    return out;
}

// A definition another object can link to: every upper-case type but U, plus unique
// globals (u) and indirect functions (i). Weak undefined (w, v) and local symbols are not.
bool isExternalDefinition(char type)
{
    return (type >= 'A' && type <= 'Z' && type != 'U') || type == 'u' || type == 'i';
}

struct FileSymbols {
    std::set<std::string> defined;
    std::map<std::string, std::set<std::string>> needed;  // symbol -> files needing it
};

// Reads "<file>: <symbol> <type> [value size]" lines of nm -A -P.
bool readSymbols(const Layer& layer, const Tools& tools, FileSymbols& out, std::string& error)
{
    if (layer.files.empty())
        return true;
    std::string command = tools.nm + " -A -P";
    for (const std::string& file : layer.files)
        command += " " + quoted(file);
    std::vector<std::string> lines;
    if (!runLines(command, lines)) {
        error = "nm failed on layer " + layer.name;
        return false;
    }
    for (const std::string& line : lines) {
        const size_t colon = line.rfind(": ");
        if (colon == std::string::npos)
            continue;
        std::istringstream fields(line.substr(colon + 2));
        std::string symbol, type;
        if (!(fields >> symbol >> type) || type.size() != 1)
            continue;
        if (type[0] == 'U')
            out.needed[symbol].insert(line.substr(0, colon));
        else if (isExternalDefinition(type[0]))
            out.defined.insert(symbol);
    }
    return true;
}

struct SymbolEntry {
    unsigned long long value = 0;
    unsigned long long size = 0;
    std::string name;
};

unsigned long long hexValue(const std::string& text)
{
    return std::strtoull(text.c_str(), nullptr, 16);
}

// The functions and data of an object that refer to each wanted symbol, read from its
// relocations and placed by its symbol table (the symbol whose extent holds the offset;
// else the symbol a COMDAT section is named after).
std::map<std::string, std::set<std::string>> callersIn(const std::string& file,
                                                       const std::set<std::string>& wanted,
                                                       const Tools& tools)
{
    std::map<std::string, std::set<std::string>> callers;
    std::vector<std::string> table;
    std::vector<std::string> relocations;
    if (!runLines(tools.objdump + " -t -w " + quoted(file), table)
        || !runLines(tools.objdump + " -r -w " + quoted(file), relocations))
        return callers;

    // "<value> <7 flag characters> <section>\t<size> <name>"
    std::map<std::string, std::vector<SymbolEntry>> bySection;
    for (const std::string& line : table) {
        if (line.size() < 26 || line[16] != ' ')
            continue;
        const size_t tab = line.find('\t', 25);
        if (tab == std::string::npos)
            continue;
        const std::string section = line.substr(25, tab - 25);
        std::istringstream rest(line.substr(tab + 1));
        SymbolEntry entry;
        std::string size, word;
        rest >> size;
        while (rest >> word)
            entry.name = word;  // the last word: ".hidden" may come before the name
        // Flag 6 'd': a section or debugging symbol; flag 7 'f': a file name.
        if (entry.name.empty() || line[22] == 'd' || line[23] == 'f')
            continue;
        entry.value = hexValue(line.substr(0, 16));
        entry.size = hexValue(size);
        bySection[section].push_back(std::move(entry));
    }

    const std::string header = "RELOCATION RECORDS FOR [";
    std::string section;
    for (const std::string& line : relocations) {
        if (line.rfind(header, 0) == 0) {
            section = line.substr(header.size(), line.size() - header.size() - 2);
            continue;
        }
        std::istringstream fields(line);
        std::string offset, type, value;
        if (!(fields >> offset >> type >> value) || type.rfind("R_", 0) != 0)
            continue;
        const size_t sign = value.find_first_of("+-");
        const std::string target = sign == std::string::npos ? value : value.substr(0, sign);
        // The relocations of debug and unwind sections name no caller of their own.
        if (!wanted.count(target) || section.rfind(".debug", 0) == 0
            || section == ".eh_frame")
            continue;
        const unsigned long long at = hexValue(offset);
        std::string caller;
        for (const SymbolEntry& entry : bySection[section]) {
            if (at >= entry.value && at < entry.value + entry.size) {
                caller = demangle(entry.name);
                break;
            }
        }
        if (caller.empty()) {
            // A COMDAT section: .text.<name>, .data.rel.ro.<name>, ...
            const size_t mangled = section.find("._Z");
            caller = mangled == std::string::npos ? "?" : demangle(section.substr(mangled + 1));
        }
        callers[target].insert(caller);
    }
    return callers;
}

}  // namespace

CheckResult findUpwardUses(const std::vector<Layer>& layers, const Tools& tools)
{
    CheckResult result;
    std::vector<FileSymbols> symbols(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) {
        if (!readSymbols(layers[i], tools, symbols[i], result.error))
            return result;
    }
    size_t definitions = 0;
    for (const FileSymbols& layer : symbols)
        definitions += layer.defined.size();
    if (definitions == 0) {
        result.error = "no layer defines any symbol";
        return result;
    }

    // What each file of each layer needs from above: file -> symbol -> defining layer.
    std::map<std::string, std::map<std::string, size_t>> fromAbove;
    std::map<std::string, size_t> layerOfFile;
    std::set<std::string> availableBelow;
    for (size_t i = 0; i < layers.size(); ++i) {
        availableBelow.insert(symbols[i].defined.begin(), symbols[i].defined.end());
        for (const auto& [symbol, files] : symbols[i].needed) {
            if (availableBelow.count(symbol))
                continue;
            for (size_t above = i + 1; above < layers.size(); ++above) {
                if (!symbols[above].defined.count(symbol))
                    continue;
                for (const std::string& file : files) {
                    fromAbove[file][symbol] = above;
                    layerOfFile[file] = i;
                }
                break;
            }
        }
    }

    for (const auto& [file, uses] : fromAbove) {
        std::set<std::string> wanted;
        for (const auto& entry : uses)
            wanted.insert(entry.first);
        const auto callers = callersIn(file, wanted, tools);
        for (const auto& [symbol, above] : uses) {
            UpwardUse use;
            use.layer = layers[layerOfFile[file]].name;
            use.symbol = demangle(symbol);
            use.file = file;
            use.definedIn = layers[above].name;
            const auto found = callers.find(symbol);
            if (found == callers.end()) {
                use.caller = "?";
                result.uses.push_back(use);
                continue;
            }
            for (const std::string& caller : found->second) {
                use.caller = caller;
                result.uses.push_back(use);
            }
        }
    }
    return result;
}

std::string describe(const UpwardUse& use)
{
    return use.layer + " uses " + use.symbol + " (defined in " + use.definedIn + ") from "
           + use.caller + " in " + use.file;
}

std::vector<Layer> readLayerList(const std::string& path, std::string* error)
{
    std::vector<Layer> layers;
    std::ifstream in(path);
    if (!in) {
        if (error)
            *error = "cannot read " + path;
        return layers;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Layer layer;
        if (!(words >> layer.name))
            continue;
        std::string file;
        while (words >> file) {
            // Object files and archives; a precompiled header listed among a target's
            // objects holds no code.
            const bool object = file.size() > 2 && file.compare(file.size() - 2, 2, ".o") == 0;
            const bool archive = file.size() > 2 && file.compare(file.size() - 2, 2, ".a") == 0;
            if (object || archive)
                layer.files.push_back(file);
        }
        layers.push_back(std::move(layer));
    }
    return layers;
}

}  // namespace engine::layers
