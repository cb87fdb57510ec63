#pragma once
// A typed, named parameter of a parameter list.
//
// Numbers (PT_INTEGER, PT_LONG, PT_DOUBLE) are held in one double, always in system units
// (millimetres, degrees); integers and longs as whole values. Text (PT_STRING) is held as
// is; a PT_PARLIST parameter holds a sub-list. The operator edits values as text in display
// units (getVal / putVal); the engine reads and writes system units (getValString /
// setValString and the typed accessors).
//
// A number given as text is read over the whole field (blanks around it and a leading '+'
// allowed), locale-independently; an integer or long takes the whole part of a decimal
// text ("2.9" gives 2) and must fit 32 bits. A text that is not a number, or a number the
// parameter cannot hold, is refused with an EngineError (code 1001, operation
// "Parameter::setValString" or "Parameter::putVal", object the parameter's name, argument
// the quoted text) and changes nothing.

#include "engine/db/proxy_slot.h"
#include "engine/devices/core/units.h"
#include "odb/schema.h"

#include <memory>
#include <string>

namespace engine {
class EngineError;
}

class ParList;

class Parameter : public PtObject {
    PT_CLASS(Parameter, 102)
public:
    // A new parameter starts not changed, with an empty value; setting its value (typed or
    // text setters, setChoices) marks it changed, and a successful store clears the mark.
    // A copy is a new object and starts changed.

    // A free PT_INTEGER value with no name: members are set by the creator.
    Parameter();
    // The full constructor.
    Parameter(const PtString& name, ParameterType type, int32_t selectable, int32_t teachable,
              const PtString& choices, const PtString& category, Units units, int32_t disable);
    // No choices; selectable, teachable and disable 0.
    Parameter(const PtString& name, ParameterType type, Units units,
              const PtString& category = PtString());
    explicit Parameter(DbCtor t) : PtObject(t) {}
    // Copies every persistent member; a sub-list is copied deep (a new list of clones).
    // The copy is a new object, in no database, marked changed.
    Parameter(const Parameter& other);
    Parameter& operator=(const Parameter&) = delete;
    // Gives back the sub-list it holds.
    ~Parameter() override;

    // A new object of the same class, copy-constructed from this one.
    [[nodiscard]] virtual Parameter* clone() const;
    // The allowed values joined with "|"; empty for a free value.
    virtual PtString getChoices() const;
    // The 0-based index of the value among the stored choices, -1 when none (see
    // indexInChoices).
    virtual int getChoiceIndex() const;

    // Database hooks. The changed flag is transient: clear after a load and after a
    // successful store or refresh, kept after a failed one so the parameter still counts
    // as unsaved.
    void Activate() override;
    int PostStore(int result) override;
    int PostRefresh(int result) override;

    // The COM wrapper with one added reference (the caller releases it), created and
    // bound on the first call; null when it cannot be created.
    IParameter* getProxy();

    // ----- members (none of these touches the changed flag)
    PtString getName() const { return m_name; }
    ParameterType getType() const { return static_cast<ParameterType>(m_type); }
    Units getUnits() const { return static_cast<Units>(m_units); }
    PtString getCategory() const { return m_category; }
    int32_t getSelectable() const { return m_selectable; }
    int32_t getTeachable() const { return m_teachable; }
    int32_t getDisable() const { return m_disabled; }
    void putDisable(int32_t disable) { m_disabled = disable; }
    int setType(ParameterType type);
    int setSelectable(int32_t selectable);
    int setTeachable(int32_t teachable);
    int setCategory(const PtString& category);
    bool isNumeric() const;

