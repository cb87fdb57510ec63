/*
 * Maps a help file name to its HTML counterpart and shows that page in a window with a text
 * browser, scrolled to the requested topic.
 */
#include "mainframe/help_window.h"

#include <QFileInfo>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace telvaro {

QString htmlHelpFile(const QString& helpFile)
{
    // Only the last extension is replaced: "docs/guide.v2.chm" becomes "docs/guide.v2.html".
    const QFileInfo info(helpFile);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".html");
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window), m_browser(new QTextBrowser(this))
{
    setObjectName("frmHelp");
    setWindowTitle(QStringLiteral("Telvaro Help"));
    m_browser->setObjectName("txtHelp");
    m_browser->setOpenLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(720, 560);
}

bool HelpWindow::display(const QString& helpFile, int topic)
{
    m_file = htmlHelpFile(helpFile);
    // On failure m_file already names the new file, while the browser keeps its earlier page.
    if (!QFileInfo(m_file).isReadable()) return false;
    QUrl url = QUrl::fromLocalFile(m_file);
    // Topics are the file's sections, "topic1" first.
    url.setFragment(QStringLiteral("topic%1").arg(topic <= 0 ? 1 : topic));
    m_browser->setSource(url);
    show();
    raise();
    return true;
}

}  // namespace telvaro
