#pragma once
// The program's own message box (frmMessage), placed over a chosen screen: its layout from
// the platform's message-box style, worked out in twips without a window, and the answer
// of a pressed button.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace telvaro {

inline constexpr double kMessageButtonWidth = 1215;
inline constexpr double kMessageButtonHeight = 375;
inline constexpr double kMessageButtonGap = 120;
inline constexpr double kMessageIconSize = 480;

struct MessageLayout {
    QStringList captions;        // the buttons, left to right
    int defaultButton = 0;       // the button with the focus
    QString icon;                // "CRITICAL", "QUESTION", "EXCLAMATION", "INFORMATION"; empty: none
    QSizeF window;               // the whole window, caption bar and borders included
    QRectF iconRect;
    QRectF label;
    std::vector<QPointF> buttons;
    std::optional<QPointF> position;  // top left on the owner's coordinates; none: default place
};

struct MessageLayoutRequest {
    int32_t style = 0;
    // The prompt's size in twips when it wraps at a width (a huge width: one line each).
    std::function<QSizeF(double wrapWidth)> measure;
    std::optional<QRectF> owner;  // left, top, width, height in twips
    std::optional<double> left;   // offsets from the owner's edges
    std::optional<double> top;
};

MessageLayout layoutMessage(const MessageLayoutRequest& request);

// The answer of the pressed button's caption (exact): OK 1, Cancel 2, Abort 3, Retry 4,
// Ignore 5, Yes 6, No 7; anything else 0.
int32_t messageAnswer(const QString& buttonHit);

// The main window's acknowledgement of a pending error, called at every press of a
// button of the box (the main window installs it).
void setAgreeErrorHandler(std::function<void()> handler);
void agreeError();

}  // namespace telvaro
