/*
 * Passes trace messages on to the log sink and turns production-cycle event numbers into text. The
 * two functions are independent: the text lookup only returns a string, and logging it is up to
 * the caller.
 */
#include "engine/devices/core/trace.h"

#include "engine/devices/core/log_sink.h"

namespace engine {

void traceLog(const std::string& text, int32_t code)
{
    writeToLog(text, code);
}

// Works for any number, since unmatched events leave the switch and get an empty string. Tabs are
// part of the returned text: event 16 has one, event 18 two and event 28 three.
std::string cycleEventText(int32_t event)
{
    switch (event) {
    case 0: return "STARTING NEW CYCLE";
    case 1: return "END OF THE CYCLE";
    case 2: return "\tSTARTING PICKUP SEGMENT";
    case 3: return "\tEND OF PICKUP SEGMENT";
    // Numbers 4 and 5 have no text and yield the empty string.
    case 6: return "\t\t\t\tSTART XY MOTION";
    case 7: return "\t\t\t\tEND OF XY MOTION";
    case 8: return "\t\t\t\tSTARTING_THETA_MOTION";
    case 9: return "\t\t\t\tEND_OF_THETA_MOTION";
    case 10: return "\t\t\t\tSTARTING_Z_MOVEMENT_TO_CONTACT";
    case 11: return "\t\t\t\tEND_OF_Z_MOVEMENT_TO_CONTACT";
    case 12: return "\t\t\t\tSTARTING Z MOVEMENT TO RESET HEIGHT";
    case 13: return "\t\t\t\tEND OF Z MOVEMENT TO RESET HEIGHT";
    case 14: return "\t\tSTARTING PICK UP";
    case 15: return "\t\tEND OF PICK UP";
    case 16: return "\tSTARTING BOND SEGMENT";
    case 17: return "\tEND OF BOND SEGMENT";
    case 18: return "\t\tSTART BONDING";
    case 19: return "\t\tEND BONDING";
    case 20: return "\t\t\tSTART PRE PICKUP DLC ALIGN";
    case 21: return "\t\t\tSTART ALIGN DIE WITH ULC";
    case 22: return "\t\t\tEND DIE ALIGNMENT";
    case 23: return "\t\t\tSTART MANUALLY ALIGN DIE";
    case 24: return "\t\t\tSTART FLIP DIE";
    case 25: return "\t\t\tEND FLIP DIE";
    case 26: return "\t\t\tSTART DETECT SURFACE";
    case 27: return "\t\t\tEND DETECT SURFACE";
    case 28: return "\t\t\tSTART DISPENSE";
    case 29: return "\t\t\tEND DISPENSE";
    // The numbering jumps here too, so 30 to 37 also yield the empty string.
    case 38: return "\t\t\tSTARTING ALIGNMENT SEGMENT";
    case 39: return "\t\t\tEND OF ALIGNMENT SEGMENT";
    }
    return "";
}

}  // namespace engine
