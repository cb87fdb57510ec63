#include "log_pane_form.h"

#include "log_pane.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include <map>

namespace telvaro {

namespace {

// 200 twips of margin beside the text, in pixels of this screen.
int marginPixels(const QWidget* widget)
{
    const int dpi = widget->logicalDpiX() > 0 ? widget->logicalDpiX() : 96;
    return (200 * dpi + 720) / 1440;
}

QIcon dot(const QColor& colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(colour);
    painter.setPen(colour.darker());
    painter.drawEllipse(3, 3, 10, 10);
    return QIcon(pixmap);
}

// The image list imlLog.
std::map<std::string, QIcon> logImages(const QStyle* style)
{
    return {
        {"info", style->standardIcon(QStyle::SP_MessageBoxInformation)},
        {"warning", style->standardIcon(QStyle::SP_MessageBoxWarning)},
        {"error", style->standardIcon(QStyle::SP_MessageBoxCritical)},
        {"fatal", style->standardIcon(QStyle::SP_BrowserStop)},
        {"assist", style->standardIcon(QStyle::SP_MessageBoxQuestion)},
        {"green", dot(QColor(0, 200, 0))},
        {"red", dot(QColor(230, 0, 0))},
        {"lt", dot(QColor(240, 200, 0))},
    };
}

}  // namespace

LogPaneForm::LogPaneForm(LogPane& pane, QWidget* parent)
    : QWidget(parent), m_pane(pane), m_list(new QTreeView(this)), m_images(logImages(style()))
{
    setObjectName(QStringLiteral("logPane"));
    m_list->setObjectName(QStringLiteral("lvLog"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setIconSize(QSize(16, 16));
    m_list->header()->setStretchLastSection(false);
    m_list->setModel(&m_pane);
    m_pane.setIcons(m_images);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);

    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    m_pane.rowAdded = [this](const QString& text) { onRowAdded(text); };
    m_pane.tabMarked = [this] { markTab(); };
}

LogPaneForm::~LogPaneForm()
{
    m_pane.rowAdded = nullptr;
    m_pane.tabMarked = nullptr;
}

bool LogPaneForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int rows = m_pane.rowCount();
        switch (key->key()) {
        case Qt::Key_Home:
        case Qt::Key_PageUp:
        case Qt::Key_End:
        case Qt::Key_PageDown: {
            // An empty list has no row to select: the key does nothing.
            if (rows == 0) return true;
            const bool first = key->key() == Qt::Key_Home || key->key() == Qt::Key_PageUp;
            const QModelIndex row = m_pane.index(first ? 0 : rows - 1);
            m_list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                               QItemSelectionModel::Rows);
            m_list->scrollTo(row);
            return true;
        }
        case Qt::Key_Left:
        case Qt::Key_Up:
        case Qt::Key_Right:
        case Qt::Key_Down:
        // Tab moves the focus on before the list sees it.
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return false;
        default: return true;
        }
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton && popupRequested) {
            popupRequested(mouse->globalPosition().toPoint(), m_list->selectionModel()->hasSelection());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

int LogPaneForm::columnWidth() const
{
    return m_list->columnWidth(0);
}

void LogPaneForm::onRowAdded(const QString& text)
{
    // Measured in the list's own font, bold where the row is, beside its icon: a row is
    // never cut short while the pane has room.
    const int row = m_pane.rowCount() - 1;
    QFont font = m_list->font();
    if (row >= 0) {
        const QVariant rowFont = m_pane.data(m_pane.index(row), Qt::FontRole);
        if (rowFont.canConvert<QFont>()) font = rowFont.value<QFont>();
    }
    const int wanted = QFontMetrics(font).horizontalAdvance(text) + m_list->iconSize().width() +
                       m_list->indentation() + 2 * marginPixels(this);
    // The column only grows.
    if (wanted > m_list->columnWidth(0)) m_list->setColumnWidth(0, wanted);
    m_list->scrollToBottom();
    // Once more after the list has laid itself out: a wider column brings the horizontal
    // scroll bar, which takes height from the rows.
    QMetaObject::invokeMethod(m_list, &QTreeView::scrollToBottom, Qt::QueuedConnection);
}

void LogPaneForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Rows added while the pane was hidden could not scroll it: the newest shows now, and
    // again once the list has its size.
    m_list->scrollToBottom();
    QMetaObject::invokeMethod(m_list, &QTreeView::scrollToBottom, Qt::QueuedConnection);
}

void LogPaneForm::markTab()
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            tabs->setTabIcon(0, m_images.at("red"));
            return;
        }
    }
}

QString LogPaneForm::selectedText() const
{
    QString text;
    const QItemSelectionModel* selection = m_list->selectionModel();
    for (int row = 0; row < m_pane.rowCount(); ++row)
        if (selection && selection->isRowSelected(row, QModelIndex()))
            text += QString::fromStdString(m_pane.text(row)) + QStringLiteral("\r\n");
    return text;
}

QByteArray LogPaneForm::allText() const
{
    QByteArray bytes;
    for (int row = 0; row < m_pane.rowCount(); ++row)
        bytes += QString::fromStdString(m_pane.text(row)).toLocal8Bit() + "\r\n";
    return bytes;
}

void LogPaneForm::selectAll()
{
    m_list->setSelectionMode(QAbstractItemView::MultiSelection);
    m_list->selectAll();
}

}  // namespace telvaro
