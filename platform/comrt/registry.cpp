// The text registry file.

#include "comrt/registry.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace comrt {

namespace {

// Folds only A to Z, whatever the locale. The bytes of a UTF-8 sequence pass through unchanged, so
// accented letters stay case-sensitive in keys and value names.
char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Brings the spellings of a key to one form, so that lookups and stored keys agree: "/CLSID/{X}/"
// becomes "CLSID\{X}". Only separators at the ends are dropped; doubled ones inside stay. A key of
// nothing but separators gives the empty string, which the callers treat as no key.
std::string normalizeKey(std::string_view key)
{
    std::string k(key);
    for (char& c : k)
        if (c == '/') c = '\\';
    size_t b = k.find_first_not_of('\\');
    if (b == std::string::npos) return {};
    size_t e = k.find_last_not_of('\\');
    return k.substr(b, e - b + 1);
}

// The parameter is unsigned on purpose: with a signed char, UTF-8 bytes from 0x80 up would be
// negative and count as below 0x20.
bool isControl(unsigned char c)
{
    return c < 0x20 || c == 0x7f;
}

// A normalized key the file can hold: not empty, no control character (a line end in a
// section header would cut it).
bool isWritableKey(std::string_view k)
{
    if (k.empty()) return false;
    for (unsigned char c : k)
        if (isControl(c)) return false;
    return true;
}

// Built on the map's own comparison, so equality here cannot drift from what m_keys takes as the
// same key.
bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && !CaseInsensitiveLess()(a, b) && !CaseInsensitiveLess()(b, a);
}

// True when key begins with prefix, without regard to ASCII case.
bool startsWith(std::string_view key, std::string_view prefix)
{
    return key.size() >= prefix.size() && equalIgnoringCase(key.substr(0, prefix.size()), prefix);
}

// The inverse of unquote. A line feed must become \n because parse splits the text into lines
// before it looks at quotes; a raw one would cut the value in two. Other bytes are written as they
// are.
std::string quote(std::string_view s)
{
    std::string r = "\"";
    for (char c : s) {
        if (c == '\\' || c == '"') r += '\\';
        if (c == '\n') {
            r += "\\n";
            continue;
        }
        r += c;
    }
    r += '"';
    return r;
}

// Reads a quoted string starting at pos; pos ends after the closing quote.
std::optional<std::string> unquote(std::string_view line, size_t& pos)
{
    // On nullopt pos may already have moved, so a caller must give up on the line rather than try
    // again from pos.
    if (pos >= line.size() || line[pos] != '"') return std::nullopt;
    std::string r;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return r;
        }
        if (c == '\\') {
            if (++pos >= line.size()) return std::nullopt;
            c = line[pos] == 'n' ? '\n' : line[pos];
        }
        r += c;
    }
    return std::nullopt;
}

// Takes a trailing '\r' too, which is how "\r\n" line ends are accepted. Blanks inside quotes are
// not reached, since the quotes stand at the ends.
std::string_view trimBlanks(std::string_view line)
{
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

// Orders by folded bytes, compared as unsigned, and puts a prefix before its extensions. A key
// therefore sorts before its subkeys, and all keys sharing a prefix such as "CLSID\" stand
// together. hasKey, removeTree and subkeys rely on this to walk a subtree from one lower_bound.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char x = lowerAscii(a[i]);
        char y = lowerAscii(b[i]);
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
}

std::filesystem::path registryPath()
{
    // A variable that is set but empty counts as unset, here and below. With none of the three
    // usable, the path is relative to the current directory.
    if (const char* p = std::getenv("COMRT_REGISTRY"); p && *p) return p;
    std::filesystem::path config;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x)
        config = x;
    else if (const char* h = std::getenv("HOME"); h && *h)
        config = std::filesystem::path(h) / ".config";
    else
        config = ".";
    return config / "quivra" / "comrt-registry.txt";
}

bool Registry::createKey(std::string_view key)
{
    std::string k = normalizeKey(key);
    if (!isWritableKey(k)) return false;
    // try_emplace leaves an existing key alone, with its values and the spelling it was first
    // created with.
    m_keys.try_emplace(std::move(k));
    return true;
}

bool Registry::setValue(std::string_view key, std::string_view name, std::string_view value)
{
    std::string k = normalizeKey(key);
    if (!isWritableKey(k)) return false;
    // Overwrites a value whose name differs only in case; the name keeps its first spelling.
    m_keys[std::move(k)][std::string(name)] = std::string(value);
    return true;
}

std::optional<std::string> Registry::value(std::string_view key, std::string_view name) const
{
    // An unwritable key needs no check here: it is never stored, so the lookup just misses.
    auto k = m_keys.find(normalizeKey(key));
    if (k == m_keys.end()) return std::nullopt;
    auto v = k->second.find(name);
    if (v == k->second.end()) return std::nullopt;
    return v->second;
}

