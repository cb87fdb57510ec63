#include "client_fixture.h"

#include <QEventLoop>

#include <cstring>

namespace equipmenttest {

AppArguments::AppArguments(const char* name)
{
    std::strncpy(arg0, name, sizeof(arg0) - 1);
}

GuiClientTest::GuiClientTest(const char* name) : m_args(name), m_app(m_args.argc, m_args.argv) {}

void GuiClientTest::SetUp()
{
    ASSERT_TRUE(m_apartment.apartment());
}

bool GuiClientTest::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void GuiClientTest::runFor(std::chrono::milliseconds time)
{
    (void)runUntil([] { return false; }, time);
}

}  // namespace equipmenttest
