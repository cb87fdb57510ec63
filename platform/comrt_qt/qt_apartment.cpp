// The Qt GUI thread's apartment.

#include "qt_apartment.h"

#include <QCoreApplication>
#include <QThread>

namespace comrtqt {

namespace {

// Held while a call is handed to Qt's queue and taken again before the call (or its
// disposal) touches what it carries. Qt's own queue already orders the two threads;
// this makes the order visible to the thread sanitizer, which cannot see into an
// uninstrumented Qt.
std::recursive_mutex& handOffMutex()
{
    static std::recursive_mutex m;
    return m;
}

class PostedCall {
public:
    explicit PostedCall(std::function<void()> fn) : m_fn(std::move(fn)) {}
    PostedCall(PostedCall&& other) noexcept : m_fn(std::move(other.m_fn)) {}
    PostedCall(const PostedCall&) = delete;
    PostedCall& operator=(const PostedCall&) = delete;
    ~PostedCall() { std::lock_guard lock(handOffMutex()); }

    void operator()()
    {
        { std::lock_guard lock(handOffMutex()); }
        try {
            m_fn();
        } catch (...) {
            // No exception leaves a queued invocation into Qt.
        }
    }

private:
    std::function<void()> m_fn;
};

}  // namespace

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
    std::lock_guard handOff(handOffMutex());
    return QMetaObject::invokeMethod(app, PostedCall(std::move(fn)), Qt::QueuedConnection);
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
    if (!m_apartment) return;
    comrt::setCurrentApartment(m_apartment);
    comrt::setGuiApartment(m_apartment);
}

GuiApartment::~GuiApartment()
{
    if (!m_apartment) return;
    m_apartment->close();
    comrt::clearGuiApartment(m_apartment.get());
    if (comrt::currentApartment() == m_apartment) comrt::setCurrentApartment(nullptr);
}

}  // namespace comrtqt
