// Dispense sets and patterns: the set's parameters, tip, paste and shape; the shape's
// elements and the pattern operations (scale, delete, position, connect, combine).

#include "engine/db/dispense.h"
#include "engine/db/die.h"
#include "engine/db/equipment_session.h"
#include "engine/db/par_spec.h"
#include "engine/db/restore_database.h"

#include "com/devoziv_lib.h"
#include "comrt/binding.h"

#include <span>
#include <vector>

namespace {

using engine::ParSpec;

// The order counts: "Enabled" is choice 0, and firstChoice takes index 0 as on.
constexpr const char* kEnabledChoices = "Enabled|Disabled";

// One row for each parameter of a set: name, type, unit, default as text and, where there is a
// selection, its choices. Sets take their parameters from this table when they are built,
// activated or reset, so a row added here also reaches sets that are already stored.
const ParSpec kDispensePars[] = {
    {dispense_par::kSurfaceDetection, PT_STRING, PAR_NO_UNIT, "Enabled", kEnabledChoices},
    {dispense_par::kSearchHeight, PT_DOUBLE, PAR_LEN_UNIT, "1.5"},
    {dispense_par::kSearchForce, PT_LONG, PAR_FORCE_UNIT, "400"},
    {dispense_par::kSearchVelocity, PT_DOUBLE, PAR_VEL_UNIT, "5"},
    {dispense_par::kAscendVelocity, PT_DOUBLE, PAR_LEN_UNIT, "10"},
    {dispense_par::kDispensingHeight, PT_DOUBLE, PAR_LEN_UNIT, "0.3"},
    {dispense_par::kDispensingPressure, PT_LONG, PAR_PRESSURE_UNIT, "10"},
    {dispense_par::kDispensingTime, PT_LONG, PAR_TIME_UNIT, "100"},
    {dispense_par::kDwellTime, PT_LONG, PAR_TIME_UNIT, "0"},
    {dispense_par::kTailReleaseHeight, PT_DOUBLE, PAR_LEN_UNIT, "0.35"},
    {dispense_par::kTailReleaseTime, PT_LONG, PAR_TIME_UNIT, "50"},
    {dispense_par::kMotorReverseTime, PT_LONG, PAR_TIME_UNIT, "50"},
    {dispense_par::kDripPrevention, PT_STRING, PAR_NO_UNIT, "Disabled", kEnabledChoices},
    {dispense_par::kOnBeforeStartLine, PT_LONG, PAR_TIME_UNIT, "50"},
    {dispense_par::kOffBeforeFinishLine, PT_LONG, PAR_TIME_UNIT, "50"},
};

// Detaches a wrapper from the engine object that is going.
void detach(IUnknown* wrapper)
{
    // A wrapper that does not offer this interface has no link to cut and is left as it is.
    if (auto bound = comrt::queryInterface<comrt::IEngineBound>(wrapper))
        bound->detachEngine();
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Point

void Point::Activate()
{
    PtObject::Activate();
    // Activation is no edit by the user, so the point starts out unchanged whatever was set
    // before.
    m_changed = false;
}

// The setters mark the object (an embedded point: its element) modified for the database
// too: a stored element read from its set and changed stays with the set when it is given
// back, until the next store writes it.
void Point::putX(double x)
{
    m_x = x;
    // The two marks have different readers: m_changed answers the question whether there are edits
    // to save, and MarkModified tells the database layer.
    m_changed = true;
    MarkModified();
}

void Point::putY(double y)
{
    m_y = y;
    m_changed = true;
    MarkModified();
}

// Copies the coordinates into this point, which keeps its identity and its database. Equal values
// count as a change too.
void Point::assign(const Point& other)
{
    m_x = other.m_x;
    m_y = other.m_y;
    m_changed = true;
    MarkModified();
}

IPoint* Point::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<IPoint>>(CLSID_Point).getProxy(this);
}

// ---------------------------------------------------------------------------------------
// DispenseElement

DispenseElement::DispenseElement(const DispenseElement& other)
    : PtObject(other), ChangeTracked(), m_point(other.m_point), m_velocity(other.m_velocity), m_isLine(other.m_isLine)
{
    // The copy counts as changed from the start. Its wrapper is not in the initializer list, so it
    // does not share the one of the original.
    m_changed = true;
}

void DispenseElement::Activate()
{
    PtObject::Activate();
    m_changed = false;
    // The embedded point has a change flag of its own, which has to be cleared along with the
    // element's.
    m_point.setChanged(false);
}

// Setting the value it already has leaves the element unmarked. The pattern operations below clear
// flags without looking first and rely on this.
void DispenseElement::putIsLine(bool isLine)
{
    const int32_t v = isLine ? 1 : 0;
    if (v == m_isLine)
        return;
    m_isLine = v;
    m_changed = true;
    MarkModified();
}

void DispenseElement::putVelocity(double velocity)
{
    m_velocity = velocity;
    m_changed = true;
    MarkModified();
}

IDispenseElement* DispenseElement::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<IDispenseElement>>(CLSID_DispenseElement).getProxy(this);
}

