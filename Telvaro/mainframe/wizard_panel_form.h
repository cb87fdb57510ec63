#pragma once
// The wizard panel's controls: the frame frWizard of the log pane's "Wizard" tab (picture,
// header, scrolling text, input box with its caption, four buttons) and the ten lines of
// the "Checklist" tab. Places and sizes are the panel's, in twips; each control keeps its
// object name so tests click it by name. The logic is WizardPanel.

#include "mainframe/wizard_panel.h"

#include <QFrame>

class QLabel;
class QLineEdit;

namespace telvaro {

class NumericEditFilter;

class WizardPanelForm final : public QFrame, public WizardPanelControls {
    Q_OBJECT
public:
    // owner: the window over which the panel's messages stand (frmLogArea). The panel's
    // owner takes the controls back (setControls(nullptr)) before this form goes.
    WizardPanelForm(WizardPanel& panel, QWidget* owner, QWidget* parent = nullptr);

    // The "Checklist" tab's page (owned by the tab control once added).
    QWidget* checkListPage() const { return m_checkList; }

    // WizardPanelControls
    void setVisible(std::string_view control, bool visible) override;
    bool visible(std::string_view control) override;
    void setEnabled(std::string_view control, bool enabled) override;
    void setCaption(std::string_view control, const QString& caption) override;
    QString caption(std::string_view control) override;
    QString inputText() override;
    void setInputText(const QString& text) override;
    void focusInput() override;
    void setLeft(std::string_view control, int twips) override;
    void placeText(int top, int height) override;
    int frameWidth() override;
    void showMessage(const QString& text) override;

    using QFrame::setEnabled;
    using QFrame::setVisible;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* widget(std::string_view control) const;

    WizardPanel& m_panel;
    QWidget* m_owner = nullptr;
    QWidget* m_checkList = nullptr;
    QLineEdit* m_input = nullptr;
    NumericEditFilter* m_filter = nullptr;
};

}  // namespace telvaro
