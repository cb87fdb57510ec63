#include "engine/db/parameter.h"

#include "engine/db/par_list.h"

PT_REGISTER_CLASS(Parameter, PtObject, 102, 1)
    .Double(&Parameter::m_value)
    .String(&Parameter::m_strValue)
    .Ref(&Parameter::m_subList)
    .Int(&Parameter::m_units)
    .String(&Parameter::m_name)
    .Enum(&Parameter::m_type)
    .String(&Parameter::m_choices)
    .String(&Parameter::m_category)
    .Flag(&Parameter::m_selectable)
    .Flag(&Parameter::m_teachable)
    .Flag(&Parameter::m_disabled);

void Parameter::Activate()
{
    PtObject::Activate();
    m_changed = false;
}

int Parameter::PostStore(int result)
{
    if (result == 0)
        m_changed = false;
    return result;
}

int Parameter::PostRefresh(int result)
{
    if (result == 0)
        m_changed = false;
    return result;
}

void Parameter::setChanged()
{
    m_changed = true;
    MarkModified();
}
