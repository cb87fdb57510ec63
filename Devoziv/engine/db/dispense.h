#pragma once
// Dispensing: tips, pastes, the points and elements of a dispense pattern, its shape, and
// the dispense sets of a die.
//
// A pattern is an ordered list of elements; element i with IsLine set is joined by a line
// to element i + 1, and an element joined on neither side is a dot. Positions are 0-based
// indexes in the element set; an element's index is found by identity.

#include "engine/db/held_ref.h"
#include "engine/db/par_list.h"
#include "engine/db/proxy_slot.h"

#include <cstdint>

struct ITip;
struct IPaste;
struct IPoint;
struct IDispenseElement;
struct IDispenseShape;
struct IDispenseSet;

// A dispensing tip (Paste below is the same) by name. Names are unique among tips: a
// rename to a name another tip of the database has is refused.
class Tip : public PtObject {
    PT_CLASS(Tip, 134)
public:
    Tip() = default;
    explicit Tip(const PtString& name) : m_name(name) {}
    explicit Tip(DbCtor t) : PtObject(t) {}

    void Activate() override;

    PtString getName() const { return m_name; }
    // Takes the name and stores the tip at once (when it is in a database): 1. Refused
    // with an error (code 1001) and nothing changed when another tip has the name: 0.
    int putName(const PtString& name);
    // True when both have the same name (also for two different objects).
    bool sameName(const Tip& other) const { return m_name == other.m_name; }
    // The wrapper with one added reference, made on first use; null when it cannot be made.
    ITip* getProxy();

    PtString m_name;

private:
    engine::ProxySlot m_proxy;  // transient
};

class Paste : public PtObject {
    PT_CLASS(Paste, 135)
public:
    Paste() = default;
    explicit Paste(const PtString& name) : m_name(name) {}
    explicit Paste(DbCtor t) : PtObject(t) {}

    void Activate() override;

    PtString getName() const { return m_name; }
    int putName(const PtString& name);
    bool sameName(const Paste& other) const { return m_name == other.m_name; }
    IPaste* getProxy();

    PtString m_name;

private:
    engine::ProxySlot m_proxy;  // transient
};

// The dispense classes keep a transient changed flag that a successful store or refresh
// clears; a failed one leaves it set.
class ChangeTracked {
public:
    bool isChanged() const { return m_changed; }
    void setChanged(bool changed = true) { m_changed = changed; }

protected:
    int clearedOnSuccess(int result)
    {
        if (result == 0)
            m_changed = false;
        return result;
    }
    bool m_changed = false;
};

class Point : public PtObject, public ChangeTracked {
    PT_CLASS(Point, 136)
public:
    Point() { m_changed = true; }
    Point(double x, double y) : m_x(x), m_y(y) { m_changed = true; }
    Point(const Point& other) : PtObject(other), ChangeTracked(), m_x(other.m_x), m_y(other.m_y) { m_changed = true; }
    explicit Point(DbCtor t) : PtObject(t) {}
    void Activate() override;
    int PostStore(int result) override { return clearedOnSuccess(result); }
    int PostRefresh(int result) override { return clearedOnSuccess(result); }

    double getX() const { return m_x; }
    double getY() const { return m_y; }
    void putX(double x);
    void putY(double y);
    // Takes the other point's values; changed.
    void assign(const Point& other);
    bool IsChanged() const { return isChanged(); }
    IPoint* getProxy();

    double m_x = 0;
    double m_y = 0;

private:
    engine::ProxySlot m_proxy;  // transient
};

class DispenseElement : public PtObject, public ChangeTracked {
    PT_CLASS(DispenseElement, 137)
public:
    DispenseElement() { m_changed = true; }
    explicit DispenseElement(int32_t isLine) : m_isLine(isLine ? 1 : 0) { m_changed = true; }
    DispenseElement(const DispenseElement& other);
    explicit DispenseElement(DbCtor t) : PtObject(t), m_point(t) {}
    void Activate() override;
    // The element's flag clears whatever the result; its point's (stored inside the
    // element) after a success.
    int PostStore(int result) override { return cleared(result); }
    int PostRefresh(int result) override { return cleared(result); }

    // Its point (held inside the element).
    Point* getPoint() { return &m_point; }
    bool getIsLine() const { return m_isLine != 0; }
    // Changed only when the value changes.
    void putIsLine(bool isLine);
    double getVelocity() const { return m_velocity; }
    void putVelocity(double velocity);
    // Its flag or its point's.
    bool IsChanged() const { return isChanged() || m_point.isChanged(); }
    IDispenseElement* getProxy();

    Point m_point;  // embedded
    double m_velocity = 0;
    int32_t m_isLine = 0;

private:
    int cleared(int result)
    {
        m_changed = false;
        if (result == 0)
            m_point.setChanged(false);
        return result;
    }

    engine::ProxySlot m_proxy;  // transient
};

using DispenseElementSet = PtTypedSet<DispenseElement, 154>;