// ---------------------------------------------------------------------------------------
// DispenseShape

DispenseShape::DispenseShape()
{
    m_changed = true;
    // The size starts at 1 by 1 rather than 0, so that the first ScaleSize has something to divide
    // by.
    m_size = new Point(1.0, 1.0);
    if (PtBase* main = engine::mainDatabase())
        m_size->Assign(main);
    m_heldSize.hold(m_size);
}

// Makes a deep copy: the size and the elements are new objects, so edits of the copy do not reach
// the source. They go to the database that copyDestination names for the source's, or to the main
// one if the source has none.
DispenseShape::DispenseShape(const DispenseShape& other) : PtObject(other), ChangeTracked()
{
    PtBase* base = other.GetBase() ? copyDestination(other.GetBase()) : engine::mainDatabase();
    m_size = other.m_size ? new Point(other.m_size->m_x, other.m_size->m_y) : new Point(1.0, 1.0);
    if (base)
        m_size->Assign(base);
    m_heldSize.hold(m_size);
    auto& source = const_cast<DispenseShape&>(other);  // fetching elements takes holds
    for (uint32_t i = 0; i < source.m_elements.GetNum(); ++i) {
        HeldDispenseElement e(source.m_elements, static_cast<int32_t>(i));
        if (!e)
            break;
        auto* copy = new DispenseElement(*e.get());
        // The source element is given back as soon as its values are copied, so one element of the
        // source is held at a time.
        e.reset();
        if (base)
            copy->Assign(base);
        // Holds the new element across Append. If Append fails, the Forget below gives up the only
        // hold taken here.
        copy->Remember();
        const int rc = m_elements.Append(copy);
        copy->Forget();
        if (rc != 0)
            break;
    }
    m_changed = false;
}

// COM clients may keep the wrapper longer than the shape lives; detaching it here keeps it from
// using a pointer to a destroyed object.
DispenseShape::~DispenseShape() { setProxy(nullptr); }

void DispenseShape::Activate()
{
    PtObject::Activate();
    m_changed = false;
    // The link m_size is what the database fills in; the hold that keeps its object alive is not
    // stored and has to be taken anew.
    m_heldSize.hold(m_size);
}

// A refresh may have put another object behind m_size, so the hold has to follow the pointer
// again.
int DispenseShape::PostRefresh(int result)
{
    m_heldSize.hold(m_size);
    return clearedOnSuccess(result);
}

// The wrapper is created on the first request and kept for later ones. The caller gets a reference
// of its own to release, or null if creating or binding fails.
IDispenseShape* DispenseShape::getProxy()
{
    if (!m_com) {
        comrt::ComPtr<IDispenseShape> created;
        if (FAILED(CoCreateInstance(CLSID_DispenseShape, nullptr, CLSCTX_ALL, IDispenseShape::iid, created.putVoid())) ||
            !created)
            return nullptr;
        // The new object made a shape of its own; binding it here makes it give that up.
        if (FAILED(created->_setPointer(reinterpret_cast<int32_t*>(this)))) {
            // The failed wrapper is cut off from this shape before its last reference goes, so
            // that its release does not touch the shape.
            detach(created.get());
            return nullptr;
        }
        // The creating reference moves into m_com, and m_ownsCom records that setProxy has to
        // release it later. The AddRef below is the caller's.
        m_com = created.detach();
        m_ownsCom = true;
    }
    m_com->AddRef();
    return m_com;
}

