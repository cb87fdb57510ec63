/*
 * Builds a framed bar of three push buttons and passes each click straight on as a signal of the
 * control, with no slot in between. SetButtonEnable finds its target through button(), and
 * FitToFrame ties the control's size to its frame, at the end of construction and again on each
 * resize.
 */
#include "dispense/shape_control.h"

#include "dispense/set_forms.h"

#include "shell/forms.h"

#include <QGroupBox>
#include <QPushButton>

namespace telvaro {

ctlShapeControl::ctlShapeControl(QWidget* parent) : QWidget(parent)
{
    markUserControl(this);
    m_frControls = makeFrame(this, "frControls", 4275, 675);
    m_cmdEditShape = makeButton(m_frControls, "cmdEditShape", "Edit Shape", 120, 180, 1275, 375);
    m_cmdNewShape = makeButton(m_frControls, "cmdNewShape", "New Shape", 1500, 180, 1275, 375);
    m_cmdDeleteShape = makeButton(m_frControls, "cmdDeleteShape", "Delete Shape", 2880, 180, 1275, 375);
    connect(m_cmdEditShape, &QPushButton::clicked, this, &ctlShapeControl::EditShape);
    connect(m_cmdNewShape, &QPushButton::clicked, this, &ctlShapeControl::NewShape);
    connect(m_cmdDeleteShape, &QPushButton::clicked, this, &ctlShapeControl::RemoveShape);
    FitToFrame();
}

// The numbers don't follow the order on screen: 0 is the middle button and 1 the left one.
QPushButton* ctlShapeControl::button(int32_t number) const
{
    switch (number) {
    case 0: return m_cmdNewShape;
    case 1: return m_cmdEditShape;
    case 2: return m_cmdDeleteShape;
    default: return nullptr;
    }
}

void ctlShapeControl::SetButtonEnable(int32_t number, bool bEnabled)
{
    if (QPushButton* b = button(number)) setControlEnabled(b, bEnabled);
}

void ctlShapeControl::FitToFrame()
{
    m_frControls->move(0, 0);
    // This resize can come back here through resizeEvent; the size test ends the loop once both
    // sizes agree.
    if (size() != m_frControls->size()) resize(m_frControls->size());
}

void ctlShapeControl::resizeEvent(QResizeEvent*)
{
    FitToFrame();
}

}  // namespace telvaro
