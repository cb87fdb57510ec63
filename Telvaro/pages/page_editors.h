#pragma once
// The recipe editor pages themselves (die, carrier, single cell, multi cell, tray and
// application modules), their grid listeners and their rules. installPageEditors() puts
// each page module that has landed into its page place before the programming screen is
// built; places still empty get the recording stand-ins of page_module.h.
//
//   telvaro::installPageEditors();
//   auto* screen = new telvaro::ctlProgramming(parent);

namespace telvaro {

void installPageEditors();

}  // namespace telvaro
