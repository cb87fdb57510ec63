#pragma once
// SelectCurrApp, "Select Current Application": the operator picks an application by name
// (or types one) and starts it at once, without the run screen's checks and options. The
// run screen opens it from the button beside the application's name.

#include <QDialog>

class QComboBox;

namespace telvaro {

class SelectCurrApp final : public QDialog {
    Q_OBJECT
public:
    explicit SelectCurrApp(QWidget* parent = nullptr);

    void Form_Load();
    void cmdOK_Click();

private:
    QComboBox* m_currApps;
};

}  // namespace telvaro
