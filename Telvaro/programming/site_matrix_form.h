#pragma once
// ctlMatrix: the matrix panel of the multi cell's Sites tab, laid over its site grid: the
// single cell, the prefix of the new site names, Delta Z and the matrix's dimensions
// (rows and columns, the manual rectangle's indexes, or a circle's Y and X index).
// "Teach Matrix" takes the boxes (site_matrix.h) and raises MatrixAccepted; "Cancel"
// raises MatrixCancelled.
//
//   matrix->setPrefixCheck([](const QString& prefix, int32_t rows, int32_t cols) { ... });
//   matrix->Init(kMatrixCircle, scNames);
//   connect(matrix, &ctlMatrix::MatrixAccepted, screen, [=] { send(matrix->values()); });

#include "programming/site_matrix.h"

#include <QStringList>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace telvaro {

class ctlMatrix final : public QWidget {
    Q_OBJECT
public:
    explicit ctlMatrix(QWidget* parent = nullptr);

    void setPrefixCheck(PrefixUsedCheck check) { m_prefixUsed = std::move(check); }
    // Prepares the panel for a kind: boxes emptied, captions and index boxes by kind, the
    // single cells listed with none chosen.
    void Init(int32_t nMatrixType, const QStringList& scNames);
    void Resize();
    // Enabled of every constituent control.
    void Enabled(bool val);
    const MatrixValues& values() const { return m_values; }

signals:
    void MatrixAccepted();
    void MatrixCancelled();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void cmdOK_Click();
    QLabel* label(const char* name, const char* caption, double left, double top);
    QLineEdit* box(const char* name, double left, double top, double width);

    MatrixValues m_values;
    PrefixUsedCheck m_prefixUsed;
    bool m_bInitCalled = false;
    QGroupBox* m_frame;
    QComboBox* m_cmbName;
    QLineEdit* m_txtPrefix;
    QLineEdit* m_txtDeltaZ;
    QLineEdit* m_txtRows;
    QLineEdit* m_txtCols;
    QLineEdit* m_txtYind;
    QLineEdit* m_txtXind;
    QLabel* m_label4;
    QLabel* m_label5;
    QLabel* m_label6;
    QLabel* m_label7;
    QPushButton* m_cmdCancel;
    QPushButton* m_cmdOK;
};

}  // namespace telvaro
