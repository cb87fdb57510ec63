#pragma once
// A client's subscription to a source's event interface for the life of a scope: the sink
// made, advised at construction and unadvised at the end.

#include "comrt/com_ptr.h"
#include "comrt/connection_point.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace equipmenttest {

template <class Sink>
class Subscription {
public:
    Subscription(IUnknown* source, const IID& iid) : m_source(source), m_iid(iid), m_sink(comrt::make<Sink>())
    {
        EXPECT_EQ(comrt::advise(source, iid, m_sink->identity(), &m_cookie), S_OK);
    }
    ~Subscription()
    {
        if (m_cookie) comrt::unadvise(m_source, m_iid, m_cookie);
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    Sink& operator*() { return *m_sink; }
    Sink* operator->() { return m_sink.get(); }

private:
    IUnknown* m_source;
    IID m_iid;
    comrt::ComPtr<Sink> m_sink;
    uint32_t m_cookie = 0;
};

}  // namespace equipmenttest
