// The matrix command: a matrix of single cells taught into a multi cell. A command naming a
// multi cell that does not exist is refused with 1022 before any page.

#include "com/devoziv_lib.h"
#include "engine/commands/command_common.h"
#include "engine/db/app_controller.h"
#include "engine/db/bonder.h"
#include "engine/db/cell.h"
#include "engine/devices/operator/assistant.h"
#include "engine/production/command_objects.h"
#include "engine/wizards/matrix_wizard.h"

namespace {

using engine::command::kMissingObject;

}  // namespace

int AppController::privateAddSCMatrixToMC(engine::ErrorOut error)
{
    Bonder* bonder = getBonder();
    engine::Held<MC> cell(bonder ? bonder->getMultiCellByName(m_sObjName) : nullptr);
    if (!cell)
        return engine::refuseCommand(*this, "AppController::privateAddSCMatrixToMC", "The multi cell not found", error,
                                     kMissingObject);
    Assistant* a = engine::assistant();
    const std::string sc = m_sSCName.str(), prefix = m_sSiteNamePrefix.str();
    switch (m_nMatrixType) {
    case MATRIX_CIRCLE: {
        // The circle entry holds its Y index first, the manual entry its X index first:
        // both wizards take the Y index before the X index.
        CTeachMatrix wizard(a, this, m_nMatrixType, cell.get(), sc, prefix, m_dDeltaZ, m_dMatrixIndex1,
                            m_dMatrixIndex2);
        return runWizard(wizard, error);
    }
    case MATRIX_RECTANGLE_AUTO: {
        CTeachMatrix wizard(a, this, m_nMatrixType, cell.get(), sc, prefix, m_dDeltaZ, m_nMatrixRows, m_nMatrixCols);
        return runWizard(wizard, error);
    }
    default: {
        CTeachMatrix wizard(a, this, m_nMatrixType, cell.get(), sc, prefix, m_dDeltaZ, m_nMatrixRows, m_nMatrixCols,
                            m_dMatrixIndex2, m_dMatrixIndex1);
        return runWizard(wizard, error);
    }
    }
}
