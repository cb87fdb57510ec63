/*
 * Implements the object database: objects are encoded to tagged images, compared by hash with what
 * their record holds, written through Storage in one transaction, and decoded again on load.
 * Public classes forward their main work to Engine. An open PtBase has a table of resident objects
 * by identity, so a record that is loaded twice gives the same object; an object leaves the table
 * with its last hold. Where several locks are needed they are taken in the order database, set or
 * on-demand reference, resident table. A client calls InitPOET, gets a base, assigns and stores or
 * loads objects, forgets them, and gives the base back.
 */
#include "odb/odb.h"

#include "odb/image.h"
#include "odb/schema.h"
#include "odb/storage.h"
#include "win/paths.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace odb {

// ---------------------------------------------------------------------------------------
// Logging, engine and thread set-up.

namespace {

// The process-wide tables are never destroyed: threads of a client that ends without
// closing its databases still store and load while the process ends.
std::mutex g_logMutex;
// Made at its first use: classes registered while the library loads may log.
LogSink& logSinkSlot()
{
    static LogSink* sink = new LogSink;
    return *sink;
}

// Uses of the engine: raised by InitPOET, lowered by DeinitPOET, and required to be above 0 by
// GetBase.
std::atomic<int> g_initCount{0};
// Counted for each thread separately; isThreadInitialised asks for a value above 0.
thread_local int t_threadInit = 0;

// Objects read in the current load graph of this thread, activated when it is complete.
thread_local int t_decodeDepth = 0;
// An object is added once its members are decoded, so the targets it loaded come before it. The
// load or refresh that brings the depth back to 0 takes the list and activates the objects.
thread_local std::vector<PtObject*> t_pending;

// Guards both tables below and the use count of each database.
std::mutex g_openMutex;
std::map<std::string, PtBase*>& g_open = *new std::map<std::string, PtBase*>;  // open databases by folder
// Databases closed while objects of theirs were still in memory: they stay for those
// objects until the database engine is shut down (under g_openMutex).
std::vector<PtBase*>& g_closedInUse = *new std::vector<PtBase*>;

// Frees the closed databases whose objects have all gone; the others stay.
void freeClosedBases();

// Upper and lower case are the same here: "Local" names the same server as "LOCAL". The cast to
// unsigned char is needed because toupper is undefined for negative values.
bool isLocal(const PtString& server)
{
    std::string s = server.str();
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s == "LOCAL";
}

// The folder that holds the databases: C:\Quivra.
fs::path databasesFolder() { return (win::dataRoot() / "Quivra").lexically_normal(); }

// The parts of a path split at either separator, empty parts (doubled or trailing
// separators) left out.
std::vector<std::string> pathParts(std::string_view text)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(std::move(part));
            // Needed even after the move above, which leaves the string in an unspecified state.
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(std::move(part));
    return parts;
}

// The folder below C:\Quivra that the parts after it name, or empty when one of them is
// not a plain folder name ("..", ".", control characters, a drive).
fs::path belowDatabasesFolder(const std::vector<std::string>& parts, size_t first)
{
    if (parts.size() <= first)
        return {};  // the Quivra folder itself, or above it
    fs::path folder = databasesFolder();
    for (size_t i = first; i < parts.size(); ++i) {
        if (!win::isSafeName(parts[i]))
            return {};
        folder /= parts[i];
    }
    return folder;
}

// Replaces control characters by question marks, so that a refused name cannot break up a log
// line. Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
std::string printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        out += c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c);
    return out;
}

// The folder of a database name or physical name; empty when refused. A database is a
// folder below C:\Quivra: named by its folder name ("QuivraDB"), by its path
// ("C:\Quivra\RecoveryDB") or by its physical name (the local folder GetPhysicalName gives).
fs::path resolveName(const PtString& name)
{
    const std::string& n = name.str();
    fs::path folder;
    if (win::isSafeName(n)) {
        folder = databasesFolder() / n;
    } else if (n.size() >= 3 && (n[0] == 'C' || n[0] == 'c') && n[1] == ':' && (n[2] == '\\' || n[2] == '/')) {
        // Without the drive, "C:\Quivra\RecoveryDB" gives the parts "Quivra" and "RecoveryDB". The
        // first must be the Quivra folder, the rest is taken below it; "C:\Quivra" alone leaves
        // nothing below and is refused.
        const std::vector<std::string> parts = pathParts(std::string_view(n).substr(2));
        if (!parts.empty() && parts[0] == "Quivra")
            folder = belowDatabasesFolder(parts, 1);
    } else if (!n.empty() && n[0] == '/') {
        const std::vector<std::string> parts = pathParts(n);
        const std::vector<std::string> base = pathParts(databasesFolder().string());
        // Compared part by part and not as text, so a sibling folder whose name merely begins like
        // the databases folder is not accepted. At least one part must follow the base.
        if (parts.size() > base.size() && std::equal(base.begin(), base.end(), parts.begin()))
            folder = belowDatabasesFolder(parts, base.size());
    }
    if (folder.empty())
        logError("database name \"" + printable(n) + "\" refused: it names no database folder below C:\\Quivra");
    return folder;
}

// The key of g_open. Links and different spellings of an existing folder come out as one key, so
// one database is not opened twice under two names. A folder that does not exist yet gets a key
// too, and when the lookup fails the path is used as given.
std::string folderKey(const fs::path& folder)
{
    std::error_code ec;
    fs::path canon = fs::weakly_canonical(folder, ec);
    return (ec ? folder : canon).string();
}

}  // namespace

// Returns the former sink so that the caller can put it back.
LogSink setLogSink(LogSink sink)
{
    std::lock_guard lock(g_logMutex);
    LogSink old = std::move(logSinkSlot());
    logSinkSlot() = std::move(sink);
    return old;
}

void logError(const std::string& text)
{
    LogSink sink;
    {
        // The sink is copied under the lock and called without it: a sink that logs or replaces
        // the sink itself would otherwise wait for a mutex its own thread holds.
        std::lock_guard lock(g_logMutex);
        sink = logSinkSlot();
    }
    if (sink)
        sink(text);
    else
        std::cerr << "odb: " << text << '\n';
}

// Gives the value of the first item with this name, or an empty string when there is none.
PtString PtParameterSet::Get(const PtString& name) const
{
    for (const auto& [n, v] : m_items) {
        if (n == name)
            return v;
    }
    return {};
}

int InitPOET(int, PtParameterSet*, int)
{
    ++g_initCount;
    return PT_OK;
}

int DeinitPOET()
{
    // The last user of the engine is done: no object of a closed database can be in the
    // middle of leaving, so those whose objects all went are freed.
    int count = g_initCount.load();
    // Lowers the count without letting it fall below 0, also when several threads arrive at once.
    // Afterwards count holds the value before the decrement, so 1 means that this call was the
    // last one and 0 that there was nothing to lower.
    while (count > 0 && !g_initCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count == 1)
        freeClosedBases();
    return PT_OK;
}

int InitPOETThread()
{
    ++t_threadInit;
    return PT_OK;
}

int DeinitPOETThread()
{
    // A surplus call changes nothing, as the count stays at 0.
    if (t_threadInit > 0)
        --t_threadInit;
    return PT_OK;
}

bool isThreadInitialised() { return t_threadInit > 0; }

// ---------------------------------------------------------------------------------------
// Database state.

struct PtBase::Impl {
    // Recursive, because a store or load that holds it calls load and assign, which take it again.
    std::recursive_mutex dbMutex;  // storage, load graphs, stores
    // Taken after dbMutex where both are needed. Taking or dropping the last hold is decided under
    // it, together with the table row.
    mutable std::mutex tableMutex; // resident table and holds of assigned objects
    // These pointers are not holds. An object removes its row when its last hold goes, or at the
    // latest in its destructor.
    std::unordered_map<int64_t, PtObject*> resident;
    // Null once the database is closed, while the object may live on for its residents; hence the
    // checks for it at the start of the operations.
    std::unique_ptr<Storage> storage;
    fs::path folder;
    std::string key;
    // Callers of GetBase that have not yet given the database back; changed under g_openMutex.
    int uses = 0;
    uint64_t openNumber = 0;  // this open's number in the process
    // Set by Connect; allows operations that name a folder, such as Repair, on a base that has no
    // database open.
    bool connected = false;
    // External backup: stores and deletes of other threads wait until it ends (the files
    // are being copied); the thread that runs the backup is refused instead of waiting.
    std::atomic<bool> backupActive{false};
    std::thread::id backupOwner;  // under backupMutex
    std::mutex backupMutex;
    std::condition_variable backupEnded;
    // Guarded by dbMutex. Once it is not empty, stores and deletes fail with
    // PT_ERR_FILES_REPLACED; loads do not look at it.
    std::string writeRefusal;  // refuseWrites: why stores are refused

    bool backupBlocks()
    {
        if (!backupActive.load())
            return false;
        // Asked again under the mutex, since the backup may have ended after the first look. True
        // for the thread that runs the backup, which would wait for itself otherwise.
        std::lock_guard lock(backupMutex);
        return backupActive.load() && backupOwner == std::this_thread::get_id();
    }
    // Called holding db; gives it up while it waits.
    void waitForBackupEnd(std::unique_lock<std::recursive_mutex>& db)
    {
        while (backupActive.load()) {
            std::unique_lock lock(backupMutex);
            if (!backupActive.load() || backupOwner == std::this_thread::get_id())
                return;
            // Loads need this lock too, and so does the thread that runs the backup, so it must be
            // free during the wait.
            db.unlock();
            backupEnded.wait(lock, [this] { return !backupActive.load(); });
            // Given up before the database lock is taken again. BeginExternalBackup takes the two
            // in the order database, backup; holding this one here could leave both threads
            // waiting. The loop then looks once more, as another backup may have begun in between.
            lock.unlock();
            db.lock();
        }
    }
};

// One comparison of a query. cls and qno name the member; type decides what it is compared with:
// value for Member, oid or obj for ObjId, sub for Sub. Neither obj nor sub is owned, so a
// sub-query must outlive the query that names it.
struct PtQuery::Condition {
    enum Type { Member, ObjId, Sub } type = Member;
    uint16_t cls = 0;
    uint16_t qno = 0;
    int cmp = PtEQ;
    IndexValue value = int64_t{0};
    int64_t oid = 0;
    const PtObject* obj = nullptr;
    PtQuery* sub = nullptr;
};

// ---------------------------------------------------------------------------------------
// The operations behind the public classes.

namespace {

// Parses a record's image and checks it against its row: an image of another class than
// the row names would load as the row's class with defaults. Logs and refuses such a record
// and a malformed one.
bool readImage(const Record& rec, Image& img)
{
    if (!parseImage(rec.image, img)) {
        logError("object " + std::to_string(rec.oid) + " has a malformed record");
        return false;
    }
    if (img.mostDerived() != rec.cls) {
        logError("object " + std::to_string(rec.oid) + " is stored as class " + std::to_string(rec.cls) +
                 " but its image is of class " + std::to_string(img.mostDerived()) + "; the record is refused");
        return false;
    }
    return true;
}

}  // namespace

// Elements dropped from sets and not yet deleted or read back, in the whole process.
static std::atomic<int64_t> g_droppedElements{0};

// Holds nothing itself: its methods are static and work on the inner state of objects, sets,
// references and databases. The rule they share is about holds: whoever receives an object from
// load, from findResident with hold set, or from targetsOf owes one forget for it.
class Engine {
public:
    using Entry = PtObjectSet::Entry;

    // Lets the set's entry of a loaded element hold obj (taking the caller's hold) until
    // the entry goes; false when no entry names it without holding it.
    static bool keepChanged(PtObjectSet& set, PtObject* obj)
    {
        std::lock_guard lock(set.m_mutex);
        for (Entry& e : set.m_entries)
            if (!e.obj && e.oid && e.oid == obj->GetID()) {
                // The caller's hold becomes the entry's, so the count does not change. When the
                // method returns false the hold is still the caller's to drop.
                e.obj = obj;
                return true;
            }
        return false;
    }

    // Read for every object encoded, decoded or followed: made once per class and read
    // without a lock from then on.
    static const std::vector<const ClassInfo*>& chainOf(uint16_t cls)
    {
        using Chain = std::vector<const ClassInfo*>;
        // One slot for each value a uint16_t can have, so the index needs no check.
        static auto* cache = new std::atomic<const Chain*>[65536]{};  // never destroyed
        if (const Chain* chain = cache[cls].load(std::memory_order_acquire))
            return *chain;
        // The chain made first is kept for the process, so the classes in it must be registered
        // before it is first asked for. Two threads may both get here; one exchange succeeds and
        // the other thread uses that result.
        auto* made = new Chain(Registry::instance().chain(cls));
        const Chain* expected = nullptr;
        if (!cache[cls].compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
            delete made;  // another thread made it first
            return *expected;
        }
        return *made;
    }

    // Asks the object for its class, so it gives the most derived one.
    static uint16_t classOf(const PtObject* obj) { return obj->GetClassIdentifier().GetClassNumber(); }

    // Sets and on-demand references of an object belong to its database; embedded objects
    // know their holder.
    static void bindMembers(PtObject* obj, PtBase* base)
    {
        for (const ClassInfo* ci : chainOf(classOf(obj))) {
            for (const MemberInfo& mi : ci->members) {
                if (mi.kind == Kind::Set)
                    static_cast<PtObjectSet*>(mi.access->addr(obj))->m_base = base;
                else if (mi.kind == Kind::OnDemand)
                    static_cast<PtOnDemand*>(mi.access->addr(obj))->m_base = base;
                else if (mi.kind == Kind::Embedded) {
                    auto* e = static_cast<PtObject*>(mi.access->addr(obj));
                    e->m_owner = obj;
                    e->m_base = base;
                    // An embedded object can have sets, references and embedded objects of its
                    // own.
                    bindMembers(e, base);
                }
            }
        }
    }

    // ----- holds

    static int remember(PtObject* obj)
    {
        // An embedded object lives and dies with its owner and counts no holds.
        if (obj->m_owner)
            return PT_OK;
        // Raised without the table lock. That is right only while something else keeps the object
        // alive, such as a hold of the caller or the entry of a set locked by it.
        ++obj->m_holds;
        return PT_OK;
    }