// A wrapper passed in from outside is kept without a reference, hence m_ownsCom is false and it is
// not released when replaced. The old wrapper is detached in either case.
void DispenseShape::setProxy(IDispenseShape* proxy)
{
    if (proxy == m_com)
        return;
    IDispenseShape* old = m_com;
    const bool owned = m_ownsCom;
    // The members change before the old wrapper is detached: should it call back into unlinkProxy,
    // it no longer matches m_com.
    m_com = proxy;
    m_ownsCom = false;
    if (old) {
        detach(old);
        if (owned)
            old->Release();
    }
}

// For a wrapper that goes away by itself: the shape forgets it without a call to it. One owned by
// the shape is left alone, since its reference still has to be released through setProxy.
void DispenseShape::unlinkProxy(IDispenseShape* proxy)
{
    if (proxy && proxy == m_com && !m_ownsCom)
        m_com = nullptr;
}

// The values are written into the existing size object, so the link and the hold on it stay as
// they are.
void DispenseShape::setSize(const Point& size)
{
    if (m_size)
        m_size->assign(size);
    m_changed = true;
}

// Scales the element positions by the ratio of new size to old. From 2 by 4 to 3 by 2 the factors
// are 1.5 and 0.5, and a point at (1, 2) moves to (1.5, 1). The size is set last because the
// factors come from the old one.
void DispenseShape::ScaleSize(const Point& newSize)
{
    const double oldX = m_size ? m_size->m_x : 0, oldY = m_size ? m_size->m_y : 0;
    // An old size of 0 or less gives no ratio, so the positions on that axis stay as they are.
    const double fx = oldX > 0 ? newSize.m_x / oldX : 1.0;
    const double fy = oldY > 0 ? newSize.m_y / oldY : 1.0;
    for (uint32_t i = 0; i < m_elements.GetNum(); ++i) {
        HeldDispenseElement e(m_elements, static_cast<int32_t>(i));
        if (!e)
            continue;
        e->m_point.putX(e->m_point.m_x * fx);  // kept with the set until the shape's store
        e->m_point.putY(e->m_point.m_y * fy);
    }
    setSize(newSize);
}

PtBase* DispenseShape::elementDatabase() const { return GetBase() ? GetBase() : engine::mainDatabase(); }

// The new element goes to the end of the pattern and comes back with a hold for the caller. If it
// cannot be appended, that hold is given up and the result is null.
DispenseElement* DispenseShape::AddNewElement()
{
    auto* e = new DispenseElement(0);
    e->Remember();  // the caller's
    if (PtBase* base = elementDatabase())
        e->Assign(base);
    if (m_elements.Append(e) != 0) {
        e->Forget();
        return nullptr;
    }
    m_changed = true;
    return e;
}

bool DispenseShape::IsChanged()
{
    if (m_changed || (m_size && m_size->isChanged()))
        return true;
    // Elements can be edited directly without the shape being told, so its own flag is not enough
    // and each one is asked until a changed one is found.
    for (uint32_t i = 0; i < m_elements.GetNum(); ++i) {
        const HeldDispenseElement e(m_elements, static_cast<int32_t>(i));
        if (e && e->IsChanged())
            return true;
    }
    return false;
}

// Finds the element by address; -1 for null or for one that is not in this shape. Elements do not
// know their position, so an index has to be looked up again after a move.
int32_t DispenseShape::indexOf(const DispenseElement* element)
{
    if (!element)
        return -1;
    for (uint32_t i = 0; i < m_elements.GetNum(); ++i) {
        const HeldDispenseElement e(m_elements, static_cast<int32_t>(i));
        if (e.get() == element)
            return static_cast<int32_t>(i);
    }
    return -1;
}

HeldDispenseElement DispenseShape::at(int32_t index) { return HeldDispenseElement(m_elements, index); }

// The flag belongs to the start of a segment: set on element i, it means a line runs from i to i +
// 1. A line through three elements thus has the flags 1, 1, 0. An element that cannot be fetched
// counts as having no line.
bool DispenseShape::isLineAt(int32_t index)
{
    const HeldDispenseElement e = at(index);
    return e && e->getIsLine();
}

void DispenseShape::setLineAt(int32_t index, bool isLine)
{
    if (const HeldDispenseElement e = at(index))
        e->putIsLine(isLine);
}

// Counts the elements from index to the end of its line, both included, not those before it. With
// the flags 1, 1, 0, 0 the result is 3 from 0, 2 from 1 and 1 from 2. The last element's flag is
// not followed, as nothing comes after it.
int32_t DispenseShape::lineLength(int32_t index)
{
    const auto count = static_cast<int32_t>(m_elements.GetNum());
    int32_t length = 1;
    for (int32_t i = index; i < count - 1 && isLineAt(i); ++i)
        ++length;
    return length;
}

