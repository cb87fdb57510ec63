// The Qt GUI thread's apartment.

#include "qt_apartment.h"

#include <QCoreApplication>
#include <QThread>

namespace comrtqt {

QtApartment::QtApartment() : m_thread(std::this_thread::get_id()) {}

std::shared_ptr<QtApartment> QtApartment::create()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread()) return nullptr;
    std::shared_ptr<QtApartment> apt(new QtApartment());
    std::weak_ptr<QtApartment> weak = apt;
    apt->m_quitConnection = QObject::connect(app, &QCoreApplication::aboutToQuit, app, [weak] {
        if (auto a = weak.lock()) a->close();
    });
    return apt;
}

QtApartment::~QtApartment()
{
    close();
}

bool QtApartment::isCurrentThread() const
{
    return std::this_thread::get_id() == m_thread;
}

bool QtApartment::enqueue(std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);  // close() cannot pass while a call is being posted
    QCoreApplication* app = QCoreApplication::instance();
    if (!m_open || !app) return false;
    return QMetaObject::invokeMethod(
        app,
        [fn = std::move(fn)] {
            try {
                fn();
            } catch (...) {
                // No exception leaves a queued invocation into Qt.
            }
        },
        Qt::QueuedConnection);
}

void QtApartment::onClose()
{
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
    }
    // Invocations already posted stay in Qt's queue; their callers have been released
    // and the calls do nothing when they come up.
    QObject::disconnect(m_quitConnection);
}

GuiApartment::GuiApartment() : m_apartment(QtApartment::create())
{
    if (m_apartment) comrt::setCurrentApartment(m_apartment);
}

GuiApartment::~GuiApartment()
{
    if (!m_apartment) return;
    m_apartment->close();
    if (comrt::currentApartment() == m_apartment) comrt::setCurrentApartment(nullptr);
}

}  // namespace comrtqt