    // Drops one hold and deletes the object when it was the last. Returns the holds left: 0 after
    // the deletion and also when there was none to drop, and 1 for an embedded object, which is
    // not deleted here.
    static int forget(PtObject* obj)
    {
        if (obj->m_owner)
            return 1;
        PtBase* base = obj->m_base;
        int left;
        if (base && obj->m_oid) {
            // Counting down and leaving the table happen under one lock. load and findResident
            // take their holds under the same lock, so they cannot pick up an object whose count
            // has just reached 0.
            std::lock_guard lock(base->m->tableMutex);
            left = releaseLocked(base, obj);
        } else {
            left = releaseLocked(nullptr, obj);
        }
        // Outside the table lock, because the destructor takes that lock itself and may release
        // further objects.
        if (left == 0)
            delete obj;
        return left < 0 ? 0 : left;
    }

    // Drops one hold; -1 when there was none. Removes the object from the table at 0.
    static int releaseLocked(PtBase* base, PtObject* obj)
    {
        // A surplus Forget is logged and reported as -1, so that the caller does not delete the
        // object a second time.
        int held = obj->m_holds.load();
        if (held <= 0) {
            logError("Forget of an object that holds no reference (" + obj->GetInfo().str() + ")");
            return -1;
        }
        int left = --obj->m_holds;
        if (left == 0 && base) {
            // The row goes only if it names this very object; a row that names another one stays.
            auto it = base->m->resident.find(obj->m_oid);
            if (it != base->m->resident.end() && it->second == obj)
                base->m->resident.erase(it);
        }
        return left;
    }

    // Releases a hold the database took on (oid, obj), unless that object already left.
    static void releaseDbHold(PtBase* base, int64_t oid, PtObject* obj)
    {
        int left;
        {
            std::lock_guard lock(base->m->tableMutex);
            // The object may have been deleted already, so obj is just compared with the table
            // until the row confirms it. This is why database holds are kept as pairs of identity
            // and pointer.
            auto it = base->m->resident.find(oid);
            if (it == base->m->resident.end() || it->second != obj)
                return;
            left = releaseLocked(base, obj);
        }
        if (left == 0)
            delete obj;
    }

    // The element's object: its own, else the resident object of its record (the caller holds
    // the base's table lock); null when the element is not in memory.
    static PtObject* elementObject(PtBase* base, const Entry& e)
    {
        if (e.obj || !e.oid || !base)
            return e.obj;
        // The element was loaded through someone else's hold; the set has its identity alone.
        auto it = base->m->resident.find(e.oid);
        return it == base->m->resident.end() ? nullptr : it->second;
    }

    // Finds the object in memory, also one that is still being read. With hold set the hold is
    // taken under the table lock, before the object can leave. Without it the result is good for a
    // null test only.
    static PtObject* findResident(PtBase* base, int64_t oid, bool hold)
    {
        std::lock_guard lock(base->m->tableMutex);
        auto it = base->m->resident.find(oid);
        if (it == base->m->resident.end())
            return nullptr;
        if (hold)
            ++it->second->m_holds;
        return it->second;
    }

    // ----- assign

    static int assign(PtObject* obj, PtBase* base)
    {
        if (!base || !base->m->storage)
            return PT_ERR_NOT_OPEN;
        if (obj->m_owner)
            return PT_ERR_BAD_ARGUMENT;
        // Assigning again to the same database is harmless. An object does not move from one
        // database to another.
        if (obj->m_base)
            return obj->m_base == base && obj->m_oid ? PT_OK : PT_ERR_OTHER_DATABASE;
        std::lock_guard db(base->m->dbMutex);
        // Asked again, because the database may have been closed between the first check and the
        // lock.
        if (!base->m->storage)
            return PT_ERR_NOT_OPEN;
        // Gives an identity only. The object counts as not stored until a store has written its
        // record.
        obj->m_oid = base->m->storage->allocateOid();
        obj->m_base = base;
        bindMembers(obj, base);
        std::lock_guard lock(base->m->tableMutex);
        // The row is no hold: an assigned object still goes with its last Forget.
        base->m->resident[obj->m_oid] = obj;
        return PT_OK;
    }

    // ----- encoding

    // An index row as the encoder finds it: a text member is pointed at, not copied, since
    // most images encoded by a store match their records and are not written.
    struct RowRef {
        // The class whose level holds the member, which for an inherited member is not the
        // object's own class.
        uint16_t cls;
        uint16_t qno;
        int64_t value;
        const std::string* text;  // the member's text; null for a number
    };

    // Copies the texts the references point at, so it must run before the object's members can
    // change. The store calls it for images it is going to write.
    static std::vector<IndexRow> indexRowsOf(const std::vector<RowRef>& refs)
    {
        std::vector<IndexRow> rows(refs.size());
        for (size_t i = 0; i < refs.size(); ++i) {
            rows[i].cls = refs[i].cls;
            rows[i].qno = refs[i].qno;
            if (refs[i].text)
                rows[i].value.emplace<std::string>(*refs[i].text);
            else
                rows[i].value = refs[i].value;
        }
        return rows;
    }

    // What the nested calls of one encode share. refs also collects the references of embedded
    // objects, as the outermost object holds their targets; rows does not take members of embedded
    // objects, for which top is false.
    struct EncodeCtx {
        PtBase* base;
        std::vector<std::pair<int64_t, PtObject*>> refs;  // reference targets of the top object
        bool top = true;
        uint16_t level = 0;               // the class whose members are being written
        std::vector<RowRef> rows;         // indexed query members of the top object
        bool wantRows = true;             // false: rows is left alone
    };

    // The identity of a reference target; a target with none yet is assigned to base.
    static int64_t identify(PtObject* target, PtBase* base)
    {
        // An identity of 0 stands for no target. It is the result for a null pointer and for each
        // target that cannot be stored.
        if (!target)
            return 0;
        if (target->m_owner) {
            logError("a reference to an embedded object is not stored");
            return 0;
        }
        // A new target gets its identity here so that the image can name it. Its own record is
        // written by a store that includes the target itself.
        if (!target->m_base && base && assign(target, base) != PT_OK)
            return 0;
        if (target->m_base != base) {
            logError("a reference to an object of another database is not stored");
            return 0;
        }
        return target->m_oid;
    }

    // Writes an image into a string kept between images: bytes go in place, the string
    // grows only when an image is longer than any before it, and finish() trims it to
    // what was written.
    class ImageOut {
    public:
        explicit ImageOut(std::string& s) : m_s(s)
        {
            if (m_s.capacity() < 256)
                m_s.reserve(256);
            // The string is stretched to its full capacity, at least 256 bytes, and m_n counts
            // what is really written. Until finish() runs, the rest of the string holds leftovers.
            m_s.resize(m_s.capacity());
            m_data = m_s.data();
            m_cap = m_s.size();
        }
        template <size_t N>
        void fixed(const void* p)
        {
            if (m_n + N > m_cap) [[unlikely]]
                grow(N);
            std::memcpy(m_data + m_n, p, N);  // a constant size: a move, no call
            m_n += N;
        }
        void bytes(const void* p, size_t n)
        {
            if (m_n + n > m_cap)
                grow(n);
            // An empty vector may give a null pointer, which memcpy does not accept even for a
            // length of 0.
            if (n)
                std::memcpy(m_data + m_n, p, n);
            m_n += n;
        }
        size_t size() const { return m_n; }
        // Good until the next write, as growing may move the bytes. Code that returns to an
        // earlier place keeps its offset and asks again.
        char* data() { return m_data; }
        void finish() { m_s.resize(m_n); }

    private:
        void grow(size_t n)
        {
            // At least doubled, so that many small writes cause few moves. With 256 bytes of room,
            // 250 written and 600 to come, the need of 850 exceeds the doubled 512 and wins.
            m_s.resize(std::max(m_cap * 2, m_n + n));
            m_data = m_s.data();
            m_cap = m_s.size();
        }
        std::string& m_s;
        char* m_data = nullptr;
        size_t m_cap = 0;
        size_t m_n = 0;
    };

    // Writes the bytes as they are in memory, which is how Reader::get takes them back. Callers
    // name T explicitly, since it decides the width in the file.
    template <class T>
    static void put(ImageOut& out, T v)
    {
        out.fixed<sizeof(T)>(&v);
    }

    // ctx.level supplies the class, so a row names the level in which the member was declared.
    static void addRow(EncodeCtx& ctx, uint16_t qno, int64_t value, const std::string* text = nullptr)
    {
        if (ctx.wantRows)
            ctx.rows.push_back(RowRef{ctx.level, qno, value, text});
    }

    static void encodeLevels(PtObject* obj, ImageOut& out, EncodeCtx& ctx)
    {
        const auto& chain = chainOf(classOf(obj));
        // The counts have fixed widths: one byte for the levels, two for the members of a level.
        // parseInto reads the same widths.
        put<uint8_t>(out, static_cast<uint8_t>(chain.size()));
        for (const ClassInfo* ci : chain) {
            put<uint16_t>(out, ci->classNo);
            put<uint16_t>(out, ci->version);
            put<uint16_t>(out, static_cast<uint16_t>(ci->members.size()));
            // An embedded object encodes its own levels in the middle of this one. Restoring the
            // class afterwards keeps the remaining members of the owner filed under the right
            // level.
            uint16_t outer = ctx.level;
            ctx.level = ci->classNo;
            for (const MemberInfo& mi : ci->members)
                encodeMember(obj, mi, out, ctx);
            ctx.level = outer;
        }
    }

    static void encodeMember(PtObject* obj, const MemberInfo& mi, ImageOut& out, EncodeCtx& ctx)
    {
        void* p = mi.access->addr(obj);
        // The tag lets a later reader notice that a member changed its kind.
        put<uint8_t>(out, tagOf(mi.kind));
        switch (mi.kind) {
        case Kind::Double: put<double>(out, *static_cast<double*>(p)); break;
        case Kind::String: {
            const std::string& s = static_cast<PtString*>(p)->str();
            put<uint32_t>(out, static_cast<uint32_t>(s.size()));
            out.bytes(s.data(), s.size());
            if (ctx.top)
                addRow(ctx, mi.queryNo, 0, &s);
            break;
        }
        case Kind::Byte:
            put<uint8_t>(out, *static_cast<uint8_t*>(p));
            if (ctx.top)
                addRow(ctx, mi.queryNo, *static_cast<uint8_t*>(p));
            break;
        case Kind::Int:
        case Kind::Flag:
        case Kind::Enum: {
            // Read as one word: a device's worker may update a counter or flag of its own
            // (under its object's lock, not the database's) while another thread stores.
            int32_t v;
            if (mi.access->isBool())
                v = __atomic_load_n(static_cast<bool*>(p), __ATOMIC_RELAXED) ? 1 : 0;
            else
                v = __atomic_load_n(static_cast<int32_t*>(p), __ATOMIC_RELAXED);
            put<int32_t>(out, v);
            if (ctx.top && isIndexed(mi.kind))
                addRow(ctx, mi.queryNo, v);
            break;
        }
        case Kind::Ref: {
            PtObject* target = mi.access->getRef(obj);
            int64_t oid = identify(target, ctx.base);
            // Remembered with its object, so that the database can take its holds once the record
            // is written.
            if (oid)
                ctx.refs.emplace_back(oid, target);
            put<int64_t>(out, oid);
            break;
        }
        case Kind::Set: {
            auto* set = static_cast<PtObjectSet*>(p);
            std::lock_guard lock(set->m_mutex);
            // Collected first because the count stands in front: an element that gets no identity
            // is left out, and the count has to match what follows.
            std::vector<int64_t> oids;
            oids.reserve(set->m_entries.size());
            for (Entry& e : set->m_entries) {
                // An element appended before it was assigned has 0 in its entry; it gets its
                // identity now and the entry keeps it. Elements do not go into refs, as the entry
                // has a hold of its own.
                if (e.obj && !e.oid)
                    e.oid = identify(e.obj, ctx.base);
                if (e.oid)
                    oids.push_back(e.oid);
            }
            put<uint32_t>(out, static_cast<uint32_t>(oids.size()));
            for (int64_t oid : oids)
                put<int64_t>(out, oid);
            break;
        }
        case Kind::Embedded: {
            auto* e = static_cast<PtObject*>(p);
            // Written only when they change: other threads read an embedded object's
            // database while its owner is stored.
            if (e->m_owner != obj)
                e->m_owner = obj;
            if (e->m_base != obj->m_base)
                e->m_base = obj->m_base;
            // Its size goes before it: written in place once it is known.
            size_t sizeAt = out.size();
            put<uint32_t>(out, 0);
            bool top = ctx.top;
            // Members of the embedded object make no index rows; the former value returns
            // afterwards for the rest of the owner.
            ctx.top = false;
            encodeLevels(e, out, ctx);
            ctx.top = top;
            // The bytes behind the four-byte size field: a field at 100 and an end at 150 give 46.
            // The place is found by its offset, because the buffer may have moved while the object
            // was encoded.
            auto size = static_cast<uint32_t>(out.size() - sizeAt - sizeof(uint32_t));
            std::memcpy(out.data() + sizeAt, &size, sizeof size);
            break;
        }
        case Kind::OnDemand: {
            auto* od = static_cast<PtOnDemand*>(p);
            std::lock_guard lock(od->m_mutex);
            // The target may have been set before it had an identity.
            if (od->m_pending && !od->m_oid)
                od->m_oid = identify(od->m_pending, ctx.base);
            put<int64_t>(out, od->m_oid);
            break;
        }
        case Kind::Bytes: {
            auto* v = static_cast<std::vector<uint8_t>*>(p);
            put<uint32_t>(out, static_cast<uint32_t>(v->size()));
            out.bytes(v->data(), v->size());
            break;
        }
        case Kind::Doubles: {
            auto* v = static_cast<std::vector<double>*>(p);
            put<uint32_t>(out, static_cast<uint32_t>(v->size()));
            for (double d : *v)
                put<double>(out, d);
            break;
        }
        case Kind::Ints: {
            auto* v = static_cast<std::vector<int32_t>*>(p);
            put<uint32_t>(out, static_cast<uint32_t>(v->size()));
            for (int32_t x : *v)
                put<int32_t>(out, x);
            break;
        }
        }
    }

    // The object's image into out (emptied first).
    static void encode(PtObject* obj, EncodeCtx& ctx, std::string& image)
    {
        // Overwrites what the string held. The two leading bytes are those parseImage asks for,
        // and finish() has to come last to cut off the unused room.
        ImageOut out(image);
        put<uint8_t>(out, 'P');
        put<uint8_t>(out, 1);
        encodeLevels(obj, out, ctx);
        out.finish();
    }

