#pragma once
// A small schema and a temporary data root for the database's tests.

#include "odb/odb.h"
#include "odb/schema.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace odbtest {

class Leaf : public PtObject {
    PT_CLASS(Leaf, 901)
public:
    Leaf() = default;
    explicit Leaf(DbCtor t) : PtObject(t) {}
    Leaf(const char* name, int32_t kind) : m_name(name), m_kind(kind) {}
    ~Leaf() override { ++destroyed; }
    void Activate() override { ++activations; }
    int PreDelete(int, odb::PtLockArg, odb::PtWatchArg) override
    {
        ++preDeletes;
        return m_name == "keep" ? -1 : 0;  // a hook that refuses stops the deletion
    }

    PtString m_name;
    int32_t m_kind = 7;     // defaults that differ from zero, to tell them from stored zeros
    double m_value = 1.5;
    static std::atomic<int> activations;
    static std::atomic<int> destroyed;
    static std::atomic<int> preDeletes;
};

using LeafSet = PtTypedSet<Leaf, 902>;
using LeafOnDemand = PtOnDemandOf<Leaf, 905>;

// Held by value inside Holder: an embedded list.
class LeafList : public PtObject {
    PT_CLASS(LeafList, 903)
public:
    LeafList() = default;
    explicit LeafList(DbCtor t) : PtObject(t) {}
    int32_t m_count = 0;
    LeafSet m_leaves;
};

class Holder : public PtObject {
    PT_CLASS(Holder, 904)
public:
    Holder() = default;
    explicit Holder(DbCtor t) : PtObject(t) {}
    // Records what the references hold when it runs: the whole graph is read by then.
    void Activate() override
    {
        ++activations;
        seenAtActivate.push_back(m_peer ? m_peer->m_name.str() : std::string("-"));
    }

    PtString m_name;
    LeafList m_list;
    LeafSet m_set;
    Leaf* m_ref = nullptr;
    LeafOnDemand m_onDemand;
    Holder* m_peer = nullptr;
    static std::atomic<int> activations;
    static std::vector<std::string> seenAtActivate;
};

// An object with a part of its own (deleted with it) and a leaf it only uses.
class Owner : public PtObject {
    PT_CLASS(Owner, 909)
public:
    Owner() = default;
    explicit Owner(DbCtor t) : PtObject(t) {}
    Holder* m_part = nullptr;
    Leaf* m_used = nullptr;
};

// A class derived from Leaf, for class checks and extents.
class BigLeaf : public Leaf {
    PT_CLASS(BigLeaf, 906)
public:
    BigLeaf() = default;
    explicit BigLeaf(DbCtor t) : Leaf(t) {}
    std::vector<double> m_samples;
    std::vector<uint8_t> m_blob;
    int32_t m_on = 0;  // a flag: state, kept out of the index
};

// An unrelated class.
class Other : public PtObject {
    PT_CLASS(Other, 907)
public:
    Other() = default;
    explicit Other(DbCtor t) : PtObject(t) {}
    int32_t m_x = 0;
};

// Sets QUIVRA_ROOT to a fresh folder and makes the database "TestDB" in it; keeps the
// folder of a failed test and says where it is.
class DbFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    PtBase* open(const char* name = "TestDB");
    void reopen();
    std::filesystem::path folder(const char* name = "TestDB") const;

    std::filesystem::path m_root;
    PtBase* m_base = nullptr;
    std::vector<std::string> m_log;
    odb::LogSink m_oldSink;
};

}  // namespace odbtest
