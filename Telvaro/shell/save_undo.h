#pragma once
// ctlSaveUndo: the Save/Undo button pair of the editing screens. Save asks the host (which
// may cancel), Undo tells it; after either both buttons are disabled until the host
// enables them again on its next change. The pair keeps its size of 1695 x 1350 twips.
//
// CtlLabel: a label that fills its control (red text on a transparent background).

#include <QWidget>

class QGroupBox;
class QLabel;
class QPushButton;

namespace telvaro {

class SaveUndoControl final : public QWidget {
    Q_OBJECT
public:
    explicit SaveUndoControl(QWidget* parent = nullptr);

    void SetButtonsEnable(bool IsEnable);
    bool IsSaveEnabled() const;
    // Enabled of every constituent control.
    void setAllEnabled(bool enabled);

    QPushButton* saveButton() const { return m_save; }
    QPushButton* undoButton() const { return m_undo; }

signals:
    // The host sets cancel to keep both buttons as they are.
    void Save(bool& cancel);
    void Undo();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutPair();

    QGroupBox* m_frame;
    QPushButton* m_save;
    QPushButton* m_undo;
};

class CtlLabel final : public QWidget {
    Q_OBJECT
public:
    explicit CtlLabel(QWidget* parent = nullptr);

    QString Caption() const;
    void setCaption(const QString& caption);
    QLabel* label() const { return m_label; }
    void setAllEnabled(bool enabled);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* m_label;
};

}  // namespace telvaro