    // ----- decoding

    struct DecodeCtx {
        // What the nested calls of one decode share. The targets in refs are already held; whoever
        // ran the decode has to take these holds over.
        PtBase* base;
        std::vector<std::pair<int64_t, PtObject*>> refs;  // targets loaded (held) for the top object
        bool top = true;
    };

    static std::string describe(const PtObject* obj)
    {
        const ClassInfo* ci = Registry::instance().find(classOf(obj));
        return (ci ? ci->name : std::string("object")) + " " + obj->GetInfo().str();
    }

    static void applyImage(PtObject* obj, const Image& img, DecodeCtx& ctx)
    {
        const auto& chain = chainOf(classOf(obj));
        // Levels are found by class number, members within a level by position. New members
        // therefore belong at the end of a class: in the middle they would shift the values of
        // older records.
        for (const Level& level : img.levels) {
            const ClassInfo* ci = nullptr;
            for (const ClassInfo* c : chain) {
                if (c->classNo == level.cls)
                    ci = c;
            }
            if (!ci)
                continue;  // a level this class no longer has
            // A record with two values for a class that now has three members fills the first two
            // and leaves the third as it is. Values beyond the class's members are ignored.
            size_t n = std::min(level.values.size(), ci->members.size());
            for (size_t i = 0; i < n; ++i)
                applyMember(obj, ci->members[i], level.values[i], ctx);
        }
    }

    static void applyMember(PtObject* obj, const MemberInfo& mi, const Value& v, DecodeCtx& ctx)
    {
        if (v.tag != tagOf(mi.kind)) {
            logError("member " + mi.name + " of " + describe(obj) + " has another kind in the record; default kept");
            return;
        }
        // A value is written only where it differs: a refresh of an object whose worker is
        // reading it (a device being set up) writes nothing the store did not change.
        void* p = mi.access->addr(obj);
        switch (mi.kind) {
        case Kind::Double:
            // Compared by bytes, so 0.0 and -0.0 count as different and an unchanged NaN is not
            // written again.
            if (std::memcmp(p, &v.d, sizeof v.d) != 0) *static_cast<double*>(p) = v.d;
            break;
        case Kind::String:
            if (static_cast<PtString*>(p)->str() != v.s) static_cast<PtString*>(p)->str() = v.s;
            break;
        case Kind::Byte:
            if (*static_cast<uint8_t*>(p) != static_cast<uint8_t>(v.i)) *static_cast<uint8_t*>(p) = static_cast<uint8_t>(v.i);
            break;
        case Kind::Int:
        case Kind::Flag:
        case Kind::Enum:
            // As one word, as encode reads it: a worker may update a flag of its own.
            if (mi.access->isBool()) {
                const bool x = v.i != 0;
                if (__atomic_load_n(static_cast<bool*>(p), __ATOMIC_RELAXED) != x)
                    __atomic_store_n(static_cast<bool*>(p), x, __ATOMIC_RELAXED);
            } else {
                const int32_t x = static_cast<int32_t>(v.i);
                if (__atomic_load_n(static_cast<int32_t*>(p), __ATOMIC_RELAXED) != x)
                    __atomic_store_n(static_cast<int32_t*>(p), x, __ATOMIC_RELAXED);
            }
            break;
        case Kind::Ref: {
            PtObject* target = nullptr;
            if (v.i) {
                // Reads the target and, through its own references, what lies behind it. The hold
                // it returns is kept in ctx.refs. A target that cannot be loaded costs the object
                // this one reference and not the whole load.
                int rc = load(ctx.base, v.i, mi.targetClass, target);
                if (rc != PT_OK) {
                    logError("reference " + mi.name + " of " + describe(obj) + " to object " +
                             std::to_string(v.i) + " loads as none (status " + std::to_string(rc) + ")");
                    target = nullptr;
                } else if (!mi.access->setRef(obj, target)) {
                    logError("reference " + mi.name + " of " + describe(obj) +
                             " names an object of the wrong class; it loads as none");
                    // The hold from load has no taker when the member refuses the object.
                    forget(target);
                    target = nullptr;
                }
            }
            if (!target && mi.access->getRef(obj))
                mi.access->setRef(obj, nullptr);
            else
                ctx.refs.emplace_back(v.i, target);  // held for the outermost object
            break;
        }
        case Kind::Set: {
            auto* set = static_cast<PtObjectSet*>(p);
            set->m_base = ctx.base;
            // Entries start with identities alone. The elements are read later, one by one, when
            // fetch is asked for them.
            std::vector<Entry> entries;
            entries.reserve(v.oids.size());
            for (int64_t oid : v.oids)
                entries.push_back(Entry{oid, nullptr});
            set->setEntries(std::move(entries));
            // The record is the truth again, so elements dropped but not yet deleted stay in the
            // database; just their holds are let go.
            for (const Entry& e : set->takeDropped())  // read back: nothing goes
                if (e.obj)
                    forget(e.obj);
            break;
        }
        case Kind::Embedded: {
            auto* e = static_cast<PtObject*>(p);
            e->m_owner = obj;
            e->m_base = ctx.base;
            bindMembers(e, ctx.base);
            bool top = ctx.top;
            // Shares ctx with its owner, so that the targets of its references are held for the
            // outermost object.
            ctx.top = false;
            applyImage(e, *v.emb, ctx);
            ctx.top = top;
            break;
        }
        case Kind::OnDemand: {
            auto* od = static_cast<PtOnDemand*>(p);
            // Taken out under the lock and forgotten after it: Forget may delete the object, and
            // its destructor should not run while the reference is locked.
            PtObject* pending = nullptr;
            {
                std::lock_guard lock(od->m_mutex);
                od->m_base = ctx.base;
                od->m_oid = v.i;
                std::swap(pending, od->m_pending);
            }
            if (pending)
                forget(pending);
            break;
        }
        case Kind::Bytes: static_cast<std::vector<uint8_t>*>(p)->assign(v.s.begin(), v.s.end()); break;
        case Kind::Doubles: *static_cast<std::vector<double>*>(p) = v.ds; break;
        case Kind::Ints: *static_cast<std::vector<int32_t>*>(p) = v.is; break;
        }
    }

    // Replaces the database's holds of obj by refs (already held).
    static void swapDbHolds(PtObject* obj, std::vector<std::pair<int64_t, PtObject*>> refs)
    {
        // The new holds are in place before the old ones go. A target named by both keeps at least
        // one hold throughout and is not deleted and read again.
        std::swap(obj->m_dbHolds, refs);
        for (auto& [oid, target] : refs)
            releaseDbHold(obj->m_base, oid, target);
    }

    // ----- loading

    static bool checkClass(PtObject* obj, uint16_t expected)
    {
        // An expected class of 0 accepts any object; otherwise derived classes are accepted as
        // well.
        return expected == 0 || Registry::instance().isA(classOf(obj), expected);
    }

    // Returns the one object for a record, with a hold for the caller. It tries the resident table
    // first, then takes the database lock and looks again, and reads the record only if the object
    // is still absent. On failure out is null.
    static int load(PtBase* base, int64_t oid, uint16_t expected, PtObject*& out)
    {
        out = nullptr;
        if (!base || oid == 0)
            return PT_ERR_NOT_FOUND;
        auto& m = *base->m;
        {
            // The quick way, without the database lock. It accepts only objects marked ready; one
            // that another thread is still reading has to be waited for at the database lock
            // below.
            std::lock_guard lock(m.tableMutex);
            auto it = m.resident.find(oid);
            if (it != m.resident.end() && it->second->m_ready) {
                if (it->second->m_deleted)
                    return PT_ERR_NOT_FOUND;
                if (!checkClass(it->second, expected))
                    return PT_ERR_WRONG_CLASS;
                ++it->second->m_holds;
                out = it->second;
                return PT_OK;
            }
        }
        std::lock_guard db(m.dbMutex);
        // Either another thread finished the object meanwhile, or this thread is reading it
        // in its current graph (a reference cycle).
        if (PtObject* obj = findResident(base, oid, true)) {  // held at once: others may Forget
            // The checks run on an object that is already held, so each refusal has to give the
            // hold back.
            if (obj->m_deleted || !checkClass(obj, expected)) {
                int rc = obj->m_deleted ? PT_ERR_NOT_FOUND : PT_ERR_WRONG_CLASS;
                forget(obj);
                return rc;
            }
            out = obj;
            return PT_OK;
        }
        if (!m.storage)
            return PT_ERR_NOT_OPEN;
        Record rec;
        if (int rc = m.storage->read(oid, rec); rc != PT_OK)
            return rc;
        const ClassInfo* ci = Registry::instance().find(rec.cls);
        // Covers a class number this program does not know and a class that cannot be created by
        // the database.
        if (!ci || !ci->create)
            return PT_ERR_UNKNOWN_CLASS;
        if (expected && !Registry::instance().isA(rec.cls, expected))
            return PT_ERR_WRONG_CLASS;
        Image img;
        if (!readImage(rec, img))
            return PT_ERR_DAMAGED_CORRUPT;
        PtObject* obj = ci->create();
        if (!obj)
            return PT_ERR_IO;
        obj->m_base = base;
        obj->m_oid = oid;
        // The caller's hold. The object is not ready yet, so other threads do not get it by the
        // quick way.
        obj->m_holds = 1;
        obj->m_ready = false;
        obj->m_stored = true;
        bindMembers(obj, base);
        {
            // Entered before the members are decoded. When A refers to B and B back to A, the load
            // of A inside B finds this row and does not read A a second time without end.
            std::lock_guard lock(m.tableMutex);
            m.resident[oid] = obj;
        }
        ++t_decodeDepth;
        DecodeCtx ctx{base, {}, true};
        applyImage(obj, img, ctx);
        // From here on the object keeps its targets alive; the holds go when a store or refresh
        // replaces them or when the object is destroyed.
        obj->m_dbHolds.insert(obj->m_dbHolds.end(), ctx.refs.begin(), ctx.refs.end());
        // Taken from the bytes in the record and not from a new encoding. If the class has changed
        // since, the next encoding differs, and a store writes the record in its present form.
        obj->m_imageHash = std::hash<std::string>{}(rec.image);
        obj->m_hasImageHash = true;
        t_pending.push_back(obj);
        if (--t_decodeDepth == 0) {
            std::vector<PtObject*> graph;
            // Emptied before the first Activate: an Activate that loads more objects starts a
            // graph of its own and must not find this one in the list.
            graph.swap(t_pending);
            for (PtObject* o : graph) {
                try {
                    // An exception is logged and the remaining objects are still activated; the
                    // failing object stays loaded.
                    o->Activate();
                } catch (const std::exception& e) {
                    logError("Activate of " + describe(o) + " failed: " + e.what());
                } catch (...) {
                    logError("Activate of " + describe(o) + " failed");
                }
            }
            // Done after the whole graph was activated, so another thread does not get an object
            // whose neighbours are still waiting for their Activate.
            for (PtObject* o : graph)
                o->m_ready = true;
        }
        out = obj;
        return PT_OK;
    }

    // ----- storing

    // The objects a store has met: open addressing over one array, no allocation per
    // object (a store of a large graph meets each object once, most of them unchanged).
    class PointerSet {
    public:
        // True when p was not in the set yet.
        bool insert(const void* p)
        {
            // Kept at most half full, so that the search below meets an empty slot and ends. The
            // first insert makes 64 slots; the 33rd finds 66 > 64 and doubles them.
            if ((m_count + 1) * 2 > m_slots.size())
                grow();
            // Sizes are 64 times a power of two, so the mask replaces a division.
            const size_t mask = m_slots.size() - 1;
            for (size_t i = slotOf(p) & mask;; i = (i + 1) & mask) {
                if (m_slots[i] == p)
                    return false;
                if (!m_slots[i]) {
                    m_slots[i] = p;
                    ++m_count;
                    return true;
                }
            }
        }

    private:
        static size_t slotOf(const void* p)
        {
            // Addresses of objects differ little in their lowest bits because of alignment. Mixing
            // in higher bits and multiplying spreads them over the slots.
            auto v = reinterpret_cast<uintptr_t>(p);
            v ^= v >> 17;
            return static_cast<size_t>(v * 0x9E3779B97F4A7C15ull >> 16);
        }
        void grow()
        {
            std::vector<const void*> old(std::max<size_t>(64, m_slots.size() * 2), nullptr);
            old.swap(m_slots);
            m_count = 0;
            // Puts the pointers in again, since their places depend on the size. The new table is
            // large enough that insert does not call grow again.
            for (const void* p : old)
                if (p)
                    insert(p);
        }
        std::vector<const void*> m_slots;
        size_t m_count = 0;
    };

    // An embedded object has no record of its own: storing or refreshing it means doing so with
    // the object that contains it.
    static PtObject* outermost(PtObject* obj)
    {
        while (obj->m_owner)
            obj = obj->m_owner;
        return obj;
    }

    // The resident objects of a member that leads to other objects.
    static void targetsOf(PtObject* obj, std::vector<PtObject*>& out, bool sets, bool all)
    {
        PtBase* base = obj->m_base;
        // With sets alone the elements are collected; with all also the references and on-demand
        // targets. Nothing is loaded, since an object not in memory has no changes to store. Each
        // target comes with a hold that the caller must drop.
        for (const ClassInfo* ci : chainOf(classOf(obj))) {
            for (const MemberInfo& mi : ci->members) {
                void* p = mi.access->addr(obj);
                switch (mi.kind) {
                case Kind::Ref:
                    if (all)
                        if (PtObject* t = mi.access->getRef(obj); t && !t->m_owner) {
                            remember(t);
                            out.push_back(t);
                        }
                    break;
                case Kind::Set:
                    if (sets || all) {
                        auto* set = static_cast<PtObjectSet*>(p);
                        // The set first and the table second, the order the queries use as well.
                        std::lock_guard lock(set->m_mutex);
                        // One look at the resident table for the whole set.
                        std::unique_lock<std::mutex> table;
                        if (base)
                            table = std::unique_lock(base->m->tableMutex);
                        for (const Entry& e : set->m_entries) {
                            PtObject* t = elementObject(base, e);
                            if (t) {
                                remember(t);  // held by the entry or in the table, so alive
                                out.push_back(t);
                            }
                        }
                    }
                    break;
                case Kind::Embedded:
                    targetsOf(static_cast<PtObject*>(p), out, sets, all);
                    break;
                case Kind::OnDemand:
                    if (all) {
                        auto* od = static_cast<PtOnDemand*>(p);
                        std::lock_guard lock(od->m_mutex);
                        // The held target if there is one, otherwise the resident object of the
                        // stored identity, which someone else may have changed.
                        PtObject* t = od->m_pending;
                        if (t)
                            remember(t);
                        else if (od->m_oid && base)
                            t = findResident(base, od->m_oid, true);
                        if (t)
                            out.push_back(t);
                    }
                    break;
                default: break;
                }
            }
        }
    }

