#pragma once
// The object database the engine is written against.
//
// A database is a folder under the data root (server "LOCAL"); objects.dat holds the
// object images, objects.idx the class extents and query members (rebuilt by ReIndex).
// Every persistent object has one resident instance per database for all threads.
//
// Holds: Remember adds one, Forget removes one and returns how many are left; the last
// Forget deletes the C++ object. Objects are created with new. An object handed out by
// Get (sets, extents, on-demand references) carries one hold for the caller. A reference
// member of a loaded or stored object holds its target while the object is in memory;
// an appended set entry holds its element until it leaves the set.
//
// Status results: 0 success, negative codes below on failure.
//
// Classes are declared with PT_CLASS in the class and PT_REGISTER_CLASS next to its
// constructors (see odb/schema.h).

#include "odb/ptstring.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace odb {

class PtBase;
class PtObject;
class PtObjectSet;
class PtOnDemand;
class PtQuery;
struct ClassInfo;

// Status codes.
enum : int {
    PT_OK = 0,
    PT_ERR_NOT_FOUND = -2001,        // no database in the folder, or no such object
    PT_ERR_BAD_NAME = -2002,         // a database name or path that is refused
    PT_ERR_EXISTS = -2003,           // create: a database is already there
    PT_ERR_IO = -2004,               // file system or storage failure
    PT_ERR_NOT_OPEN = -2005,         // the database is not open (closed or never opened)
    PT_ERR_NOT_ASSIGNED = -2006,     // the object belongs to no database
    PT_ERR_WRONG_CLASS = -2007,      // the stored object is not of the expected class
    PT_ERR_UNKNOWN_CLASS = -2008,    // no registered class of that number
    PT_ERR_END_OF_SET = -2009,       // Get past the end, Seek outside the set
    PT_ERR_BACKUP_ACTIVE = -2010,    // store of the thread running an external backup
    PT_ERR_IN_USE = -2011,           // the database is open in another process, or another
                                     // client holds a lock on its files
    PT_ERR_BAD_ARGUMENT = -2013,
    PT_ERR_NOT_INITIALISED = -2014,  // InitPOET not called
    PT_ERR_OTHER_DATABASE = -2015,   // the object belongs to another database
    PT_ERR_NO_ACCESS = -2016,        // the files may not be read or written here (permissions,
                                     // a read-only file that must roll back a journal)
    PT_ERR_FILES_REPLACED = -2017,   // store or delete refused: the database's files were
                                     // replaced under the open connection (refuseWrites)
    PT_ERR_DAMAGED_NOT_DB = -2068,   // objects.dat is not a database file
    PT_ERR_DAMAGED_CORRUPT = -2069,  // objects.dat fails its integrity check
    PT_ERR_DAMAGED_SCHEMA = -2074,   // objects.dat lacks its tables
    PT_ERR_NEEDS_RECOVERY = -2614,   // objects.idx is missing, damaged or out of step with
                                     // objects.dat
};

// Query comparisons (PutMember) and boolean joins (SetBoolOp).
enum : int { PtEQ = 1, PtNE = 2, PtLT = 3, PtLE = 4, PtGT = 5, PtGE = 6 };
enum : int { PtAND = 1, PtOR = 2 };

// Query type codes of the value members (PutMember).
enum : int { PT_TC_INT = 2, PT_TC_DOUBLE = 3, PT_TC_FLAG = 7, PT_TC_ENUM = 9, PT_TC_BYTE = 10,
             PT_TC_STRING = 11 };

// Where the lock of the main dictionary is: every engine class uses this one.
inline constexpr const char* kDictionaryName = "QuivraDB";

// Sends the database's error lines (missing objects, failed activations, ...) somewhere;
// the default writes them to standard error. Returns the previous sink.
using LogSink = std::function<void(const std::string&)>;
LogSink setLogSink(LogSink sink);
void logError(const std::string& text);

// ---------------------------------------------------------------------------------------
// Engine and thread set-up.

class PtParameterSet {
public:
    void Add(const PtString& name, const PtString& value) { m_items.emplace_back(name, value); }
    PtString Get(const PtString& name) const;
    size_t GetNum() const { return m_items.size(); }

private:
    std::vector<std::pair<PtString, PtString>> m_items;
};

