#include "engine/db/par_list.h"

PT_REGISTER_CLASS(ParList, PtObject, 108, 0)
    .Set(&ParList::m_params);

int ParList::Store(int mode, odb::PtLockArg lock, odb::PtWatchArg watch)
{
    int rc = 0;
    for (uint32_t i = 0; i < m_params.GetNum(); ++i) {
        Parameter* p = nullptr;
        if (m_params.Get(p, i) != 0)
            continue;
        if (!p->GetBase() && GetBase())
            p->Assign(GetBase());
        if (int r = p->Store(mode, lock, watch); r != 0 && rc == 0)
            rc = r;
        m_params.Unget(p);
    }
    int own = PtObject::Store(mode, lock, watch);
    return own != 0 ? own : rc;
}

int ParList::exists(const PtString& name)
{
    ParameterQuery query(GetBase());
    query.Put(&Parameter::m_name, name);
    ParameterSet result(GetBase());
    return m_params.Query(query, result) == 0 && result.GetNum() > 0 ? 1 : 0;
}

Parameter* ParList::getPar(const PtString& name)
{
    ParameterQuery query(GetBase());
    query.Put(&Parameter::m_name, name);
    ParameterSet result(GetBase());
    Parameter* p = nullptr;
    if (m_params.Query(query, result) != 0 || result.Get(p, 0) != 0)
        return nullptr;
    return p;  // the Get's hold is the caller's
}