    // removed: stored objects of the root's database deleted (mode 1) in the same
    // transaction as the store.
    static int store(PtObject* root, int mode, const std::vector<PtObject*>& removed = {})
    {
        const testhooks::ScopeTimer timed(testhooks::ScopeTimer::Store);
        // Each way out, failure included, goes through PostStore of the object, and its answer is
        // what the caller gets.
        root = outermost(root);
        PtBase* base = root->m_base;
        if (!base)
            return root->PostStore(PT_ERR_NOT_ASSIGNED);
        if (root->m_deleted)
            return root->PostStore(PT_ERR_NOT_FOUND);  // deleted objects are not written back
        // Removed objects must be whole objects of the root's database, and the root cannot be
        // removed by its own store.
        for (PtObject* obj : removed)
            if (!obj || obj->m_owner || obj->m_base != base || obj == root)
                return root->PostStore(PT_ERR_BAD_ARGUMENT);
        auto& m = *base->m;
        // The objects to encode, root first. Each of them is in the list once, as the seen set
        // lets it through once.
        std::vector<PtObject*> order;
        std::vector<PtObject*> next;  // held while the store runs
        std::vector<std::pair<PtObjectSet*, std::vector<Entry>>> drops;  // held
        std::vector<PtObject*> dropObjects;
        std::vector<int64_t> dropIds;  // dropped elements not in memory
        std::unordered_set<int64_t> deepDrops;  // dropped to go with all they hold
        int rc = PT_OK;
        {
            std::unique_lock db(m.dbMutex);
            // Comes before the checks, because the database lock is given up during the wait and
            // the database may be closed or refused by the time it returns.
            m.waitForBackupEnd(db);
            if (!m.storage)
                rc = PT_ERR_NOT_OPEN;
            else if (m.backupBlocks())
                rc = PT_ERR_BACKUP_ACTIVE;
            else if (!m.writeRefusal.empty())
                rc = PT_ERR_FILES_REPLACED;
            if (rc == PT_ERR_FILES_REPLACED)
                logError("store of " + describe(root) + " refused: " + m.writeRefusal);
            if (rc != PT_OK)
                return root->PostStore(rc);

            // The removed objects are neither written nor followed.
            PointerSet seen;
            seen.insert(root);
            for (PtObject* obj : removed)
                seen.insert(obj);
            order.push_back(root);
            // Mode 0 writes the root alone. Modes 1 and 2 add the elements of its sets that have
            // no record yet, without going further. From mode 3 on, what can be reached in memory
            // is followed to the end.
            if (mode >= 1) {
                targetsOf(root, next, true, mode >= 3);
                // The list grows while it is walked, hence the index. Targets that are skipped
                // stay in it too, since their holds are dropped at the end of the store.
                for (size_t i = 0; i < next.size(); ++i) {
                    PtObject* t = next[i];
                    if (t->m_owner || !seen.insert(t))
                        continue;
                    if (t->m_base && t->m_base != base)
                        continue;
                    if (mode < 3 && t->IsStored())
                        continue;  // mode 1 writes only the new elements of the sets
                    // New objects receive their identity before anything is encoded, so that
                    // images written earlier in the order can name them.
                    if (!t->m_base && assign(t, base) != PT_OK)
                        continue;
                    order.push_back(t);
                    if (mode >= 3)
                        targetsOf(t, next, true, true);
                }
            }

            // The elements dropped from the sets of the objects written go with them; an
            // element put back into its set since it was dropped stays.
            if (g_droppedElements.load() > 0)  // most stores follow no drop: no walk then
                for (PtObject* obj : order)
                    if (!obj->m_deleted)
                        collectDrops(obj, drops);
            for (auto& [set, entries] : drops) {
                for (const Entry& e : entries) {
                    // Asked by object or by identity, whichever the entry has. An element that was
                    // put back is not deleted; the hold of the dropped entry still ends with the
                    // store.
                    if (e.obj ? set->Contains(e.obj) : set->containsId(e.oid))
                        continue;
                    if (e.deep)
                        deepDrops.insert(e.obj ? e.obj->m_oid : e.oid);
                    if (e.obj) {
                        // An object dropped from two sets is listed once, and one that is already
                        // deleted not at all.
                        if (!e.obj->m_deleted && e.obj->m_base == base &&
                            std::find(dropObjects.begin(), dropObjects.end(), e.obj) == dropObjects.end())
                            dropObjects.push_back(e.obj);
                    } else if (e.oid) {
                        dropIds.push_back(e.oid);
                    }
                }
            }
            if (!dropObjects.empty()) {
                // An object that is about to go needs no new record. The search starts behind the
                // first place, so the root stays.
                std::unordered_set<PtObject*> going(dropObjects.begin(), dropObjects.end());
                order.erase(std::remove_if(order.begin() + 1, order.end(),
                                           [&](PtObject* o) { return going.count(o) != 0; }),
                            order.end());
            }

            // What has to be changed in an object after the write. It waits here, because a failed
            // write must leave the objects as they were.
            struct Pending {
                PtObject* obj;
                size_t hash;
                std::vector<std::pair<int64_t, PtObject*>> refs;
            };
            std::vector<WriteRecord> records;
            std::vector<Pending> written;
            EncodeCtx ctx{base, {}, true, 0, {}};
            std::string image;  // reused: most images are compared and dropped
            for (PtObject* obj : order) {
                if (obj->m_deleted) {
                    logError("store of deleted " + describe(obj) + " skipped");
                    continue;
                }
                // Most objects are compared and dropped: their index rows are made only
                // when the image is written.
                const bool mustWrite = !obj->m_stored || !obj->m_hasImageHash || obj->m_modified;
                ctx.refs.clear();
                ctx.rows.clear();
                ctx.wantRows = mustWrite;
                encode(obj, ctx, image);
                size_t hash = std::hash<std::string>{}(image);
                if (!mustWrite && obj->m_imageHash == hash)
                    continue;  // the record already holds this image
                if (!ctx.wantRows) {
                    // The first pass found a difference but had gathered no index rows. The object
                    // is encoded a second time with them, and the references are collected anew so
                    // that they are not listed twice.
                    ctx.refs.clear();
                    ctx.wantRows = true;
                    encode(obj, ctx, image);
                    hash = std::hash<std::string>{}(image);
                }
                uint16_t cls = classOf(obj);
                const auto& chain = chainOf(cls);
                // The image is moved into the record. The next pass starts from whatever string is
                // left, which ImageOut brings to at least 256 bytes.
                WriteRecord w;
                w.record = Record{obj->m_oid, cls, chain.empty() ? uint16_t{0} : chain.back()->version,
                                  std::move(image)};
                w.rows = indexRowsOf(ctx.rows);  // the same rows a re-index takes from the image
                w.fresh = !obj->m_stored && !obj->m_deleted;
                records.push_back(std::move(w));
                written.push_back(Pending{obj, hash, std::move(ctx.refs)});
            }
            // The removed objects, the elements dropped from the sets written, and what their
            // owned references hold, unless the store writes it (still reachable from the root).
            std::vector<PtObject*> victims;
            // An object may be removed, dropped and owned at the same time; by its identity it is
            // deleted once.
            std::unordered_set<int64_t> victimIds;
            std::vector<PtObject*> heldVictims;
            std::vector<int64_t> deletes;
            for (PtObject* obj : removed) {
                if (!obj->m_deleted && victimIds.insert(obj->m_oid).second)
                    victims.push_back(obj);
            }
            for (PtObject* obj : dropObjects) {
                if (!obj->m_deleted && victimIds.insert(obj->m_oid).second)
                    victims.push_back(obj);
            }
            for (int64_t oid : dropIds) {
                if (!victimIds.insert(oid).second)
                    continue;
                PtObject* t = nullptr;
                // Brought into memory so that its PreDelete runs and what it owns can be found.
                if (load(base, oid, 0, t) == PT_OK) {
                    heldVictims.push_back(t);
                    victims.push_back(t);
                } else {
                    deletes.push_back(oid);  // unreadable: its record goes all the same
                }
            }
            // Victims before this point were named by the caller or dropped from a set and go in
            // any case. Those that expandVictims adds go because their holder goes.
            const size_t removedCount = victims.size();
            expandVictims(base, victims, false, victimIds, heldVictims, &deepDrops);
            PointerSet stored;
            for (PtObject* obj : order)
                stored.insert(obj);
            std::vector<PtObject*> deleted;
            for (size_t i = 0; i < victims.size(); ++i) {
                PtObject* obj = victims[i];
                // An added victim is spared when the store writes it, which means that the root
                // still leads to it. As insert also records the object, a repeated victim is
                // skipped the same way.
                if (i >= removedCount && (obj->m_deleted || !stored.insert(obj)))
                    continue;
                // Runs before anything is written, so a refusal here ends the store without
                // touching the files. Named and dropped objects see mode 1, the objects deleted
                // with them mode 3.
                rc = obj->PreDelete(i < removedCount ? 1 : 3, -1, -1);
                if (rc != PT_OK)
                    break;
                deletes.push_back(obj->m_oid);
                deleted.push_back(obj);
            }
            // Records and deletions go in one call, so they take effect together. With nothing to
            // write there is no commit.
            if (rc == PT_OK && (!records.empty() || !deletes.empty()))
                rc = m.storage->write(records, deletes);
            for (PtObject* t : heldVictims)
                next.push_back(t);  // let go with the store's other holds
            if (rc != PT_OK) {
                // Still to go with the next store.
                for (auto& [set, entries] : drops)
                    set->restoreDropped(std::move(entries));
                // The entries went back to their sets with their holds, so the clean-up at the end
                // must not drop these holds again.
                drops.clear();
            }
            if (rc == PT_OK) {
                // Marked after the write succeeded. The objects stay in memory for those who hold
                // them, but load no longer gives them out.
                for (PtObject* obj : deleted) {
                    obj->m_deleted = true;
                    obj->m_stored = false;
                }
                for (Pending& p : written) {
                    // The new holds are taken first; swapDbHolds then lets go of those from the
                    // former record.
                    for (auto& [oid, target] : p.refs)
                        remember(target);
                    swapDbHolds(p.obj, std::move(p.refs));
                    p.obj->m_imageHash = p.hash;
                    p.obj->m_hasImageHash = true;
                    p.obj->m_stored = true;
                }
                // Includes objects whose image was the same as their record: they have nothing
                // left to write either.
                for (PtObject* obj : order)
                    obj->m_modified = false;
            }
        }
        int result = rc;
        // After the database lock is released, so the objects' own code does not run under it
        // here. Each object learns the result; the caller gets the root's answer.
        for (PtObject* obj : order) {
            int r = obj->PostStore(rc);
            if (obj == root)
                result = r;
        }
        // The holds that kept the objects alive during the store go last. An object nobody else
        // holds is deleted here.
        for (PtObject* t : next)
            forget(t);
        for (auto& [set, entries] : drops)
            for (const Entry& e : entries)
                if (e.obj)
                    forget(e.obj);
        return result;
    }

    // The dropped elements of the object's sets, its embedded objects' included; taken
    // out of the sets with their holds.
    static void collectDrops(PtObject* obj, std::vector<std::pair<PtObjectSet*, std::vector<Entry>>>& out)
    {
        for (const ClassInfo* ci : chainOf(classOf(obj))) {
            for (const MemberInfo& mi : ci->members) {
                void* p = mi.access->addr(obj);
                if (mi.kind == Kind::Set) {
                    auto* set = static_cast<PtObjectSet*>(p);
                    // The set is noted with its entries, so that a failed store can give them back
                    // to the right one.
                    if (auto taken = set->takeDropped(); !taken.empty())
                        out.emplace_back(set, std::move(taken));
                } else if (mi.kind == Kind::Embedded) {
                    collectDrops(static_cast<PtObject*>(p), out);
                }
            }
        }
    }

    // ----- deleting

    static int del(PtObject* obj, int mode, PtLockArg lock, PtWatchArg watch)
    {
        return delMany(obj->m_base, {obj}, mode, lock, watch);
    }

    // Deletes the objects (and for mode 3 what they own) in one transaction: all or none.
    static int delMany(PtBase* base, const std::vector<PtObject*>& objs, int mode, PtLockArg lock,
                       PtWatchArg watch)
    {
        if (objs.empty())
            return PT_OK;
        for (PtObject* obj : objs) {
            if (!obj || obj->m_owner)
                return PT_ERR_BAD_ARGUMENT;
            // Also settles the case of a null base: an object without a database is refused here,
            // before base is used.
            if (!obj->m_base || obj->m_base != base)
                return PT_ERR_NOT_ASSIGNED;
        }
        auto& m = *base->m;
        std::unique_lock db(m.dbMutex);
        m.waitForBackupEnd(db);
        if (!m.storage)
            return PT_ERR_NOT_OPEN;
        if (m.backupBlocks())
            return PT_ERR_BACKUP_ACTIVE;
        if (!m.writeRefusal.empty()) {
            logError("delete of " + describe(objs.front()) + " refused: " + m.writeRefusal);
            return PT_ERR_FILES_REPLACED;
        }
        std::vector<PtObject*> victims;
        // Keeps an object that is listed twice from being deleted twice.
        std::unordered_set<int64_t> seen;
        for (PtObject* obj : objs) {
            if (seen.insert(obj->m_oid).second)
                victims.push_back(obj);
        }
        std::vector<PtObject*> held;  // loaded for a deep delete
        // Mode 3 takes along all that the objects refer to or contain; lower modes just what their
        // owned references hold.
        expandVictims(base, victims, mode >= 3, seen, held);
        int rc = PT_OK;
        for (PtObject* v : victims) {
            // Each victim is asked before the write, so one refusal keeps all the records.
            rc = v->PreDelete(mode, lock, watch);
            if (rc != PT_OK)
                break;
        }
        if (rc == PT_OK) {
            std::vector<int64_t> oids;
            for (PtObject* v : victims)
                oids.push_back(v->m_oid);
            rc = m.storage->write({}, oids);
            if (rc == PT_OK) {
                // The flags follow the successful write. Until the holders let go the objects
                // remain usable in memory, but a store of them is refused.
                for (PtObject* v : victims) {
                    v->m_deleted = true;
                    v->m_stored = false;
                }
            }
        }
        for (PtObject* t : held)
            forget(t);
        return rc;
    }

