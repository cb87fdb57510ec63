#pragma once
// How far a long read has come, for the operator: a small window with a text and a bar,
// shown when a read has many items and drawn at once at each step. No event loop runs
// inside the read (it holds the import's state), so the window is repainted directly.
//
//   telvaro::ReadProgress progress(QStringLiteral("Reading the wafer map of W1"), count);
//   for (int i = 0; i < count; ++i) { ...; progress.setValue(i + 1); }

#include <QString>

#include <memory>

class QLabel;
class QProgressBar;
class QWidget;

namespace telvaro {

// Reads of fewer items are quick: no window.
inline constexpr int kProgressFrom = 20000;

class ReadProgress {
public:
    ReadProgress(const QString& text, int total);
    ~ReadProgress();
    ReadProgress(const ReadProgress&) = delete;
    ReadProgress& operator=(const ReadProgress&) = delete;

    // Done items; the window is redrawn at each hundredth of the total.
    void setValue(int done);
    bool shown() const { return m_window != nullptr; }

private:
    std::unique_ptr<QWidget> m_window;
    QProgressBar* m_bar = nullptr;
    int m_total = 0;
    int m_step = 1;
    int m_drawn = -1;
};

}  // namespace telvaro
