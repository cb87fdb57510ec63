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

// The wrapper holder detaches the wrapper as the carrier goes, so a client still holding
// it never reaches a freed carrier.
DieCarrier::~DieCarrier() = default;

void DieCarrier::Activate()
{
    Site::Activate();
    resetTransient();
}

void DieCarrier::resetTransient()
{
    m_placementX = 0;
    m_placementY = 0;
    m_placementT = 0;
    m_proxy.release();
}

IDieCarrier* DieCarrier::getProxy() { return m_proxy.getProxy(this); }

double DieCarrier::doubleParameter(const PtString& name) { return m_params.doubleValue(name); }

int32_t DieCarrier::integerParameter(const PtString& name) { return m_params.intValue(name); }

int32_t MatrixCarrier::getRows() { return integerParameter(carrier_par::kRows); }
int32_t MatrixCarrier::getColumns() { return integerParameter(carrier_par::kColumns); }

bool DieCarrier::getDieSize(double& width, double& height)
{
    width = 0;
    height = 0;
    return false;
}

int32_t DieCarrier::choiceIndex(const PtString& name)
{
    Parameter* p = m_params.getPar(name);
    if (!p)
        return -1;
    int32_t index = -1;
    std::string_view choices = p->m_choices;
    const std::string& value = p->m_strValue.str();
    for (int32_t i = 0;; ++i) {
        size_t bar = choices.find('|');
        if (choices.substr(0, bar) == value) {
            index = i;
            break;
        }
        if (bar == std::string_view::npos)
            break;
        choices.remove_prefix(bar + 1);
    }
    p->Forget();
    return index;
}

bool DieCarrier::positionInCavity(double length, double width, double& x, double& y)
{
    x = 0;
    y = 0;
    double w = 0, h = 0;
    if (!getDieSize(w, h))
        return false;
    switch (choiceIndex(carrier_par::kDieLocation)) {
    case 0: x = length / 2; y = width / 2; return true;          // Center
    case 1: x = w / 2; y = h / 2; return true;                    // Top Left
    case 2: x = length - w / 2; y = h / 2; return true;           // Top Right
    case 3: x = w / 2; y = width - h / 2; return true;            // Bottom Left
    case 4: x = length - w / 2; y = width - h / 2; return true;   // Bottom Right
    default: return false;
    }
}
