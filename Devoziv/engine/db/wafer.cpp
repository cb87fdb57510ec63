/*
 * Registers the wafer element and the wafer with the object database, naming the members stored
 * for each. The wafer's list follows the order of its persistent members in the header; the
 * wrappers, holds and cached walks declared there are not stored.
 */
#include "engine/db/wafer.h"

#include "engine/db/site_parameter.h"
#include "engine/db/vision.h"

PT_REGISTER_CLASS(WaferElement, PtObject, 199, 1)
    .Int(&WaferElement::m_value0)
    .Double(&WaferElement::m_x)
    .Double(&WaferElement::m_y)
    .Int(&WaferElement::m_code);

PT_REGISTER_CLASS(Wafer, MatrixCarrier, 200, 10)
    .Set(&Wafer::m_map1)
    .Set(&Wafer::m_map2)
    .Flag(&Wafer::m_currentMap)
    .Double(&Wafer::m_centerX)
    .Double(&Wafer::m_centerY)
    .Double(&Wafer::m_bindX)
    .Double(&Wafer::m_bindY)
    .Flag(&Wafer::m_streetTaught)
    .Double(&Wafer::m_streetX)
    .Double(&Wafer::m_streetY)
    .Double(&Wafer::m_bindCorrX)
    .Double(&Wafer::m_bindCorrY)
    .Double(&Wafer::m_bindCorrT)
    .Ref(&Wafer::m_vision)
    .Ref(&Wafer::m_site)
    .String(&Wafer::m_mapFileName);
