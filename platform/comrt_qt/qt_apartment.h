#pragma once
// The apartment of the Qt GUI thread: calls posted to it run as queued invocations
// on the thread's event loop, so events reach the program only while that thread
// processes events (nested loops and modal dialogs included). It closes when the
// application is about to quit and when its GuiApartment scope ends; calls posted
// after that are refused and callers still waiting are released at once.
//
//   int main(int argc, char** argv)
//   {
//       QApplication app(argc, argv);
//       comrtqt::GuiApartment apartment;  // after the application, so it closes first
//       ...
//   }

#include "comrt/apartment.h"

#include <QMetaObject>

#include <memory>
#include <mutex>
#include <thread>

namespace comrtqt {

class QtApartment final : public comrt::Apartment {
public:
    // The apartment of the calling thread, which must be the application's thread.
    // Null without a QCoreApplication or on another thread.
    static std::shared_ptr<QtApartment> create();
    ~QtApartment() override;

    bool isCurrentThread() const override;

protected:
    bool enqueue(std::function<void()> fn) override;
    void onClose() override;

private:
    QtApartment();

    std::thread::id m_thread;
    std::mutex m_mutex;
    bool m_open = true;
    QMetaObject::Connection m_quitConnection;
};

// Installs the GUI thread's apartment for the life of the object (the thread's
// CoInitialize then finds it), also as the process's GUI apartment, where the events of
// clients on threads without an apartment go; closes it at the end.
class GuiApartment {
public:
    GuiApartment();
    ~GuiApartment();
    GuiApartment(const GuiApartment&) = delete;
    GuiApartment& operator=(const GuiApartment&) = delete;

    const std::shared_ptr<QtApartment>& apartment() const { return m_apartment; }

private:
    std::shared_ptr<QtApartment> m_apartment;
};

}  // namespace comrtqt
