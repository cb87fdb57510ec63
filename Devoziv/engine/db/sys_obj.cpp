#include "engine/db/sys_obj.h"

PT_REGISTER_CLASS(sysObj, PtObject, 100, 0)
    .String(&sysObj::m_name);

void sysObj::Activate()
{
    PtObject::Activate();
    startWorkerThreadAfterLoad();
}
