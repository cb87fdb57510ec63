#pragma once
// The calls of the main window that reach a member of a screen or module that has not been
// built yet. Each such call goes through MainFrame::waiting, which only records it; every
// other recorded place is a trace beside a call that is made. The table names, for each
// waiting place, the screen that takes it: when that screen lands, its entries leave the
// table and the calls are made.
//
//   if (const WaitingPlace* entry = findWaitingPlace("Programming.OnVerifySite(S1)"))
//       ... entry->screen == "site teaching" ...

#include <span>
#include <string_view>

namespace telvaro {

struct WaitingPlace {
    // The place's name: the call without its arguments ("AlignObj(n)" stands for every
    // alignment panel).
    std::string_view place;
    // The screen or module whose arrival makes the call.
    std::string_view screen;
};

std::span<const WaitingPlace> waitingPlaces();

// The table's entry of a recorded call ("Programming.OnVerifySite(S1)",
// "AlignObj(4).AlignCompleted"); null when the call waits for nothing.
const WaitingPlace* findWaitingPlace(std::string_view call);

}  // namespace telvaro