// True if each element from the lower index up to just before the higher has its flag set,
// whichever order they are given in. An element is on one line with itself.
bool DispenseShape::onOneLine(int32_t a, int32_t b)
{
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    for (int32_t i = lo; i < hi; ++i) {
        if (!isLineAt(i))
            return false;
    }
    return true;
}

// The target is the index the element has afterwards. The element is taken out first, which
// shortens the set by one: moving 0 to 2 among three elements leaves two, so index 2 means append.
bool DispenseShape::move(int32_t from, int32_t to)
{
    DispenseElement* e = nullptr;
    if (m_elements.Get(e, static_cast<uint32_t>(from)) != 0)  // held while out of the set
        return false;
    bool ok = m_elements.Seek(static_cast<uint32_t>(from)) == 0 && m_elements.Delete() == 0;
    if (ok) {
        if (static_cast<uint32_t>(to) >= m_elements.GetNum())
            ok = m_elements.Append(e) == 0;
        else
            ok = m_elements.Seek(static_cast<uint32_t>(to)) == 0 && m_elements.Insert(e) == 0;
    }
    e->Forget();
    return ok;
}

// Moves a run of consecutive elements, in their order, to just behind another element, which must
// not be part of the run. In A B C D, moving B behind D gives A C D B.
bool DispenseShape::moveRunAfter(int32_t from, int32_t count, DispenseElement* after)
{
    std::vector<DispenseElement*> run;
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        DispenseElement* e = nullptr;
        // The same index is read each time, because taking an element out brings the next one of
        // the run to its place.
        ok = m_elements.Get(e, static_cast<uint32_t>(from)) == 0;
        if (!ok)
            break;
        run.push_back(e);  // held while out of the set
        ok = m_elements.Seek(static_cast<uint32_t>(from)) == 0 && m_elements.Delete() == 0;
    }
    // Looked up only now, since taking out a run that stood before this element has changed its
    // index.
    const int32_t target = indexOf(after);
    ok = ok && target >= 0;
    for (size_t i = 0; i < run.size() && ok; ++i) {
        const auto pos = static_cast<uint32_t>(target + 1) + static_cast<uint32_t>(i);
        if (pos >= m_elements.GetNum())
            ok = m_elements.Append(run[i]) == 0;
        else
            ok = m_elements.Seek(pos) == 0 && m_elements.Insert(run[i]) == 0;
    }
    // The holds go back on failure too; elements not yet put back are then out of the set, and the
    // callers turn to failed().
    for (DispenseElement* e : run)
        e->Forget();
    return ok;
}

bool DispenseShape::removeAt(int32_t index)
{
    DispenseElement* e = nullptr;
    if (m_elements.Get(e, static_cast<uint32_t>(index)) != 0)
        return false;
    // Its stored object goes with the shape's next store.
    const bool ok = m_elements.Seek(static_cast<uint32_t>(index)) == 0 && m_elements.Drop() == 0;
    e->Forget();
    return ok;
}

// Returns false so that a caller can undo and report in one statement. Reading the stored shape
// again discards a half-done move; a shape that was not stored has nothing to go back to and stays
// as it is.
bool DispenseShape::failed()
{
    if (GetBase() && IsStored())
        Refresh();
    return false;
}

// The line leading on from the element goes with it. Deleting B from the line A-B-C therefore
// leaves A and C unconnected, not joined to each other.
bool DispenseShape::DeleteElement(DispenseElement* element)
{
    const int32_t i = indexOf(element);
    if (i < 0)
        return false;
    if (!removeAt(i))
        return failed();
    if (i > 0)
        setLineAt(i - 1, false);  // a line into the element ends where it was
    m_changed = true;
    return true;
}

bool DispenseShape::PositionElement(DispenseElement* element, int32_t position)
{
    const int32_t i = indexOf(element);
    if (i < 0 || position < 0 || position >= static_cast<int32_t>(m_elements.GetNum()))
        return false;
    // An element already in place keeps its lines, and the shape is not marked as changed.
    if (i == position)
        return true;
    if (!move(i, position))
        return failed();
    // Moving an element cuts every line through it.
    element->putIsLine(false);
    if (i > 0)
        setLineAt(i - 1, false);
    // The element now in front may have had a line to its former successor; left set, the flag
    // would draw it to the moved element.
    if (position > 0)
        setLineAt(position - 1, false);
    m_changed = true;
    return true;
}