int InitPOET(int transactionBehaviour = 0, PtParameterSet* params = nullptr, int flags = 1);
int DeinitPOET();
int InitPOETThread();
int DeinitPOETThread();
bool isThreadInitialised();  // between InitPOETThread and DeinitPOETThread on this thread

// ---------------------------------------------------------------------------------------
// Lock and watch specifications: accepted everywhere, never relied on. An argument of
// -1 (the default) means the library's default, 0 or nullptr none.

class PtLockSpec {
public:
    PtLockSpec(uint32_t mode = 0, uint32_t depth = 0) : m_mode(mode), m_depth(depth) {}
    uint32_t mode() const { return m_mode; }
    uint32_t depth() const { return m_depth; }

private:
    uint32_t m_mode, m_depth;
};

class PtWatchSpec : public PtLockSpec {
public:
    using PtLockSpec::PtLockSpec;
};

template <class Spec>
class PtSpecArg {
public:
    PtSpecArg(int marker = -1) : m_default(marker == -1) {}
    PtSpecArg(const Spec* spec) : m_spec(spec), m_default(false) {}
    bool isDefault() const { return m_default; }
    const Spec* spec() const { return m_spec; }

private:
    const Spec* m_spec = nullptr;
    bool m_default = true;
};
using PtLockArg = PtSpecArg<PtLockSpec>;
using PtWatchArg = PtSpecArg<PtWatchSpec>;

// ---------------------------------------------------------------------------------------
// Class identifier: schema version, class number, dictionary name.

class PtClassIdentifier {
public:
    PtClassIdentifier() = default;
    PtClassIdentifier(uint16_t version, uint16_t classNumber, PtString dictionary = kDictionaryName)
        : m_version(version), m_classNumber(classNumber), m_dictionary(std::move(dictionary)) {}
    uint16_t GetVersion() const { return m_version; }
    uint16_t GetClassNumber() const { return m_classNumber; }
    const PtString& GetDictionary() const { return m_dictionary; }
    bool EqualWithoutVersion(const PtClassIdentifier& o) const
    {
        return m_classNumber == o.m_classNumber && m_dictionary == o.m_dictionary;
    }
    friend bool operator==(const PtClassIdentifier& a, const PtClassIdentifier& b)
    {
        return a.m_version == b.m_version && a.EqualWithoutVersion(b);
    }

private:
    uint16_t m_version = 0;
    uint16_t m_classNumber = 0;  // 0: the persistent object root
    PtString m_dictionary = kDictionaryName;
};

// The identifier of a registered class (its registered version), or of the root for 0.
PtClassIdentifier classIdentifier(uint16_t classNumber);

// Tag of the database constructor: builds an object about to be read from the database.
struct DbCtor {};

// ---------------------------------------------------------------------------------------
// Persistent object root.

class PtObject {
public:
    static constexpr uint16_t ptClassNo = 0;

    PtObject();
    explicit PtObject(DbCtor);
    // A copy is a new object of its own, in no database until assigned.
    PtObject(const PtObject& other);
    // Assignment copies nothing of the identity: the object keeps its database and place.
    PtObject& operator=(const PtObject& other);
    virtual ~PtObject();

