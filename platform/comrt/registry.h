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
//
// The reader takes a leading byte-order mark, blank lines (spaces and tabs included) and
// "\r\n" line ends. A damaged line makes the whole file unreadable, reported with its
// line number: the file is then neither used nor overwritten. Files larger than
// kMaxRegistryFileSize are refused the same way. Reading is linear in the file's size:
// the parents of a key are implied by it, not stored one by one.
//
// What the writer accepts reads back equal: every value name and value (any bytes), and
// every key name without control characters; setValue and createKey refuse the others
// (and the empty key).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace comrt {

std::filesystem::path registryPath();

inline constexpr size_t kMaxRegistryFileSize = size_t{4} << 20;

struct CaseInsensitiveLess {
    bool operator()(std::string_view a, std::string_view b) const;
    using is_transparent = void;
};

class Registry {
public:
    // A missing file is an empty registry; a malformed or oversized one gives nullopt,
    // with the reason (and the damaged line's number) in *error when given.
    static std::optional<Registry> load(const std::filesystem::path& file, std::string* error = nullptr);
    [[nodiscard]] bool save(const std::filesystem::path& file) const;

    // Creates the key (its parents exist with it). False, nothing changed, for a key the
    // file cannot hold (empty, or with a control character).
    bool createKey(std::string_view key);
    // name "" is the default value. Creates the key. False, nothing changed, as createKey.
    bool setValue(std::string_view key, std::string_view name, std::string_view value);
    std::optional<std::string> value(std::string_view key, std::string_view name = {}) const;
    // True for a created key and for every parent of one.
    bool hasKey(std::string_view key) const;
    // Removes the key with every subkey and value; its parent stays.
    void removeTree(std::string_view key);
    // The direct subkeys' names (last path element), in key order.
    std::vector<std::string> subkeys(std::string_view key) const;

    std::string text() const;
    // nullopt for a damaged text; *error then names the first damaged line ("line 3: ...").
    static std::optional<Registry> parse(std::string_view text, std::string* error = nullptr);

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
