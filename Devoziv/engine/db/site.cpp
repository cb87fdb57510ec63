/*
 * Maps six site members to stored fields and, after the base activation, zeroes the alignment
 * state that the registration leaves out.
 */
#include "engine/db/site.h"

PT_REGISTER_CLASS(Site, PtObject, 101, 0)
    .Double(&Site::m_width)
    .Double(&Site::m_height)
    .Flag(&Site::m_widthTaught)
    .Flag(&Site::m_heightTaught)
    .String(&Site::m_name)
    .Double(&Site::m_member5);

void Site::Activate()
{
    PtObject::Activate();
    m_placementX = 0;
    m_placementY = 0;
    m_placementT = 0;
    m_alignTaught = 0;
    m_firstRefTaught = 0;
    m_secondRefTaught = 0;
    m_teachingULC = 0;
}
