// The text registry file.

#include "comrt/registry.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace comrt {

namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string normalizeKey(std::string_view key)
{
    std::string k(key);
    for (char& c : k)
        if (c == '/') c = '\\';
    while (!k.empty() && k.back() == '\\') k.pop_back();
    while (!k.empty() && k.front() == '\\') k.erase(0, 1);
    return k;
}

bool isUnder(std::string_view key, std::string_view root)
{
    if (key.size() <= root.size() || key[root.size()] != '\\') return false;
    return !CaseInsensitiveLess()(key.substr(0, root.size()), root) &&
           !CaseInsensitiveLess()(root, key.substr(0, root.size()));
}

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

}  // namespace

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

void Registry::createKey(std::string_view key)
{
    std::string k = normalizeKey(key);
    if (k.empty()) return;
    for (size_t pos = k.find('\\'); pos != std::string::npos; pos = k.find('\\', pos + 1))
        m_keys.try_emplace(k.substr(0, pos));
    m_keys.try_emplace(k);
}

void Registry::setValue(std::string_view key, std::string_view name, std::string_view value)
{
    createKey(key);
    m_keys[normalizeKey(key)][std::string(name)] = std::string(value);
}

std::optional<std::string> Registry::value(std::string_view key, std::string_view name) const
{
    auto k = m_keys.find(normalizeKey(key));
    if (k == m_keys.end()) return std::nullopt;
    auto v = k->second.find(name);
    if (v == k->second.end()) return std::nullopt;
    return v->second;
}

bool Registry::hasKey(std::string_view key) const
{
    return m_keys.count(normalizeKey(key)) > 0;
}

void Registry::removeTree(std::string_view key)
{
    std::string k = normalizeKey(key);
    if (k.empty()) return;
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (!CaseInsensitiveLess()(it->first, k) && !CaseInsensitiveLess()(k, it->first))
            it = m_keys.erase(it);
        else if (isUnder(it->first, k))
            it = m_keys.erase(it);
        else
            ++it;
    }
}

std::vector<std::string> Registry::subkeys(std::string_view key) const
{
    std::string k = normalizeKey(key);
    std::vector<std::string> r;
    for (const auto& [name, values] : m_keys) {
        if (!isUnder(name, k)) continue;
        std::string_view rest = std::string_view(name).substr(k.size() + 1);
        if (rest.find('\\') == std::string_view::npos) r.emplace_back(rest);
    }
    return r;
}

std::string Registry::text() const
{
    std::string out = "; class registrations of the COM-like runtime\n";
    for (const auto& [key, values] : m_keys) {
        out += "\n[" + key + "]\n";
        for (const auto& [name, value] : values) {
            out += name.empty() ? "@" : quote(name);
            out += "=" + quote(value) + "\n";
        }
    }
    return out;
}

std::optional<Registry> Registry::parse(std::string_view text)
{
    Registry r;
    std::string current;
    bool inKey = false;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == ';') {
            if (end == text.size()) break;
            continue;
        }
        if (line.front() == '[') {
            if (line.back() != ']' || line.size() < 3) return std::nullopt;
            current = normalizeKey(line.substr(1, line.size() - 2));
            if (current.empty()) return std::nullopt;
            r.createKey(current);
            inKey = true;
        } else {
            if (!inKey) return std::nullopt;
            size_t pos = 0;
            std::string name;
            if (line.front() == '@') {
                pos = 1;
            } else {
                auto n = unquote(line, pos);
                if (!n) return std::nullopt;
                name = *n;
            }
            if (pos >= line.size() || line[pos] != '=') return std::nullopt;
            ++pos;
            auto v = unquote(line, pos);
            if (!v || pos != line.size()) return std::nullopt;
            r.setValue(current, name, *v);
        }
        if (end == text.size()) break;
    }
    return r;
}

std::optional<Registry> Registry::load(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return Registry();
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return parse(ss.str());
}

bool Registry::save(const std::filesystem::path& file) const
{
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    std::filesystem::path temp = file;
    temp += ".tmp" + std::to_string(::getpid());
    std::string data = text();
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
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
        std::filesystem::path lock = file;
        lock += ".lock";
        m_fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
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
    FileLock lock(file, true);
    if (!lock.locked()) return false;
    auto reg = Registry::load(file);
    if (!reg) return false;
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
        Registry registry;
    };
    static Cache cache;

    std::filesystem::path file = registryPath();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return Registry();
    std::lock_guard guard(cache.mutex);
    if (cache.valid && cache.path == file.string() && cache.st.st_size == st.st_size &&
        cache.st.st_mtim.tv_sec == st.st_mtim.tv_sec && cache.st.st_mtim.tv_nsec == st.st_mtim.tv_nsec &&
        cache.st.st_ino == st.st_ino && cache.st.st_dev == st.st_dev)
        return cache.registry;
    FileLock lock(file, false);
    ::stat(file.c_str(), &st);  // as read under the lock
    auto reg = Registry::load(file);
    if (!reg) {
        cache.valid = false;
        return Registry();
    }
    cache.path = file.string();
    cache.st = st;
    cache.registry = *reg;
    cache.valid = true;
    return std::move(*reg);
}

}  // namespace comrt