    int64_t GetID() const { return m_oid; }
    virtual PtClassIdentifier GetClassIdentifier() const { return classIdentifier(0); }
    // This object when it is of the asked class (version ignored) or the asked class is
    // the root; otherwise null.
    virtual PtObject* GetAddressPoint(const PtClassIdentifier& id);
    // Called once after the object has been read into memory with everything it
    // references, never for a new object.
    virtual void Activate() {}
    // A stable text unique to the object in its database ("" before Assign).
    virtual PtString GetInfo() const;
    virtual int Assign(PtBase* base, void* transaction = nullptr);
    virtual int MarkModified();
    virtual int Remember();
    // Removes one hold and returns the number of holds left; the object is deleted when
    // none is left. An embedded object is never released on its own (returns 1).
    virtual int Forget(PtLockArg lock = -1, PtWatchArg watch = -1);
    virtual int Refresh(PtLockArg lock = -1, PtWatchArg watch = -1);
    virtual int PostRefresh(int result) { return result; }
    // Modes: 0 the object; 1 (and 2) the object with its references, set membership and
    // the new (assigned, never stored) elements of its sets; 3 everything reachable in
    // memory through references, sets, embedded objects and on-demand references.
    virtual int Store(int mode = 3, PtLockArg lock = -1, PtWatchArg watch = -1);
    virtual int PostStore(int result) { return result; }
    // Modes: 1 the object; 3 the object and, recursively, what its references, sets and
    // embedded objects hold.
    virtual int Delete(int mode = 1, PtLockArg lock = -1, PtWatchArg watch = -1);
    virtual int PreDelete(int /*mode*/, PtLockArg /*lock*/, PtWatchArg /*watch*/) { return 0; }

    int IsStored() const { return m_stored.load() ? 1 : 0; }
    int IsModified() const { return m_modified.load() ? 1 : 0; }
    int IsDeleted() const { return m_deleted.load() ? 1 : 0; }
    int IsEmbedded() const { return m_owner ? 1 : 0; }
    int HoldCount() const { return m_holds.load(); }
    PtBase* GetBase() const { return m_base; }

private:
    friend class PtBase;
    friend class Engine;

    PtBase* m_base = nullptr;
    PtObject* m_owner = nullptr;  // set for an embedded object: the object that holds it
    int64_t m_oid = 0;
    std::atomic<int> m_holds{0};
    std::atomic<bool> m_stored{false};
    std::atomic<bool> m_modified{false};
    std::atomic<bool> m_deleted{false};
    std::atomic<bool> m_ready{true};  // false while its load graph is being read
    size_t m_imageHash = 0;           // of the last image read or written
    bool m_hasImageHash = false;
    std::vector<std::pair<int64_t, PtObject*>> m_dbHolds;  // reference targets held
};

// ---------------------------------------------------------------------------------------
// Sets. Elements keep their position order; positions count from 0.

class PtSetBase {
public:
    virtual ~PtSetBase() = default;
    virtual uint32_t GetNum() const = 0;
    // The element at pos, held for the caller; PT_ERR_END_OF_SET past the end.
    virtual int Get(PtObject*& out, uint32_t pos, int seekMode = 0, PtLockArg lock = -1,
                    PtWatchArg watch = -1);
    int Unget(PtObject* obj, PtLockArg lock = -1, PtWatchArg watch = -1);
    // The identities of the elements in order, none loaded (0 for one never assigned).
    std::vector<int64_t> GetIds() const;
    // Fills result (emptied first) with the elements that meet the query, in set order.
    int Query(PtQuery& query, PtObjectSet& result, PtLockArg lock = nullptr,
              PtWatchArg watch = nullptr, PtParameterSet* params = nullptr);
    PtBase* GetBase() const { return m_base; }

protected:
    friend class Engine;
    explicit PtSetBase(PtBase* base) : m_base(base) {}
    // A snapshot of the element identities and of the objects the entries point at, each
    // of those held for the caller.
    virtual std::vector<std::pair<int64_t, PtObject*>> snapshot() const = 0;
    virtual int fetch(PtObject*& out, uint32_t pos) = 0;
    PtBase* m_base;
};

class PtObjectSet : public PtSetBase {
public:
    explicit PtObjectSet(PtBase* base = nullptr, int accessMethod = 2, int setKind = 1);
    PtObjectSet(const PtObjectSet& other);
    // Holds the other set's elements afterwards.
    PtObjectSet& operator=(const PtObjectSet& other);
    ~PtObjectSet() override;

