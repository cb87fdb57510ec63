/*
 * Registers the overlay colour for storage as three bytes, red first.
 */
#include "engine/db/live_video_component.h"

PT_REGISTER_CLASS(LiveVideoComponent, PtObject, 182, 0)
    .Byte(&LiveVideoComponent::m_red)
    .Byte(&LiveVideoComponent::m_green)
    .Byte(&LiveVideoComponent::m_blue);
