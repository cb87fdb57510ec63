#pragma once
// A stored field that the run's thread writes while clients read it (the run screen reads
// the resume flags and the carriers' die indexes as the run goes): both sides access it as
// a relaxed atomic, so a reader gets the old value or the new one. The field itself stays
// a plain member, as the object database reads and writes it.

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