    uint32_t GetNum() const override;
    int Append(PtObject* obj, int mode = 1);
    int Seek(uint32_t pos, int seekMode = 0);
    // Puts obj before the current position (the last fetched or sought).
    int Insert(PtObject* obj, int mode = 1);
    // Removes the element at the current position from the set; the object stays.
    int Delete(int mode = 1);
    // Takes the element at the current position out of the set as Delete does, and its
    // stored object goes with the next store of the object that holds the set: deleted
    // (as Delete(1)) in the same transaction as the record that no longer names it. Until
    // then it stays readable in the database, and a refresh of the holder reads the set
    // back with the element in it. An element never stored just leaves the set. mode 3
    // deletes it with everything it holds (as Delete(3)), except what that store writes.
    int Drop(int mode = 1);
    // The identities of the elements dropped and not yet deleted.
    std::vector<int64_t> DroppedIds() const;
    int Clear();
    // True when the set holds the object.
    bool Contains(const PtObject* obj) const;
    // Membership changed since the owner was last read or stored.
    virtual uint16_t elementClassNo() const { return 0; }

protected:
    friend class Engine;
    friend struct Codec;
    struct Entry {
        int64_t oid = 0;
        PtObject* obj = nullptr;  // held while the entry is in the set
        bool deep = false;        // dropped to be deleted with all it holds
    };
    std::vector<std::pair<int64_t, PtObject*>> snapshot() const override;
    int fetch(PtObject*& out, uint32_t pos) override;
    void setEntries(std::vector<Entry> entries);  // takes the holds the entries carry
    std::vector<Entry> entries() const;
    std::vector<Entry> takeDropped();  // the holds go to the caller
    void restoreDropped(std::vector<Entry> entries);
    bool containsId(int64_t oid) const;

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::vector<Entry> m_dropped;  // stored elements dropped, held until deleted or read back
    int64_t m_current = -1;
};

// Typed set of elements of T (or classes derived from it), class number No.
template <class T, uint16_t No>
class PtTypedSet : public PtObjectSet {
public:
    static constexpr uint16_t ptClassNo = No;
    using Element = T;
    explicit PtTypedSet(PtBase* base = nullptr, int = 0) : PtObjectSet(base) {}
    PtClassIdentifier GetClassIdentifier() const { return PtClassIdentifier(0, No); }
    PtClassIdentifier GetElementClassIdentifier() const { return classIdentifier(T::ptClassNo); }
    uint16_t elementClassNo() const override { return T::ptClassNo; }
    using PtObjectSet::Get;
    int Get(T*& out, uint32_t pos, int seekMode = 0, PtLockArg lock = -1, PtWatchArg watch = -1)
    {
        PtObject* obj = nullptr;
        out = nullptr;
        int rc = PtObjectSet::Get(obj, pos, seekMode, lock, watch);
        if (rc == 0)
            out = static_cast<T*>(obj);
        return rc;
    }
};

// Class extent: every stored object of the class (and of classes derived from it) in one
// database, in creation order.
class PtAllSet : public PtSetBase {
public:
    PtAllSet(PtBase* base, uint16_t classNo);
    uint32_t GetNum() const override;

protected:
    std::vector<std::pair<int64_t, PtObject*>> snapshot() const override;
    int fetch(PtObject*& out, uint32_t pos) override;
    uint16_t m_classNo;
};

template <class T>
class PtAllSetOf : public PtAllSet {
public:
    explicit PtAllSetOf(PtBase* base) : PtAllSet(base, T::ptClassNo) {}
    using PtAllSet::Get;
    int Get(T*& out, uint32_t pos, int seekMode = 0, PtLockArg lock = -1, PtWatchArg watch = -1)
    {
        PtObject* obj = nullptr;
        out = nullptr;
        int rc = PtAllSet::Get(obj, pos, seekMode, lock, watch);
        if (rc == 0)
            out = static_cast<T*>(obj);
        return rc;
    }
};

// ---------------------------------------------------------------------------------------
// On-demand reference: names a stored object without loading it.

class PtOnDemand {
public:
    explicit PtOnDemand(PtBase* base = nullptr) : m_base(base) {}
    PtOnDemand(const PtOnDemand& other);
    PtOnDemand& operator=(const PtOnDemand& other);
    virtual ~PtOnDemand();

