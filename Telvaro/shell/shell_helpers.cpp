/*
 * Gathers independent helpers for the shell's windows: writing text files, making folders,
 * checking a chosen path against the data root, and adjusting toolbars, combo boxes and cell
 * editors. They keep no state between calls. The file helpers report failure by throwing or by an
 * empty result, while the widget helpers return quietly on a null widget. Switching controls walks
 * the widget tree recursively and relies on object names and the user control mark.
 */
#include "shell_helpers.h"

#include "dialog_service.h"
#include "forms.h"

#include "win/paths.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <system_error>
#include <limits>

namespace telvaro {

void writeTextLine(const std::filesystem::path& file, const std::string& text, bool replace, const char* source)
{
    const auto fail = [source] {
        return RuntimeError(75, QStringLiteral("Path/File access error"), QString::fromLatin1(source));
    };
    const std::string line = text + "\r\n";
    if (!replace) {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        if (!out) throw fail();
        out << line;
        out.close();
        // Buffered text may reach the disk only on close, so the stream is tested again after it.
        if (!out) throw fail();
        return;
    }
    // The new text goes to a neighbouring file first and then takes the old one's place by rename,
    // so a failed write leaves the old content intact.
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw fail();
        out << line;
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw fail();
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        throw fail();
    }
}

void CreateFolderPath(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('\\'));
    QString folder;
    // The part behind the last backslash is taken as a file name and not created: "C:\A\B\x.txt"
    // makes A and B, "C:\A\B" only A, "C:\A\B\" both. Folders made before a failure stay.
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString& part = parts[i];
        if (part.isEmpty()) continue;
        folder += part + QLatin1Char('\\');
        if (part.endsWith(QLatin1Char(':'))) continue;
        const auto local = win::tryMapPath(folder.toStdString());
        if (!local)
            throw RuntimeError(75, QStringLiteral("Path/File access error: ") + folder, QStringLiteral("CreateFolderPath"));
        const QString localFolder = QString::fromStdString(local->string());
        if (QFileInfo(localFolder).isDir()) continue;
        if (!QDir().mkdir(localFolder))
            throw RuntimeError(75, QStringLiteral("Path/File access error: ") + folder, QStringLiteral("CreateFolderPath"));
    }
}

std::optional<std::filesystem::path> fileInDataRoot(const QString& file)
{
    namespace fs = std::filesystem;
    if (file.isEmpty() || !fs::path(file.toStdString()).is_absolute()) return std::nullopt;
    std::error_code ec;
    const fs::path root = win::dataRoot().lexically_normal();
    // Both paths are resolved through symbolic links before they are compared, so a link inside
    // the root that leads out is seen as outside, and a root that is itself a link still matches.
    const fs::path realRoot = fs::weakly_canonical(root, ec);
    if (ec) return std::nullopt;
    const fs::path chosen = fs::weakly_canonical(fs::path(file.toStdString()), ec);
    if (ec || !chosen.has_filename()) return std::nullopt;
    const fs::path inside = chosen.lexically_relative(realRoot);
    // With root /data, "/data/../etc/x" resolves to /etc/x, relative "../etc/x", and is refused;
    // "." is the root itself. Comparing the whole first component lets a name like "..x" through.
    if (inside.empty() || inside == "." || *inside.begin() == "..") return std::nullopt;
    // The server takes a path under the root as it stands.
    const fs::path asServer = root / inside;
    // The path mapping must give back exactly this path; a name it would change or reject is
    // refused.
    const auto accepted = win::tryLocalPath(asServer.string());
    if (!accepted || *accepted != asServer) return std::nullopt;
    return asServer;
}

bool IsCtrlDown()
{
    // Asks for the keys' state at this moment, not as of the last event Qt handled.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

bool IsShiftDown()
{
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void SetToolbarTextAlign(QToolBar* toolbar, int32_t mode)
{
    if (!toolbar) return;
    switch (mode) {
    case 0: toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon); break;
    case 1: toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon); break;
    case 2: toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly); break;
    default: return;
    }
    toolbar->adjustSize();
}