// An element of a pattern, held from its set for as long as this lives and then given back
// to the set. An element read from the database lives only while something holds it, so a
// pointer to it is used only through this; an element changed through it stays in memory
// with its set until the next store writes the change.
class HeldDispenseElement {
public:
    HeldDispenseElement() = default;
    // The element at index, or none (index outside the set, or it cannot be read).
    HeldDispenseElement(DispenseElementSet& set, int32_t index)
    {
        DispenseElement* e = nullptr;
        if (index >= 0 && set.Get(e, static_cast<uint32_t>(index)) == 0 && e) {
            m_set = &set;
            m_element = e;
        }
    }
    HeldDispenseElement(HeldDispenseElement&& other) noexcept : m_set(other.m_set), m_element(other.m_element)
    {
        other.m_set = nullptr;
        other.m_element = nullptr;
    }
    HeldDispenseElement& operator=(HeldDispenseElement&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_set = other.m_set;
            m_element = other.m_element;
            other.m_set = nullptr;
            other.m_element = nullptr;
        }
        return *this;
    }
    HeldDispenseElement(const HeldDispenseElement&) = delete;
    HeldDispenseElement& operator=(const HeldDispenseElement&) = delete;
    ~HeldDispenseElement() { reset(); }

    DispenseElement* get() const { return m_element; }
    DispenseElement* operator->() const { return m_element; }
    DispenseElement& operator*() const { return *m_element; }
    explicit operator bool() const { return m_element != nullptr; }
    void reset()
    {
        if (m_element)
            m_set->Unget(m_element);
        m_set = nullptr;
        m_element = nullptr;
    }

private:
    DispenseElementSet* m_set = nullptr;
    DispenseElement* m_element = nullptr;
};

// A dispense pattern: its elements in order and its size.
//
// Its COM object: getProxy makes one on first use, which the shape holds and releases as
// it goes (owned); a client-made DispenseShape object registers itself with setProxy and is
// not held (it owns the shape instead, and unlinks itself before it lets the shape go).
class DispenseShape : public PtObject, public ChangeTracked {
    PT_CLASS(DispenseShape, 138)
public:
    // Empty pattern; Size a new point (1, 1) in the main database.
    DispenseShape();
    // A new Size with the source's values and a copy of every element, in order, in the
    // source's database (or the main one).
    DispenseShape(const DispenseShape& other);
    explicit DispenseShape(DbCtor t) : PtObject(t) {}
    ~DispenseShape() override;
    void Activate() override;
    int PostStore(int result) override { return clearedOnSuccess(result); }
    int PostRefresh(int result) override;

    IDispenseShape* getProxy();
    // Releases an owned COM object and links the given one without holding it (null: none).
    void setProxy(IDispenseShape* proxy);
    // A client-made object going away: the link to it is dropped, nothing else is called.
    void unlinkProxy(IDispenseShape* proxy);

    Point* getSize() { return m_size; }
    // Copies the point's values into Size; changed.
    void setSize(const Point& size);
    // Scales every element by new size / old size per axis (an axis whose old size is not
    // above 0 keeps its coordinates), then takes the new size; changed.
    void ScaleSize(const Point& newSize);
    // A new element (0, 0), velocity 0, not a line, appended; held for the caller.
    DispenseElement* AddNewElement();
    // See the pattern operations in the model; each returns true on success.
    bool DeleteElement(DispenseElement* element);
    bool PositionElement(DispenseElement* element, int32_t position);
    bool ConnectElements(DispenseElement* first, DispenseElement* second);
    bool CombineElements(DispenseElement* first, DispenseElement* second);
    DispenseElementSet& GetDispenseElements() { return m_elements; }
    // Its flag, or Size's, or any element's.
    bool IsChanged();

    DispenseElementSet m_elements;
    Point* m_size = nullptr;

private:
    // The index of the element in the pattern (by identity), -1 when not in it.
    int32_t indexOf(const DispenseElement* element);
    // The element at index, held while the result lives; empty when there is none.
    HeldDispenseElement at(int32_t index);
    bool isLineAt(int32_t index);
    void setLineAt(int32_t index, bool isLine);
    // The number of elements of the line that starts at index (1 for a dot).
    int32_t lineLength(int32_t index);
    // True when the elements from lo up to the one before hi are all joined.
    bool onOneLine(int32_t a, int32_t b);
    // Moves the element at from to index to; false when the set refuses.
    bool move(int32_t from, int32_t to);
    // Moves count elements starting at from so that they follow element after, in order.
    bool moveRunAfter(int32_t from, int32_t count, DispenseElement* after);
    bool canConnect(int32_t p, int32_t q);
    // Takes the element out of the pattern; deleted from the database (depth 1) with the
    // shape's next store.
    bool removeAt(int32_t index);
    // After a failed step: the stored pattern back, false.
    bool failed();
    PtBase* elementDatabase() const;

