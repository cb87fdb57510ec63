/*
 * Ties the Application members to their stored record and finishes an application once it has been
 * read from the database. The registration chain names the stored members one after another, the
 * version 19 and 20 additions at its end. Activate then works on what that record delivered: sites
 * and parameters first, the completed parameter list last.
 */
#include "engine/db/application.h"

#include "engine/db/restore_database.h"

// Version 19 adds the production flags after the auto number, version 20 the failed
// positions.
PT_REGISTER_CLASS(Application, PtObject, 167, 20)
    .QueryOffset(26)
    .Flag(&Application::m_flag0)
    .Embedded(&Application::m_puSites)
    .Embedded(&Application::m_bondSites)
    .Embedded(&Application::m_sinterSites)
    .Embedded(&Application::m_params)
    .String(&Application::m_text5)
    .String(&Application::m_appName)
    .Int(&Application::m_value7)
    .Set(&Application::m_cycles)
    .Int(&Application::m_autoNum)
    .Flag(&Application::m_useNewBondMaterial)
    .Flag(&Application::m_useNewPickupMaterial)
    .Flag(&Application::m_alignSubstrate)
    .Int(&Application::m_firstBondingCycleIdx)
    .Int(&Application::m_lastBondingCycleIdx)
    .Flag(&Application::m_substrateLoaded)
    .Flag(&Application::m_substrateAligned)
    .Flag(&Application::m_wasSubstrateUnload)
    .Flag(&Application::m_wasCarrierUnload)
    .Flag(&Application::m_canResume)
    .Flag(&Application::m_useNewWafferCassette)
    .Flag(&Application::m_usedNewSinterMaterial)
    .Flag(&Application::m_trayLoaded)
    .String(&Application::m_failedPositions);

// The operations of the application are in the model (engine/model/application*.cpp).

void Application::Activate()
{
    PtObject::Activate();
    m_transient = 0;
    m_puSites.keepSites();
    m_bondSites.keepSites();
    m_sinterSites.keepSites();
    // Runs before buildParameters, so it covers just the parameters that came with the record, not
    // the ones added below.
    m_keptParams.keepAll(m_params.m_params);
    // A record that lacks a parameter gains it here with its default; during a restore the list
    // stays as it was read.
    if (!restoreInProgress())
        buildParameters();
}
