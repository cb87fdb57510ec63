/*
 * Turns trace files into lists of die codes and paints them as grids with captions. ReadTraceCodes
 * reads a file and traceCodes puts its codes in cell order; paintTracePage stores them in the
 * caller's TraceCodeLists and takes them out again cell by cell. Layout is worked out in
 * millimetres and multiplied by dotsPerMm only for drawing. A file that cannot be read costs one
 * map its codes, while a bad row or column count ends the page.
 */
#include "mainframe/trace_print.h"

#include "shell/error_box.h"
#include "shell/forms.h"

#include "win/notify.h"
#include "win/paths.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextStream>

#include <cmath>

namespace telvaro {

namespace {

// A map is 75 mm high and the next starts at 87 mm, so both captions, at 77 and 81 mm, must fit in
// the 12 mm between.
constexpr double kMapStepMm = 87.0;
constexpr double kCaption1Mm = 77.0;
constexpr double kCaption2Mm = 81.0;
constexpr double kLineWidthMm = 0.17;  // four dots of a 600 dpi printer

// A box's whole number as the runtime reads it: a number, rounded (halves to even).
int wholeNumber(const QString& text, const char* box)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        throw RuntimeError(13, QStringLiteral("Type mismatch"), QStringLiteral("frmPrintTrace.%1").arg(box));
    // Rounding comes before the test, so "0.4" becomes 0 and is refused. The caller divides the
    // map size by this result.
    const int n = toLong(value);
    if (n <= 0) throw RuntimeError(11, QStringLiteral("Division by zero"), QStringLiteral("frmPrintTrace.%1").arg(box));
    return n;
}

QFont fontOfPoints(const QFont& base, double points, double dotsPerMm)
{
    // The size is set in pixels so that it depends on dotsPerMm alone: 10 points at 600 dpi (23.62
    // dots per mm) give 83 pixels. Qt needs a pixel size above 0, hence the lower limit of 1.
    QFont font(base);
    font.setPixelSize(std::max(1, int(std::lround(points * 25.4 / 72.0 * dotsPerMm))));
    return font;
}

}  // namespace

std::pair<double, double> mapOrigin(int map)
{
    // Maps 0 to 2 fill the left column downwards and 3 to 5 the right one; map 4 starts at (87,
    // 87).
    return {map < 3 ? 0.0 : kMapStepMm, (map % 3) * kMapStepMm};
}

std::optional<QString> siteNumberText(const QString& line)
{
    // For "7,SUB_12,OK" the second-to-last field is "SUB_12" and the result is "12". The text is
    // not checked to be a number here.
    const QStringList fields = line.split(QLatin1Char(','));
    if (fields.size() < 2) return std::nullopt;
    const QStringList parts = fields[fields.size() - 2].split(QLatin1Char('_'));
    if (parts.size() < 2) return std::nullopt;
    return parts[1];
}

bool IsSiteNumbered(const QStringList& lines)
{
    // Starting from 0 means the first number must be at least 1, which is where traceCodes begins
    // to count.
    long long previous = 0;
    bool numbered = true;
    for (const QString& line : lines) {
        const std::optional<QString> number = siteNumberText(line);
        if (!number) return false;
        bool ok = false;
        const long long n = number->toLongLong(&ok);
        if (ok && n > previous)
            previous = n;
        else
            numbered = false;
    }
    return numbered;
}

QStringList traceCodes(const QStringList& lines)
{
    QStringList codes;
    const bool numbered = IsSiteNumbered(lines);
    long long expected = 1;
    for (const QString& line : lines) {
        const QString code = line.right(2);
        if (numbered) {
            // The optional can be read without a test because IsSiteNumbered has found a number in
            // every line. Numbers 1, 2 and 5 give two codes, two empty cells for 3 and 4, then the
            // third code.
            const long long n = siteNumberText(line)->toLongLong();
            for (; expected < n; ++expected)
                codes << QString();
            ++expected;
        }
        codes << code;
    }
    return codes;
}

namespace {

RuntimeError noSuchList()
{
    return RuntimeError(9, QStringLiteral("Subscript out of range"), QStringLiteral("frmPrintTrace.m_TraceCodes"));
}

}  // namespace

void TraceCodeLists::fill(int list, const QStringList& codes)
{
    if (list < 0 || list >= kLists) throw noSuchList();
    auto& slot = m_lists[size_t(list)];
    // An empty codes list leaves the slot without a value, which GetCodeCount reports as 0 and
    // code() refuses.
    slot.reset();
    if (!codes.isEmpty()) slot = codes;
}

const QString& TraceCodeLists::code(int list, qsizetype i) const
{
    if (list < 0 || list >= kLists || !m_lists[size_t(list)] || i < 0 || i >= m_lists[size_t(list)]->size())
        throw noSuchList();
    // The reference points into the stored list and ends with the next fill of that list.
    return (*m_lists[size_t(list)])[i];
}

int32_t TraceCodeLists::GetCodeCount(int list) const
{
    // The error is caught in the same method, so a bad list number gives a box and 0 here, where
    // code() and fill() throw.
    try {
        if (list < 0 || list >= kLists) throw noSuchList();
        const auto& slot = m_lists[size_t(list)];
        return slot ? int32_t(slot->size()) : 0;
    } catch (const RuntimeError& e) {
        MsgBox("Error:" + std::to_string(e.number) + "-" + e.description.toStdString(), MB_OK);
        return 0;
    }
}

