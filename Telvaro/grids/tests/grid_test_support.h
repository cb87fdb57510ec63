#pragma once
// What the grid tests share: a listener that records what the grid asks and tells (and
// opens the text or list editor on one column), and a shown grid control in its own
// window with the model tester watching the view's adapter.

#include "grids/ctl_flex_grid.h"
#include "grids/flex_grid_item_model.h"
#include "grids/flex_grid_list_editor.h"
#include "grids/flex_grid_listener.h"
#include "grids/flex_grid_text_editor.h"
#include "grids/flex_grid_view.h"
#include "test_kit.h"

#include <QAbstractItemModelTester>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace gridtest {

struct RecordingListener : grids::IFlexGridListener {
    std::vector<std::string>* log = nullptr;
    int32_t editCol = 2;
    QStringList listItems;  // not empty: the list editor opens with these

    void OnDataChangeRequest(grids::FlexGridModel& grid, grids::FlexGridTextEditor& textEditor,
                             grids::FlexGridListEditor& listEditor) override
    {
        log->push_back("request");
        if (grid.Col() != editCol) return;
        if (listItems.isEmpty()) {
            textEditor.openOverCell(QString::fromStdString(grid.Text()));
        } else {
            listEditor.clear();
            listEditor.addItems(listItems);
            listEditor.openOverCell(QString::fromStdString(grid.Text()));
        }
    }
    void OnDataChanged(grids::FlexGridModel& grid) override
    {
        log->push_back("changed " + std::to_string(grid.Row()) + " " + grid.Text());
    }
    void OnRawSelectionChanged(grids::FlexGridModel&) override { log->push_back("selection"); }
};

class GridTest : public telvarotest::TelvaroTest {
protected:
    void SetUp() override
    {
        TelvaroTest::SetUp();
        m_window = std::make_unique<QWidget>();
        m_window->resize(640, 400);
        m_grid = new grids::ctlFlexGrid(m_window.get());
        m_grid->setObjectName("fgParams");
        m_grid->setGeometry(0, 0, 640, 400);
        m_tester = std::make_unique<QAbstractItemModelTester>(m_grid->view().itemModel(),
                                                              QAbstractItemModelTester::FailureReportingMode::Fatal);
        m_listener.log = &m_log;
        m_window->show();
        QApplication::setActiveWindow(m_window.get());
        QObject::connect(m_grid, &grids::ctlFlexGrid::DataChanged, m_grid, [this] { m_log.push_back("DataChanged"); });
        QObject::connect(m_grid, &grids::ctlFlexGrid::RowSelectionChanged, m_grid,
                         [this] { m_log.push_back("RowSelectionChanged"); });
    }
    void TearDown() override
    {
        m_tester.reset();
        m_window.reset();
        TelvaroTest::TearDown();
    }

    grids::FlexGridModel& grid() { return m_grid->FlexGrid(); }

    // A title row and one row per text; columns split at tabs.
    void fill(const std::vector<std::string>& rows, int32_t cols = 4)
    {
        grid().setCols(cols);
        grid().setRows(1);
        for (const auto& row : rows) grid().AddItem(row);
    }

    void click(int32_t row, int32_t col, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        auto& view = m_grid->view();
        const QRect cell = view.visualRect(view.itemModel()->index(row, col));
        ASSERT_TRUE(cell.isValid()) << "cell " << row << "," << col << " is shown";
        QTest::mouseClick(view.viewport(), button, modifiers, cell.center());
    }

    // Clicks a cell of the edited column, puts text into the editor (typed through the key
    // filter when typed) and presses key.
    void edit(int32_t row, const QString& text, int key = Qt::Key_Return, bool typed = false)
    {
        click(row, m_listener.editCol);
        auto& editor = m_grid->textEditor();
        ASSERT_TRUE(editor.isVisible()) << "the listener opened the text editor";
        editor.clear();
        if (typed)
            for (QChar ch : text) QTest::keyClick(&editor, ch.toLatin1());
        else
            editor.setText(text);
        QTest::keyClick(&editor, Qt::Key(key));
    }

    std::unique_ptr<QWidget> m_window;
    grids::ctlFlexGrid* m_grid = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    std::vector<std::string> m_log;
    RecordingListener m_listener;
};

}  // namespace gridtest
