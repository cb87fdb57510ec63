/*
 * Registers the persistent members of the two abstract carriers in stored order; the transient COM
 * wrapper is left out.
 */
#include "engine/db/die_carrier.h"

PT_REGISTER_CLASS(DieCarrier, Site, 140, 2)
    .Abstract()
    .Enum(&DieCarrier::m_type)
    .String(&DieCarrier::m_dieName)
    .Flag(&DieCarrier::m_taughtByFile)
    .Embedded(&DieCarrier::m_params);

PT_REGISTER_CLASS(MatrixCarrier, DieCarrier, 141, 3)
    .Abstract()
    .QueryOffset(2)
    .Double(&MatrixCarrier::m_xPitch)
    .Double(&MatrixCarrier::m_yPitch);
