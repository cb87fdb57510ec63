#pragma once
// The registry file: the classes root of the registration, as text.
//
// Path: $COMRT_REGISTRY, else $XDG_CONFIG_HOME/quivra/comrt-registry.txt, else
// ~/.config/quivra/comrt-registry.txt. Format, one key a section, keys sorted:
//
//   [CLSID\{69AD48BD-13A7-47B0-9E65-D2E0FE7403D2}\InprocServer32]
//   @="/opt/quivra/libDevoziv.so"
//   "ThreadingModel"="Apartment"
//
// @ is the key's default value; values are strings with \\ and \" escaped. Key
// names compare without regard to ASCII case. Changes are read-modify-write under
// an inter-process lock and the file is replaced atomically (temporary + rename), so
// a failure leaves the old file whole.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace comrt {

std::filesystem::path registryPath();

struct CaseInsensitiveLess {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};

class Registry {
public:
    // A missing file is an empty registry; a malformed one gives nullopt.
    static std::optional<Registry> load(const std::filesystem::path& file);
    [[nodiscard]] bool save(const std::filesystem::path& file) const;

    // Creates the key and its parents.
    void createKey(std::string_view key);
    // name "" is the default value. Creates the key and its parents.
    void setValue(std::string_view key, std::string_view name, std::string_view value);
    std::optional<std::string> value(std::string_view key, std::string_view name = {}) const;
    bool hasKey(std::string_view key) const;
    // Removes the key with every subkey and value.
    void removeTree(std::string_view key);
    // The direct subkeys' names (last path element).
    std::vector<std::string> subkeys(std::string_view key) const;

    std::string text() const;
    static std::optional<Registry> parse(std::string_view text);

private:
    using Values = std::map<std::string, std::string, CaseInsensitiveLess>;
    std::map<std::string, Values, CaseInsensitiveLess> m_keys;
};

// Applies a change to the registry file under the inter-process lock. False when the
// file could not be read, parsed or written (the old file then stays as it was).
[[nodiscard]] bool updateRegistry(const std::function<void(Registry&)>& change);
// The registry file as it is now (empty when missing or unreadable).
Registry readRegistry();

}  // namespace comrt
