#pragma once
// A text box's key filter for a kind of value: typed characters go through
// NumericKeyFilter (refused, passed or replaced by the locale's separator); keys without
// a character (arrows, Home, End, Page Up/Down, Delete) pass by their key code.
//
//   new telvaro::NumericEditFilter(txtValue, PT_DOUBLE);   // owned by the box

#include <QObject>

#include <cstdint>

class QLineEdit;

namespace telvaro {

class NumericEditFilter final : public QObject {
public:
    NumericEditFilter(QLineEdit* box, int32_t kind);
    void setKind(int32_t kind) { m_kind = kind; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* m_box;
    int32_t m_kind;
};

}  // namespace telvaro