    // Adds to victims (each of its database) what they hold: for the first victims when
    // deep (or named in deepOnes), and for every object added, all that their references,
    // sets and embedded objects hold; for the first victims otherwise, what their owned
    // references hold. Stored elements not in memory are loaded and held in held.
    static void expandVictims(PtBase* base, std::vector<PtObject*>& victims, bool deep,
                              std::unordered_set<int64_t>& seen, std::vector<PtObject*>& held,
                              const std::unordered_set<int64_t>* deepOnes = nullptr)
    {
        const size_t first = victims.size();
        // The list grows while it is walked, so added objects are expanded in their turn and
        // ownership is followed to its end. The identities in seen stop cycles.
        for (size_t i = 0; i < victims.size(); ++i) {
            PtObject* v = victims[i];
            std::vector<int64_t> oids;
            std::vector<PtObject*> direct;
            // Objects named by the caller may be deleted in a shallow way; an object that goes
            // because its holder goes is followed with all it holds.
            if (deep || i >= first || (deepOnes && deepOnes->count(v->m_oid) != 0))
                collectOwned(v, oids, direct);
            else
                collectOwnedRefs(v, direct);
            for (PtObject* t : direct) {
                if (t->m_base == base && seen.insert(t->m_oid).second)
                    victims.push_back(t);
            }
            for (int64_t oid : oids) {
                if (!seen.insert(oid).second)
                    continue;
                PtObject* t = nullptr;
                // The hold is put into held and not dropped here: the object must live until its
                // PreDelete has run and the write is done.
                if (load(base, oid, 0, t) == PT_OK) {
                    held.push_back(t);
                    victims.push_back(t);
                }
            }
        }
    }

    // The targets of the object's owned references (its embedded objects' too).
    static void collectOwnedRefs(PtObject* obj, std::vector<PtObject*>& direct)
    {
        for (const ClassInfo* ci : chainOf(classOf(obj))) {
            for (const MemberInfo& mi : ci->members) {
                if (mi.kind == Kind::Ref && mi.owned) {
                    if (PtObject* t = mi.access->getRef(obj); t && !t->m_owner)
                        direct.push_back(t);
                } else if (mi.kind == Kind::Embedded) {
                    collectOwnedRefs(static_cast<PtObject*>(mi.access->addr(obj)), direct);
                }
            }
        }
    }

    // Collects what goes with an object in a deep delete: its references, whether owned or not,
    // and the elements of its sets, also through embedded objects. On-demand references are not
    // followed.
    static void collectOwned(PtObject* obj, std::vector<int64_t>& oids, std::vector<PtObject*>& direct)
    {
        for (const ClassInfo* ci : chainOf(classOf(obj))) {
            for (const MemberInfo& mi : ci->members) {
                void* p = mi.access->addr(obj);
                if (mi.kind == Kind::Ref) {
                    if (PtObject* t = mi.access->getRef(obj))
                        direct.push_back(t);
                } else if (mi.kind == Kind::Set) {
                    auto* set = static_cast<PtObjectSet*>(p);
                    std::vector<Entry> owned = set->entries();
                    // Dropped elements have left the entries, but their records remain until a
                    // store removes them. Their set goes now, so they have to go with it.
                    for (int64_t oid : set->DroppedIds())
                        owned.push_back(Entry{oid, nullptr});
                    for (const Entry& e : owned) {
                        if (e.obj)
                            direct.push_back(e.obj);
                        else if (e.oid)
                            oids.push_back(e.oid);
                    }
                } else if (mi.kind == Kind::Embedded) {
                    collectOwned(static_cast<PtObject*>(p), oids, direct);
                }
            }
        }
    }

    // ----- refreshing

    static int refresh(PtObject* obj)
    {
        obj = outermost(obj);
        PtBase* base = obj->m_base;
        if (!base)
            return obj->PostRefresh(PT_ERR_NOT_ASSIGNED);
        // The lock covers the read; PostRefresh runs after it is released.
        int rc;
        {
            std::lock_guard db(base->m->dbMutex);
            rc = refreshLocked(obj, base);
        }
        return obj->PostRefresh(rc);
    }

    static int refreshLocked(PtObject* obj, PtBase* base)
    {
        if (!base->m->storage)
            return PT_ERR_NOT_OPEN;
        Record rec;
        // Read and checked before a member is touched, so a failed read leaves the object as it
        // was.
        if (int rc = base->m->storage->read(obj->m_oid, rec); rc != PT_OK)
            return rc;
        Image img;
        if (!readImage(rec, img))
            return PT_ERR_DAMAGED_CORRUPT;
        // Raised so that objects loaded for the references wait with their Activate until this
        // object is complete. The refreshed object is not in that list; it is told through
        // PostRefresh.
        ++t_decodeDepth;
        DecodeCtx ctx{base, {}, true};
        applyImage(obj, img, ctx);
        // The targets of the new record are held before those of the old one are let go.
        swapDbHolds(obj, std::move(ctx.refs));
        obj->m_imageHash = std::hash<std::string>{}(rec.image);
        obj->m_hasImageHash = true;
        obj->m_stored = true;
        // What was changed in memory and not stored has been overwritten by the record.
        obj->m_modified = false;
        if (--t_decodeDepth == 0) {
            std::vector<PtObject*> graph;
            graph.swap(t_pending);
            for (PtObject* o : graph) {
                try {
                    o->Activate();
                } catch (...) {
                    logError("Activate of " + describe(o) + " failed");
                }
            }
            for (PtObject* o : graph)
                o->m_ready = true;
        }
        return PT_OK;
    }

    // ----- queries

    struct Source {
        // What a condition can ask of an element, wherever its data come from: an object in
        // memory, a parsed image or the rows of the index. scalar gives nothing for members that
        // are no plain values. targets gives pairs in which the identity or the pointer may be
        // missing.
        virtual ~Source() = default;
        virtual bool isA(uint16_t cls) const = 0;
        virtual std::optional<IndexValue> scalar(uint16_t cls, const MemberInfo& mi) const = 0;
        virtual std::vector<std::pair<int64_t, const PtObject*>> targets(uint16_t cls, const MemberInfo& mi) const = 0;
        virtual std::unique_ptr<Source> embedded(uint16_t cls, const MemberInfo& mi) const = 0;
    };

    // The value a member has in an object the database constructor built: what a record
    // without the member reads as. Zero or empty for a class the database cannot build.
    static std::optional<IndexValue> defaultValue(uint16_t cls, const MemberInfo& mi);

    struct LiveSource : Source {
        // held: the source holds the object while the query reads it
        LiveSource(PtObject* o, bool held = false) : obj(o), owned(held) {}
        ~LiveSource() override
        {
            // Matches the hold sourceFor took when it found the object in the resident table.
            if (owned)
                forget(obj);
        }
        LiveSource(const LiveSource&) = delete;
        LiveSource& operator=(const LiveSource&) = delete;
        PtObject* obj;
        bool owned;
        bool isA(uint16_t cls) const override { return Registry::instance().isA(classOf(obj), cls); }
        std::optional<IndexValue> scalar(uint16_t, const MemberInfo& mi) const override
        {
            void* p = mi.access->addr(obj);
            switch (mi.kind) {
            case Kind::Double: return IndexValue(*static_cast<double*>(p));
            case Kind::String: return IndexValue(static_cast<PtString*>(p)->str());
            case Kind::Byte: return IndexValue(static_cast<int64_t>(*static_cast<uint8_t*>(p)));
            case Kind::Int:
            case Kind::Flag:
            case Kind::Enum: {
                int32_t v;
                if (mi.access->isBool())
                    v = *static_cast<bool*>(p) ? 1 : 0;
                else
                    std::memcpy(&v, p, 4);
                return IndexValue(static_cast<int64_t>(v));
            }
            // Sets, references and other members without a plain value make the comparison fail.
            default: return std::nullopt;
            }
        }
        std::vector<std::pair<int64_t, const PtObject*>> targets(uint16_t, const MemberInfo& mi) const override
        {
            std::vector<std::pair<int64_t, const PtObject*>> out;
            void* p = mi.access->addr(obj);
            if (mi.kind == Kind::Ref) {
                if (PtObject* t = mi.access->getRef(obj))
                    out.emplace_back(t->m_oid, t);
            } else if (mi.kind == Kind::Set) {
                for (const Entry& e : static_cast<PtObjectSet*>(p)->entries())
                    out.emplace_back(e.oid, e.obj);
            } else if (mi.kind == Kind::OnDemand) {
                auto* od = static_cast<PtOnDemand*>(p);
                std::lock_guard lock(od->m_mutex);
                out.emplace_back(od->m_oid, od->m_pending);
            }
            return out;
        }
        std::unique_ptr<Source> embedded(uint16_t, const MemberInfo& mi) const override
        {
            if (mi.kind != Kind::Embedded)
                return nullptr;
            return std::make_unique<LiveSource>(static_cast<PtObject*>(mi.access->addr(obj)));
        }
    };

    struct ImageSource : Source {
        ImageSource(std::shared_ptr<Image> i, PtBase* b) : img(std::move(i)), base(b) {}
        std::shared_ptr<Image> img;
        PtBase* base;
        const Value* value(uint16_t cls, const MemberInfo& mi) const
        {
            // Null when the record lacks the level or the member, or holds it with another kind;
            // callers then use the default.
            const Level* l = img->level(cls);
            if (!l || mi.ordinal >= l->values.size() || l->values[mi.ordinal].tag != tagOf(mi.kind))
                return nullptr;
            return &l->values[mi.ordinal];
        }
        bool isA(uint16_t cls) const override { return Registry::instance().isA(img->mostDerived(), cls); }
        std::optional<IndexValue> scalar(uint16_t cls, const MemberInfo& mi) const override
        {
            const Value* v = value(cls, mi);
            if (!v)
                return defaultValue(cls, mi);  // a member the record lacks
            switch (mi.kind) {
            case Kind::Double: return IndexValue(v->d);
            case Kind::String: return IndexValue(v->s);
            case Kind::Byte:
            case Kind::Int:
            case Kind::Flag:
            case Kind::Enum: return IndexValue(v->i);
            default: return std::nullopt;
            }
        }
        std::vector<std::pair<int64_t, const PtObject*>> targets(uint16_t cls, const MemberInfo& mi) const override
        {
            std::vector<std::pair<int64_t, const PtObject*>> out;
            if (const Value* v = value(cls, mi)) {
                if (v->tag == TagRef || v->tag == TagOnDemand) {
                    if (v->i)
                        out.emplace_back(v->i, nullptr);
                } else if (v->tag == TagSet) {
                    for (int64_t oid : v->oids)
                        out.emplace_back(oid, nullptr);
                }
            }
            return out;
        }
        std::unique_ptr<Source> embedded(uint16_t cls, const MemberInfo& mi) const override
        {
            const Value* v = value(cls, mi);
            if (!v || !v->emb)
                return nullptr;
            // Shares the nested image with its owner, so nothing is copied.
            return std::make_unique<ImageSource>(v->emb, base);
        }
    };

    // The indexed query members of a stored object, from objects.idx.
    struct RowSource : Source {
        uint16_t cls = 0;
        std::vector<IndexRow> rows;
        bool isA(uint16_t c) const override { return Registry::instance().isA(cls, c); }
        std::optional<IndexValue> scalar(uint16_t c, const MemberInfo& mi) const override
        {
            // Good for queries that indexAnswers accepted, which ask for indexed values and
            // nothing else. That is why targets and embedded below give nothing.
            for (const IndexRow& r : rows) {
                if (r.cls == c && r.qno == mi.queryNo)
                    return r.value;
            }
            return defaultValue(c, mi);  // a member the record lacks
        }
        std::vector<std::pair<int64_t, const PtObject*>> targets(uint16_t, const MemberInfo&) const override
        {
            return {};
        }
        std::unique_ptr<Source> embedded(uint16_t, const MemberInfo&) const override { return nullptr; }
    };

    // True when every condition compares an indexed member, so the index can answer it.
    static bool indexAnswers(const PtQuery& q)
    {
        // A query without conditions passes too, as it needs no member at all.
        for (const auto& group : q.m_groups) {
            for (const auto& c : group) {
                if (c->type != PtQuery::Condition::Member)
                    return false;
                const ClassInfo* ci = Registry::instance().find(c->cls);
                const MemberInfo* mi = ci ? ci->memberByQueryNo(c->qno) : nullptr;
                if (!mi || !isIndexed(mi->kind))
                    return false;
            }
        }
        return true;
    }

    // The element to test: the resident object when there is one (unsaved changes count),
    // else the stored record, read without making an object.
    static std::unique_ptr<Source> sourceFor(PtBase* base, int64_t oid, PtObject* obj, bool fromIndex = false)
    {
        if (obj)
            return std::make_unique<LiveSource>(obj);  // held by the set entry it came from
        if (oid && base) {
            if (PtObject* resident = findResident(base, oid, true))
                return std::make_unique<LiveSource>(resident, true);
        }
        if (!base || !base->m->storage || !oid)
            return nullptr;
        if (fromIndex) {
            auto rows = std::make_unique<RowSource>();
            // Without rows for this identity the record itself is read below.
            if (base->m->storage->rows(oid, rows->cls, rows->rows))
                return rows;
        }
        Record rec;
        // The null result of an unreadable element makes it fail the query, which goes on with the
        // others.
        if (base->m->storage->read(oid, rec) != PT_OK)
            return nullptr;
        auto img = std::make_shared<Image>();
        if (!readImage(rec, *img))
            return nullptr;
        return std::make_unique<ImageSource>(std::move(img), base);
    }

