/*
 * Fills an about dialog and starts the system information program from its button. The constructor
 * lays out fixed-size child widgets, then sets the version and disclaimer texts. A click on the
 * button runs StartSysInfo, which asks GetKeyValue for the program's location in up to two
 * registry places, launches what it finds, and otherwise shows a message.
 */
#include "about_box.h"

#include "dialog_service.h"
#include "error_box.h"
#include "process_launcher.h"
#include "slot_guard.h"

#include "comrt/registry.h"
#include "win/paths.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <charconv>
#include <cstdint>
#include <filesystem>

namespace telvaro {

namespace {

constexpr const char* kAboutTitle = "Telvaro";
constexpr const char* kDescription = "Operator program of the bonding machines.\nQuivra Systems.";
constexpr const char* kDisclaimer =
    "Warning: this computer program is protected by copyright law and international treaties. "
    "Unauthorized reproduction or distribution of this program, or any portion of it, may result "
    "in severe civil and criminal penalties.";

// Each non-empty prefix ends in a backslash, so the key name can be appended directly. ClassesRoot
// adds nothing, which leaves the key name as the whole path.
const char* rootName(KeyRoot root)
{
    switch (root) {
    case KeyRoot::ClassesRoot:
        return "";
    case KeyRoot::CurrentUser:
        return "HKEY_CURRENT_USER\\";
    case KeyRoot::LocalMachine:
        return "HKEY_LOCAL_MACHINE\\";
    }
    return "";
}

// A aboutTwips rectangle on a 96 dpi screen (15 aboutTwips a pixel).
QRect aboutTwips(int x, int y, int w, int h)
{
    // Integer division drops any remainder. The places used below are multiples of 15, so they
    // convert exactly: 1080, 240, 4185, 480 becomes 72, 16, 279, 32.
    return QRect(x / 15, y / 15, w / 15, h / 15);
}

bool launchFocused(const std::string& program)
{
    // A zero result from launchProcess counts as failure, which lets callers fall through to their
    // next step.
    return launchProcess(QString::fromStdString(program), {}) != 0;
}

}  // namespace

ProgramVersion programVersion()
{
    return {1, 0, 0};
}

std::string versionString(const ProgramVersion& version)
{
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.revision);
}

QString AboutBoxLogic::versionText(const ProgramVersion& version)
{
    return QStringLiteral("Software Version ") + QString::fromStdString(versionString(version));
}

// Returns false and clears keyVal when the key or value is missing. True means only that the value
// exists: for kinds that are not converted, keyVal stays as the caller passed it, so set it
// beforehand.
bool AboutBoxLogic::GetKeyValue(KeyRoot root, const std::string& keyName, const std::string& subKeyRef,
                                std::string& keyVal)
{
    const std::string key = rootName(root) + keyName;
    const comrt::Registry registry = comrt::readRegistry();
    if (!registry.hasKey(key)) {
        keyVal.clear();
        return false;
    }
    std::optional<std::string> value = registry.value(key, subKeyRef);
    if (!value) {
        keyVal.clear();
        return false;
    }
    std::string text = *value;
    // Drops one trailing NUL, if stored, so that it doesn't end up inside the returned string.
    if (!text.empty() && text.back() == '\0') text.pop_back();
    static constexpr std::string_view kDword = "dword:";
    static constexpr std::string_view kHex = "hex:";
    // Numbers arrive as hex digits after a prefix and are returned as signed decimal:
    // "dword:00000010" gives "16" and "dword:ffffffff" gives "-1".
    if (text.rfind(kDword, 0) == 0) {
        const std::string_view digits = std::string_view(text).substr(kDword.size());
        uint32_t number = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number, 16);
        // The whole remainder must parse as hex and fit 32 bits before keyVal is replaced.
        if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty())
            keyVal = std::to_string(int32_t(number));
        return true;
    }
    // Binary and other kinds are not text: the answer keeps what the caller had.
    if (text.rfind(kHex, 0) == 0 || text.rfind("hex(", 0) == 0) return true;
    keyVal = text;
    return true;
}

void AboutBoxLogic::StartSysInfo()
{
    // Starts empty because GetKeyValue can return true without writing to it.
    std::string path;
    // The PATH value names the program itself. The second place is tried only if this lookup
    // returns false; a PATH that is found but can't be launched leads straight to the message.
    if (GetKeyValue(KeyRoot::LocalMachine, "SOFTWARE\\Microsoft\\Shared Tools\\MSINFO", "PATH", path)) {
        const std::filesystem::path program = win::localPath(path);
        if (!program.empty() && launchFocused(program.string())) return;
    } else if (GetKeyValue(KeyRoot::LocalMachine, "SOFTWARE\\Microsoft\\Shared Tools Location", "MSINFO", path)) {
        // This value holds a folder, so the file name is appended. The error_code overload makes a
        // failed file check count as "not a file" instead of throwing.
        const std::filesystem::path program = win::localPath(path + "\\MSINFO32.EXE");
        std::error_code ec;
        if (!program.empty() && std::filesystem::is_regular_file(program, ec) && launchFocused(program.string()))
            return;
    }
    dialogs().message(QString::fromLatin1(kSysInfoUnavailable), MsgButtons::OkOnly);
}

AboutBox::AboutBox(QWidget* parent, const ProgramVersion& version) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(kAboutTitle));
    // Gives 386 by 231 pixels. It must come before the rule is placed, since that reads width().
    setFixedSize(5790 / 15, 3465 / 15);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("picIcon"));
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    icon->setGeometry(240 / 15, 240 / 15, 32, 32);

    // Makes a label owned by the dialog and returns it, so the caller can go on to style it.
    auto label = [this](const char* name, const QString& text, QRect place) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        l->setGeometry(place);
        return l;
    };
    QLabel* title = label("lblTitle", QStringLiteral("Application Title"), aboutTwips(1080, 240, 4185, 480));
    QFont big = title->font();
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    title->setFont(big);
    m_version = label("lblVersion", QString(), aboutTwips(1050, 720, 4185, 225));
    label("lblVersionDLL", QString(), aboutTwips(1050, 960, 4185, 225));
    label("lblBuild", QString(), aboutTwips(1080, 1200, 4185, 225));
    QLabel* description = label("lblDescription", QString::fromLatin1(kDescription), aboutTwips(960, 1440, 4185, 450));
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    // Sits at y 127, just below the description, which ends at 96 + 30 = 126.
    rule->setGeometry(0, 1905 / 15, width(), 2);
    QLabel* disclaimer = label("lblDisclaimer", QString(), aboutTwips(240, 2100, 3870, 1245));
    disclaimer->setWordWrap(true);
    disclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont small = disclaimer->font();
    // Uses the floating-point size because the result is rarely whole: 9 points becomes 7.65.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    disclaimer->setFont(small);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("cmdOK"));
    m_ok->setGeometry(aboutTwips(4245, 2580, 1260, 345));
    // Enter presses OK, which closes the dialog as accepted.
    m_ok->setDefault(true);
    m_sysInfo = new QPushButton(QStringLiteral("&System Info..."), this);
    m_sysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    m_sysInfo->setGeometry(aboutTwips(4260, 3000, 1245, 345));
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_sysInfo, &QPushButton::clicked, this,
            [this] { guardSlot(this, "cmdSysInfo_Click", [] { AboutBoxLogic::StartSysInfo(); }); });

    // Load.
    m_version->setText(AboutBoxLogic::versionText(version));
    disclaimer->setText(QString::fromLatin1(kDisclaimer));
}

}  // namespace telvaro
