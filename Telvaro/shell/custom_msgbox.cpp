/*
 * Works out a message box's captions, icon and geometry from a style number, and turns a pressed
 * caption back into an answer number. It creates no window: text sizes come from the caller's
 * measure function, and lengths are in twips.
 */
#include "custom_msgbox.h"

#include "forms.h"

#include <limits>

namespace telvaro {

namespace {

std::function<void()>& agreeErrorHandler()
{
    static std::function<void()> handler;
    return handler;
}

constexpr double kOneLine = std::numeric_limits<double>::max() / 4;

}  // namespace

MessageLayout layoutMessage(const MessageLayoutRequest& request)
{
    MessageLayout layout;
    // The style packs three fields. For 292 the default button is 292 / 256, rounded to 1; the
    // rest is 36, whose 36 / 16 rounds to icon 2, QUESTION, and whose remainder 4 gives Yes and
    // No.
    int32_t s = request.style % 4096;
    // The remainder of a negative number is negative in C++; -1 becomes 4095.
    if (s < 0) s += 4096;
    const double d = roundHalfEven(s / 256.0);
    if (d >= 0 && d <= 3) layout.defaultButton = int(d);
    s %= 256;
    const int icon = int(roundHalfEven(s / 16.0));
    static const char* const kIcons[] = {"CRITICAL", "QUESTION", "EXCLAMATION", "INFORMATION"};
    if (icon >= 1 && icon <= 4) layout.icon = QString::fromLatin1(kIcons[icon - 1]);
    switch (s % 16) {
    case 0: layout.captions = {"OK"}; break;
    case 1: layout.captions = {"OK", "Cancel"}; break;
    case 2: layout.captions = {"Abort", "Retry", "Ignore"}; break;
    case 3: layout.captions = {"Yes", "No", "Cancel"}; break;
    case 4: layout.captions = {"Yes", "No"}; break;
    case 5: layout.captions = {"Retry", "Cancel"}; break;
    default: layout.captions = {"Response"}; break;
    }
    const int n = int(layout.captions.size());

    const double iconWidth = kMessageIconSize;  // the picture box keeps its size without a picture
    const double iconHeight = kMessageIconSize;
    const QSizeF oneLine = request.measure ? request.measure(kOneLine) : QSizeF();
    // 480 is the margins: 120 left, 240 between icon and text, 120 right.
    const double need = roundHalfEven(iconWidth + 480 + oneLine.width());
    const double max = !request.owner || request.owner->width() < 3500
                           ? 9500
                           : roundHalfEven(request.owner->width() - 480 - iconWidth);
    double labelWidth = oneLine.width();
    double width = need;
    if (need > max) {
        // An owner 12000 wide gives max 11040 and a label 10080 wide.
        labelWidth = max - 480 - iconWidth;
        width = max;
    }
    // Wrapped text is measured again, as its height depends on the final width.
    const double labelHeight = need > max && request.measure ? request.measure(labelWidth).height() : oneLine.height();
    const double row = n * kMessageButtonWidth + (n - 1) * kMessageButtonGap;
    // Keeps 120 free on both sides of the buttons: three need 3885, so the width is at least 4125.
    if (width < row + 240) width = row + 240;

    layout.iconRect = QRectF(120, 120, iconWidth, iconHeight);
    layout.label = QRectF(120 + iconWidth + 240, 120, labelWidth, labelHeight);
    const double x = roundHalfEven((width - row) / 2);
    // The buttons sit 120 below the taller of icon and text.
    const double y = labelHeight < iconHeight ? roundHalfEven(120 + iconHeight + 120)
                                              : roundHalfEven(120 + labelHeight + 120);
    for (int k = 0; k < n; ++k)
        layout.buttons.emplace_back(x + k * (kMessageButtonWidth + kMessageButtonGap), y);
    // 895 is the button height 375, a margin of 120 and 400 for caption bar and borders.
    layout.window = QSizeF(width + 80, y + 895);
    // A default beyond the last button falls back to the first.
    if (layout.defaultButton > n - 1) layout.defaultButton = 0;
    if (request.owner) {
        const QRectF& o = *request.owner;
        layout.position = QPointF(o.left() + (request.left ? *request.left : (o.width() - layout.window.width()) / 2),
                                  o.top() + (request.top ? *request.top : (o.height() - layout.window.height()) / 2));
    }
    return layout;
}

int32_t messageAnswer(const QString& buttonHit)
{
    // The order is the answer minus one, so it must not change.
    static const char* const kCaptions[] = {"OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No"};
    for (int i = 0; i < 7; ++i)
        if (buttonHit == QLatin1String(kCaptions[i])) return i + 1;
    return 0;
}

void setAgreeErrorHandler(std::function<void()> handler)
{
    agreeErrorHandler() = std::move(handler);
}

void agreeError()
{
    if (agreeErrorHandler()) agreeErrorHandler()();
}

}  // namespace telvaro