    static bool compare(const IndexValue& a, const IndexValue& b, int cmp)
    {
        int order;
        // Text compares with text only. A comparison of text with a number is false whatever the
        // operator, PtNE included.
        if (auto* s = std::get_if<std::string>(&a)) {
            auto* t = std::get_if<std::string>(&b);
            if (!t)
                return false;
            order = s->compare(*t);
        } else {
            double x = std::holds_alternative<double>(a) ? std::get<double>(a) : double(std::get<int64_t>(a));
            if (std::holds_alternative<std::string>(b))
                return false;
            double y = std::holds_alternative<double>(b) ? std::get<double>(b) : double(std::get<int64_t>(b));
            // Two integers are compared as integers, because a double cannot hold each int64_t
            // beyond 2^53 exactly.
            if (std::holds_alternative<int64_t>(a) && std::holds_alternative<int64_t>(b))
                order = std::get<int64_t>(a) < std::get<int64_t>(b) ? -1 : std::get<int64_t>(a) > std::get<int64_t>(b);
            else
                order = x < y ? -1 : (x > y ? 1 : 0);
        }
        return compareOrder(order, cmp);
    }

    // order is below, equal to or above 0, as std::string::compare returns it. An unknown operator
    // matches nothing.
    static bool compareOrder(int order, int cmp)
    {
        switch (cmp) {
        case PtEQ: return order == 0;
        case PtNE: return order != 0;
        case PtLT: return order < 0;
        case PtLE: return order <= 0;
        case PtGT: return order > 0;
        case PtGE: return order >= 0;
        default: return false;
        }
    }

    static bool matches(const PtQuery& q, const Source& src, PtBase* base, int depth);

    static bool matchCondition(const PtQuery::Condition& c, const Source& src, PtBase* base, int depth);

    // A condition on a value member, with its member looked up once per query.
    struct ValueTest {
        const PtQuery::Condition* condition;
        const MemberInfo* member;  // null: the condition names no member and fails
    };

    // The conditions as OR of ANDs of value tests; false when some condition is not a
    // comparison of a value member (a reference or a sub-query).
    static bool valueTests(const PtQuery& q, std::vector<std::vector<ValueTest>>& out)
    {
        out.clear();
        // When this returns false, out may be partly filled; the caller drops it and takes the
        // slower way.
        for (const auto& group : q.m_groups) {
            auto& tests = out.emplace_back();
            for (const auto& c : group) {
                if (c->type != PtQuery::Condition::Member)
                    return false;
                const ClassInfo* ci = Registry::instance().find(c->cls);
                tests.push_back(ValueTest{c.get(), ci ? ci->memberByQueryNo(c->qno) : nullptr});
            }
        }
        return true;
    }

    // matchCondition of a value test on an object in memory (of class cls), without
    // copying its text.
    static bool passes(const ValueTest& t, PtObject* obj, uint16_t cls)
    {
        const PtQuery::Condition& c = *t.condition;
        // An object of another class fails, as does a condition whose member is unknown, also with
        // PtNE.
        if (!t.member || !Registry::instance().isA(cls, c.cls))
            return false;
        if (t.member->kind == Kind::String) {
            auto* wanted = std::get_if<std::string>(&c.value);
            if (!wanted)
                return false;
            const std::string& text = static_cast<PtString*>(t.member->access->addr(obj))->str();
            if (c.cmp == PtEQ || c.cmp == PtNE)  // most lookups: texts of another length differ
                return (text.size() == wanted->size() && text.compare(*wanted) == 0) == (c.cmp == PtEQ);
            return compareOrder(text.compare(*wanted), c.cmp);
        }
        // The source is made without a hold, since the caller keeps the object alive.
        auto v = LiveSource(obj).scalar(c.cls, *t.member);
        return v && compare(*v, c.value, c.cmp);
    }

    static bool passesAll(const std::vector<std::vector<ValueTest>>& groups, PtObject* obj, uint16_t cls)
    {
        // No conditions select each element; otherwise one group whose tests pass is enough.
        if (groups.empty())
            return true;
        for (const auto& group : groups) {
            bool all = true;
            for (const ValueTest& t : group) {
                if (!passes(t, obj, cls)) {
                    all = false;
                    break;
                }
            }
            if (all)
                return true;
        }
        return false;
    }

    // The query over a set whose elements are all in memory, compared in place: the set,
    // the resident table and the database are locked once, not once per element, and only
    // the hits are held. False (nothing done) when the query or the set does not allow it;
    // runQuery then reads the elements one by one.
    static bool queryInMemory(PtSetBase& from, const PtQuery& query, std::vector<Entry>& out)
    {
        // Other kinds of set, such as the extent of a class, have no entries to compare in place.
        auto* set = dynamic_cast<PtObjectSet*>(&from);
        if (!set)
            return false;
        std::vector<std::vector<ValueTest>> groups;
        if (!valueTests(query, groups))
            return false;
        PtBase* base = from.m_base;
        std::unique_lock<std::recursive_mutex> db;
        if (base)
            db = std::unique_lock(base->m->dbMutex);  // no load or refresh writes members meanwhile
        std::lock_guard setLock(set->m_mutex);
        std::unique_lock<std::mutex> table;
        if (base)
            table = std::unique_lock(base->m->tableMutex);
        std::vector<std::pair<int64_t, PtObject*>> elements;
        elements.reserve(set->m_entries.size());
        for (const Entry& e : set->m_entries) {
            PtObject* obj = elementObject(base, e);
            // out is still empty at this point, as nothing is added before the whole set has been
            // found in memory.
            if (!obj)
                return false;  // a stored element not in memory: read from the database
            elements.emplace_back(e.oid ? e.oid : obj->m_oid, obj);
        }
        // The class number follows from the C++ class; asked once per class, not per element.
        std::vector<std::pair<const std::type_info*, uint16_t>> classes;
        auto classNo = [&classes](PtObject* obj) {
            // Looking up a type pointer in a short list replaces the class query for each element;
            // most sets contain few classes.
            const std::type_info* type = &typeid(*obj);
            for (const auto& [known, no] : classes)
                if (known == type)
                    return no;
            return classes.emplace_back(type, classOf(obj)).second;
        };
        for (auto& [oid, obj] : elements) {
            if (!passesAll(groups, obj, classNo(obj)))
                continue;
            // Embedded objects count no holds, so there is none to take for them.
            if (!obj->m_owner)
                ++obj->m_holds;  // for the result; alive: held by the entry or in the table
            out.push_back(Entry{oid, obj});
        }
        return true;
    }

    static int runQuery(PtSetBase& from, PtQuery& query, PtObjectSet& result)
    {
        PtBase* base = from.m_base;
        std::vector<Entry> out;
        if (queryInMemory(from, query, out)) {
            if (!result.m_base)
                result.m_base = base;
            // The holds in out pass to the result. The locks on the source set are free again by
            // now, so the result may even be the set that was searched.
            result.setEntries(std::move(out));
            return PT_OK;
        }
        // For an object set the snapshot holds the objects in it, so they stay alive although the
        // set is free to change during the search.
        auto snap = [&] {
            if (base) {
                std::lock_guard db(base->m->dbMutex);
                return from.snapshot();
            }
            return from.snapshot();
        }();
        {
            std::unique_lock<std::recursive_mutex> db;
            // Kept for the whole walk, so no store comes between two elements.
            if (base)
                db = std::unique_lock(base->m->dbMutex);
            bool fromIndex = indexAnswers(query);
            for (auto& [oid, obj] : snap) {
                bool hit;
                {
                    // In a block of its own, so that the source is gone before the object it reads
                    // may be forgotten below.
                    auto src = sourceFor(base, oid, obj, fromIndex);
                    hit = src && matches(query, *src, base, 0);
                }
                if (hit)
                    out.push_back(Entry{oid, obj});  // the snapshot's hold goes to the result
                else if (obj)
                    forget(obj);
            }
        }
        if (!result.m_base)
            result.m_base = base;
        result.setEntries(std::move(out));
        return PT_OK;
    }
};

std::optional<IndexValue> Engine::defaultValue(uint16_t cls, const MemberInfo& mi)
{
    static std::mutex mutex;
    // Never assigned, kept to process exit.
    static auto* prototypes = new std::unordered_map<uint16_t, PtObject*>;
    PtObject* proto = nullptr;
    {
        std::lock_guard lock(mutex);
        auto it = prototypes->find(cls);
        if (it == prototypes->end()) {
            const ClassInfo* ci = Registry::instance().find(cls);
            // Also remembered when the class cannot be built, so it is tried once.
            it = prototypes->emplace(cls, ci && ci->create ? ci->create() : nullptr).first;
        }
        proto = it->second;
    }
    if (proto)
        return LiveSource(proto).scalar(cls, mi);
    // There is no object to ask, so the kind decides: empty text, 0.0 or 0.
    if (mi.kind == Kind::String)
        return IndexValue(std::string());
    if (mi.kind == Kind::Double)
        return IndexValue(0.0);
    return IndexValue(int64_t{0});
}

bool Engine::matchCondition(const PtQuery::Condition& c, const Source& src, PtBase* base, int depth)
{
    // The element must be of the condition's class or derived from it; for other elements even
    // PtNE is false.
    if (!src.isA(c.cls))
        return false;
    const ClassInfo* ci = Registry::instance().find(c.cls);
    const MemberInfo* mi = ci ? ci->memberByQueryNo(c.qno) : nullptr;
    if (!mi)
        return false;
    switch (c.type) {
    case PtQuery::Condition::Member: {
        auto v = src.scalar(c.cls, *mi);
        return v && compare(*v, c.value, c.cmp);
    }
    case PtQuery::Condition::ObjId: {
        bool found = false;
        for (auto& [oid, obj] : src.targets(c.cls, *mi)) {
            // By identity, or by pointer for objects that have no identity yet. A condition
            // without either finds nothing, so it holds for PtNE only.
            if ((c.oid && oid == c.oid) || (c.obj && obj == c.obj))
                found = true;
        }
        return c.cmp == PtNE ? !found : found;
    }
    case PtQuery::Condition::Sub: {
        // The limit ends chains of sub-queries that lead back to themselves.
        if (!c.sub || depth > 16)
            return false;
        if (mi->kind == Kind::Embedded) {
            auto e = src.embedded(c.cls, *mi);
            return e && matches(*c.sub, *e, base, depth + 1);
        }
        for (auto& [oid, obj] : src.targets(c.cls, *mi)) {
            // Read in full and not from the index, since the sub-query may ask for members that
            // have no rows. One matching target is enough.
            auto t = sourceFor(base, oid, const_cast<PtObject*>(obj));
            if (t && matches(*c.sub, *t, base, depth + 1))
                return true;
        }
        return false;
    }
    }
    return false;
}

