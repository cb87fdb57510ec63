/*
 * Makes a listener and a commander on first use, ties them to a grid and fills that grid from a
 * server parameter list. attach has to run before show or fill, because only attach creates the
 * commander; bind needs just the listener and may come earlier. After release, both the attaching
 * and the binding must be done again.
 */
#include "config/param_grid_binding.h"

#include "config/fg_listener.h"
#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_commander.h"
#include "grids/param_grid_fill.h"
#include "shell/forms.h"

#include <QStringList>

namespace telvaro {

RuntimeError objectNotSet(const char* source)
{
    return RuntimeError(91, QStringLiteral("Object variable or With block variable not set"), QString::fromUtf8(source));
}

ParamGridBinding::ParamGridBinding() = default;
ParamGridBinding::~ParamGridBinding() = default;

CFGListener& ParamGridBinding::listener()
{
    if (!m_listener) m_listener = std::make_unique<CFGListener>();
    return *m_listener;
}

void ParamGridBinding::attach(grids::ctlFlexGrid& grid, const std::vector<uint8_t>& widths, int32_t frozenCols)
{
    QStringList titles;
    for (const char* title : kParamGridTitles)
        titles << QString::fromUtf8(title);
    attach(grid, titles, widths, frozenCols);
}

void ParamGridBinding::attach(grids::ctlFlexGrid& grid, const QStringList& titles, const std::vector<uint8_t>& widths,
                              int32_t frozenCols)
{
    grid.InitListener(&listener());
    // A second attach keeps the same commander and lays it out for the grid now given.
    if (!m_commander) m_commander = std::make_unique<grids::CFlexGridCommander>();
    m_commander->Init(grid, titles, widths, frozenCols, 1);
}

void ParamGridBinding::bind(IParams* list)
{
    listener().SetParamList(list);
}

void ParamGridBinding::show(IParams* list)
{
    bind(list);
    fill(list);
}

void ParamGridBinding::fill(IParams* list)
{
    // show binds first, so the listener already holds the new list when this throws.
    if (!m_commander) throw objectNotSet("CFlexGridCommander");
    grids::FillParamGrid(list, *m_commander, QString(), false, -1);
}

void ParamGridBinding::release()
{
    m_listener.reset();
    m_commander.reset();
}

}  // namespace telvaro
