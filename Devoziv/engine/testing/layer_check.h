#pragma once
// The layer check of the engine: reads the symbols each layer's object files define and
// need (with nm) and finds every use of a symbol that only a layer above defines. The
// calling function of each such use is read from the object's relocations (objdump).

#include <string>
#include <vector>

namespace engine::layers {

// One layer: its name and the object files (or static archives) it is built from.
struct Layer {
    std::string name;
    std::vector<std::string> files;
};

// One use of a symbol defined only above the layer that uses it.
struct UpwardUse {
    std::string layer;      // the using layer
    std::string symbol;     // demangled
    std::string caller;     // demangled function or data that refers to it; "?" if unknown
    std::string file;       // the object file (or archive member) holding the caller
    std::string definedIn;  // the lowest layer above that defines it
};

struct Tools {
    std::string nm = "nm";
    std::string objdump = "objdump";
};

struct CheckResult {
    std::vector<UpwardUse> uses;
    std::string error;  // set when a tool could not be run or read nothing
};

// Checks the layers, given lowest first. A layer may use what it defines itself and what
// any layer below defines; a symbol defined nowhere in the list (platform, system) is not
// a layer's business here.
CheckResult findUpwardUses(const std::vector<Layer>& layers, const Tools& tools = {});

// One line per use: "<layer> uses <symbol> (defined in <layer>) from <caller> in <file>".
std::string describe(const UpwardUse& use);

// Reads a layer list written by the build: one layer a line, "<name> <file> <file> ...";
// only object files (.o) and archives (.a) are kept.
std::vector<Layer> readLayerList(const std::string& path, std::string* error);

}  // namespace engine::layers