    // Loads the object (held for the caller); out stays null on failure.
    int Get(PtObject*& out, PtLockArg lock = -1, PtWatchArg watch = -1, int load = 1);
    int Unget(PtObject* obj, PtLockArg lock = -1, PtWatchArg watch = -1);
    // Points at obj (none for null). An object not yet assigned is held until it is.
    int SetReference(PtObject* obj);
    // Drops the reference's hold on its target once the target is stored as it stands:
    // the reference names it by its identity, the target goes when nothing else holds it
    // and the next Get reads it again. PT_ERR_NOT_ASSIGNED (hold kept) for a target not
    // stored or changed since; PT_OK when the reference holds nothing.
    int Release();
    bool IsInMemory() const;
    bool IsNull() const { return m_oid == 0 && m_pending == nullptr; }
    int64_t GetObjId() const { return m_oid; }
    PtBase* GetBase() const { return m_base; }
    virtual uint16_t targetClassNo() const { return 0; }
    friend bool operator==(const PtOnDemand& a, const PtOnDemand& b)
    {
        return a.m_oid == b.m_oid && a.m_pending == b.m_pending;
    }

private:
    friend class Engine;
    friend struct Codec;
    mutable std::mutex m_mutex;
    PtBase* m_base;
    int64_t m_oid = 0;
    PtObject* m_pending = nullptr;  // held: set to an object that had no identity yet
};

template <class T, uint16_t No>
class PtOnDemandOf : public PtOnDemand {
public:
    static constexpr uint16_t ptClassNo = No;
    using PtOnDemand::PtOnDemand;
    using PtOnDemand::Get;
    uint16_t targetClassNo() const override { return T::ptClassNo; }
    int Get(T*& out, PtLockArg lock = -1, PtWatchArg watch = -1)
    {
        PtObject* obj = nullptr;
        out = nullptr;
        int rc = PtOnDemand::Get(obj, lock, watch, 1);
        if (rc == 0)
            out = static_cast<T*>(obj);
        return rc;
    }
};

// ---------------------------------------------------------------------------------------
// Queries: conditions on members named by (class, query number). Conditions are joined
// by AND; SetBoolOp(PtOR) joins the next condition by OR (AND binds tighter). A query sees
// the in-memory state of resident objects, unsaved changes included, and reads other
// elements from the database without loading them.

class PtQuery {
public:
    explicit PtQuery(PtBase* base = nullptr, const PtClassIdentifier* cls = nullptr, int type = 0);
    virtual ~PtQuery();

    int PutMember(const PtClassIdentifier& cls, uint16_t queryNo, int typeCode, int count,
                  const void* value, int comparison = PtEQ, int = 1, int = 0);
    int PutSortMember(const PtClassIdentifier& cls, uint16_t queryNo, int typeCode, int count,
                      int order, uint16_t = 0, uint16_t = 0, uint16_t = 0);
    int PutObjId(const PtClassIdentifier& cls, uint16_t queryNo, const PtObject* obj,
                 int comparison = PtEQ);
    int PutObjId(const PtClassIdentifier& cls, uint16_t queryNo, const PtOnDemand& ref,
                 int comparison = PtEQ);
    int PutSubQuery(const PtClassIdentifier& cls, uint16_t queryNo, PtQuery* sub);
    int SetBoolOp(int op);
    size_t conditionCount() const;

    struct Condition;

private:
    friend class Engine;
    std::vector<std::vector<std::shared_ptr<Condition>>> m_groups;  // OR of ANDs
    int m_nextOp = PtAND;
    PtBase* m_base;
};

// ---------------------------------------------------------------------------------------
// Databases.

class PtBase {
public:
    // A connection to a server, for the maintenance operations below. The open databases
    // themselves come from PtRoot::GetBase.
    PtBase();
    ~PtBase();
    PtBase(const PtBase&) = delete;
    PtBase& operator=(const PtBase&) = delete;

