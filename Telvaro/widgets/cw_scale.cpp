/*
 * Holds the numbers of a scale and converts between values and fractions from 0 to 1. Both
 * directions clamp, so a pointer may store a value beyond the ends and still be placed at an end.
 * A non-empty position list makes valueAt snap to a listed value, while fraction ignores the list.
 */
#include "widgets/cw_scale.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace telvaro {

CwScale::CwScale()
{
    m_pointers[0].colour = QColor(255, 0, 0);
    m_pointers[1].colour = QColor(192, 192, 192);
}

const ScalePointer& CwScale::pointer(int key) const
{
    if (key != 1 && key != 2) throw std::out_of_range("no pointer with this key");
    return m_pointers[size_t(key - 1)];
}

ScalePointer& CwScale::pointer(int key)
{
    return const_cast<ScalePointer&>(static_cast<const CwScale&>(*this).pointer(key));
}

double CwScale::fraction(double value) const
{
    // An inverted scale works too: from 10 to 0, value 2 gives -8 / -10 = 0.8.
    const double span = m_max - m_min;
    if (span == 0.0 || !std::isfinite(span)) return 0.0;
    return std::clamp((value - m_min) / span, 0.0, 1.0);
}

double CwScale::valueAt(double fraction) const
{
    const double v = m_min + std::clamp(fraction, 0.0, 1.0) * (m_max - m_min);
    if (m_values.empty()) return v;
    // The strict comparison below keeps the earlier position on a tie: with 0 and 5 listed, 2.5
    // gives 0.
    double best = m_values.front();
    for (double candidate : m_values)
        if (std::abs(candidate - v) < std::abs(best - v)) best = candidate;
    return best;
}

void CwScale::setPositions(const QStringList& names, const std::vector<double>& values)
{
    // Checked before either list is assigned, so a throw leaves the old positions in place.
    if (names.size() != qsizetype(values.size())) throw std::invalid_argument("one name per position");
    m_names = names;
    m_values = values;
}

double CwScale::positionValue(int number) const
{
    if (number < 1 || size_t(number) > m_values.size()) throw std::out_of_range("no such position");
    return m_values[size_t(number - 1)];
}

int CwScale::nearestPointer(double f) const
{
    const double d1 = std::abs(fraction(m_pointers[0].value) - f);
    const double d2 = std::abs(fraction(m_pointers[1].value) - f);
    return d1 < d2 ? 1 : 2;
}

}  // namespace telvaro
