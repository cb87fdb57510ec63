/*
 * Builds a dialog service request from a style, up to three replacement captions and a check box
 * text, then hands back the answer and the tick. The style's low bits choose a button set, and new
 * captions are laid over it by position. Nothing is kept between calls.
 */
#include "msg_box_ex.h"

#include "dialog_service.h"
#include "error_box.h"

#include "win/notify.h"

namespace telvaro {

std::vector<MsgBoxButton> standardButtons(uint32_t style)
{
    // Needs all the given bits, so the order of the tests decides: style 3 also contains 1 and 2
    // and must be caught before either is tried alone. Icon bits drop out: 52 (48 + 4) gives
    // Yes/No.
    const auto has = [style](uint32_t bits) { return (style & bits) == bits; };
    if (has(1 | 4)) return {{"&Retry", IDRETRY}, {"Cancel", IDCANCEL}};
    if (has(4)) return {{"&Yes", IDYES}, {"&No", IDNO}};
    if (has(1 | 2)) return {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}};
    if (has(2)) return {{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}};
    if (has(1)) return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    return {{"OK", IDOK}};
}

std::vector<MsgBoxButton> renamedButtons(uint32_t style, const std::string& button1, const std::string& button2,
                                         const std::string& button3)
{
    std::vector<MsgBoxButton> buttons = standardButtons(style);
    const std::string* captions[] = {&button1, &button2, &button3};
    // No set has more than three buttons, so i stays within captions.
    for (size_t i = 0; i < buttons.size(); ++i)
        if (!captions[i]->empty()) buttons[i].caption = *captions[i];
    return buttons;
}

int32_t MsgBoxEx(const std::string& text, uint32_t style, const std::string& caption, const std::string& button1,
                 const std::string& button2, const std::string& button3, const std::string& checkCaption,
                 bool& checkState)
{
    MessageRequest request = messageRequest(text, style, caption);
    // One new caption is enough to send the whole row, standard captions included, so that
    // positions still match the buttons.
    if (!button1.empty() || !button2.empty() || !button3.empty())
        for (const MsgBoxButton& button : renamedButtons(style, button1, button2, button3))
            request.buttonCaptions << QString::fromStdString(button.caption);
    request.checkBoxText = QString::fromStdString(checkCaption);
    const MessageResult result = dialogs().message(request);
    checkState = !checkCaption.empty() && result.checked;
    return static_cast<int32_t>(result.answer);
}

}  // namespace telvaro