// A line can be drawn from p to q only if p ends its line and q begins one.
bool DispenseShape::canConnect(int32_t p, int32_t q)
{
    if (p == q || isLineAt(p))
        return false;
    if (q > 0 && isLineAt(q - 1))
        return false;
    // In A-B-C, C is an end and A a beginning, so the tests above let them pass; this one refuses
    // to close the line into a ring.
    return !onOneLine(p, q);
}

bool DispenseShape::ConnectElements(DispenseElement* first, DispenseElement* second)
{
    int32_t p = indexOf(first), q = indexOf(second);
    if (p < 0 || q < 0)
        return false;
    if (!canConnect(p, q)) {
        // The order of the arguments does not matter to the caller: if no line can run from the
        // first to the second, the opposite direction is tried before giving up.
        std::swap(p, q);
        if (!canConnect(p, q))
            return false;
    }
    // Held as an object, because p may no longer be its index after the move.
    const HeldDispenseElement pe = at(p);
    if (!pe)
        return false;
    // The whole line beginning at q has to move with it; its own flags travel along, so its
    // segments stay intact.
    const int32_t run = isLineAt(q) ? lineLength(q) : 1;
    if (!moveRunAfter(q, run, pe.get()))
        return failed();
    // Set after the move, when the element behind pe is the beginning of the moved line.
    pe->putIsLine(true);
    m_changed = true;
    return true;
}

// Joins two lines by letting the first element take the place of the second. From A-B and C-D-E,
// combining B with C moves D and E behind B, removes C and gives A-B-D-E.
bool DispenseShape::CombineElements(DispenseElement* first, DispenseElement* second)
{
    const int32_t a = indexOf(first), b = indexOf(second);
    const auto count = static_cast<int32_t>(m_elements.GetNum());
    // The first must end its line and the second must lead on to another element, and the two may
    // not be on one line already.
    if (a < 0 || b < 0 || a == b || isLineAt(a) || !isLineAt(b) || onOneLine(a, b) || b == count - 1)
        return false;
    // A line that came into the second element ends at its predecessor, since the element is going
    // away.
    if (b > 0)
        setLineAt(b - 1, false);
    // lineLength counts the second element as well; what moves is the part behind it.
    const int32_t rest = lineLength(b) - 1;
    if (rest > 0 && !moveRunAfter(b + 1, rest, first))
        return failed();
    // The move may have shifted the second element, so b cannot be used for the removal.
    const int32_t now = indexOf(second);
    if (now < 0 || !removeAt(now))
        return failed();
    first->putIsLine(true);
    m_changed = true;
    return true;
}

// ---------------------------------------------------------------------------------------
// DispenseSet

DispenseSet::DispenseSet(Tip* tip, Paste* paste) : m_tip(tip), m_paste(paste)
{
    m_changed = true;
    holdMembers();
    buildParams();
}

// The copy shares tip and paste with the source, but has parameters and a shape of its own, so a
// pattern can be edited in one set without changing the other.
DispenseSet::DispenseSet(const PtString& name, const DispenseSet& source)
    : PtObject(source), ChangeTracked(), m_name(name), m_tip(source.m_tip), m_paste(source.m_paste),
      m_params(source.m_params)
{
    m_changed = true;
    if (source.m_shape) {
        m_shape = new DispenseShape(*source.m_shape);
        PtBase* base = source.GetBase() ? copyDestination(source.GetBase()) : engine::mainDatabase();
        if (base)
            m_shape->Assign(base);
    }
    holdMembers();
}

// The plain pointers are the links that get stored; the held members beside them keep the objects
// alive. It has to run whenever the pointers have been filled in from elsewhere, as on
// construction, activation and refresh.
void DispenseSet::holdMembers()
{
    m_heldTip.hold(m_tip);
    m_heldPaste.hold(m_paste);
    m_heldShape.hold(m_shape);
}

void DispenseSet::Activate()
{
    PtObject::Activate();
    m_changed = false;
    holdMembers();
    // A set stored with fewer parameters than the table has now gets the rest with their defaults.
    buildParams();
}

int DispenseSet::PostRefresh(int result)
{
    holdMembers();
    return clearedOnSuccess(result);
}

