#pragma once
// What tests use to make the runtime fail where a machine would run short: the server's
// own objects of a class cannot be made (createServerObject answers E_OUTOFMEMORY) for
// as long as a ScopedRefusedClass lives.

#include "comrt/types.h"

namespace comrt::hooks {

void refuseServerObjects(REFCLSID clsid);
void allowServerObjects(REFCLSID clsid);

class ScopedRefusedClass {
public:
    explicit ScopedRefusedClass(REFCLSID clsid) : m_clsid(clsid) { refuseServerObjects(m_clsid); }
    ~ScopedRefusedClass() { allowServerObjects(m_clsid); }
    ScopedRefusedClass(const ScopedRefusedClass&) = delete;
    ScopedRefusedClass& operator=(const ScopedRefusedClass&) = delete;

private:
    CLSID m_clsid;
};

}  // namespace comrt::hooks
