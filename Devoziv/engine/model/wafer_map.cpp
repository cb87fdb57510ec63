// The wafer's pick-up order: the four walks over the current map, the look-ups built on
// them, the pick-up positions, and the marking of picked dice in the map file.
//
// A walk is made once and kept: the positions of the good dice in walk order and the rank
// of each position in it, so that a run asking for die after die (and the special pick
// order asking for positions) costs a look-up each, not a walk each. The kept walk is made
// again when the map, an element's code or position, the order, the rows or the columns
// change.

#include "engine/db/wafer.h"
#include "engine/devices/core/trace.h"
#include "win/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wafer_map {

namespace {
std::atomic<uint64_t> g_generation{1};
}

void elementsChanged() { g_generation.fetch_add(1, std::memory_order_relaxed); }

// The walk of one map.
struct WalkCache {
    uint64_t generation = 0;
    int32_t order = -1;
    int32_t rows = 0;
    int32_t columns = 0;
    uint32_t count = 0;                 // elements of the map
    std::vector<int32_t> positions;     // of the good dice, in walk order
    std::vector<int32_t> rank;          // per position: its place in positions, -1 when none
    std::vector<int32_t> goodBefore;    // per position 0..count: good dice at lower positions
};

namespace {

enum PickupOrder : int32_t { kHorizontalLines = 0, kHorizontalSnake = 1, kVerticalLines = 2, kVerticalSnake = 3 };

// Calls visit(position) for every position of the grid in the walk's order.
template <class Visit>
void walkGrid(int32_t order, int32_t rows, int32_t columns, Visit&& visit)
{
    if (rows <= 0 || columns <= 0)
        return;
    switch (order) {
    case kHorizontalSnake:
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t i = 0; i < columns; ++i)
                visit(static_cast<int64_t>(r) * columns + (r % 2 == 0 ? i : columns - 1 - i));
        break;
    case kVerticalLines:
    case kVerticalSnake:
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t i = 0; i < rows; ++i) {
                const int32_t r = (order == kVerticalSnake && c % 2 == 1) ? rows - 1 - i : i;
                visit(static_cast<int64_t>(r) * columns + c);
            }
        break;
    default:
        break;
    }
}

}  // namespace
}  // namespace wafer_map

using wafer_map::WalkCache;

void Wafer::dropWalk()
{
    std::lock_guard lock(m_walkMutex);
    m_walk[0].reset();
    m_walk[1].reset();
}

std::shared_ptr<const WalkCache> Wafer::walk()
{
    const int which = m_currentMap == 0 ? 0 : 1;
    WaferElementSet& map = getMap();
    const int32_t order = getPickupOrder();
    const int32_t rows = order == wafer_map::kHorizontalLines ? 0 : getRows();
    const int32_t columns = order == wafer_map::kHorizontalLines ? 0 : getColumns();
    const uint64_t generation = wafer_map::g_generation.load(std::memory_order_relaxed);

    std::lock_guard lock(m_walkMutex);
    const uint32_t count = map.GetNum();
    if (const auto& kept = m_walk[which]; kept && kept->generation == generation && kept->order == order &&
                                          kept->rows == rows && kept->columns == columns && kept->count == count)
        return kept;

    auto made = std::make_shared<WalkCache>();
    made->generation = generation;
    made->order = order;
    made->rows = rows;
    made->columns = columns;
    std::vector<bool> good;
    good.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        WaferElement* e = nullptr;
        if (map.Get(e, i) != 0 || !e)
            break;
        good.push_back(e->m_code == BIN_CODE_GOOD_DIE);
        map.Unget(e);
    }
    made->count = static_cast<uint32_t>(good.size());
    made->rank.assign(good.size(), -1);
    made->goodBefore.assign(good.size() + 1, 0);
    for (size_t p = 0; p < good.size(); ++p)
        made->goodBefore[p + 1] = made->goodBefore[p] + (good[p] ? 1 : 0);

    auto visit = [&](int64_t p) {
        if (p < 0 || p >= static_cast<int64_t>(good.size()) || !good[static_cast<size_t>(p)])
            return;  // no element there, or no good die
        made->rank[static_cast<size_t>(p)] = static_cast<int32_t>(made->positions.size());
        made->positions.push_back(static_cast<int32_t>(p));
    };
    if (order == wafer_map::kHorizontalLines) {
        for (size_t p = 0; p < good.size(); ++p)
            visit(static_cast<int64_t>(p));
    } else {
        wafer_map::walkGrid(order, rows, columns, visit);
    }
    m_walk[which] = made;
    return made;
}

