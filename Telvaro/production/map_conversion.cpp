/*
 * Fills a wafer's die codes from one of two sources: the values a map script returns, or a
 * die-coordinate text file. Both paths work out a full vector of codes first, row by row, then
 * fetch the wafer's elements through mapElements and put the codes in the same order, so bad input
 * is turned down before a die changes. The script path can also write a working copy of the map,
 * whose name comes from convertedCopyName, and extends Bins with codes not seen before. Errors are
 * kept in LastError and shown; a missing script only sets MapError.
 */
#include "production/map_conversion.h"

#include "production/map_script.h"
#include "shell/error_box.h"
#include "shell/globals.h"
#include "win/paths.h"

#include "comrt/variant.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

namespace fs = std::filesystem;

namespace telvaro {

namespace {

constexpr int32_t kInvalidData = 13;  // type mismatch
constexpr int32_t kSubscript = 9;     // subscript out of range
constexpr int32_t kFileError = 75;    // path/file access error
constexpr int32_t kScriptFailed = 1002;

// The whole text must be the number: "12" passes, while "12 ", "+5", "1.5" and an empty text give
// nullopt.
std::optional<int64_t> wholeNumber(std::string_view text)
{
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<double> number(std::string_view text)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan"; isfinite turns them down, so callers can round and
    // compare the result.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Turns a zero-based index into one-based places for messages: index 7 in 5 columns is row 2,
// column 3. cols must not be 0.
std::string position(size_t index, int32_t cols)
{
    return "row " + std::to_string(index / size_t(cols) + 1) + ", column " + std::to_string(index % size_t(cols) + 1) +
           " (index " + std::to_string(index) + ")";
}

// Writes text to path through a temporary file renamed over it.
bool replaceFile(const fs::path& path, const std::string& text)
{
    fs::path temp = path;
    // The temporary file lies in the target's own folder, so the rename does not cross file
    // systems.
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(text.data(), std::streamsize(text.size()));
        // Without the flush a full disk might show only when the stream closes, after the test
        // below. The inner block then closes the file before it is renamed.
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

// The wafer's server map elements 0 .. n-1, or empty when the map holds another count.
std::vector<comrt::ComPtr<IWaferElement>> mapElements(IWafer* wafer, int32_t n)
{
    std::vector<comrt::ComPtr<IWaferElement>> elements;
    comrt::ComPtr<ISetEnumeration> map;
    check(wafer->get_map(map.put()), "IWafer.map");
    int32_t count = 0;
    if (map) check(map->get_Count(&count), "ISetEnumeration.Count");
    // An empty result is the callers' sign of failure. That is unambiguous because both refuse a
    // wafer without rows or columns before they call.
    if (count != n) return elements;
    elements.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        comrt::ComPtr<IWaferElement> e;
        check(wafer->GetElementByIndex(i, e.put()), "IWafer.GetElementByIndex");
        if (!e) return {};
        elements.push_back(std::move(e));
    }
    return elements;
}

}  // namespace

// Gives the name of the working copy, or an empty string when the carrier's name is empty or
// refused. A path that does not start with '/' simply gets "_", the carrier's name and
// kConvertedSuffix added; an absolute path is first tested against the data root.
std::string convertedCopyName(const std::string& mapPath, const std::string& carrierName)
{
    if (carrierName.empty() || !win::isSafeName(carrierName)) return {};
    const std::string suffix = "_" + carrierName + kConvertedSuffix;
    if (mapPath.empty() || mapPath.front() != '/') return mapPath + suffix;
    std::error_code rootError, fileError;
    // Both paths are resolved before they are compared, so a link or ".." in the map's path does
    // not hide where the file really lies. With root /data, /data/maps/a.txt becomes maps/a.txt
    // and counts as inside, while /media/a.txt becomes ../media/a.txt and does not. A path that
    // cannot be resolved is treated as outside.
    const fs::path root = fs::weakly_canonical(win::dataRoot(), rootError);
    const fs::path file = fs::weakly_canonical(fs::path(mapPath), fileError);
    const fs::path inside = file.lexically_relative(root);
    if (!rootError && !fileError && !inside.empty() && *inside.begin() != "..") return mapPath + suffix;
    // A map chosen outside the data root (a USB stick, a network mount) is read where it is;
    // its working copy, which the server marks as dice are picked, lives under the data root.
    const std::string name = fs::path(mapPath).filename().string() + suffix;
    if (!win::isSafeName(name)) return {};
    std::string copy = kOutsideCopyFolder;
    copy += '\\';
    copy.append(name);
    return copy;
}

// Looks the name up in the controller's general parameter list. No controller, no list, no such
// parameter or an unread value all give an empty string and no error, so a caller cannot tell them
// from an empty value.
std::string controllerParameter(IAppController* controller, const char* name)
{
    if (!controller) return {};
    comrt::ComPtr<IParams> params;
    if (controller->get_GeneralParList(params.put()) != S_OK || !params) return {};
    comrt::ComPtr<IParameter> parameter;
    if (params->Find(comrt::Bstr(name).get(), parameter.put()) != S_OK || !parameter) return {};
    comrt::Bstr value;
    if (parameter->get_Val(value.put()) != S_OK) return {};
    return value.utf8();
}

// Trims outer spaces, then drops every quote, then cuts off as many characters as the label has,
// without comparing them. For the 18-character label "Total no. of die: ", the line "Total no. of
// die: 120" leaves "120"; text no longer than the label leaves nothing.
std::string TextAfterLabel(const std::string& line, const std::string& label)
{
    size_t b = 0, e = line.size();
    while (b < e && line[b] == ' ') ++b;
    while (e > b && line[e - 1] == ' ') --e;
    std::string text;
    for (size_t i = b; i < e; ++i)
        if (line[i] != '"') text += line[i];
    return label.size() >= text.size() ? std::string() : text.substr(label.size());
}

// The limit is read once, at construction; each script run then uses whatever TimeLimit holds.
MapConversion::MapConversion() : TimeLimit(mapScriptTimeLimit()) {}

void MapConversion::fail(int32_t number, const std::string& description, const char* procedure)
{
    LastError = errorBoxText(number, description, procedure);
    ShowError(number, description, procedure);
}

bool MapConversion::ConvertMapByScript(const std::string& mapPath, IDieCarrier* carrier, bool writeCopy)
{
    constexpr const char* kProc = "ConvertMapByScript";
    try {
        comrt::ComPtr<IWafer> wafer = carrier ? comrt::ComPtr<IDieCarrier>(carrier).as<IWafer>() : comrt::ComPtr<IWafer>();
        if (!wafer) {
            fail(kInvalidData, "The die carrier is not a wafer", kProc);
            return false;
        }
        const MapScriptRun run = runMapScript(mapScriptFor(mapPath), mapPath, TimeLimit);
        // A map without a script is not shown as an error: the reason goes to MapError only, and
        // LastError stays as it was.
        if (run.status == MapScriptRun::Status::Missing) {
            MapError = run.error;
            return false;
        }
        if (run.status != MapScriptRun::Status::Ran) {
            fail(kScriptFailed, run.error, kProc);
            return false;
        }
        int32_t rows = 0, cols = 0;
        check(wafer->get_rows(&rows), "IWafer.rows");
        check(wafer->get_cols(&cols), "IWafer.cols");
        // The product is formed in 64 bits, so large row and column counts cannot overflow before
        // they are compared with the number of values.
        const int64_t n = int64_t(rows) * cols;
        // A one-die map cannot be converted (its upper bound would be 0).
        if (rows <= 0 || cols <= 0 || n <= 1 || int64_t(run.values.size()) != n) return false;

        // Only an explicit "No" selects the simple mode; a parameter that is absent reads as empty
        // and leaves the bin mode on.
        const bool simple = controllerParameter(g_AppController.get(), "Wafer Map Enabled") == "No";
        // Every value is checked, and the codes worked out, before anything is written.
        std::vector<WaferElementCode> codes(size_t(n), BIN_CODE_NO_DIE);
        // New bin codes go into a copy, so a conversion that ends early leaves Bins as it was.
        std::vector<CBinElement> bins = Bins;
        for (size_t i = 0; i < run.values.size(); ++i) {
            const std::string& v = run.values[i];
            if (simple) {
                if (v == ".") {
                    codes[i] = BIN_CODE_NO_DIE;
                } else if (v == "X") {
                    codes[i] = BIN_CODE_DEFECTIVE_DIE;
                } else {
                    // Besides "." and "X", the simple mode takes 0, 1 and 2 and uses them directly
                    // as element codes; the range test keeps the cast below to these three.
                    const auto code = wholeNumber(v);
                    if (!code || *code < 0 || *code > 2) {
                        fail(kInvalidData, "The map value \"" + v + "\" at " + position(i, cols) + " is no die code",
                             kProc);
                        return false;
                    }
                    codes[i] = static_cast<WaferElementCode>(*code);
                }
                continue;
            }
            auto bin = std::find_if(bins.begin(), bins.end(), [&](const CBinElement& b) { return b.BinCode == v; });
            if (bin == bins.end()) {
                // A code met for the first time joins the list as not passing, so its dice become
                // defective. The iterator is taken anew because push_back may move the vector's
                // storage.
                bins.push_back(CBinElement{v, false});
                bin = bins.end() - 1;
            }
            // The script's no-die value wins over the pass flag, though it has been entered in the
            // bin list like the others.
            if (run.noDie && v == *run.noDie)
                codes[i] = BIN_CODE_NO_DIE;
            else
                codes[i] = bin->IsPass ? BIN_CODE_GOOD_DIE : BIN_CODE_DEFECTIVE_DIE;
        }

        check(wafer->put_CurrentWaferMap(VARIANT_FALSE), "IWafer.CurrentWaferMap");
        const auto elements = mapElements(wafer.get(), int32_t(n));
        if (elements.empty()) {
            fail(kSubscript, "The wafer's map does not hold " + std::to_string(rows) + " x " + std::to_string(cols) + " dice",
                 kProc);
            return false;
        }

        if (writeCopy) {
            std::string text;
            text.reserve(size_t(n) * 2);
            // A row ends after every cols values: with 3 columns, the values 1, #, 2 become the
            // line "1.2".
            for (size_t i = 0; i < run.values.size(); ++i) {
                text += run.values[i] == "#" ? std::string(".") : run.values[i];
                if ((i + 1) % size_t(cols) == 0) text += "\r\n";
            }
            comrt::Bstr carrierName;
            check(carrier->get_Name(carrierName.put()), "IDieCarrier.Name");
            const std::string copyName = convertedCopyName(mapPath, carrierName.utf8());
            const fs::path copy = mapFileLocalPath(copyName);
            std::error_code made;
            // The result is not tested, because a folder that could not be made lets the write
            // below fail and be reported.
            if (!copy.empty()) fs::create_directories(copy.parent_path(), made);
            if (copyName.empty() || copy.empty() || !replaceFile(copy, text)) {
                fail(kFileError, "The converted map " + copyName + " cannot be written", kProc);
                return false;
            }
            // The wafer is given the new file name only after the write has returned true, and the
            // die codes follow later still.
            check(wafer->put_MapFileName(comrt::Bstr(copyName).get()), "IWafer.MapFileName");
        }

        for (size_t i = 0; i < elements.size(); ++i) check(elements[i]->put_Code(codes[i]), "IWaferElement.Code");
        if (!simple) {
            // The list is taken over after the last code is put, and the callback runs once Bins
            // holds the new entries.
            Bins = std::move(bins);
            if (setBinList) setBinList(SharedBins);
        }
        return true;
    } catch (const RuntimeError& e) {
        // A RuntimeError keeps its own number and source; other exceptions are reported below as
        // number 5 under this procedure's name.
        LastError = errorBoxText(e.number, e.description.toStdString(), e.source.toStdString());
        ShowError(e);
    } catch (const std::exception& e) {
        fail(5, e.what(), kProc);
    }
    return false;
}

// Reads UTF-16 text with nine header lines and then one die per line. The wafer supplies the
// grid's size, and dice the file does not name are set to BIN_CODE_NO_DIE. The bin list and the
// map file name are not touched.
bool MapConversion::ReadDieCoordinateFile(const fs::path& path, IDieCarrier* carrier)
{
    constexpr const char* kProc = "ReadDieCoordinateFile";
    try {
        comrt::ComPtr<IWafer> wafer = carrier ? comrt::ComPtr<IDieCarrier>(carrier).as<IWafer>() : comrt::ComPtr<IWafer>();
        if (!wafer) {
            fail(kInvalidData, "The die carrier is not a wafer", kProc);
            return false;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            fail(53, "File not found: " + path.string(), kProc);
            return false;
        }
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A UTF-16 unit takes two bytes, so an odd last byte cannot belong to one and is dropped.
        if (bytes.size() % 2) bytes.pop_back();
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()), qsizetype(bytes.size() / 2));
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString& l : lines)
            if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
        if (lines.size() < 9) {
            fail(62, "The die-coordinate file ends before its header does", kProc);
            return false;
        }
        if (!wholeNumber(TextAfterLabel(lines[4].toStdString(), "Total no. of die: "))) {
            fail(kInvalidData, "Line 5 gives no number of dice", kProc);
            return false;
        }
        int32_t rows = 0, cols = 0;
        check(wafer->get_rows(&rows), "IWafer.rows");
        check(wafer->get_cols(&cols), "IWafer.cols");
        if (rows <= 0 || cols <= 0) {
            fail(kSubscript, "The wafer has no grid", kProc);
            return false;
        }
        std::vector<WaferElementCode> grid(size_t(rows) * size_t(cols), BIN_CODE_NO_DIE);
        for (qsizetype l = 9; l < lines.size(); ++l) {
            QString line = lines[l];
            if (line.trimmed().isEmpty()) continue;
            // Pairs of spaces become one in a single pass, so "W1  3  5  1" splits into W1, 3, 5
            // and 1: column 3, row 5, flag 1. The first field is not read.
            line.replace(QStringLiteral("  "), QStringLiteral(" "));
            const QStringList fields = line.split(QLatin1Char(' '));
            const std::string where = "line " + std::to_string(l + 1);
            if (fields.size() < 4) {
                fail(kSubscript, "The die-coordinate " + where + " has fewer than four fields", kProc);
                return false;
            }
            const auto col = number(fields[1].toStdString());
            const auto row = number(fields[2].toStdString());
            const auto flag = number(fields[3].toStdString());
            if (!col || !row || !flag) {
                fail(kInvalidData, "The die-coordinate " + where + " holds no number", kProc);
                return false;
            }
            // Rounding comes before the range test, so -0.4 counts as 0. The test is made on
            // doubles, which keeps a huge value from reaching the cast to size_t.
            const double r = std::nearbyint(*row), c = std::nearbyint(*col);
            if (r < 0 || c < 0 || r >= rows || c >= cols) {
                fail(kSubscript, "The die-coordinate " + where + " names a die outside the map", kProc);
                return false;
            }
            // Row 5, column 3 in a grid of 10 columns is index 53. When a die is listed twice, the
            // later line wins.
            grid[size_t(r) * size_t(cols) + size_t(c)] = *flag != 0 ? BIN_CODE_GOOD_DIE : BIN_CODE_DEFECTIVE_DIE;
        }
        // The elements are fetched once every line has been accepted, so a bad line ends the call
        // with the wafer's codes unchanged.
        const auto elements = mapElements(wafer.get(), rows * cols);
        if (elements.empty()) {
            fail(kSubscript, "The wafer's map does not hold " + std::to_string(rows) + " x " + std::to_string(cols) + " dice",
                 kProc);
            return false;
        }
        for (size_t i = 0; i < elements.size(); ++i) check(elements[i]->put_Code(grid[i]), "IWaferElement.Code");
        return true;
    } catch (const RuntimeError& e) {
        LastError = errorBoxText(e.number, e.description.toStdString(), e.source.toStdString());
        ShowError(e);
    } catch (const std::exception& e) {
        fail(5, e.what(), kProc);
    }
    return false;
}

}  // namespace telvaro
