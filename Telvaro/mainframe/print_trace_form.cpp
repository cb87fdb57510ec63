/*
 * Builds a dialog with one numbered group of entry boxes per trace map, and turns what was typed
 * into a single printed page. The constructor stores pointers to the boxes in m_maps, and the
 * other methods reach them there by map index. Print copies the boxes, stops at the first missing
 * entry, then paints through the same page routine onto the default printer or, without one, into
 * a PDF file. Errors raised while painting or writing end the output and are shown in an error
 * box.
 */
#include "mainframe/print_trace_form.h"

#include "shell/dialog_service.h"
#include "shell/error_box.h"
#include "shell/slot_guard.h"

#include "win/notify.h"

#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace telvaro {

namespace {

// The index goes into the object name, so "txtRows" with index 2 becomes "txtRows_2". The parent
// owns the box, which is why m_maps can hold plain pointers.
QLineEdit* box(QWidget* parent, const QString& name, int index)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("%1_%2").arg(name).arg(index));
    return edit;
}

}  // namespace

PrintTraceForm::PrintTraceForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmPrintTrace");
    setWindowTitle("Print Trace File");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    layout->addLayout(grid);
    for (int i = 0; i < kTraceMaps; ++i) {
        auto* frame = new QGroupBox(this);
        frame->setObjectName(QStringLiteral("Fr1_%1").arg(i));
        auto* g = new QGridLayout(frame);
        auto* number = new QLabel(QString::number(i + 1), frame);
        number->setObjectName(QStringLiteral("Lbl_%1").arg(i));
        QFont big = number->font();
        big.setPointSizeF(big.pointSizeF() * 2.5);
        big.setBold(true);
        number->setFont(big);
        g->addWidget(number, 0, 0, 3, 1);
        // The array is filled here once; entries() and the button handlers dereference these
        // pointers without a test, so each of the five must be set for each map.
        MapControls& m = m_maps[size_t(i)];
        m.rows = box(frame, "txtRows", i);
        m.cols = box(frame, "txtCols", i);
        m.path = box(frame, "txtPath", i);
        m.text1 = box(frame, "Text1", i);
        m.text2 = box(frame, "Text2", i);
        m.rows->setMaximumWidth(60);
        m.cols->setMaximumWidth(60);
        auto* rowsLabel = new QLabel("Rows :", frame);
        rowsLabel->setObjectName(QStringLiteral("lblRows_%1").arg(i));
        auto* colsLabel = new QLabel("Cols :", frame);
        colsLabel->setObjectName(QStringLiteral("lblCols_%1").arg(i));
        auto* fileLabel = new QLabel("File Name : ", frame);
        fileLabel->setObjectName(QStringLiteral("lblFileName_%1").arg(i));
        auto* open = new QPushButton(">>", frame);
        open->setObjectName(QStringLiteral("cmdOpenFile_%1").arg(i));
        open->setMaximumWidth(40);
        // i is captured by value, since the loop variable is gone by the time the button is
        // clicked.
        connect(open, &QPushButton::clicked, this, [this, i] { guardSlot(this, "cmdOpenFile_Click", [&] { cmdOpenFile_Click(i); }); });
        auto* sizes = new QHBoxLayout;
        sizes->addWidget(rowsLabel);
        sizes->addWidget(m.rows);
        sizes->addWidget(colsLabel);
        sizes->addWidget(m.cols);
        sizes->addStretch(1);
        g->addLayout(sizes, 0, 1, 1, 3);
        g->addWidget(fileLabel, 1, 1);
        g->addWidget(m.path, 1, 2);
        g->addWidget(open, 1, 3);
        g->addWidget(m.text1, 2, 1, 1, 3);
        g->addWidget(m.text2, 3, 1, 1, 3);
        // The groups run down the columns, three to a column: index 4 lands in row 1, column 1 and
        // carries the number 5.
        grid->addWidget(frame, i % 3, i / 3);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* print = new QPushButton("Print", this);
    print->setObjectName("cmdPrint");
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("cmdCancel");
    buttons->addWidget(print);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(print, &QPushButton::clicked, this, [this] { guardSlot(this, "cmdPrint_Click", [&] { cmdPrint_Click(); }); });
    connect(cancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

TraceEntries PrintTraceForm::entries() const
{
    TraceEntries result;
    for (int i = 0; i < kTraceMaps; ++i) {
        const MapControls& m = m_maps[size_t(i)];
        // The braces fill the entry by position, so this order must match the member order of the
        // entry type.
        result[size_t(i)] = {m.rows->text(), m.cols->text(), m.path->text(), m.text1->text(), m.text2->text()};
    }
    return result;
}

void PrintTraceForm::cmdOpenFile_Click(int index)
{
    const QString path = dialogs().openFileName("Open", QString(), "All Files (*.*);;Text Files (*.txt)", this);
    // A cancelled dialog returns an empty path and leaves the box as it was.
    if (!path.isEmpty()) m_maps[size_t(index)].path->setText(path);
}

void PrintTraceForm::cmdPrint_Click()
{
    // Everything below works on this copy, so the page checked is the page painted even though
    // dialogs may open in between.
    const TraceEntries page = entries();
    if (const std::optional<MissingEntry> missing = missingPrintData(page)) {
        MsgBox("Missing data for print", MB_OK);
        const MapControls& m = m_maps[size_t(missing->map)];
        (std::string_view(missing->box) == "rows" ? m.rows : m.cols)->setFocus();
        return;
    }
    // The page routine gets the file reading and the error report as callbacks. The report shows
    // number 53 and returns, so it does not end the print by itself.
    const auto read = [&](int map) { return ReadTraceCodes(page[size_t(map)].path); };
    const auto readError = [](int, const QString& error) { ShowError(53, error.toStdString(), "frmPrintTrace.ReadTraceCodes"); };
    // A map whose rows or columns are no number ends the print: nothing of the page goes
    // out (the printer's job is aborted, the PDF file is not written).
    try {
        const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
        if (!printerInfo.isNull()) {
            QPrinter printer(printerInfo, QPrinter::HighResolution);
            printer.setFullPage(false);
            QPainter painter(&printer);
            // The abort has to come while the printer object still exists; otherwise unwinding
            // would close the job normally and a partial page could go out. The rethrow takes the
            // error to the outer handler.
            try {
                // Resolution is in dots per inch, so dividing by 25.4 gives dots per millimetre;
                // the PDF's 600 gives about 23.6.
                paintTracePage(painter, printer.resolution() / 25.4, page, m_TraceCodes, read, readError);
            } catch (...) {
                printer.abort();
                throw;
            }
            painter.end();
            return;
        }
        // No printer set up: the page goes into a PDF file.
        const QString file = dialogs().saveFileName("Print Trace File", QString(), "PDF (*.pdf)", this);
        if (file.isEmpty()) return;
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so an
        // exception before that leaves an existing file untouched.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            throw RuntimeError(75, QStringLiteral("Path/File access error"), QStringLiteral("frmPrintTrace.cmdPrint"));
        {
            // The writer and painter live in their own block so that both are finished with the
            // device before commit().
            QPdfWriter pdf(&out);
            pdf.setPageSize(QPageSize(QPageSize::A4));
            pdf.setResolution(600);
            pdf.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
            QPainter painter(&pdf);
            paintTracePage(painter, pdf.resolution() / 25.4, page, m_TraceCodes, read, readError);
            painter.end();
        }
        if (!out.commit())
            throw RuntimeError(75, QStringLiteral("Path/File access error"), QStringLiteral("frmPrintTrace.cmdPrint"));
    } catch (const RuntimeError& e) {
        ShowError(e);
    }
}

}  // namespace telvaro
