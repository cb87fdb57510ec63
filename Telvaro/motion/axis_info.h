#pragma once
// One displayed axis slot of the jog and position display: the server axis that fills it,
// its last coordinate, its travel (1.0 until known), a motion flag and the zero of the
// relative display. A plain record: it talks to no device. Values are kept in the server's
// units; readers convert them for display.

#include "com/devoziv_lib.h"
#include "comrt/com_ptr.h"

namespace telvaro {

class CAxisInfo {
public:
    double Travel = 1.0;
    bool IsInMotion = false;
    comrt::ComPtr<IAxis> Axis;

    double Coord() const { return m_coord; }
    void setCoord(double coord) { m_coord = coord; }
    // The coordinate less the relative zero: what the labels and the video pane show.
    double RelCoord() const { return m_coord - m_zero; }
    // On: curpos becomes the zero; off: the zero goes back to 0 and curpos is ignored.
    void SetRelative(bool bIsRelative, double curpos)
    {
        m_relative = bIsRelative;
        m_zero = bIsRelative ? curpos : 0.0;
    }
    bool IsRelative() const { return m_relative; }

private:
    double m_coord = 0.0;
    bool m_relative = false;
    double m_zero = 0.0;
};

}  // namespace telvaro
