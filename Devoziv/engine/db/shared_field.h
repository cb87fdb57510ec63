#pragma once
// A stored field that the controller's thread writes while clients read or store its
// object (the run screen reads an application's production flags and its carriers' die
// indexes, and stores the application, as the run goes): the writes and the clients'
// reads are relaxed atomics, as are the object database's reads of a stored integer, so a
// reader gets the old value or the new one. The field itself stays a plain member.

#include <atomic>

namespace engine {

template <class T>
T sharedGet(const T& field)
{
    return std::atomic_ref<T>(const_cast<T&>(field)).load(std::memory_order_relaxed);
}

template <class T>
void sharedSet(T& field, T value)
{
    std::atomic_ref<T>(field).store(value, std::memory_order_relaxed);
}

}  // namespace engine