    int Connect(const PtString& server);
    int Disconnect();
    // name: a database name on the server or a physical name (folder).
    int ForceNoRecovery(const PtString& name);
    int ReIndex(const PtString& name, int mode = 1, PtParameterSet* params = nullptr);
    // Rebuilds a damaged database from what can still be read; the damaged file is kept
    // beside it as objects.dat.damaged (objects.dat.damaged.1, .2, ... when that name is
    // taken). A lock or a permission problem is no damage: PT_ERR_IN_USE or
    // PT_ERR_NO_ACCESS, nothing changed. When nothing at all can be read from a file that
    // held something, the file stays in place and the damage status is returned.
    int Repair(const PtString& name, int mode = 1, PtParameterSet* params = nullptr);
    // Copies the database source onto target: the target folder is the old database or the
    // new copy, never a mix. Both files are copied from one moment, also while the source
    // is being written. Entries of the target folder other than the database files stay.
    int Copy(const PtString& source, const PtString& target, PtParameterSet* params = nullptr);
    int EnableRecovery();

    // Open databases.
    PtString GetPhysicalName() const;
    // A number no other open of a database in this process has had (0 for a connection).
    uint64_t OpenNumber() const;
    // While an external backup runs, stores and deletes of other threads wait for its end;
    // those of the thread that began it are refused (PT_ERR_BACKUP_ACTIVE).
    int BeginExternalBackup();
    int EndExternalBackup();
    bool isOpen() const;
    // From now on every store and delete of this open database is refused with
    // PT_ERR_FILES_REPLACED and one error line holding reason: its files were replaced by
    // others, which the objects in memory do not match. Reads go on. Lasts until the
    // database is closed.
    void refuseWrites(const std::string& reason);
    // The reason given to refuseWrites; empty while stores are taken.
    std::string writeRefusal() const;
    // The identities of the stored objects of the class and of the classes derived from
    // it, in creation order, none loaded; for any class, declared with an extent or not.
    std::vector<int64_t> StoredIds(uint16_t classNo);
    // Loads the object of that identity, held for the caller.
    int Load(int64_t oid, PtObject*& out, uint16_t expectedClass = 0);
    // The resident instance of that identity, held for the caller, or null.
    PtObject* findResident(int64_t oid);
    // Deletes stored objects of this database in one transaction: all of them or none.
    // Each must be an outermost object assigned here; mode as PtObject::Delete.
    int DeleteObjects(const std::vector<PtObject*>& objects, int mode = 1);
    // Stores root as PtObject::Store(mode) does and deletes the stored objects in removed
    // (each as Delete(1)) in the same transaction: all of it or nothing. For an owner that
    // drops elements of its sets: its record and the removed records change together.
    int StoreDeleting(PtObject* root, int mode, const std::vector<PtObject*>& removed);
    size_t residentCount() const;

    struct Impl;

private:
    friend class PtRoot;
    friend class Engine;
    friend class PtObject;
    friend class PtAllSet;
    friend class PtOnDemand;
    std::unique_ptr<Impl> m;
};

class PtRoot {
public:
    // The folder of a named database on the server (empty when the name is refused). A name
    // is a folder name below C:\Quivra ("QuivraDB"), a path of such a folder
    // ("C:\Quivra\RecoveryDB") or the physical name of one; anything else ("C:\",
    // "C:\Quivra", "..") is refused with PT_ERR_BAD_NAME and a logged line.
    static int MapName(const PtString& server, const PtString& name, PtString& physical);
    // Opens an existing database (name or physical name); the same PtBase for every open
    // of one folder in the process, released by as many UngetBase.
    static int GetBase(const PtString& server, const PtString& name, PtBase*& base, int mode = 2,
                       void* dictionary = nullptr);
    static int UngetBase(PtBase*& base);
    // Makes a new, empty database; PT_ERR_EXISTS when the folder already holds one.
    static int CreateBase(const PtString& server, const PtString& name);
};

}  // namespace odb

// The engine writes the database's names without a namespace.
using odb::DbCtor;
using odb::PtAllSet;
using odb::PtAllSetOf;
using odb::PtBase;
using odb::PtClassIdentifier;
using odb::PtLockSpec;
using odb::PtObject;
using odb::PtObjectSet;
using odb::PtOnDemand;
using odb::PtOnDemandOf;
using odb::PtParameterSet;
using odb::PtQuery;
using odb::PtRoot;
using odb::PtTypedSet;
using odb::PtWatchSpec;
using odb::InitPOET;
using odb::DeinitPOET;
using odb::InitPOETThread;
using odb::DeinitPOETThread;
using PtGenericQuery = odb::PtQuery;
