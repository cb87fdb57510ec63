#pragma once
// Declaring a persistent class.
//
// In the class body, PT_CLASS(Name, number) gives the class its number and identifier.
// The class derives (singly) from PtObject or another persistent class, and has a
// database constructor `explicit Name(DbCtor t)` that builds the base with t, builds
// members that need it (sets and on-demand references on no database, embedded objects
// empty) and leaves plain values to the store; a class without one is abstract.
//
// Next to its constructors, in the .cpp, one registration lists the persistent members in
// their stored order with their kinds:
//
//     PT_REGISTER_CLASS(Parameter, PtObject, 102, 1)      // class, base, number, version
//         .Double(&Parameter::m_value)                    // ordinal 0, query number 0
//         .String(&Parameter::m_text)                     // ordinal 1
//         .Ref(&Parameter::m_subList)                     // ref, target class from the type
//         .Int(&Parameter::m_units)
//         .Flag(&Parameter::m_selectable);
//
// Kinds: Double, String, Byte (uint8_t), Int (int32_t), Flag (int32_t or bool), Enum (any
// 32-bit enum or int32_t), Ref (T*, optional target class number when T is a base of the
// real target), Set (a PtTypedSet member), Embedded (a persistent object held by value),
// OnDemand (a PtOnDemandOf member), Bytes (std::vector<uint8_t>), Doubles
// (std::vector<double>), Ints (std::vector<int32_t>). Each member takes an optional query
// number; by default it is its ordinal plus the class's QueryOffset(n) (0 unless given
// before the members). Class options: Extent() (the class has a class extent),
// Abstract() (never instantiated by the database).
//
// Typed sets, class extents, queries and on-demand references are aliases beside the class:
//
//     using ParameterSet = PtTypedSet<Parameter, 119>;   // the set's own class number
//     using EquipmentAllSet = PtAllSetOf<Equipment>;     // the class registers .Extent()
//     using ParameterQuery = PtQueryOf<Parameter>;       // q.Put(&Parameter::m_name, name)
//     using LeafOnDemand = PtOnDemandOf<Leaf, 205>;
//
// Activate runs on the loading thread while the database is busy with that load: it may
// start threads and read other objects, but must not wait for a thread that uses the
// database.
//
// The registration lives in the same .cpp as the class's constructors. A static library
// drops a unit nothing refers to, so a program lists its classes once with
// PT_DECLARE_LINK / PT_LINK_CLASS (see the engine's schema list).
// Members added in a later version go at the end of the list and the version goes up; older records read with the database constructor's values for
// the members they lack.