int32_t Wafer::getPickupIndex(int32_t n)
{
    const auto w = walk();
    if (n < 0 || static_cast<int64_t>(n) > w->count || static_cast<size_t>(n) >= w->positions.size())
        return -1;
    return w->positions[static_cast<size_t>(n)];
}

int32_t Wafer::findPickupIndex(int32_t n)
{
    const auto w = walk();
    if (n < 0 || static_cast<size_t>(n) >= w->positions.size())
        return static_cast<int32_t>(w->count);
    return w->positions[static_cast<size_t>(n)];
}

int32_t Wafer::getPickupPosition(int32_t position)
{
    const auto w = walk();
    if (position < 0 || static_cast<int64_t>(position) > w->count)
        return -1;
    if (w->order == wafer_map::kHorizontalLines)
        return w->goodBefore[static_cast<size_t>(position)];
    if (static_cast<uint32_t>(position) < w->count && w->rank[static_cast<size_t>(position)] >= 0)
        return w->rank[static_cast<size_t>(position)];
    return static_cast<int32_t>(w->positions.size());
}

double Wafer::getDieX(int32_t n)
{
    double x = 0, y = 0;
    getDiePosition(n, x, y);
    return x;
}

double Wafer::getDieY(int32_t n)
{
    double x = 0, y = 0;
    getDiePosition(n, x, y);
    return y;
}

void Wafer::getDiePosition(int32_t n, double& x, double& y)
{
    if (WaferElement* e = GetElementByIndex(getPickupIndex(n))) {
        x = e->m_x;
        y = e->m_y;
        e->Forget();
    }
    x = x - m_bindX;
    y = m_bindY - y;
}

// ---------------------------------------------------------------------------------------
// The map file

namespace {

// The map file's name as a path under the data root; nullopt with the reason otherwise.
// The name is recipe text: a ".." part or a control character is refused outright, doubled
// separators are folded, and the result must lie under the data root, links resolved.
std::optional<std::filesystem::path> mapFilePath(const std::string& name, std::string& why)
{
    if (name.empty()) {
        why = "no map file name";
        return std::nullopt;
    }
    std::string folded;
    folded.reserve(name.size());
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            why = "the map file name holds a control character";
            return std::nullopt;
        }
        const bool separator = c == '/' || c == '\\';
        if (separator && !folded.empty() && (folded.back() == '/' || folded.back() == '\\'))
            continue;
        folded.push_back(c);
    }
    size_t start = 0;
    while (start <= folded.size()) {
        size_t end = folded.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = folded.size();
        if (folded.compare(start, end - start, "..") == 0) {
            why = "the map file name holds \"..\"";
            return std::nullopt;
        }
        start = end + 1;
    }
    std::optional<std::filesystem::path> path = win::tryLocalPath(folded);
    if (!path) {
        why = "the map file name does not map under the data root";
        return std::nullopt;
    }
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(*path, ec);
    if (ec) {
        why = "the map file does not exist";
        return std::nullopt;
    }
    const std::filesystem::path root = std::filesystem::weakly_canonical(win::dataRoot(), ec);
    if (ec) {
        why = "the data root cannot be resolved";
        return std::nullopt;
    }
    auto r = root.begin();
    auto p = real.begin();
    for (; r != root.end() && !r->empty(); ++r, ++p) {
        if (p == real.end() || *p != *r) {
            why = "the map file lies outside the data root";
            return std::nullopt;
        }
    }
    return real;
}