void SetToolbarBitmapHeight(int16_t height, QToolBar* toolbar)
{
    if (!toolbar) return;
    const int h = std::max<int>(0, height);
    // Height 0 or less makes the icon size 0 x 0; other heights keep the current width.
    toolbar->setIconSize(QSize(h == 0 ? 0 : toolbar->iconSize().width(), h));
}

void SetToolbarMaxButtonWidth(double width, QToolBar* toolbar)
{
    if (!toolbar || !std::isfinite(width)) return;
    const double rounded = roundHalfEven(width);
    // Clamped to 0..32767 while still a double, because converting a value outside int's range is
    // undefined.
    const int w = rounded < 0 ? 0 : rounded > std::numeric_limits<int16_t>::max() ? std::numeric_limits<int16_t>::max() : int(rounded);
    for (QAction* action : toolbar->actions()) {
        if (QWidget* button = toolbar->widgetForAction(action)) button->setMaximumWidth(w);
    }
    toolbar->adjustSize();
}

int32_t MakeLong(int32_t low, int32_t high)
{
    if (high > 65536) {
        dialogs().message(QStringLiteral("Overflow"), MsgButtons::OkOnly);
        return 0;
    }
    // Multiplied in 64 bits so the range test sees the true product: high 40000 gives 2621440000
    // and returns 0 without a message. High 2 and low 5 give 131072 | 5 = 131077. low is not
    // masked, so it must lie in 0..65535 to leave the high half untouched.
    const int64_t product = int64_t(high) * 65536;
    if (product > std::numeric_limits<int32_t>::max() || product < std::numeric_limits<int32_t>::min()) return 0;
    return low | static_cast<int32_t>(product);
}

namespace {

bool isTabControl(const QObject* o)
{
    return qobject_cast<const QTabWidget*>(o) || qobject_cast<const QTabBar*>(o);
}

bool isControl(const QObject* o)
{
    const QString name = o->objectName();
    // Names starting with "qt_" belong to Qt's own inner widgets, such as a scroll area's
    // viewport.
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

void enableBelow(QObject* parent, bool enabled)
{
    for (QObject* child : parent->children()) {
        if (!child->isWidgetType() && !qobject_cast<QAction*>(child)) continue;
        // Tab controls and unnamed containers are not switched themselves but are still searched
        // below, so tabs stay usable while the controls on their pages change.
        if (isControl(child) && !isTabControl(child)) {
            setControlEnabled(child, enabled);
            if (isUserControl(child)) continue;  // it sets its own inner controls
        }
        if (child->isWidgetType()) enableBelow(child, enabled);
    }
}

}  // namespace

void EnableAllControls(QWidget* container, bool enabled)
{
    if (!container) return;
    // An exception ends the walk: controls already switched keep their new state, the rest their
    // old one.
    try {
        enableBelow(container, enabled);
    } catch (...) {
        // Never raises.
    }
}

void SetComboDropWidth(QComboBox* combo)
{
    if (!combo) return;
    const QFontMetrics metrics(combo->font());
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    // The widest item in twips, back to pixels, as the list's width.
    const int pixels = twipsToPixelsX(pixelsToTwipsX(widest));
    // Measured once from the present items, so call this after filling the combo box.
    combo->view()->setMinimumWidth(pixels);
    combo->hidePopup();
}

void PlaceOverCell(QAbstractItemView* grid, QWidget* editor)
{
    if (!grid || !editor) return;
    const QRect cell = grid->visualRect(grid->currentIndex());
    if (!cell.isValid()) return;
    // Goes through screen coordinates because the editor need not share the grid's parent; without
    // a parent it is a window and takes them directly.
    const QPoint global = grid->viewport()->mapToGlobal(cell.topLeft());
    editor->move(editor->parentWidget() ? editor->parentWidget()->mapFromGlobal(global) : global);
    editor->resize(std::max(0, cell.width() - twipsToPixelsX(8)), editor->height());
}

}  // namespace telvaro
