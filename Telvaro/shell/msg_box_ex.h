#pragma once
// The extended message box: the platform's message box whose buttons may get new captions
// and which may carry an added check box ("For all objects"). Shown through the dialog
// service; answers the button pressed as the platform numbers it and the box's tick.

#include <cstdint>
#include <string>
#include <vector>

namespace telvaro {

struct MsgBoxButton {
    std::string caption;
    int32_t result;  // IDOK, IDCANCEL, ... as the platform's box answers
};

// The standard buttons of a style, first to last; only the low button bits count (an icon
// or a default-button bit changes nothing).
std::vector<MsgBoxButton> standardButtons(uint32_t style);

// The buttons as the box shows them: the standard ones with every non-empty new caption
// (index 1 to 3) put in place of the standard one; a caption for a button the style has
// not is dropped.
std::vector<MsgBoxButton> renamedButtons(uint32_t style, const std::string& button1, const std::string& button2,
                                         const std::string& button3);

// Shows the box; checkState gets the check box's state when a button was pressed (false
// without a check box caption).
int32_t MsgBoxEx(const std::string& text, uint32_t style, const std::string& caption, const std::string& button1,
                 const std::string& button2, const std::string& button3, const std::string& checkCaption,
                 bool& checkState);

}  // namespace telvaro
