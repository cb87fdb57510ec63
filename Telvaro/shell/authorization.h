#pragma once
// Access rights by user category. A screen with rights of its own answers the controls a
// category may use (GetAllowedControls: it first disables itself) and those it may not
// (GetDeniedControls: it first enables itself); SetControlsEnabled applies an answer.
//
//   class MachineScreen : public QWidget, public telvaro::IAuthorization { ... };
//   telvaro::SetControlsEnabled(screen.GetDeniedControls(), false);

#include <QObject>

#include <cstdint>
#include <vector>

namespace telvaro {

// A screen's answer: nothing, one control, or an array of controls with its lower bound.
struct ControlList {
    enum class Kind { Empty, One, Array };
    Kind kind = Kind::Empty;
    std::vector<QObject*> controls;  // One: the control (null: an empty reference); Array: the elements
    int16_t lowerBound = 0;

    static ControlList none() { return {}; }
    static ControlList one(QObject* control) { return {Kind::One, {control}, 0}; }
    static ControlList array(std::vector<QObject*> elements, int16_t lowerBound = 0)
    {
        return {Kind::Array, std::move(elements), lowerBound};
    }
};

class IAuthorization {
public:
    virtual ControlList GetAllowedControls() = 0;
    virtual ControlList GetDeniedControls() = 0;

protected:
    ~IAuthorization() = default;
};

// Sets Enabled of every control of the list, in order. An empty list, or one empty
// reference, changes nothing. An element without an Enabled state (no control) ends the
// walk with the error box; the elements before it keep their new state.
void SetControlsEnabled(const ControlList& controls, bool enabled);

}  // namespace telvaro