// The groups are alternatives, and within a group each condition has to hold; evaluation stops as
// soon as the answer is known. A query without groups matches everything.
bool Engine::matches(const PtQuery& q, const Source& src, PtBase* base, int depth)
{
    if (q.m_groups.empty())
        return true;
    for (const auto& group : q.m_groups) {
        bool all = true;
        for (const auto& c : group) {
            if (!matchCondition(*c, src, base, depth)) {
                all = false;
                break;
            }
        }
        if (all)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// PtObject

PtObject::PtObject() = default;

PtObject::PtObject(DbCtor) {}

// The copy starts as a new object: identity, database, owner, holds and stored state are not taken
// over.
PtObject::PtObject(const PtObject&) {}

// Assignment changes the members of derived classes but leaves the identity and the holds of the
// target as they are.
PtObject& PtObject::operator=(const PtObject&) { return *this; }

PtObject::~PtObject()
{
    // An embedded object has no row in the table, and its references are held by the outermost
    // object.
    if (m_owner)
        return;
    if (m_base && m_oid) {
        std::lock_guard lock(m_base->m->tableMutex);
        auto it = m_base->m->resident.find(m_oid);
        if (it != m_base->m->resident.end() && it->second == this)
            m_base->m->resident.erase(it);
    }
    // The table lock is free again here; releaseDbHold takes it for each target. A target that
    // loses its last hold is deleted in turn.
    auto holds = std::move(m_dbHolds);
    for (auto& [oid, target] : holds)
        Engine::releaseDbHold(m_base, oid, target);
}

// Class number 0 accepts the object as it is. Otherwise the dictionary must be the same and the
// object of that class or derived from it, else the result is null.
PtObject* PtObject::GetAddressPoint(const PtClassIdentifier& id)
{
    if (id.GetClassNumber() == 0)
        return this;
    if (!(id.GetDictionary() == GetClassIdentifier().GetDictionary()))
        return nullptr;
    return Registry::instance().isA(GetClassIdentifier().GetClassNumber(), id.GetClassNumber()) ? this
                                                                                                : nullptr;
}

// Gives "obj42" for identity 42 and an empty text for an object that has none.
PtString PtObject::GetInfo() const
{
    return m_oid ? PtString("obj" + std::to_string(m_oid)) : PtString();
}

int PtObject::Assign(PtBase* base, void*) { return Engine::assign(this, base); }

int PtObject::MarkModified()
{
    // Forces the next store to write the object even if its image is unchanged. For an embedded
    // object the mark goes to the outermost one as well, since that is the object whose record is
    // written.
    m_modified = true;
    if (m_owner)
        Engine::outermost(this)->m_modified = true;
    return PT_OK;
}

int PtObject::Remember() { return Engine::remember(this); }

int PtObject::Forget(PtLockArg, PtWatchArg) { return Engine::forget(this); }

int PtObject::Refresh(PtLockArg, PtWatchArg) { return Engine::refresh(this); }

int PtObject::Store(int mode, PtLockArg, PtWatchArg) { return Engine::store(this, mode); }

int PtObject::Delete(int mode, PtLockArg lock, PtWatchArg watch)
{
    return Engine::del(this, mode, lock, watch);
}

// ---------------------------------------------------------------------------------------
// Sets

int PtSetBase::Get(PtObject*& out, uint32_t pos, int, PtLockArg, PtWatchArg)
{
    out = nullptr;
    return fetch(out, pos);
}

int PtSetBase::Unget(PtObject* obj, PtLockArg, PtWatchArg)
{
    if (!obj)
        return PT_ERR_BAD_ARGUMENT;
    // A stored element read on demand and changed since stays with its set, else the
    // change would leave memory with it before the holder's next store could write it.
    if (obj->IsModified() && obj->IsStored() && !obj->IsDeleted())
        if (auto* set = dynamic_cast<PtObjectSet*>(this); set && Engine::keepChanged(*set, obj))
            return PT_OK;
    obj->Forget();
    return PT_OK;
}

std::vector<int64_t> PtSetBase::GetIds() const
{
    std::vector<int64_t> ids;
    // The snapshot took a hold for each object in it, although the identities are all that is
    // wanted.
    for (const auto& [oid, obj] : snapshot()) {
        ids.push_back(oid);
        if (obj)
            Engine::forget(obj);  // the snapshot's hold
    }
    return ids;
}

int PtSetBase::Query(PtQuery& query, PtObjectSet& result, PtLockArg, PtWatchArg, PtParameterSet*)
{
    return Engine::runQuery(*this, query, result);
}

PtObjectSet::PtObjectSet(PtBase* base, int, int) : PtSetBase(base) {}

PtObjectSet::PtObjectSet(const PtObjectSet& other) : PtSetBase(other.m_base)
{
    setEntries(other.entries());
    std::lock_guard lock(m_mutex);
    for (Entry& e : m_entries) {
        if (e.obj)
            e.obj->Remember();
    }
}

PtObjectSet& PtObjectSet::operator=(const PtObjectSet& other)
{
    if (this == &other)
        return *this;
    // The new elements are held before setEntries lets the old ones go, so an element in both sets
    // is not deleted in between. Dropped elements are not copied: deleting them remains the
    // business of the set they came from.
    std::vector<Entry> copy = other.entries();
    for (Entry& e : copy) {
        if (e.obj)
            e.obj->Remember();
    }
    if (!m_base)
        m_base = other.m_base;
    setEntries(std::move(copy));
    return *this;
}

PtObjectSet::~PtObjectSet()
{
    // Entries and dropped elements each have their own holds, and both have to go.
    setEntries({});
    for (const Entry& e : takeDropped())
        if (e.obj)
            Engine::forget(e.obj);
}

std::vector<PtObjectSet::Entry> PtObjectSet::takeDropped()
{
    std::lock_guard lock(m_mutex);
    // The process-wide count changes together with the list. A store skips its search for drops
    // while the count is 0, so it must not miss any.
    g_droppedElements -= static_cast<int64_t>(m_dropped.size());
    return std::exchange(m_dropped, {});
}

void PtObjectSet::restoreDropped(std::vector<Entry> entries)
{
    std::lock_guard lock(m_mutex);
    g_droppedElements += static_cast<int64_t>(entries.size());
    // Placed before those dropped in the meantime, which keeps the order in which they were
    // dropped.
    m_dropped.insert(m_dropped.begin(), entries.begin(), entries.end());
}

bool PtObjectSet::containsId(int64_t oid) const
{
    std::lock_guard lock(m_mutex);
    // An entry may still have 0 although its object was assigned later, hence the second look at
    // the object. An identity of 0 matches nothing.
    for (const Entry& e : m_entries)
        if (oid && (e.oid == oid || (e.obj && e.obj->GetID() == oid)))
            return true;
    return false;
}

std::vector<int64_t> PtObjectSet::DroppedIds() const
{
    std::lock_guard lock(m_mutex);
    std::vector<int64_t> ids;
    for (const Entry& e : m_dropped)
        ids.push_back(e.oid ? e.oid : (e.obj ? e.obj->GetID() : 0));
    return ids;
}

// Takes the current element out and marks its record for deletion by the next store of the holder.
// Delete, in contrast, ends the membership and leaves the record alone.
int PtObjectSet::Drop(int mode)
{
    Entry removed;
    {
        std::lock_guard lock(m_mutex);
        // The current element is the one that Get or Seek last named.
        if (m_current < 0 || static_cast<size_t>(m_current) >= m_entries.size())
            return PT_ERR_END_OF_SET;
        removed = m_entries[static_cast<size_t>(m_current)];
        m_entries.erase(m_entries.begin() + m_current);
        // The cursor stays in place and thus names the following element. Behind the end it steps
        // back: of three elements with the third removed, the second becomes current, and an empty
        // set gives -1.
        if (static_cast<size_t>(m_current) >= m_entries.size())
            m_current = static_cast<int64_t>(m_entries.size()) - 1;
    }
    // The object may have been assigned after it was appended.
    if (!removed.oid && removed.obj)
        removed.oid = removed.obj->GetID();
    removed.deep = mode >= 3;
    // An element without a record needs no deletion later; letting go of it is enough.
    const bool stored = removed.obj ? removed.obj->IsStored() != 0 : removed.oid != 0;
    if (!stored) {
        if (removed.obj)
            Engine::forget(removed.obj);
        return PT_OK;
    }
    // In memory until it goes, so that its own clean-up (PreDelete) runs then; one that
    // cannot be read is deleted by its identity.
    if (!removed.obj && m_base) {
        PtObject* loaded = nullptr;
        // The lock is not held here, because load takes the database lock, which comes before that
        // of a set. The hold from load goes to the dropped entry.
        if (Engine::load(m_base, removed.oid, elementClassNo(), loaded) == PT_OK)
            removed.obj = loaded;
    }
    std::lock_guard lock(m_mutex);
    // The entry keeps its hold until a store has deleted the object, a refresh has read the set
    // back, or the set itself goes.
    m_dropped.push_back(removed);
    ++g_droppedElements;
    return PT_OK;
}

// Takes over the holds in the new entries and drops those of the old ones. The old objects are
// forgotten after the lock is released, as that may delete them and run their destructors. The
// cursor is lost.
void PtObjectSet::setEntries(std::vector<Entry> entries)
{
    {
        std::lock_guard lock(m_mutex);
        std::swap(entries, m_entries);
        m_current = -1;
    }
    for (Entry& e : entries) {
        if (e.obj)
            Engine::forget(e.obj);
    }
}

// The copy carries no holds: the pointers in it are kept alive by the entries, not by the caller.
std::vector<PtObjectSet::Entry> PtObjectSet::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::vector<std::pair<int64_t, PtObject*>> PtObjectSet::snapshot() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<int64_t, PtObject*>> out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries) {
        if (e.obj)
            e.obj->Remember();  // the entry holds it, so it is alive here
        // An entry whose object was assigned after it was added still has 0, so the object is
        // asked.
        out.emplace_back(e.oid ? e.oid : (e.obj ? e.obj->GetID() : 0), e.obj);
    }
    return out;
}

int PtObjectSet::fetch(PtObject*& out, uint32_t pos)
{
    Entry e;
    {
        std::lock_guard lock(m_mutex);
        if (pos >= m_entries.size())
            return PT_ERR_END_OF_SET;
        e = m_entries[pos];
        // The position becomes current even if reading the element fails, so Drop can remove an
        // element that cannot be read.
        m_current = pos;
        if (e.obj) {
            e.obj->Remember();
            out = e.obj;
            return PT_OK;
        }
    }
    // Called without the set's lock, since load takes the database lock first. The object is not
    // kept in the entry: the hold is the caller's, and the element leaves memory when nobody holds
    // it any more.
    int rc = Engine::load(m_base, e.oid, elementClassNo(), out);
    if (rc != PT_OK)
        logError("set element " + std::to_string(e.oid) + " at position " + std::to_string(pos) +
                 " cannot be read (status " + std::to_string(rc) + ")");
    return rc;
}

uint32_t PtObjectSet::GetNum() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<uint32_t>(m_entries.size());
}

int PtObjectSet::Append(PtObject* obj, int)
{
    if (!obj || obj->IsEmbedded())
        return PT_ERR_BAD_ARGUMENT;
    // An element class of 0 accepts objects of each class.
    if (elementClassNo() && !Registry::instance().isA(Engine::classOf(obj), elementClassNo()))
        return PT_ERR_WRONG_CLASS;
    // This hold belongs to the new entry; the caller keeps its own.
    obj->Remember();
    std::lock_guard lock(m_mutex);
    m_entries.push_back(Entry{obj->GetID(), obj});
    return PT_OK;
}

int PtObjectSet::Seek(uint32_t pos, int)
{
    std::lock_guard lock(m_mutex);
    if (pos >= m_entries.size())
        return PT_ERR_END_OF_SET;
    m_current = pos;
    return PT_OK;
}

int PtObjectSet::Insert(PtObject* obj, int)
{
    if (!obj || obj->IsEmbedded())
        return PT_ERR_BAD_ARGUMENT;
    if (elementClassNo() && !Registry::instance().isA(Engine::classOf(obj), elementClassNo()))
        return PT_ERR_WRONG_CLASS;
    obj->Remember();
    std::lock_guard lock(m_mutex);
    // In front of the current element, or at the start when there is none. The cursor is not
    // moved, so with a current position it now names the inserted object.
    size_t at = m_current < 0 ? 0 : std::min<size_t>(static_cast<size_t>(m_current), m_entries.size());
    m_entries.insert(m_entries.begin() + static_cast<ptrdiff_t>(at), Entry{obj->GetID(), obj});
    return PT_OK;
}

// Ends the membership of the current element and drops the entry's hold. The record stays in the
// database, and the cursor moves as it does in Drop.
int PtObjectSet::Delete(int)
{
    Entry removed;
    {
        std::lock_guard lock(m_mutex);
        if (m_current < 0 || static_cast<size_t>(m_current) >= m_entries.size())
            return PT_ERR_END_OF_SET;
        removed = m_entries[static_cast<size_t>(m_current)];
        m_entries.erase(m_entries.begin() + m_current);
        if (static_cast<size_t>(m_current) >= m_entries.size())
            m_current = static_cast<int64_t>(m_entries.size()) - 1;
    }
    if (removed.obj)
        Engine::forget(removed.obj);
    return PT_OK;
}

int PtObjectSet::Clear()
{
    // Removes memberships only; records and elements dropped earlier are not affected.
    setEntries({});
    return PT_OK;
}

bool PtObjectSet::Contains(const PtObject* obj) const
{
    std::lock_guard lock(m_mutex);
    for (const Entry& e : m_entries) {
        // The identity finds elements that are not in memory through this set.
        if (e.obj == obj || (e.oid && e.oid == obj->GetID()))
            return true;
    }
    return false;
}

PtAllSet::PtAllSet(PtBase* base, uint16_t classNo) : PtSetBase(base), m_classNo(classNo)
{
    const ClassInfo* ci = Registry::instance().find(classNo);
    // A hint in the log; the set can still be used.
    if (ci && !ci->extent)
        logError("class " + ci->name + " is declared without a class extent");
}

std::vector<std::pair<int64_t, PtObject*>> PtAllSet::snapshot() const
{
    std::vector<std::pair<int64_t, PtObject*>> out;
    if (!m_base)
        return out;
    std::lock_guard db(m_base->m->dbMutex);
    if (!m_base->m->storage)
        return out;
    // Identities of the class and the classes derived from it, as Storage lists them. Objects come
    // as null pointers, so there are no holds to give back.
    for (int64_t oid : m_base->m->storage->extent(Registry::instance().withDescendants(m_classNo)))
        out.emplace_back(oid, nullptr);
    return out;
}

uint32_t PtAllSet::GetNum() const { return static_cast<uint32_t>(snapshot().size()); }

int PtAllSet::fetch(PtObject*& out, uint32_t pos)
{
    // Takes a new snapshot in each call, so after a store or delete in between the same position
    // may name another object. A loop that must not be disturbed uses GetIds once.
    auto snap = snapshot();
    if (pos >= snap.size())
        return PT_ERR_END_OF_SET;
    return Engine::load(m_base, snap[pos].first, m_classNo, out);
}

// ---------------------------------------------------------------------------------------
// On-demand references

PtOnDemand::PtOnDemand(const PtOnDemand& other)
{
    std::lock_guard lock(other.m_mutex);
    m_base = other.m_base;
    m_oid = other.m_oid;
    m_pending = other.m_pending;
    if (m_pending)
        m_pending->Remember();
}

PtOnDemand& PtOnDemand::operator=(const PtOnDemand& other)
{
    if (this == &other)
        return *this;
    PtBase* base;
    int64_t oid;
    PtObject* pending;
    {
        // Source and target are locked one after the other and not together, so two references
        // assigned to each other by two threads cannot block each other. The hold keeps the object
        // alive in between.
        std::lock_guard lock(other.m_mutex);
        base = other.m_base;
        oid = other.m_oid;
        pending = other.m_pending;
        if (pending)
            pending->Remember();
    }
    PtObject* old;
    {
        std::lock_guard lock(m_mutex);
        // A reference that already belongs to a database stays with it.
        if (!m_base)
            m_base = base;
        m_oid = oid;
        old = m_pending;
        m_pending = pending;
    }
    if (old)
        Engine::forget(old);
    return *this;
}

PtOnDemand::~PtOnDemand()
{
    if (m_pending)
        Engine::forget(m_pending);
}

int PtOnDemand::Get(PtObject*& out, PtLockArg, PtWatchArg, int)
{
    out = nullptr;
    PtBase* base;
    int64_t oid;
    {
        std::lock_guard lock(m_mutex);
        // A target that was set in memory is given out directly, also one that has no identity
        // yet.
        if (m_pending) {
            m_pending->Remember();
            out = m_pending;
            return PT_OK;
        }
        base = m_base;
        oid = m_oid;
    }
    if (!oid)
        return PT_ERR_NOT_FOUND;
    // Loaded without the reference's lock, in keeping with the lock order. The result is held by
    // the caller and not by the reference.
    return Engine::load(base, oid, targetClassNo(), out);
}

int PtOnDemand::Unget(PtObject* obj, PtLockArg, PtWatchArg)
{
    if (!obj)
        return PT_ERR_BAD_ARGUMENT;
    obj->Forget();
    return PT_OK;
}

int PtOnDemand::SetReference(PtObject* obj)
{
    if (obj && (obj->IsEmbedded() ||
                (targetClassNo() && !Registry::instance().isA(Engine::classOf(obj), targetClassNo()))))
        return PT_ERR_WRONG_CLASS;
    if (obj)
        obj->Remember();
    PtObject* old;
    {
        std::lock_guard lock(m_mutex);
        old = m_pending;
        m_pending = obj;
        // 0 for a target that is not assigned yet; the encoder fills it in when the holder is
        // stored.
        m_oid = obj ? obj->GetID() : 0;
        if (obj && obj->GetBase() && !m_base)
            m_base = obj->GetBase();
    }
    if (old)
        Engine::forget(old);
    return PT_OK;
}

int PtOnDemand::Release()
{
    PtObject* held;
    {
        std::lock_guard lock(m_mutex);
        held = m_pending;
        if (!held)
            return PT_OK;
        // The target may leave memory only if its record can bring it back as it is. A new,
        // changed or deleted object stays held, and the caller is told.
        if (!held->IsStored() || held->IsModified() || held->IsDeleted() || !held->GetID() || !held->GetBase())
            return PT_ERR_NOT_ASSIGNED;
        m_oid = held->GetID();
        if (!m_base)
            m_base = held->GetBase();
        m_pending = nullptr;
    }
    Engine::forget(held);
    return PT_OK;
}