#include "odb/odb.h"

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace odb {

enum class Kind : uint8_t {
    Double = 1, String, Byte, Int, Flag, Enum, Ref, Set, Embedded, OnDemand, Bytes, Doubles, Ints
};

// Type-erased access to one member of an object.
struct MemberAccess {
    virtual ~MemberAccess() = default;
    virtual void* addr(PtObject* obj) const = 0;
    virtual PtObject* getRef(PtObject*) const { return nullptr; }
    // Puts target into the reference; false (and none) when it is of the wrong C++ type.
    virtual bool setRef(PtObject*, PtObject*) const { return false; }
    virtual bool isBool() const { return false; }
    // True when the member pointer (of the type memberTag gives and of that size) names
    // this member.
    virtual bool sameMember(const void* typeTag, const void* mp, size_t size) const = 0;
};

struct MemberInfo {
    std::string name;
    Kind kind;
    uint16_t ordinal = 0;
    uint16_t queryNo = 0;
    bool explicitQueryNo = false;
    uint16_t targetClass = 0;  // Ref, Set (element class), OnDemand, Embedded
    bool owned = false;        // Ref: the target belongs to the object and is deleted with it
    std::shared_ptr<MemberAccess> access;
};

struct ClassInfo {
    uint16_t classNo = 0;
    uint16_t version = 0;
    uint16_t baseNo = 0;
    std::string name;
    bool abstract = false;
    bool extent = false;
    uint16_t queryOffset = 0;
    PtObject* (*create)() = nullptr;
    std::vector<MemberInfo> members;

    const MemberInfo* memberByQueryNo(uint16_t queryNo) const;
};

class Registry {
public:
    static Registry& instance();
    void add(ClassInfo info);
    const ClassInfo* find(uint16_t classNo) const;
    // The chain from the root-most registered class down to classNo.
    std::vector<const ClassInfo*> chain(uint16_t classNo) const;
    // True when cls is ancestor or derives from it; every class derives from 0.
    bool isA(uint16_t cls, uint16_t ancestor) const;
    std::vector<uint16_t> withDescendants(uint16_t classNo) const;

private:
    Registry() = default;
    struct Impl;
    std::shared_ptr<Impl> m = makeImpl();
    static std::shared_ptr<Impl> makeImpl();
};

namespace detail {

// One address per member-pointer type. It tells member pointers apart where typeid would
// name the owner's and the target's type information, which a registration must not need:
// a class may be registered below the library that defines its virtual functions.
template <class MP>
const void* memberTag()
{
    static const char tag = 0;
    return &tag;
}

template <class C, class M>
struct PlainAccess : MemberAccess {
    explicit PlainAccess(M C::*mp) : m_mp(mp) {}
    void* addr(PtObject* obj) const override { return &(static_cast<C*>(obj)->*m_mp); }
    bool isBool() const override { return std::is_same_v<M, bool>; }
    bool sameMember(const void* typeTag, const void* mp, size_t size) const override
    {
        return typeTag == memberTag<M C::*>() && size == sizeof m_mp
               && std::memcmp(mp, &m_mp, size) == 0;
    }
    M C::*m_mp;
};

template <class C, class T>
struct RefAccess : MemberAccess {
    explicit RefAccess(T* C::*mp) : m_mp(mp) {}
    void* addr(PtObject* obj) const override { return &(static_cast<C*>(obj)->*m_mp); }
    PtObject* getRef(PtObject* obj) const override { return static_cast<C*>(obj)->*m_mp; }
    bool setRef(PtObject* obj, PtObject* target) const override
    {
        // The target's class is checked through the registry rather than by dynamic_cast,
        // for the reason memberTag gives; static_cast is then exact, as persistent classes
        // derive from PtObject without virtual bases.
        T* typed = nullptr;
        if (target && Registry::instance().isA(target->GetClassIdentifier().GetClassNumber(), T::ptClassNo))
            typed = static_cast<T*>(target);
        if (static_cast<C*>(obj)->*m_mp != typed)  // a refresh that keeps it writes nothing
            static_cast<C*>(obj)->*m_mp = typed;
        return target == nullptr || typed != nullptr;
    }
    bool sameMember(const void* typeTag, const void* mp, size_t size) const override
    {
        return typeTag == memberTag<T* C::*>() && size == sizeof m_mp
               && std::memcmp(mp, &m_mp, size) == 0;
    }
    T* C::*m_mp;
};

template <class C>
PtObject* createOf()
{
    return new C(DbCtor{});
}

}  // namespace detail

// Builder of one class's registration; registers itself when converted to Registered.
template <class C, class Base>
class ClassDef {
    static_assert(std::is_base_of_v<PtObject, C>, "a persistent class derives from PtObject");
    static_assert(std::is_base_of_v<Base, C>, "the base named in the registration");

public:
    ClassDef(uint16_t classNo, const char* name, uint16_t version)
    {
        m_info.classNo = classNo;
        m_info.name = name;
        m_info.version = version;
        m_info.baseNo = Base::ptClassNo;
        if constexpr (std::is_constructible_v<C, DbCtor> && !std::is_abstract_v<C>)
            m_info.create = &detail::createOf<C>;
        else
            m_info.abstract = true;
    }

    ClassDef& Abstract() { m_info.abstract = true; m_info.create = nullptr; return *this; }
    ClassDef& Extent() { m_info.extent = true; return *this; }
    ClassDef& QueryOffset(uint16_t n) { m_info.queryOffset = n; return *this; }

    ClassDef& Double(double C::*m, int q = -1) { return plain(Kind::Double, m, q); }
    ClassDef& String(PtString C::*m, int q = -1) { return plain(Kind::String, m, q); }
    ClassDef& Byte(uint8_t C::*m, int q = -1) { return plain(Kind::Byte, m, q); }
    ClassDef& Int(int32_t C::*m, int q = -1) { return plain(Kind::Int, m, q); }
    ClassDef& Flag(int32_t C::*m, int q = -1) { return plain(Kind::Flag, m, q); }
    ClassDef& Flag(bool C::*m, int q = -1) { return plain(Kind::Flag, m, q); }
    template <class E>
    ClassDef& Enum(E C::*m, int q = -1)
    {
        static_assert(sizeof(E) == 4 && (std::is_enum_v<E> || std::is_same_v<E, int32_t>),
                      "an enum member is 32 bits");
        return plain(Kind::Enum, m, q);
    }
    ClassDef& Bytes(std::vector<uint8_t> C::*m) { return plain(Kind::Bytes, m, -1); }
    ClassDef& Doubles(std::vector<double> C::*m) { return plain(Kind::Doubles, m, -1); }
    ClassDef& Ints(std::vector<int32_t> C::*m) { return plain(Kind::Ints, m, -1); }

    template <class T>
    ClassDef& Ref(T* C::*m, uint16_t targetClass = T::ptClassNo, int q = -1)
    {
        static_assert(std::is_base_of_v<PtObject, T>, "a reference names a persistent class");
        return add(Kind::Ref, std::make_shared<detail::RefAccess<C, T>>(m), q, targetClass);
    }
    // A reference to an object that belongs to this one alone: a deletion of this object
    // (any mode) deletes the target with everything it holds, in the same transaction.
    template <class T>
    ClassDef& OwnedRef(T* C::*m, uint16_t targetClass = T::ptClassNo, int q = -1)
    {
        Ref(m, targetClass, q);
        m_info.members.back().owned = true;
        return *this;
    }
    template <class S>
    ClassDef& Set(S C::*m, int q = -1)
    {
        static_assert(std::is_base_of_v<PtObjectSet, S>, "a set member is a PtObjectSet");
        return add(Kind::Set, std::make_shared<detail::PlainAccess<C, S>>(m), q,
                   S::Element::ptClassNo);
    }
    template <class E>
    ClassDef& Embedded(E C::*m, int q = -1)
    {
        static_assert(std::is_base_of_v<PtObject, E>, "an embedded member is persistent");
        return add(Kind::Embedded, std::make_shared<detail::PlainAccess<C, E>>(m), q,
                   E::ptClassNo);
    }
    template <class D>
    ClassDef& OnDemand(D C::*m, int q = -1)
    {
        static_assert(std::is_base_of_v<PtOnDemand, D>, "an on-demand member is a PtOnDemand");
        return add(Kind::OnDemand, std::make_shared<detail::PlainAccess<C, D>>(m), q,
                   D::ptClassNo ? D::ptClassNo : 0);
    }

    const ClassInfo& info() const { return m_info; }

private:
    template <class M>
    ClassDef& plain(Kind kind, M C::*m, int q)
    {
        return add(kind, std::make_shared<detail::PlainAccess<C, M>>(m), q, 0);
    }
    ClassDef& add(Kind kind, std::shared_ptr<MemberAccess> access, int q, uint16_t target)
    {
        MemberInfo mi;
        mi.kind = kind;
        mi.ordinal = static_cast<uint16_t>(m_info.members.size());
        mi.name = m_info.name + "#" + std::to_string(mi.ordinal);
        mi.explicitQueryNo = q >= 0;
        mi.queryNo = static_cast<uint16_t>(q >= 0 ? q : 0);
        mi.targetClass = target;
        mi.access = std::move(access);
        m_info.members.push_back(std::move(mi));
        return *this;
    }
    ClassInfo m_info;
};

struct Registered {
    template <class C, class B>
    Registered(ClassDef<C, B>& def) { Registry::instance().add(def.info()); }
    template <class C, class B>
    Registered(ClassDef<C, B>&& def) { Registry::instance().add(def.info()); }
};

// Associates a unit's classes with a dictionary. The registry does the work; the object
// names the dictionary and the unit's two time stamps for code that keeps them.
class PtAssoc {
public:
    explicit PtAssoc(PtString dictionary = kDictionaryName, PtString created = {}, PtString changed = {})
        : m_dictionary(std::move(dictionary)), m_created(std::move(created)), m_changed(std::move(changed))
    {
    }
    const PtString& GetDictionary() const { return m_dictionary; }
    const PtString& created() const { return m_created; }
    const PtString& changed() const { return m_changed; }

private:
    PtString m_dictionary, m_created, m_changed;
};

// Looks up the member that a member pointer names, for typed queries.
const MemberInfo* findMember(uint16_t classNo, const void* typeTag, const void* mp,
                             size_t size);

// Query over the members of class C and its bases by member pointer:
//     PtQueryOf<Parameter> q(base); q.Put(&Parameter::m_name, PtString("Speed"));
template <class C>
class PtQueryOf : public PtQuery {
public:
    explicit PtQueryOf(PtBase* base = nullptr) : PtQuery(base) {}
    template <class Owner, class M, class V>
    int Put(M Owner::*member, const V& value, int comparison = PtEQ)
    {
        static_assert(std::is_base_of_v<Owner, C>, "the member belongs to the class or a base");
        const MemberInfo* mi = findMember(Owner::ptClassNo, detail::memberTag<M Owner::*>(),
                                          &member, sizeof member);
        if (!mi)
            return PT_ERR_BAD_ARGUMENT;
        PtClassIdentifier id = classIdentifier(Owner::ptClassNo);
        if constexpr (std::is_pointer_v<M>) {
            return PutObjId(id, mi->queryNo, value, comparison);
        } else if constexpr (std::is_same_v<M, bool>) {
            int32_t typed = value ? 1 : 0;
            return PutMember(id, mi->queryNo, typeCodeOf(mi->kind), 1, &typed, comparison);
        } else {
            M typed = static_cast<M>(value);
            return PutMember(id, mi->queryNo, typeCodeOf(mi->kind), 1, &typed, comparison);
        }
    }
    static int typeCodeOf(Kind kind)
    {
        switch (kind) {
        case Kind::Double: return PT_TC_DOUBLE;
        case Kind::String: return PT_TC_STRING;
        case Kind::Byte: return PT_TC_BYTE;
        case Kind::Int: return PT_TC_INT;
        case Kind::Flag: return PT_TC_FLAG;
        case Kind::Enum: return PT_TC_ENUM;
        default: return 0;
        }
    }
};

}  // namespace odb

using odb::PtAssoc;
using odb::PtQueryOf;

// In the class body: the class number and the generated identifier.
#define PT_CLASS(Name, Number)                                                  \
public:                                                                         \
    static constexpr uint16_t ptClassNo = (Number);                             \
    ::odb::PtClassIdentifier GetClassIdentifier() const override                \
    {                                                                           \
        return ::odb::classIdentifier(Number);                                  \
    }                                                                           \
                                                                                \
private:

// Registers the class; also defines ptLinkClass_<Name>(), which a schema list calls so a
// static library links every class whose records the program may read (PT_LINK_CLASS).
#define PT_REGISTER_CLASS(Name, Base, Number, Version)                          \
    [[maybe_unused]] void ptLinkClass_##Name() {}                               \
    static_assert(Name::ptClassNo == (Number), "class number of " #Name);       \
    [[maybe_unused]] static const ::odb::Registered ptRegistered_##Name =       \
        ::odb::ClassDef<Name, Base>((Number), #Name, (Version))

// At namespace scope: declares the link function of a class registered elsewhere.
#define PT_DECLARE_LINK(Name) void ptLinkClass_##Name();
// In a function: pulls the class's registration into the program.
#define PT_LINK_CLASS(Name) ptLinkClass_##Name();