    // ----- value as text
    // System units. Integers and longs: the value truncated toward zero; doubles: the
    // shortest decimal text that reads back to the same double; strings as stored; any
    // other type "-1".
    PtString getValString() const;
    // Reads the text by type (strings taken unchanged), sets the changed flag and marks
    // the object modified: 1. 0 for PT_PARLIST (nothing changes, nothing reported) and for
    // a text the type cannot take (refused with an error, handed back through err when
    // given; nothing changes).
    int setValString(const PtString& text, std::unique_ptr<engine::EngineError>* err = nullptr);
    // getValString in display units: a PT_DOUBLE value through the units converter.
    PtString getVal() const;
    // setValString from display units: a PT_DOUBLE number through the units converter.
    int putVal(const PtString& text, std::unique_ptr<engine::EngineError>* err = nullptr);
    // True when setValString would take the text; why (when given) gets the reason
    // otherwise, and number (when given) the value a numeric parameter would then hold.
    // PT_PARLIST takes no text. Reports nothing.
    bool acceptsValString(const PtString& text, std::string* why = nullptr, double* number = nullptr) const;
    // The display unit's name of the parameter's unit category.
    PtString getUnitsName() const;

    // ----- typed access: on a type mismatch 0, and neither the parameter nor the output
    // changes.
    int getIntVal(int32_t& out) const;       // PT_INTEGER
    int setIntVal(int32_t value);            // PT_INTEGER
    int getLongVal(int32_t& out) const;      // PT_LONG
    int setLongVal(int32_t value);           // PT_LONG
    int getDoubleVal(double& out) const;     // PT_DOUBLE
    // PT_DOUBLE. A value that is not finite is refused with an error (0): it could not be
    // written as text and read back.
    int setDoubleVal(double value);
    int getParListVal(ParList*& out) const;  // PT_PARLIST; the sub-list, not held
    // PT_PARLIST. Deletes the old sub-list from the database (depth 1) and gives it back;
    // assigns the new one (when not null) to the parameter's database and holds it.
    int setParListVal(ParList* list);

    // ----- choices
    // Replaces the choices when the text differs (changed flag set, object marked
    // modified); returns 1.
    int setChoices(const PtString& choices);
    // The index of the choice that begins where the value's first occurrence in choices
    // begins; -1 when the parameter is not a selectable PT_STRING, the value or the
    // choices are empty, or no choice begins there.
    int indexInChoices(const PtString& choices) const;
    // A selectable PT_STRING parameter whose choices hold a "|" takes the first choice as
    // its value; otherwise nothing changes.
    void selectFirstChoice();
    // Whether a client may write text as the value: a selectable PT_STRING parameter takes
    // exactly one of its current choices (isChoice), or the value it holds (a value stored
    // outside the choices reads and is written back unchanged); any other parameter takes
    // any text.
    bool takesChoice(const PtString& text) const;

    bool isChanged() const { return m_changed; }
    // Marks the parameter changed, in memory and for the database.
    void setChanged();

    // Persistent members, in stored order.
    double m_value = 0;          // integer and long parameters keep their value here too
    PtString m_strValue;
    ParList* m_subList = nullptr;  // only for a parameter of type PT_PARLIST
    int32_t m_units = 0;         // Units
    PtString m_name;             // the key of every lookup in a parameter list
    int32_t m_type = 0;          // ParameterType
    PtString m_choices;          // separated by "|"
    PtString m_category;
    int32_t m_selectable = 0;
    int32_t m_teachable = 0;
    int32_t m_disabled = 0;

protected:
    // One of the choices as getChoices gives them now (so a list of stored names sees a
    // name added since it was last read); a list with no choices takes any text.
    virtual bool isChoice(const PtString& text) const;

    bool m_changed = false;
    engine::ProxySlot m_proxy;  // transient: the COM wrapper

private:
    // Reads text for this parameter's type into number (numeric types only); display
    // applies the units converter to a PT_DOUBLE. False with why set when refused.
    bool parseNumber(const PtString& text, bool display, double& number, std::string& why) const;
    int setText(const PtString& text, bool display, const char* operation,
                std::unique_ptr<engine::EngineError>* err);
    PtString formatValue(bool display) const;
    // Keeps exactly one hold of ours on the current sub-list (after a load, refresh or set).
    void holdSubList();

    ParList* m_heldSubList = nullptr;  // transient: the sub-list this object holds
};

using ParameterSet = PtTypedSet<Parameter, 119>;
using ParameterQuery = PtQueryOf<Parameter>;

// True when text is one of the "|"-separated choices, spelt exactly.
bool isOneOf(const std::string& choices, const std::string& text);

// Angles: radians to degrees and back, with pi as the arc cosine of -1.
double radToDeg(double x);
double degToRad(double x);
