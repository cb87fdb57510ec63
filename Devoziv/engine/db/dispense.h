#pragma once
// Dispensing: tips, pastes, the points and elements of a dispense pattern, its shape, and
// the dispense sets of a die.

#include "engine/db/par_list.h"

class Tip : public PtObject {
    PT_CLASS(Tip, 134)
public:
    Tip() = default;
    explicit Tip(const PtString& name) : m_name(name) {}
    explicit Tip(DbCtor t) : PtObject(t) {}

    PtString m_name;
};

class Paste : public PtObject {
    PT_CLASS(Paste, 135)
public:
    Paste() = default;
    explicit Paste(const PtString& name) : m_name(name) {}
    explicit Paste(DbCtor t) : PtObject(t) {}

    PtString m_name;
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
    Point() = default;
    Point(double x, double y) : m_x(x), m_y(y) {}
    explicit Point(DbCtor t) : PtObject(t) {}
    int PostStore(int result) override { return clearedOnSuccess(result); }
    int PostRefresh(int result) override { return clearedOnSuccess(result); }

    double m_x = 0;
    double m_y = 0;
};

class DispenseElement : public PtObject, public ChangeTracked {
    PT_CLASS(DispenseElement, 137)
public:
    DispenseElement() = default;
    explicit DispenseElement(DbCtor t) : PtObject(t), m_point(t) {}
    int PostStore(int result) override { return clearedOnSuccess(result); }
    int PostRefresh(int result) override { return clearedOnSuccess(result); }

    Point m_point;  // embedded
    double m_velocity = 0;
    int32_t m_isLine = 0;
};

using DispenseElementSet = PtTypedSet<DispenseElement, 154>;

// A dispense pattern: its elements in order and its size.
class DispenseShape : public PtObject, public ChangeTracked {
    PT_CLASS(DispenseShape, 138)
public:
    DispenseShape() = default;
    explicit DispenseShape(DbCtor t) : PtObject(t) {}
    int PostStore(int result) override { return clearedOnSuccess(result); }
    int PostRefresh(int result) override { return clearedOnSuccess(result); }

    DispenseElementSet m_elements;
    Point* m_size = nullptr;
};

class DispenseSet : public PtObject, public ChangeTracked {
    PT_CLASS(DispenseSet, 139)
public:
    DispenseSet() = default;
    explicit DispenseSet(DbCtor t) : PtObject(t), m_params(t) {}
    int PostStore(int result) override { return clearedOnSuccess(result); }
    int PostRefresh(int result) override { return clearedOnSuccess(result); }

    PtString m_name;
    Tip* m_tip = nullptr;
    Paste* m_paste = nullptr;
    ParList m_params;  // embedded: "DispenseParameters"
    DispenseShape* m_shape = nullptr;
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
