#include "exchange/read_progress.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace telvaro {

namespace {

// The window the operator looks at: the active one, else a shown top-level window.
QWidget* shownWindow()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
    if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->isMinimized() && w->windowType() == Qt::Window) return w;
    return nullptr;
}

}  // namespace

ReadProgress::ReadProgress(const QString& text, int total) : m_total(total)
{
    if (total < kProgressFrom) return;
    // A panel over a window already on the screen: it is drawn at once, with no event loop
    // (a window of its own would wait for the window system to show it).
    QWidget* over = shownWindow();
    if (!over) return;
    auto* frame = new QFrame(over);
    m_window.reset(frame);
    frame->setObjectName(QStringLiteral("frmReadProgress"));
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(2);
    frame->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(frame);
    auto* label = new QLabel(text, frame);
    label->setObjectName(QStringLiteral("lblReading"));
    m_bar = new QProgressBar(frame);
    m_bar->setObjectName(QStringLiteral("barReading"));
    m_bar->setRange(0, total);
    m_bar->setValue(0);
    m_bar->setMinimumWidth(320);
    layout->addWidget(label);
    layout->addWidget(m_bar);
    frame->adjustSize();
    frame->move(std::max(0, (over->width() - frame->width()) / 2), std::max(0, (over->height() - frame->height()) / 2));
    frame->raise();
    frame->show();
    frame->repaint();
    m_step = std::max(1, total / 100);
}

ReadProgress::~ReadProgress() = default;

void ReadProgress::setValue(int done)
{
    if (!m_window) return;
    const int step = done / m_step;
    if (step == m_drawn && done != m_total) return;
    m_drawn = step;
    m_bar->setValue(std::min(done, m_total));
    m_window->repaint();
}

}  // namespace telvaro
