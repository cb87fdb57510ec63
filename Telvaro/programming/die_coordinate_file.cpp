/*
 * Turns a die-coordinate file into wafer-map cells and sends them to the server.
 * readDieCoordinates loads the bytes, decode makes text of them, parseDieCoordinates checks the
 * text and collects the records, waferGridOf spreads them over a full grid of positions, and
 * fillWaferMap replaces the wafer's map by that grid. The steps share no state: each result is
 * handed on as a value, so a refusal while reading throws before the wafer is touched.
 */
#include "programming/die_coordinate_file.h"

#include "shell/error_box.h"
#include "shell/forms.h"

#include "comrt/com_ptr.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace telvaro {

namespace {

constexpr const char* kSource = "ctlProgramming.ReadDieCoordinateFile";

RuntimeError fileError(int32_t number, const QString& description)
{
    return RuntimeError(number, description, QString::fromUtf8(kSource));
}

// The file's text: UTF-16 as the format asks (little-endian unless a byte-order mark says
// otherwise); a file without a mark and without zero bytes is taken as UTF-8.
QString decode(const QByteArray& bytes)
{
    // The size test comes first because the two marker bytes are read by index.
    const bool bom16 = bytes.size() >= 2 && ((uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) ||
                                             (uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF));
    if (bom16) {
        const bool little = uchar(bytes[0]) == 0xFF;
        QStringDecoder d(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                         QStringDecoder::Flag::ConvertInitialBom);
        QString text = d.decode(bytes.mid(2));
        return text;
    }
    // Digits and Latin letters have a zero byte in UTF-16, as in 31 00 for "1", so a zero byte is
    // taken as the sign of an unmarked UTF-16 file.
    if (bytes.contains('\0')) {
        QStringDecoder d(QStringDecoder::Utf16LE);
        return d.decode(bytes);
    }
    QStringDecoder d(QStringDecoder::Utf8);
    return d.decode(bytes);
}

// A field as a whole number: its leading number, halves to the even neighbour.
int32_t fieldValue(const QString& field) { return toLong(val(field)); }

}  // namespace

QString ValueAfterPrefix(const QString& line, const QString& prefix)
{
    QString text = line.trimmed();
    text.remove(QLatin1Char('"'));
    return text.mid(prefix.size());
}

DieCoordinates parseDieCoordinates(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // The split leaves one empty piece after a final line break: that is no line.
    if (!lines.isEmpty() && lines.last().isEmpty() && text.endsWith(QLatin1Char('\n'))) lines.removeLast();
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    if (lines.size() < 5) throw fileError(62, QStringLiteral("Input past end of file"));

    const QString prefix = QString::fromUtf8(kDieTotalPrefix);
    QString quoteless = lines[4].trimmed();
    quoteless.remove(QLatin1Char('"'));
    // Only the length is compared with the prefix, not the wording. An unquoted line of the bare
    // prefix loses its last blank in the trim, leaving 17 characters against 18, and is refused
    // here.
    if (quoteless.size() < prefix.size())
        throw fileError(13, QStringLiteral("Line 5 holds no total of dice"));
    bool numeric = false;
    // The whole remainder has to be a number: "Total no. of die: 120" leaves "120", while a
    // remainder of "120 pcs" is refused.
    const double total = ValueAfterPrefix(lines[4], prefix).trimmed().toDouble(&numeric);
    if (!numeric) throw fileError(13, QStringLiteral("Type mismatch: the total of dice on line 5 is no number"));
    const int32_t n = toLong(total);
    if (n <= 0) throw fileError(9, QStringLiteral("The total of dice on line 5 is not above 0"));

    DieCoordinates out;
    out.dice.assign(size_t(n), DieRecord{});
    size_t i = 0;
    for (qsizetype l = 9; l < lines.size() && !lines[l].isEmpty(); ++l) {
        // Checked before the record is written, since dice has exactly n places.
        if (i >= size_t(n))
            throw fileError(9, QStringLiteral("The file lists more dice than its total of %1").arg(n));
        QString line = lines[l];
        line.replace(QStringLiteral("  "), QStringLiteral(" "));
        const QStringList fields = line.split(QLatin1Char(' '));
        if (fields.size() < 4)
            throw fileError(9, QStringLiteral("Line %1 holds fewer than four fields").arg(l + 1));
        DieRecord& d = out.dice[i];
        d.number = fieldValue(fields[0]);
        d.column = fieldValue(fields[1]);
        d.row = fieldValue(fields[2]);
        d.flag = fieldValue(fields[3]);
        if (d.column < 0 || d.row < 0)
            throw fileError(9, QStringLiteral("Line %1 holds a column or row below 0").arg(l + 1));
        out.maxColumn = std::max(out.maxColumn, d.column);
        out.maxRow = std::max(out.maxRow, d.row);
        ++i;
    }
    // The server's map counts its elements in 32 bits.
    if ((int64_t(out.maxColumn) + 1) * (int64_t(out.maxRow) + 1) > std::numeric_limits<int32_t>::max())
        throw fileError(6, QStringLiteral("Overflow: the grid of the file is too large for a wafer map"));
    return out;
}