    HeldRef<Point> m_heldSize;        // transient: the shape's hold on Size
    IDispenseShape* m_com = nullptr;  // transient
    bool m_ownsCom = false;           // transient: m_com was made by getProxy and is held
};

class DispenseSet : public PtObject, public ChangeTracked {
    PT_CLASS(DispenseSet, 139)
public:
    DispenseSet() { m_changed = true; }
    // A set of the tip and paste, the dispense parameters built with their defaults.
    DispenseSet(Tip* tip, Paste* paste);
    // The name, the same tip and paste, a copy of the parameters and of the shape.
    DispenseSet(const PtString& name, const DispenseSet& source);
    explicit DispenseSet(DbCtor t) : PtObject(t), m_params(t) {}
    void Activate() override;
    int PostStore(int result) override { return clearedOnSuccess(result); }
    int PostRefresh(int result) override;

    PtString getName() const { return m_name; }
    void putName(const PtString& name);
    // True when a die holding this set has another set of that name (which a rename to it
    // would hide). A set outside a database belongs to no die.
    bool nameTakenInItsDie(const PtString& name);
    // The tip (paste), held for the caller; null when none.
    Tip* getTip();
    void putrefTip(Tip* tip);
    Paste* getPaste();
    void putrefPaste(Paste* paste);
    ParList& getDispenseParameters() { return m_params; }
    // The shape, held for the caller; null when none.
    DispenseShape* getDispenseShape();
    // Stores the shape with its elements; another shape replaces the old one, which is
    // deleted from the database (depth 1) together with the store of the set's link (its
    // record and what is new in it: its stored parameters are not written). 0 when
    // stored; on a refused store the set keeps its current shape.
    int putrefDispenseShape(DispenseShape* shape);
    // True when both tips and both pastes have equal names.
    bool sameTipAndPaste(DispenseSet& other);
    // Every dispense parameter back to its default; the set is stored (depth 3).
    int changeParlist();
    // Its flag, or the list's, or the shape's.
    bool IsChanged();
    // Adds the missing dispense parameters with their defaults.
    void buildParams();
    IDispenseSet* getProxy();

    // The values by parameter name.
    bool getSurfaceDetection();
    bool getDripPrevention();
    double getSearchHeight();
    double getSearchVelocity();
    double getAscendVelocity();
    double getDispensingHeight();
    double getTailReleaseHeight();
    int32_t getSearchForce();
    int32_t getDispensingPressure();
    int32_t getDispensingTime();
    int32_t getDwellTime();
    int32_t getTailReleaseTime();
    int32_t getMotorReverseTime();
    int32_t getOnBeforeStartLine();
    int32_t getOffBeforeFinishLine();

    PtString m_name;
    Tip* m_tip = nullptr;
    Paste* m_paste = nullptr;
    ParList m_params;  // embedded: "DispenseParameters"
    DispenseShape* m_shape = nullptr;

private:
    // Keeps the set's own holds on its tip, paste and shape in step with the members.
    void holdMembers();
    bool firstChoice(const char* name);

    HeldRef<Tip> m_heldTip;              // transient
    HeldRef<Paste> m_heldPaste;          // transient
    HeldRef<DispenseShape> m_heldShape;  // transient
    engine::ProxySlot m_proxy;           // transient
};

using TipSet = PtTypedSet<Tip, 152>;
using PasteSet = PtTypedSet<Paste, 153>;
using DispenseSetSet = PtTypedSet<DispenseSet, 155>;
using TipAllSet = PtAllSetOf<Tip>;
using PasteAllSet = PtAllSetOf<Paste>;
using TipQuery = PtQueryOf<Tip>;
using PasteQuery = PtQueryOf<Paste>;
using PointQuery = PtQueryOf<Point>;
using DispenseElementQuery = PtQueryOf<DispenseElement>;
using DispenseShapeQuery = PtQueryOf<DispenseShape>;
using DispenseSetQuery = PtQueryOf<DispenseSet>;

namespace dispense_par {
inline constexpr const char* kSurfaceDetection = "Surface Detection";
inline constexpr const char* kSearchHeight = "Search Height";
inline constexpr const char* kSearchForce = "Search Force";
inline constexpr const char* kSearchVelocity = "Search Velocity";
inline constexpr const char* kAscendVelocity = "Ascend Velocity";
inline constexpr const char* kDispensingHeight = "Dispensing Height";
inline constexpr const char* kDispensingPressure = "Dispensing Pressure";
inline constexpr const char* kDispensingTime = "Dispensing Time";
inline constexpr const char* kDwellTime = "Dwell Time";
inline constexpr const char* kTailReleaseHeight = "Tail Release Height";
inline constexpr const char* kTailReleaseTime = "Tail Release Time";
inline constexpr const char* kMotorReverseTime = "Motor Reverse Time";
inline constexpr const char* kDripPrevention = "Drip Prevention";
inline constexpr const char* kOnBeforeStartLine = "On Before Start Line";
inline constexpr const char* kOffBeforeFinishLine = "Off Before Finish Line";
}  // namespace dispense_par