std::optional<MissingEntry> missingPrintData(const TraceEntries& entries)
{
    for (int i = 0; i < kTraceMaps; ++i) {
        // A map without a path is skipped, as in paintTracePage. Only empty boxes are found here;
        // text such as "abc" passes and is refused later by wholeNumber.
        if (entries[size_t(i)].path.isEmpty()) continue;
        if (entries[size_t(i)].rows.isEmpty()) return MissingEntry{i, "rows"};
        if (entries[size_t(i)].cols.isEmpty()) return MissingEntry{i, "cols"};
    }
    return std::nullopt;
}

QString fitCaption(const QString& text, double width, const std::function<double(const QString&)>& measure)
{
    if (text.isEmpty()) {
        QString line = QStringLiteral("_");
        while (measure(line) < width)
            line += QLatin1Char('_');
        return line;
    }
    QString caption = text;
    // With 2 mm per character and a width of 75, a caption of 40 characters is cut to 37; an empty
    // one above grows to 38 underscores.
    while (!caption.isEmpty() && measure(caption) > width)
        caption.chop(1);
    return caption;
}

void paintTracePage(QPainter& painter, double dotsPerMm, const TraceEntries& entries, TraceCodeLists& codes,
                    const std::function<QStringList(int map)>& readCodes,
                    const std::function<void(int map, const QString& error)>& onReadError)
{
    painter.save();
    const auto px = [dotsPerMm](double mm) { return mm * dotsPerMm; };
    QPen pen(Qt::black);
    pen.setWidthF(std::max(1.0, px(kLineWidthMm)));
    // Flat caps end the grid lines exactly at the map's edge.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // Kept before the first setFont, so that code and caption sizes both start from the caller's
    // font.
    const QFont base = painter.font();
    try {
        for (int map = 0; map < kTraceMaps; ++map) {
            const TraceMapEntry& entry = entries[size_t(map)];
            if (entry.path.isEmpty()) continue;
            const int rows = wholeNumber(entry.rows, "txtRows");
            const int cols = wholeNumber(entry.cols, "txtCols");
            const double w = kMapSizeMm / cols;
            const double h = kMapSizeMm / rows;
            const auto [x0, y0] = mapOrigin(map);
            painter.setPen(pen);
            for (int k = 0; k <= rows; ++k)
                painter.drawLine(QPointF(px(x0), px(y0 + k * h)), QPointF(px(x0 + kMapSizeMm), px(y0 + k * h)));
            for (int l = 0; l <= cols; ++l)
                painter.drawLine(QPointF(px(x0 + l * w), px(y0)), QPointF(px(x0 + l * w), px(y0 + kMapSizeMm)));

            // Codes are a quarter of the cell height: 10 rows give 7.5 mm cells and a font of
            // about 5.3 points.
            painter.setFont(fontOfPoints(base, h / 4 * 72 / 25.4, dotsPerMm));
            // Emptied before the read, so that a failed read leaves no codes from an earlier page;
            // the count is then 0 and only grid and captions appear.
            codes.fill(map, {});
            try {
                codes.fill(map, readCodes(map));
            } catch (const RuntimeError& e) {
                onReadError(map, e.description);
            }
            const int32_t count = codes.GetCodeCount(map);
            const QFontMetricsF metrics(painter.font());
            // The width of "AA" serves as both width and height of the box that is centred in the
            // cell.
            const double t = metrics.horizontalAdvance(QStringLiteral("AA")) / dotsPerMm;
            int32_t next = 0;
            for (int r = 0; r < rows; ++r) {
                // Cells fill row by row: with 10 columns, code index 11 goes to row 1, column 1.
                // Spare codes are dropped and spare cells stay blank.
                for (int c = 0; c < cols && next < count; ++c) {
                    const QString& code = codes.code(map, next++);
                    // The index has already moved on, so an empty code still uses up its cell.
                    if (code.isEmpty()) continue;
                    const double left = x0 + c * w + w / 2 - t / 2;
                    const double top = y0 + r * h + h / 2 - t / 2;
                    // drawText takes the baseline, so the ascent is added to the top edge.
                    painter.drawText(QPointF(px(left), px(top) + metrics.ascent()), code);
                }
            }

            painter.setFont(fontOfPoints(base, kCaptionFontPoints, dotsPerMm));
            const QFontMetricsF captionMetrics(painter.font());
            const auto measure = [&](const QString& s) { return captionMetrics.horizontalAdvance(s) / dotsPerMm; };
            painter.drawText(QPointF(px(x0), px(y0 + kCaption1Mm) + captionMetrics.ascent()),
                             fitCaption(entry.caption1, kMapSizeMm, measure));
            painter.drawText(QPointF(px(x0), px(y0 + kCaption2Mm) + captionMetrics.ascent()),
                             fitCaption(entry.caption2, kMapSizeMm, measure));
        }
    } catch (...) {
        // The painter gets its state back on errors too; maps painted so far remain on the page.
        painter.restore();
        throw;
    }
    painter.restore();
}

QStringList ReadTraceCodes(const QString& path)
{
    // A path of the system ("C:\\trace\\SUB1.txt") lies under the data root; a path the
    // file dialog chose is taken as it stands.
    const bool systemPath = path.size() > 1 && path[1] == QLatin1Char(':');
    const std::optional<std::filesystem::path> local =
        systemPath ? win::tryMapPath(path.toStdString()) : std::optional<std::filesystem::path>();
    QFile file(local ? QString::fromStdString(local->string()) : path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw RuntimeError(53, QStringLiteral("File not found"), QStringLiteral("frmPrintTrace.ReadTraceCodes"));
    // All lines are collected first, because one line can decide whether the whole file counts as
    // numbered.
    QStringList lines;
    QTextStream in(&file);
    while (!in.atEnd())
        lines << in.readLine();
    return traceCodes(lines);
}

}  // namespace telvaro