DieCoordinates readDieCoordinates(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(53, QStringLiteral("File not found: %1").arg(path));
    return parseDieCoordinates(decode(file.readAll()));
}

WaferGrid waferGridOf(const DieCoordinates& dice, double bindX, double bindY, double xIndex, double yIndex)
{
    WaferGrid grid;
    // For parsed records the size limit in parseDieCoordinates keeps these sums and the cell count
    // within 32 bits.
    grid.cols = dice.maxColumn + 1;
    grid.rows = dice.maxRow + 1;
    const int32_t c0 = dice.dice.empty() ? 0 : dice.dice.front().column;
    const int32_t r0 = dice.dice.empty() ? 0 : dice.dice.front().row;
    grid.cells.resize(size_t(grid.cols) * size_t(grid.rows));
    for (int32_t r = 0; r < grid.rows; ++r)
        for (int32_t c = 0; c < grid.cols; ++c) {
            WaferCell& cell = grid.cells[size_t(r) * size_t(grid.cols) + size_t(c)];
            // With bindX 10, xIndex 2 and the first die in column 3, column 3 lies at 10 + (3 + 1
            // - 3) x 2 = 12 and column 2 at 10.
            cell.x = bindX + double(c + 1 - c0) * xIndex;
            cell.y = bindY + double(r + 1 - r0) * yIndex;
        }
    // Cells that no record names keep BIN_CODE_NO_DIE; when two records name the same cell, the
    // later one decides.
    for (const DieRecord& d : dice.dice)
        grid.cells[size_t(d.row) * size_t(grid.cols) + size_t(d.column)].code =
            d.flag == 0 ? BIN_CODE_DEFECTIVE_DIE : BIN_CODE_GOOD_DIE;
    return grid;
}

void fillWaferMap(IWafer* wafer, const WaferGrid& grid, const WaferMapCalls& calls)
{
    if (!wafer) throw RuntimeError(91, QString::fromStdString(notInitializedText("IWafer")), QString::fromUtf8(kSource));
    comrt::ComPtr<IDieCarrier> carrier;
    // Asked for before the map is cleared: a wafer without this interface is refused with its map
    // untouched, and the recovery below needs the carrier.
    check(wafer->QueryInterface(IDieCarrier::iid, carrier.putVoid()), "IWafer.QueryInterface");
    try {
        check(calls.clearMap ? calls.clearMap() : wafer->clearMap(), "IWafer.clearMap");
        for (const WaferCell& cell : grid.cells)
            check(calls.addElement ? calls.addElement(cell.x, cell.y, cell.code)
                                   : wafer->AddWaferElement(cell.x, cell.y, cell.code),
                  "IWafer.AddWaferElement");
        check(wafer->put_cols(grid.cols), "IWafer.cols");
        check(wafer->put_rows(grid.rows), "IWafer.rows");
        check(carrier->put_TaughtByFile(VARIANT_TRUE), "IDieCarrier.TaughtByFile");
    } catch (const RuntimeError&) {
        // No half-rebuilt map stays: the wafer is read again as stored.
        (void)carrier->Refresh();
        // The first refusal goes on to the caller; the result of Refresh is dropped so that it
        // cannot take its place.
        throw;
    }
}

}  // namespace telvaro
