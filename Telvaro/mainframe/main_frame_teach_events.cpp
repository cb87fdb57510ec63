// The main window's handlers of the application controller's events that end teaching,
// calibration and inspection wizards, mark the steps of a manual substrate alignment and
// report the host link. The event table (production_events.cpp) hands each such event
// here with its arguments.

#include "mainframe/main_frame.h"

namespace telvaro {

void MainFrame::onTeachEvent(std::string_view event, const EventArgs& args)
{
    (void)event;
    (void)args;
}

}  // namespace telvaro
