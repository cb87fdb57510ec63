/*
 * Keeps the process-wide table of persistent classes and answers questions about their
 * inheritance. Registrations enter an ordered map under a lock, then are published in an array
 * indexed by class number, which lookups read lock-free. Ancestry is not stored as a tree: it is
 * walked through baseNo until 0 or an unregistered number.
 */
#include "odb/schema.h"

#include <atomic>
#include <map>
#include <memory>
#include <shared_mutex>

namespace odb {

struct Registry::Impl {
    mutable std::shared_mutex mutex;
    std::map<uint16_t, ClassInfo> classes;  // nodes never move or change once added
    // The same classes by number, read without the lock: every object's class identifier
    // and every query and store look classes up, from many threads at once.
    std::unique_ptr<std::atomic<const ClassInfo*>[]> byNumber{new std::atomic<const ClassInfo*>[65536]{}};
};

std::shared_ptr<Registry::Impl> Registry::makeImpl() { return std::make_shared<Impl>(); }

Registry& Registry::instance()
{
    static Registry* registry = new Registry;  // lives to process exit
    return *registry;
}

void Registry::add(ClassInfo info)
{
    for (MemberInfo& mi : info.members) {
        // With offset 100, ordinal 2 gets query number 102; an explicit number is kept without the
        // offset.
        if (!mi.explicitQueryNo)
            mi.queryNo = static_cast<uint16_t>(mi.ordinal + info.queryOffset);
    }
    std::unique_lock lock(m->mutex);
    auto [it, inserted] = m->classes.emplace(info.classNo, info);
    // The release store pairs with the acquire in find, so a reader that sees the pointer sees a
    // complete ClassInfo. On a duplicate number the first registration stays.
    if (inserted)
        m->byNumber[info.classNo].store(&it->second, std::memory_order_release);
    if (!inserted && it->second.name != info.name)
        logError("class number " + std::to_string(info.classNo) + " registered twice: " +
                 it->second.name + " and " + info.name);
}

const ClassInfo* Registry::find(uint16_t classNo) const
{
    return m->byNumber[classNo].load(std::memory_order_acquire);
}

std::vector<const ClassInfo*> Registry::chain(uint16_t classNo) const
{
    std::vector<const ClassInfo*> out;
    std::shared_lock lock(m->mutex);
    // The guard ends the walk after 64 steps should base numbers form a loop.
    for (int guard = 0; classNo != 0 && guard < 64; ++guard) {
        auto it = m->classes.find(classNo);
        if (it == m->classes.end())
            break;
        // The walk runs from derived to base, so inserting at the front puts the root first.
        out.insert(out.begin(), &it->second);
        classNo = it->second.baseNo;
    }
    return out;
}

bool Registry::isA(uint16_t cls, uint16_t ancestor) const
{
    // Equal numbers match even when the class is unregistered.
    if (ancestor == 0 || cls == ancestor)
        return true;
    for (int guard = 0; cls != 0 && guard < 64; ++guard) {
        const ClassInfo* ci = find(cls);
        if (!ci)
            return false;
        cls = ci->baseNo;
        if (cls == ancestor)
            return true;
    }
    return false;
}

std::vector<uint16_t> Registry::withDescendants(uint16_t classNo) const
{
    // classNo comes first, registered or not; descendants follow in ascending number.
    std::vector<uint16_t> out{classNo};
    std::vector<uint16_t> all;
    {
        std::shared_lock lock(m->mutex);
        for (const auto& [no, info] : m->classes)
            all.push_back(no);
    }
    for (uint16_t no : all) {
        if (no != classNo && isA(no, classNo))
            out.push_back(no);
    }
    return out;
}

const MemberInfo* ClassInfo::memberByQueryNo(uint16_t queryNo) const
{
    for (const MemberInfo& mi : members) {
        if (mi.queryNo == queryNo)
            return &mi;
    }
    return nullptr;
}

const MemberInfo* findMember(uint16_t classNo, const void* typeTag, const void* mp,
                             size_t size)
{
    // Searches this class's own members, not its bases, so callers pass the class that declares
    // the member.
    const ClassInfo* ci = Registry::instance().find(classNo);
    if (!ci)
        return nullptr;
    for (const MemberInfo& mi : ci->members) {
        if (mi.access->sameMember(typeTag, mp, size))
            return &mi;
    }
    return nullptr;
}

PtClassIdentifier classIdentifier(uint16_t classNumber)
{
    const ClassInfo* ci = classNumber ? Registry::instance().find(classNumber) : nullptr;
    // An unregistered number is kept, with version 0.
    return PtClassIdentifier(ci ? ci->version : 0, classNumber);
}

}  // namespace odb
