#include "engine/db/application.h"

#include "engine/db/restore_database.h"

PT_REGISTER_CLASS(Application, PtObject, 167, 18)
    .QueryOffset(26)
    .Flag(&Application::m_flag0)
    .Embedded(&Application::m_puSites)
    .Embedded(&Application::m_bondSites)
    .Embedded(&Application::m_sinterSites)
    .Embedded(&Application::m_params)
    .String(&Application::m_text5)
    .String(&Application::m_appName)
    .Int(&Application::m_value7)
    .Set(&Application::m_cycles)
    .Int(&Application::m_autoNum);

void Application::Activate()
{
    PtObject::Activate();
    m_transient = 0;
    if (!restoreInProgress())
        completeParams();
}
