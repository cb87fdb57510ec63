#pragma once
// The program's help window: the HTML help file beside the program, opened at a topic.

#include <QWidget>

class QTextBrowser;

namespace telvaro {

// The HTML help file standing for a help file name of the system (its extension becomes
// ".html").
QString htmlHelpFile(const QString& helpFile);

class HelpWindow final : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the file at a topic (0: the first); false when the file cannot be read.
    bool display(const QString& helpFile, int topic);
    QTextBrowser* browser() const { return m_browser; }
    const QString& file() const { return m_file; }

private:
    QTextBrowser* m_browser;
    QString m_file;
};

}  // namespace telvaro