// Reads up to size bytes from the start of the file.
std::string readHead(int fd, size_t size)
{
    std::string bytes(size, '\0');
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(got));
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

// Whether the rows up to row (inclusive) are columns characters each ended by CR LF (the
// last of them may end the file instead); why says what is wrong otherwise.
bool rowsAreSound(const std::string& bytes, int64_t row, int64_t columns, std::string& why)
{
    const int64_t line = columns + 2;
    for (int64_t r = 0; r <= row; ++r) {
        const int64_t begin = r * line;
        if (static_cast<int64_t>(bytes.size()) < begin + columns) {
            why = "the map file is shorter than the map";
            return false;
        }
        for (int64_t i = begin; i < begin + columns; ++i) {
            const char c = bytes[static_cast<size_t>(i)];
            if (c == '\r' || c == '\n') {
                why = "line " + std::to_string(r + 1) + " of the map file is not " + std::to_string(columns) +
                      " characters long";
                return false;
            }
        }
        const int64_t end = begin + columns;
        if (r == row && static_cast<int64_t>(bytes.size()) == end)
            return true;  // the last line without its line end
        if (static_cast<int64_t>(bytes.size()) < end + 2 || bytes[static_cast<size_t>(end)] != '\r' ||
            bytes[static_cast<size_t>(end + 1)] != '\n') {
            why = "line " + std::to_string(r + 1) + " of the map file does not end with CR LF";
            return false;
        }
    }
    return true;
}

}  // namespace

int Wafer::writeToFile(int32_t position)
{
    engine::traceLog("Wafer writeToFile", 1);
    auto refuse = [&](const std::string& why) {
        engine::traceLog("Wafer writeToFile: position " + std::to_string(position) + " not marked in \"" +
                             m_mapFileName.str() + "\": " + why,
                         4);
        return 0;
    };
    if (position < 0)
        return refuse("a negative position");
    const int32_t rows = getRows();
    const int32_t columns = getColumns();
    if (rows <= 0 || columns <= 0)
        return refuse("the wafer has no rows or no columns");
    if (static_cast<int64_t>(position) >= static_cast<int64_t>(rows) * columns)
        return refuse("the position lies beyond the map's " + std::to_string(rows) + " rows of " +
                      std::to_string(columns) + " columns");
    std::string why;
    const std::optional<std::filesystem::path> path = mapFilePath(m_mapFileName.str(), why);
    if (!path)
        return refuse(why);

    const int fd = ::open(path->c_str(), O_RDWR | O_CLOEXEC);  // never created or truncated
    if (fd < 0)
        return refuse("the map file cannot be opened");
    const int64_t row = position / columns;
    const int64_t offset = position + 2 * row;
    // The file must hold the position's whole line (its line end may be missing at the
    // end of the file) before anything of it is read.
    struct stat info {};
    const int64_t lineBytes = static_cast<int64_t>(columns) + 2;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return refuse("the map file cannot be read");
    }
    if (static_cast<int64_t>(info.st_size) < row * lineBytes + columns) {
        ::close(fd);
        return refuse("the map file holds " + std::to_string(info.st_size) + " bytes, too few for line " +
                      std::to_string(row + 1) + " of the map");
    }
    const std::string bytes =
        readHead(fd, static_cast<size_t>(std::min<int64_t>((row + 1) * lineBytes, info.st_size)));
    int result = 0;
    if (!rowsAreSound(bytes, row, columns, why))
        result = refuse(why);
    else if (::pwrite(fd, ".", 1, static_cast<off_t>(offset)) != 1)
        result = refuse("the mark could not be written");
    else
        result = 1;
    ::close(fd);
    return result;
}
