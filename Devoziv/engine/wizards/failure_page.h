#pragma once
// The failure page most wizards end on: Cancel and Next hidden (Back too when asked),
// Finish shown (with its caption when one is given), the error published, and the page
// shown again when asked.

#include "com/devoziv_lib.h"
#include "engine/devices/operator/assistant.h"

#include <string>

namespace engine {

struct FailurePage {
    bool hideBack = true;
    bool republish = true;
    const char* finishCaption = nullptr;  // null: the caption stays
};

inline void showFailurePage(Assistant* assistant, const std::string& text, FailurePage page = {})
{
    if (!assistant)
        return;
    if (page.republish)
        assistant->beginPage();
    assistant->showButton(AB_CANCEL, 0);
    assistant->showButton(AB_NEXT, 0);
    if (page.hideBack)
        assistant->showButton(AB_BACK, 0);
    assistant->showButton(AB_FINISH, 1);
    if (page.finishCaption)
        assistant->setButtonText(AB_FINISH, page.finishCaption);
    assistant->showError(text);
    if (page.republish)
        assistant->publishPage();
}

}  // namespace engine