void DispenseSet::buildParams()
{
    engine::addMissingParameters(m_params, kDispensePars);
}

// Takes the name without testing it; whether another set of the same die has it is answered by
// nameTakenInItsDie.
void DispenseSet::putName(const PtString& name)
{
    m_name = name;
    m_changed = true;
}

bool DispenseSet::nameTakenInItsDie(const PtString& name)
{
    if (!GetBase())
        return false;
    // The set has no link to its die, so the dice of its database are searched for one that
    // contains it. Names count within one die only, so an equal name in another die does not
    // matter.
    PtAllSetOf<Die> dice(GetBase());
    for (uint32_t i = 0; i < dice.GetNum(); ++i) {
        Die* die = nullptr;
        if (dice.Get(die, i) != 0 || !die)
            continue;
        bool taken = false;
        if (die->getAllDispenseSets().Contains(this)) {
            if (DispenseSet* other = die->getDispenseSetByName(name)) {
                // Finding the set itself is no conflict, so it may be given the name it already
                // has.
                taken = other != this;
                other->Forget();
            }
        }
        // The die is given back before the result is acted on, so the early return leaves no hold
        // behind.
        dice.Unget(die);
        if (taken)
            return true;
    }
    return false;
}

// A tip comes back with a hold that the caller has to give back, and null means the set has none;
// paste and shape are handed out in the same way.
Tip* DispenseSet::getTip()
{
    if (m_tip)
        m_tip->Remember();
    return m_tip;
}

void DispenseSet::putrefTip(Tip* tip)
{
    m_tip = tip;
    m_heldTip.hold(m_tip);
    m_changed = true;
}

Paste* DispenseSet::getPaste()
{
    if (m_paste)
        m_paste->Remember();
    return m_paste;
}

void DispenseSet::putrefPaste(Paste* paste)
{
    m_paste = paste;
    m_heldPaste.hold(m_paste);
    m_changed = true;
}

DispenseShape* DispenseSet::getDispenseShape()
{
    if (m_shape)
        m_shape->Remember();
    return m_shape;
}

// Works like the die's putrefStampingShape. For a set of no database the link is changed in memory
// and PT_ERR_NOT_ASSIGNED is returned.
int DispenseSet::putrefDispenseShape(DispenseShape* shape)
{
    // Only the shape (with its elements) and the set's link to it are written: an update
    // of the set's parameters that is not saved yet stays unsaved.
    PtBase* base = GetBase();
    if (shape && !shape->GetBase() && base)
        shape->Assign(base);
    // Remembered before the store, so that a later failure removes the shape only if this call
    // brought it into the database.
    const bool wasStored = shape && shape->IsStored();
    if (shape && shape->GetBase())
        if (const int rc = shape->Store(3); rc != odb::PT_OK)
            return rc;
    // With the shape unchanged there is no link to write, and going on would list the shape in use
    // for deletion.
    if (shape == m_shape)
        return base ? odb::PT_OK : odb::PT_ERR_NOT_ASSIGNED;
    DispenseShape* old = m_shape;
    if (!base) {  // a set of no database: nothing to store
        m_shape = shape;
        m_heldShape.hold(m_shape);
        m_changed = true;
        return odb::PT_ERR_NOT_ASSIGNED;
    }
    std::vector<PtObject*> removed;
    if (old && old->GetBase() == base && old->IsStored() && !old->IsEmbedded())
        removed.push_back(old);
    // The new link must be in place for the store to write it, while m_heldShape keeps the old
    // shape alive until the outcome is known.
    m_shape = shape;
    MarkModified();
    // The new link and the old shape's removal in one transaction: all of it or nothing.
    // The set's record with what is new in it (depth 1), not its stored parameters; a set
    // never stored has nothing in the database yet and goes whole.
    const int rc = base->StoreDeleting(this, IsStored() ? 1 : 3, removed);
    if (rc != odb::PT_OK) {
        m_shape = old;  // the set keeps what the database holds
        if (shape && !wasStored && shape->IsStored())
            (void)shape->Delete(1);
        return rc;
    }
    m_heldShape.hold(m_shape);  // gives the old one back
    return rc;
}

// Compared by name, so different objects can match. Two sets that both lack a tip agree on it,
// while a missing one and a present one do not.
bool DispenseSet::sameTipAndPaste(DispenseSet& other)
{
    auto sameName = [](const auto* a, const auto* b) {
        return a && b ? a->m_name == b->m_name : a == b;
    };
    return sameName(m_tip, other.m_tip) && sameName(m_paste, other.m_paste);
}