bool Registry::hasKey(std::string_view key) const
{
    std::string k = normalizeKey(key);
    if (k.empty()) return false;
    if (m_keys.count(k) > 0) return true;
    // A parent: the keys under it follow it in key order.
    k += '\\';
    // The separator is part of the search because siblings can sort between a key and its subkeys:
    // "A 1" comes after "A" but before "A\B", as a blank is below the backslash. Looking at the
    // entry right after "A" would miss the subkey.
    auto it = m_keys.lower_bound(k);
    return it != m_keys.end() && startsWith(it->first, k);
}

void Registry::removeTree(std::string_view key)
{
    std::string k = normalizeKey(key);
    if (k.empty()) return;
    // The key and its subtree go in two steps, since siblings such as "A 1" may lie between "A"
    // and "A\B" and must survive.
    m_keys.erase(k);
    const std::string under = k + '\\';
    auto first = m_keys.lower_bound(under);
    auto last = first;
    while (last != m_keys.end() && startsWith(last->first, under)) ++last;
    m_keys.erase(first, last);
    // The parent stays, as it was before the subtree went.
    if (size_t cut = k.rfind('\\'); cut != std::string::npos) m_keys.try_emplace(k.substr(0, cut));
}

std::vector<std::string> Registry::subkeys(std::string_view key) const
{
    const std::string under = normalizeKey(key) + '\\';
    std::vector<std::string> r;
    // An empty key leaves only the separator, and no stored key starts with one, so the result is
    // empty.
    if (under.size() == 1) return r;
    // Collects each name once: "A\B\C" and "A\b\D" both give B, in the first spelling met. The
    // entries of one child need not be adjacent ("A\B", "A\B 1", "A\B\C"), so comparing with the
    // previous name would not be enough.
    std::map<std::string, bool, CaseInsensitiveLess> names;
    for (auto it = m_keys.lower_bound(under); it != m_keys.end() && startsWith(it->first, under); ++it) {
        std::string_view rest = std::string_view(it->first).substr(under.size());
        names.try_emplace(std::string(rest.substr(0, rest.find('\\'))), true);
    }
    for (auto& [name, unused] : names) r.push_back(name);
    return r;
}

std::string Registry::text() const
{
    std::string out = "; class registrations of the COM-like runtime\n";
    for (const auto& [key, values] : m_keys) {
        out += "\n[" + key + "]\n";
        for (const auto& [name, value] : values) {
            // The default value has the empty name and is written as a bare @, which parse turns
            // back into the empty name.
            out += name.empty() ? "@" : quote(name);
            out += "=" + quote(value) + "\n";
        }
    }
    return out;
}

std::optional<Registry> Registry::parse(std::string_view text, std::string* error)
{
    Registry r;
    // Points into r.m_keys. Map nodes do not move on insertion, so it stays valid while further
    // keys are added.
    Values* current = nullptr;
    size_t lineNumber = 0;
    auto damaged = [&](const char* why) -> std::optional<Registry> {
        if (error) *error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // byte-order mark
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trimBlanks(text.substr(start, end - start));
        // For a last line without a line end this goes one past the text, which ends the loop.
        start = end + 1;
        ++lineNumber;
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) return damaged("a key needs [name]");
            std::string key = normalizeKey(line.substr(1, line.size() - 2));
            if (!isWritableKey(key)) return damaged("the key name is empty");
            // A section that appears twice is merged into one key, and a value repeated in it
            // takes the last text.
            current = &r.m_keys[std::move(key)];
            continue;
        }
        if (!current) return damaged("a value before any key");
        size_t pos = 0;
        std::string name;
        if (line.front() == '@') {
            pos = 1;
        } else {
            auto n = unquote(line, pos);
            if (!n) return damaged("the value name is not a quoted text");
            name = std::move(*n);
        }
        // No blanks are allowed around '='. In "a"="b" the name ends with pos at 3, the '=' is
        // there, and the value runs from 4 to 7, the line's size.
        if (pos >= line.size() || line[pos] != '=') return damaged("'=' missing after the value name");
        ++pos;
        auto v = unquote(line, pos);
        if (!v) return damaged("the value is not a quoted text");
        if (pos != line.size()) return damaged("text after the value");
        (*current)[std::move(name)] = std::move(*v);
    }
    return r;
}

