#pragma once
// The die maps of up to six production trace files on one page: each a 75 mm square grid
// of its rows and columns with the two-letter code of each die in its cell and two caption
// lines below. One routine paints the page onto any painter (the printer, a PDF, an
// image) at a given resolution; the reading of the files is apart from it.
//
// The code of a die is the last two characters of its line. A file whose lines carry
// site numbers ("<name>_<n>" in the second-to-last field) in rising order puts die n in
// cell n; any other file fills the cells in its order.

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace telvaro {

inline constexpr int kTraceMaps = 6;
inline constexpr double kMapSizeMm = 75.0;
inline constexpr double kCaptionFontPoints = 10.0;

// What the dialog holds for one map: its text boxes.
struct TraceMapEntry {
    QString rows;
    QString cols;
    QString path;
    QString caption1;
    QString caption2;
};
using TraceEntries = std::array<TraceMapEntry, kTraceMaps>;

// The top left corner of map i (0 to 5) in millimetres.
std::pair<double, double> mapOrigin(int map);

// The site number of a trace line: the text between the first "_" of its second-to-last
// comma field and the next "_"; nullopt when the line has no such part.
std::optional<QString> siteNumberText(const QString& line);
// Every line's site number is a whole number greater than the one before (an empty file
// is numbered).
bool IsSiteNumbered(const QStringList& lines);
// The codes of the lines in cell order; an empty text is an empty cell.
QStringList traceCodes(const QStringList& lines);

// The dialog's code lists, one per map: room for seven, the dialog uses 0 to 5. A list is
// never filled until codes are stored into it.
class TraceCodeLists {
public:
    static constexpr int kLists = 7;

    // Empties the list (never filled again), then stores the codes when there are any. A
    // list beyond the seven throws RuntimeError 9.
    void fill(int list, const QStringList& codes);
    // Code i of a list (an empty text: an empty cell); i below GetCodeCount(list).
    const QString& code(int list, qsizetype i) const;
    // The number of codes of a list, 0 for a list never filled. Any other error (a list
    // beyond the seven) is shown in a box "Error:<number>-<description>" (OK) and gives 0.
    int32_t GetCodeCount(int list) const;

private:
    std::array<std::optional<QStringList>, kLists> m_lists;
};

// The first map with a file but no rows or no columns: its index and which box ("rows",
// "cols"); nullopt when every map with a file has both.
struct MissingEntry {
    int map;
    const char* box;
};
std::optional<MissingEntry> missingPrintData(const TraceEntries& entries);

// A caption as printed: cut from the right until it is at most width wide; an empty one
// becomes a row of "_" at least that wide.
QString fitCaption(const QString& text, double width, const std::function<double(const QString&)>& measure);

// Paints the page at dotsPerMm. Each map's list in codes is filled anew from readCodes
// just before its codes are painted (readCodes throws RuntimeError for a file it cannot
// read: the map is painted without codes and the error handed to onReadError). A rows or
// columns box that is not a number above 0 throws RuntimeError and ends the page there.
void paintTracePage(QPainter& painter, double dotsPerMm, const TraceEntries& entries, TraceCodeLists& codes,
                    const std::function<QStringList(int map)>& readCodes,
                    const std::function<void(int map, const QString& error)>& onReadError);

// The codes of a file (its lines as ANSI text); throws RuntimeError when it cannot be read.
QStringList ReadTraceCodes(const QString& path);

}  // namespace telvaro