// Puts the parameters back to the table's defaults: the list is emptied first, because buildParams
// only adds what is missing and would keep the old values. The result is that of the store.
int DispenseSet::changeParlist()
{
    m_params.deleteAll();
    buildParams();
    return Store(3);
}

// Edits in the parameter list or the pattern do not set the set's own flag, so both are asked.
// Changes inside the tip or paste do not count, as they are objects shared with other sets.
bool DispenseSet::IsChanged()
{
    return m_changed || m_params.IsChanged() || (m_shape && m_shape->IsChanged());
}

// Reads an enabled/disabled parameter; a missing one counts as disabled.
bool DispenseSet::firstChoice(const char* name)
{
    Parameter* p = m_params.getPar(name);
    if (!p)
        return false;
    const bool first = p->getChoiceIndex() == 0;
    p->Forget();
    return first;
}

bool DispenseSet::getSurfaceDetection() { return firstChoice(dispense_par::kSurfaceDetection); }
bool DispenseSet::getDripPrevention() { return firstChoice(dispense_par::kDripPrevention); }
double DispenseSet::getSearchHeight() { return m_params.doubleValue(dispense_par::kSearchHeight); }
double DispenseSet::getSearchVelocity() { return m_params.doubleValue(dispense_par::kSearchVelocity); }
double DispenseSet::getAscendVelocity() { return m_params.doubleValue(dispense_par::kAscendVelocity); }
double DispenseSet::getDispensingHeight() { return m_params.doubleValue(dispense_par::kDispensingHeight); }
double DispenseSet::getTailReleaseHeight() { return m_params.doubleValue(dispense_par::kTailReleaseHeight); }
int32_t DispenseSet::getSearchForce() { return m_params.intValue(dispense_par::kSearchForce); }
int32_t DispenseSet::getDispensingPressure() { return m_params.intValue(dispense_par::kDispensingPressure); }
int32_t DispenseSet::getDispensingTime() { return m_params.intValue(dispense_par::kDispensingTime); }
int32_t DispenseSet::getDwellTime() { return m_params.intValue(dispense_par::kDwellTime); }
int32_t DispenseSet::getTailReleaseTime() { return m_params.intValue(dispense_par::kTailReleaseTime); }
int32_t DispenseSet::getMotorReverseTime() { return m_params.intValue(dispense_par::kMotorReverseTime); }
int32_t DispenseSet::getOnBeforeStartLine() { return m_params.intValue(dispense_par::kOnBeforeStartLine); }
int32_t DispenseSet::getOffBeforeFinishLine() { return m_params.intValue(dispense_par::kOffBeforeFinishLine); }

IDispenseSet* DispenseSet::getProxy()
{
    return m_proxy.holder<comrt::WrapperHolder<IDispenseSet>>(CLSID_DispenseSet).getProxy(this);
}

// The classes' registrations, beside their constructors and virtual functions.
PT_REGISTER_CLASS(Point, PtObject, 136, 0)
    .Double(&Point::m_x)
    .Double(&Point::m_y);

// The registration names the fields that are stored. The change flag and the wrapper are not among
// them: they belong to the object in memory. The point is embedded, so it is part of the element's
// record.
PT_REGISTER_CLASS(DispenseElement, PtObject, 137, 1)
    .Embedded(&DispenseElement::m_point)
    .Double(&DispenseElement::m_velocity)
    .Flag(&DispenseElement::m_isLine);

// The size is a reference, not embedded, so it is an object of its own that needs a database and a
// hold, as the constructors and Activate provide.
PT_REGISTER_CLASS(DispenseShape, PtObject, 138, 0)
    .Set(&DispenseShape::m_elements)
    .Ref(&DispenseShape::m_size);

// The parameters are part of the set's record, while tip, paste and shape are references. That is
// why replacing a shape has to delete the old one separately.
PT_REGISTER_CLASS(DispenseSet, PtObject, 139, 1)
    .QueryOffset(15)
    .String(&DispenseSet::m_name)
    .Ref(&DispenseSet::m_tip)
    .Ref(&DispenseSet::m_paste)
    .Embedded(&DispenseSet::m_params)
    .Ref(&DispenseSet::m_shape);