bool PtOnDemand::IsInMemory() const
{
    std::lock_guard lock(m_mutex);
    if (m_pending)
        return true;
    // Resident means that someone else holds it. The pointer is compared with null and not used.
    return m_base && m_oid && Engine::findResident(m_base, m_oid, false) != nullptr;
}

// ---------------------------------------------------------------------------------------
// Queries

PtQuery::PtQuery(PtBase* base, const PtClassIdentifier*, int) : m_base(base) {}

PtQuery::~PtQuery() = default;

namespace {
void addCondition(std::vector<std::vector<std::shared_ptr<PtQuery::Condition>>>& groups, int& nextOp,
                  std::shared_ptr<PtQuery::Condition> c)
{
    // Starts an alternative when the last SetBoolOp said PtOR; the operator then falls back to
    // PtAND. The sequence A, PtOR, B, C therefore becomes A or (B and C).
    if (groups.empty() || nextOp == PtOR)
        groups.emplace_back();
    groups.back().push_back(std::move(c));
    nextOp = PtAND;
}
}  // namespace

int PtQuery::PutMember(const PtClassIdentifier& cls, uint16_t queryNo, int typeCode, int,
                       const void* value, int comparison, int, int)
{
    const ClassInfo* ci = Registry::instance().find(cls.GetClassNumber());
    const MemberInfo* mi = ci ? ci->memberByQueryNo(queryNo) : nullptr;
    // The type code must fit the member's kind, because it vouches for what value points at; the
    // pointer is read as that type below.
    if (!mi || !value || PtQueryOf<PtObject>::typeCodeOf(mi->kind) != typeCode)
        return PT_ERR_BAD_ARGUMENT;
    auto c = std::make_shared<Condition>();
    c->type = Condition::Member;
    c->cls = cls.GetClassNumber();
    c->qno = queryNo;
    c->cmp = comparison;
    switch (mi->kind) {
    case Kind::Double: c->value = *static_cast<const double*>(value); break;
    case Kind::String: c->value = static_cast<const PtString*>(value)->str(); break;
    case Kind::Byte: c->value = static_cast<int64_t>(*static_cast<const uint8_t*>(value)); break;
    default: {
        int32_t v;
        // The remaining kinds arrive as a 32-bit integer.
        std::memcpy(&v, value, 4);
        c->value = static_cast<int64_t>(v);
    }
    }
    addCondition(m_groups, m_nextOp, std::move(c));
    return PT_OK;
}

int PtQuery::PutSortMember(const PtClassIdentifier&, uint16_t, int, int, int, uint16_t, uint16_t, uint16_t)
{
    return PT_OK;  // results keep the set's order
}

int PtQuery::PutObjId(const PtClassIdentifier& cls, uint16_t queryNo, const PtObject* obj, int comparison)
{
    auto c = std::make_shared<Condition>();
    c->type = Condition::ObjId;
    c->cls = cls.GetClassNumber();
    c->qno = queryNo;
    c->cmp = comparison;
    // The pointer finds a target that has no identity yet. It is compared and not read through.
    c->obj = obj;
    c->oid = obj ? obj->GetID() : 0;
    addCondition(m_groups, m_nextOp, std::move(c));
    return PT_OK;
}

int PtQuery::PutObjId(const PtClassIdentifier& cls, uint16_t queryNo, const PtOnDemand& ref, int comparison)
{
    auto c = std::make_shared<Condition>();
    c->type = Condition::ObjId;
    c->cls = cls.GetClassNumber();
    c->qno = queryNo;
    c->cmp = comparison;
    c->oid = ref.GetObjId();
    addCondition(m_groups, m_nextOp, std::move(c));
    return PT_OK;
}

int PtQuery::PutSubQuery(const PtClassIdentifier& cls, uint16_t queryNo, PtQuery* sub)
{
    // A query cannot contain itself directly; longer circles are ended by the depth limit in
    // matchCondition.
    if (!sub || sub == this)
        return PT_ERR_BAD_ARGUMENT;
    auto c = std::make_shared<Condition>();
    c->type = Condition::Sub;
    c->cls = cls.GetClassNumber();
    c->qno = queryNo;
    c->sub = sub;
    addCondition(m_groups, m_nextOp, std::move(c));
    return PT_OK;
}

int PtQuery::SetBoolOp(int op)
{
    if (op != PtAND && op != PtOR)
        return PT_ERR_BAD_ARGUMENT;
    // Applies to the next condition alone, since addCondition sets it back to PtAND.
    m_nextOp = op;
    return PT_OK;
}

size_t PtQuery::conditionCount() const
{
    size_t n = 0;
    // A sub-query counts as one condition, whatever it contains.
    for (const auto& g : m_groups)
        n += g.size();
    return n;
}

// ---------------------------------------------------------------------------------------
// Databases

namespace {

// Gives Storage the means to make index rows from a record without knowing about images. The rows
// are the same as those a store makes. A record that cannot be read gives none and is logged.
RowMaker rowMaker()
{
    return [](const Record& r) {
        Image img;
        if (!readImage(r, img)) {
            logError("object " + std::to_string(r.oid) + " is not indexed");
            return std::vector<IndexRow>{};
        }
        return indexRows(img);
    };
}

}  // namespace

PtBase::PtBase() : m(std::make_unique<Impl>()) {}

PtBase::~PtBase() = default;

int PtBase::Connect(const PtString& server)
{
    if (!isLocal(server))
        return PT_ERR_NOT_FOUND;
    // Opens nothing; it lets the operations below run that name a folder.
    m->connected = true;
    return PT_OK;
}

int PtBase::Disconnect()
{
    m->connected = false;
    return PT_OK;
}

// Declares the folder variable in the function that uses it and returns from that function when
// the base is neither connected nor open or the name is refused. Being several statements, it
// cannot stand under a plain if.
#define PT_FOLDER_OR_FAIL(name, folder)          \
    if (!m->connected && !m->storage)            \
        return PT_ERR_NOT_OPEN;                  \
    fs::path folder = resolveName(name);         \
    if (folder.empty())                          \
        return PT_ERR_BAD_NAME

int PtBase::ForceNoRecovery(const PtString& name)
{
    PT_FOLDER_OR_FAIL(name, folder);
    return Storage::forceNoRecovery(folder);
}

int PtBase::ReIndex(const PtString& name, int, PtParameterSet*)
{
    PT_FOLDER_OR_FAIL(name, folder);
    return Storage::rebuildIndex(folder, rowMaker());
}

int PtBase::Repair(const PtString& name, int, PtParameterSet*)
{
    PT_FOLDER_OR_FAIL(name, folder);
    return Storage::repair(folder, rowMaker());
}

int PtBase::Copy(const PtString& source, const PtString& target, PtParameterSet*)
{
    PT_FOLDER_OR_FAIL(source, from);
    fs::path to = resolveName(target);
    if (to.empty())
        return PT_ERR_BAD_NAME;
    PtBase* open = nullptr;  // the source, when it is open in this process
    {
        std::lock_guard lock(g_openMutex);
        // A target that is open in this process must not be overwritten under its users.
        if (g_open.count(folderKey(to)))
            return PT_ERR_IN_USE;
        if (auto it = g_open.find(folderKey(from)); it != g_open.end()) {
            open = it->second;
            // Counted like a GetBase, so that another thread giving the database back cannot close
            // it meanwhile; the UngetBase below returns this use.
            ++open->m->uses;  // stays open while it is copied
        }
    }
    if (!open)
        return Storage::copy(from, to);
    int rc;
    {
        // Its stores wait for the copy: a store after store would otherwise keep the copy
        // from ever taking its read locks.
        std::lock_guard db(open->m->dbMutex);
        rc = Storage::copy(from, to);
    }
    PtRoot::UngetBase(open);
    return rc;
}

int PtBase::EnableRecovery() { return PT_OK; }

PtString PtBase::GetPhysicalName() const { return PtString(m->folder.string()); }

uint64_t PtBase::OpenNumber() const { return m->openNumber; }

int PtBase::DeleteObjects(const std::vector<PtObject*>& objects, int mode)
{
    return Engine::delMany(this, objects, mode, -1, -1);
}

int PtBase::StoreDeleting(PtObject* root, int mode, const std::vector<PtObject*>& removed)
{
    if (!root)
        return PT_ERR_BAD_ARGUMENT;
    // The remaining checks, on the removed objects, are made by Engine::store.
    if (root->GetBase() != this)
        return PT_ERR_NOT_ASSIGNED;
    return Engine::store(root, mode, removed);
}

int PtBase::BeginExternalBackup()
{
    std::lock_guard db(m->dbMutex);  // a store in progress ends first
    if (!m->storage)
        return PT_ERR_NOT_OPEN;
    std::lock_guard lock(m->backupMutex);
    // This thread's own stores are refused until the end of the backup, while those of other
    // threads wait.
    m->backupOwner = std::this_thread::get_id();
    m->backupActive = true;
    return PT_OK;
}

int PtBase::EndExternalBackup()
{
    // Without the database lock: a store that found the backup begun waits holding it.
    {
        std::lock_guard lock(m->backupMutex);
        m->backupActive = false;
        m->backupOwner = {};
    }
    // Wakes the waiting stores and deletes after the lock is released, so they can take it at
    // once.
    m->backupEnded.notify_all();
    return PT_OK;
}

bool PtBase::isOpen() const { return m->storage != nullptr; }

void PtBase::refuseWrites(const std::string& reason)
{
    std::lock_guard db(m->dbMutex);
    // An empty reason gets a text of its own, because an empty refusal means that writing is
    // allowed.
    m->writeRefusal = reason.empty() ? std::string("the database's files were replaced") : reason;
}

std::string PtBase::writeRefusal() const
{
    std::lock_guard db(m->dbMutex);
    return m->writeRefusal;
}

std::vector<int64_t> PtBase::StoredIds(uint16_t classNo)
{
    std::lock_guard db(m->dbMutex);
    if (!m->storage)
        return {};
    // Stored objects only: one that was assigned but not yet written is missing from the list.
    return m->storage->extent(Registry::instance().withDescendants(classNo));
}

int PtBase::Load(int64_t oid, PtObject*& out, uint16_t expectedClass)
{
    return Engine::load(this, oid, expectedClass, out);
}

PtObject* PtBase::findResident(int64_t oid)
{
    std::lock_guard lock(m->tableMutex);
    auto it = m->resident.find(oid);
    if (it == m->resident.end() || !it->second->m_ready)
        return nullptr;  // absent, or still being read by another thread
    // The caller owes a Forget for it.
    ++it->second->m_holds;
    return it->second;
}

size_t PtBase::residentCount() const
{
    std::lock_guard lock(m->tableMutex);
    return m->resident.size();
}

int PtRoot::MapName(const PtString& server, const PtString& name, PtString& physical)
{
    physical = PtString();
    if (!isLocal(server))
        return PT_ERR_NOT_FOUND;
    fs::path folder = resolveName(name);
    if (folder.empty())
        return PT_ERR_BAD_NAME;
    physical = PtString(folder.string());
    return PT_OK;
}

// Opens the database or returns the one already open in this process with one more use. Each
// success has to be matched by one UngetBase. On failure base is null.
int PtRoot::GetBase(const PtString& server, const PtString& name, PtBase*& base, int, void*)
{
    base = nullptr;
    if (g_initCount.load() <= 0)
        return PT_ERR_NOT_INITIALISED;
    if (!isLocal(server))
        return PT_ERR_NOT_FOUND;
    fs::path folder = resolveName(name);
    if (folder.empty())
        return PT_ERR_BAD_NAME;
    std::string key = folderKey(folder);
    // Held during the opening too, so two threads that ask for the same folder get the same PtBase
    // and not two of them.
    std::lock_guard lock(g_openMutex);
    if (auto it = g_open.find(key); it != g_open.end()) {
        ++it->second->m->uses;
        base = it->second;
        return PT_OK;
    }
    std::unique_ptr<Storage> storage;
    if (int rc = Storage::open(folder, storage); rc != PT_OK)
        return rc;
    static std::atomic<uint64_t> opens{0};
    auto* b = new PtBase;
    b->m->storage = std::move(storage);
    b->m->folder = folder;
    b->m->key = key;
    b->m->uses = 1;
    // Starts at 1 and differs for each opening, so a database that was closed and opened again can
    // be told from the former one.
    b->m->openNumber = ++opens;
    g_open[key] = b;
    base = b;
    return PT_OK;
}

int PtRoot::UngetBase(PtBase*& base)
{
    if (!base)
        return PT_OK;
    PtBase* b = base;
    // The caller's pointer is cleared in any case, whether or not the database closes.
    base = nullptr;
    std::lock_guard lock(g_openMutex);
    if (--b->m->uses > 0)
        return PT_OK;
    // Out of the table before the storage closes, under the lock that GetBase needs: the next
    // GetBase opens the folder anew.
    g_open.erase(b->m->key);
    size_t residents;
    {
        // Waits for an operation still running on this database. After the reset, later operations
        // find no storage and return PT_ERR_NOT_OPEN.
        std::lock_guard db(b->m->dbMutex);
        b->m->storage.reset();
        residents = b->residentCount();
    }
    // Objects still in memory point to this PtBase and lock its table when they are forgotten, so
    // it can be deleted only when there are none.
    if (residents == 0) {
        delete b;
    } else {
        // The closed database stays for them, and is freed when the engine is shut down.
        g_closedInUse.push_back(b);
        logError(std::to_string(residents) + " objects still in memory when " + b->m->folder.string() +
                 " was closed");
    }
    return PT_OK;
}

namespace {

void freeClosedBases()
{
    std::lock_guard lock(g_openMutex);
    std::erase_if(g_closedInUse, [](PtBase* b) {
        // A database with residents is kept in the list for them, until a later shutdown of the
        // engine looks again.
        if (b->residentCount() != 0)
            return false;
        delete b;
        return true;
    });
}

}  // namespace

namespace testhooks {
size_t closedBasesInMemory()
{
    std::lock_guard lock(g_openMutex);
    return g_closedInUse.size();
}
}  // namespace testhooks

int PtRoot::CreateBase(const PtString& server, const PtString& name)
{
    if (!isLocal(server))
        return PT_ERR_NOT_FOUND;
    fs::path folder = resolveName(name);
    if (folder.empty())
        return PT_ERR_BAD_NAME;
    // Creates the database without opening it; GetBase does that.
    return Storage::create(folder);
}

}  // namespace odb
