#pragma once
// The state of a slide or knob: a scale (minimum, maximum), two pointers keyed 1 and 2 with
// value and colour (the control's value is pointer 1), one labelled mark, an optional list
// of named discrete positions and which pointer the operator holds. No painting: the
// controls map places on screen to fractions of the scale and back.

#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace telvaro {

struct ScalePointer {
    double value = 0.0;
    QColor colour;
};

class CwScale {
public:
    CwScale();

    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    void setMinimum(double minimum) { m_min = minimum; }
    void setMaximum(double maximum) { m_max = maximum; }

    // Pointer by key (1 or 2); any other key throws std::out_of_range.
    const ScalePointer& pointer(int key) const;
    ScalePointer& pointer(int key);

    // Where a value lies on the scale, 0 at minimum and 1 at maximum (0 for an empty scale);
    // values outside the scale are clamped to its ends.
    double fraction(double value) const;
    // The value at a fraction of the scale (clamped to 0-1); in discrete mode the value of
    // the nearest named position.
    double valueAt(double fraction) const;

    // The labelled mark (the first value pair of the scale's axis).
    QString markText;
    double markPosition = 0.0;
    bool markShown = false;

    // Discrete mode: named positions with their values, numbered from 1.
    void setPositions(const QStringList& names, const std::vector<double>& values);
    bool discrete() const { return !m_values.empty(); }
    const QStringList& positionNames() const { return m_names; }
    // The value of position number (1-based); throws std::out_of_range outside the list.
    double positionValue(int number) const;

    // The pointer the operator would take at a fraction: the nearer one; on a tie pointer 2,
    // drawn on top.
    int nearestPointer(double fraction) const;

private:
    double m_min = 0.0;
    double m_max = 10.0;
    std::array<ScalePointer, 2> m_pointers;
    QStringList m_names;
    std::vector<double> m_values;
};

}  // namespace telvaro