std::optional<Registry> Registry::load(const std::filesystem::path& file, std::string* error)
{
    auto fail = [&](std::string why) -> std::optional<Registry> {
        if (error) *error = file.string() + ": " + why;
        return std::nullopt;
    };
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return Registry();
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail("cannot be opened");
    // One byte more than the bound is read, so that a file that grew past it is seen.
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec && size > kMaxRegistryFileSize)
        return fail("larger than " + std::to_string(kMaxRegistryFileSize) + " bytes");
    // When the size cannot be told, the buffer falls back to the bound plus one byte, so the check
    // after reading still applies.
    std::string data(ec ? kMaxRegistryFileSize + 1 : static_cast<size_t>(size) + 1, '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    // Reading normally stops at the end of the file, which sets eofbit and failbit; only badbit
    // means a real read error.
    if (in.bad()) return fail("cannot be read");
    data.resize(static_cast<size_t>(in.gcount()));
    if (data.size() > kMaxRegistryFileSize)
        return fail("larger than " + std::to_string(kMaxRegistryFileSize) + " bytes");
    std::string why;
    auto r = parse(data, &why);
    if (!r) return fail(why);
    return r;
}

bool Registry::save(const std::filesystem::path& file) const
{
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path temp = file;
    // The temporary file lies in the same directory because rename replaces atomically only within
    // one file system. The process id keeps processes from writing to each other's temporary file.
    temp += ".tmp" + std::to_string(::getpid());
    std::string data = text();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    // write may take only part of the data, so it continues from done until everything is out.
    while (ok && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    // Synced before the rename, so that the registry's name is not moved to a file whose data has
    // not reached the disk.
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that the descriptor is closed even after a failed
    // write.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) std::filesystem::remove(temp, ec);
    return ok;
}

namespace {

// An exclusive or shared lock on "<registry>.lock" for the life of the object.
class FileLock {
public:
    FileLock(const std::filesystem::path& file, bool exclusive)
    {
        std::error_code ec;
        if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
        // The lock needs a file of its own: save replaces the registry by rename, and a lock on
        // the registry itself would stay with the replaced inode while others lock the new one.
        std::filesystem::path lock = file;
        lock += ".lock";
        m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Waits until the lock is free. Each FileLock opens the file anew, so flock also keeps two
        // threads of one process apart.
        if (m_fd >= 0 && ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileLock()
    {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace

bool updateRegistry(const std::function<void(Registry&)>& change)
{
    std::filesystem::path file = registryPath();
    // Held from before the load until after the save, so no other update can fall between and be
    // lost. The change function runs under it and must not call updateRegistry, which would wait
    // for this very lock.
    FileLock lock(file, true);
    if (!lock.locked()) return false;
    std::string error;
    auto reg = Registry::load(file, &error);
    if (!reg) {
        std::fprintf(stderr, "comrt: registry file %s; left unchanged\n", error.c_str());
        return false;
    }
    change(*reg);
    return reg->save(file);
}

Registry readRegistry()
{
    // Class creation reads the registry for every new wrapper: the parsed file is kept
    // and read again only when its path, size, time or inode changed.
    struct Cache {
        std::mutex mutex;
        std::string path;
        struct stat st {};
        bool valid = false;
        bool failed = false;  // st is the state of a file that could not be read
        Registry registry;
    };
    static Cache& cache = *new Cache;  // never destroyed: servers' threads create objects at exit

    std::filesystem::path file = registryPath();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return Registry();
    std::lock_guard guard(cache.mutex);
    auto cachedState = [&] {
        return cache.path == file.string() && cache.st.st_size == st.st_size &&
               cache.st.st_mtim.tv_sec == st.st_mtim.tv_sec && cache.st.st_mtim.tv_nsec == st.st_mtim.tv_nsec &&
               cache.st.st_ino == st.st_ino && cache.st.st_dev == st.st_dev;
    };
    // The copy is made while the mutex is held, and the caller may alter it without touching the
    // cache.
    if (cache.valid && cachedState()) return cache.registry;
    // Waits for a running update to finish, so the state taken next belongs to the contents loaded
    // after it.
    FileLock lock(file, false);
    ::stat(file.c_str(), &st);  // as read under the lock
    std::string error;
    auto reg = Registry::load(file, &error);
    if (!reg) {
        // Said once for each state of the file, not at every class creation.
        if (!cache.failed || !cachedState())
            std::fprintf(stderr, "comrt: registry file %s; no class is found through it\n", error.c_str());
        // With valid off, the next call reads the file again; failed and st serve only to keep the
        // message from repeating.
        cache.valid = false;
        cache.failed = true;
        cache.path = file.string();
        cache.st = st;
        return Registry();
    }
    cache.failed = false;
    cache.path = file.string();
    cache.st = st;
    cache.registry = *reg;
    cache.valid = true;
    return std::move(*reg);
}

}  // namespace comrt
