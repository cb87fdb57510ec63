#pragma once
// The colour of one overlay component of the live video window.

#include "odb/schema.h"

class LiveVideoComponent : public PtObject {
    PT_CLASS(LiveVideoComponent, 182)
public:
    LiveVideoComponent() = default;
    explicit LiveVideoComponent(DbCtor t) : PtObject(t) {}
    LiveVideoComponent(uint8_t r, uint8_t g, uint8_t b) : m_red(r), m_green(g), m_blue(b) {}

    uint8_t m_red = 0;
    uint8_t m_green = 0;
    uint8_t m_blue = 0;
};

using LiveVideoComponentQuery = PtQueryOf<LiveVideoComponent>;
