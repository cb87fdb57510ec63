#pragma once
// ctlLLDConfigurator: the configuration control. Tabs "Axes", "Sensors" and "Effectors"
// choose Hardware or Simulated for each device of the server's factory, seven rows at a
// time with a scroll bar; tab "Log Level" sets the segments' trace levels and the log's
// sizes and file. The widgets follow LLDConfigurator and LogSettings, which do the work.
//
//   auto* config = new ctlLLDConfigurator(workArea);
//   config->Init(factory);          // once; an error of the Levels page reaches the caller
//   config->SetLoggerVisible(true); // the logger screen: the "Log Level" tab alone

#include "config/lld_configurator.h"
#include "config/log_settings.h"
#include "shell/work_area.h"

#include <QWidget>

#include <array>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QTabBar;

namespace telvaro {

class LevelSlide;

class ctlLLDConfigurator final : public QWidget, public ScreenMembers {
    Q_OBJECT
public:
    explicit ctlLLDConfigurator(QWidget* parent = nullptr);
    ~ctlLLDConfigurator() override;

    // Sets the initialised flag, lays the control out, keeps the factory, fills the three
    // kinds and loads the Levels page. Traps nothing of its own: a failure while the
    // Levels page loads reaches the caller (RuntimeError).
    void Init(comrt::ComPtr<ILLDConfigurator> factory);
    bool Initialized() const { return m_initialized; }
    // True: tab 3 alone, selected; False: tabs 0 to 2, tab 0 selected.
    void SetLoggerVisible(bool visible);
    // Enabled of every child control.
    void Enabled(bool enabled);
    // The control whose children are its controls.
    QWidget* Controls() { return this; }
    // Places everything by the control's size; nothing while not initialised.
    void ArrangeControls();

    const LLDConfigurator& devices() const { return m_devices; }
    const LogSettings& logSettings() const { return m_log; }

    // ScreenMembers: "Init" (argument "LLDConfig": the server's factory),
    // "SetLoggerVisible" ("True"/"False"); the flag "Initialized".
    void callMember(std::string_view member, std::string_view argument) override;
    bool readFlag(std::string_view member) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct RowWidgets {
        QLabel* name = nullptr;
        QFrame* group = nullptr;
        QRadioButton* hardware = nullptr;
        QRadioButton* simulated = nullptr;
    };
    struct KindWidgets {
        QFrame* page = nullptr;
        QLabel* hardwareHeading = nullptr;
        QLabel* simulatedHeading = nullptr;
        QScrollBar* scroll = nullptr;
        QPushButton* save = nullptr;
        QPushButton* undo = nullptr;
        std::vector<RowWidgets> rows;
        double groupLeft = 2775;  // twips; set by the layout
    };

    void buildDevicePage(DeviceKind kind);
    void buildLevelsPage();
    void selectTab(int index);
    // The kind's widgets as its state now stands (rows made as needed).
    void showKind(DeviceKind kind);
    void placeRow(DeviceKind kind, size_t k);
    void showLogPage();
    void sizeEdited(QLineEdit* box, bool lines);
    KindWidgets& widgets(DeviceKind kind) { return m_kinds[static_cast<size_t>(kind)]; }

    LLDConfigurator m_devices;
    LogSettings m_log;
    bool m_initialized = false;
    bool m_showing = false;  // the program sets the widgets: their change reactions wait

    QFrame* m_frameConfig;
    QLabel* m_title;
    QTabBar* m_tabs;
    QFrame* m_tabBody;
    std::array<QFrame*, 4> m_pages{};
    std::array<KindWidgets, 3> m_kinds;
    std::array<LevelSlide*, kLogSegments> m_sliders{};
    QLineEdit* m_logSize = nullptr;
    QLineEdit* m_fileSize = nullptr;
    QLineEdit* m_fileName = nullptr;
    QPushButton* m_apply = nullptr;
    QPushButton* m_undoLog = nullptr;
};

}  // namespace telvaro
