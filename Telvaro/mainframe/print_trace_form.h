#pragma once
// frmPrintTrace ("Print Trace File"): six sets of rows, columns, trace file and two caption
// lines; Print paints the page (trace_print.h) onto the default printer, or into a PDF
// file when no printer is set up.

#include "mainframe/trace_print.h"

#include <QDialog>

#include <array>

class QLineEdit;

namespace telvaro {

class PrintTraceForm final : public QDialog {
    Q_OBJECT
public:
    explicit PrintTraceForm(QWidget* parent = nullptr);

    // The text boxes as they stand.
    TraceEntries entries() const;

    void cmdOpenFile_Click(int index);
    void cmdPrint_Click();
    void cmdCancel_Click() { reject(); }

private:
    struct MapControls {
        QLineEdit* rows;
        QLineEdit* cols;
        QLineEdit* path;
        QLineEdit* text1;
        QLineEdit* text2;
    };
    std::array<MapControls, kTraceMaps> m_maps{};
    TraceCodeLists m_TraceCodes;
};

}  // namespace telvaro
