/*
 * Shows the backup and restore wizard in one fixed-size dialog and leaves the decisions to
 * BackRest. Clicks, folder changes and list choices go into m_logic; its change callback runs
 * refresh(), which copies the logic's view back into the widgets. Because that copying makes
 * widgets emit their own signals, m_refreshing marks it, and the option and list handlers stay
 * silent meanwhile. Closing also runs through the logic: reject() turns into a cancel click until
 * the logic's close callback has set m_closing.
 */
#include "exchange/back_rest_form.h"

#include "grids/param_grid_fill.h"
#include "shell/dialog_service.h"
#include "shell/slot_guard.h"

#include "win/paths.h"

#include <QComboBox>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

namespace telvaro {

namespace {

// Places in twips, as the form is laid out, at 15 twips a pixel.
QRect twips(int x, int y, int w, int h)
{
    // Integer division drops the remainder: a width of 1333 twips becomes 88 pixels.
    return {x / 15, y / 15, w / 15, h / 15};
}

}  // namespace

BackRestForm::BackRestForm(QWidget* parent)
    : QDialog(parent),
      m_logic([this] {
          // Set before accept(), so that a reject() arriving from then on reaches QDialog instead
          // of the logic.
          m_closing = true;
          accept();
      }),
      m_model(new QFileSystemModel(this)),
      m_dir(new QTreeView(this)),
      m_cmbAppNames(new QComboBox(this)),
      m_lblPath(new QLabel(this)),
      m_cmdNext(new QPushButton(QStringLiteral("Next"), this)),
      m_cmdCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("frmBackRest"));
    setWindowTitle(QStringLiteral("Backup and restore"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The path takes two lines (its caption, then the folder), so the buttons sit one line
    // lower than laid out. The form's client area: the buttons' bottom and a margin.
    const int line = fontMetrics().height();
    // 241 pixels wide; the height is 2715 / 15 = 181 plus one text line and a margin of 12.
    setFixedSize(3615 / 15, (2400 - 60 + 375) / 15 + line + 12);
    const QRect optionPlaces[] = {twips(240, 360, 3255, 375), twips(240, 960, 3255, 375), twips(240, 1560, 3255, 495)};
    for (int i = 0; i < 3; ++i) {
        m_options[size_t(i)] = new QRadioButton(this);
        m_options[size_t(i)]->setObjectName(QStringLiteral("Option%1").arg(i + 1));
        m_options[size_t(i)]->setGeometry(optionPlaces[i]);
        connect(m_options[size_t(i)], &QRadioButton::toggled, this, [this, i](bool on) {
            // toggled also fires for the button losing its check and for setChecked() in
            // refresh(); neither is a choice by the user.
            if (on && !m_refreshing) m_logic.choose(i);
        });
    }
    m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_model->setRootPath(QStringLiteral("/"));
    m_dir->setObjectName(QStringLiteral("Dir1"));
    m_dir->setModel(m_model);
    for (int c = 1; c < m_model->columnCount(); ++c) m_dir->hideColumn(c);
    m_dir->header()->hide();
    m_dir->setGeometry(twips(120, 120, 3375, 1215 + 315 + 225));
    m_cmbAppNames->setObjectName(QStringLiteral("cmbAppNames"));
    m_cmbAppNames->setGeometry(twips(120, 1560, 3375, 315));
    m_lblPath->setObjectName(QStringLiteral("lblPath"));
    m_lblPath->setGeometry(twips(120, 2040 - 30, 3375, 0).adjusted(0, 0, 0, 2 * line + 2));
    m_cmdNext->setObjectName(QStringLiteral("cmdNext"));
    m_cmdNext->setGeometry(twips(240, 2400 - 60, 1333, 375).translated(0, line));
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cmdCancel->setGeometry(twips(2040, 2400 - 60, 1333, 375).translated(0, line));

    // setModel() gives the view a new selection model, so this connection must follow it.
    connect(m_dir->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        guardSlot(this, "frmBackRest.Dir1_Change", [&] { m_logic.Dir1_Change(m_model->filePath(index)); });
    });
    connect(m_cmbAppNames, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (!m_refreshing) m_logic.setAppName(text);
    });
    connect(m_cmdNext, &QPushButton::clicked, this,
            [this] { guardSlot(this, "frmBackRest.cmdNext_Click", [&] { m_logic.cmdNext_Click(); }); });
    connect(m_cmdCancel, &QPushButton::clicked, this,
            [this] { guardSlot(this, "frmBackRest.cmdCancel_Click", [&] { m_logic.cmdCancel_Click(); }); });
    // BackRest's constructor has already run ShowPage() without this callback, hence the explicit
    // refresh() at the end.
    m_logic.setChanged([this] { refresh(); });
    selectFolder(QString::fromStdString(win::dataRoot().string()));
    refresh();
}

void BackRestForm::selectFolder(const QString& folder)
{
    // A changed index already tells the logic through currentChanged; the direct call below covers
    // an index that was current before, which emits nothing.
    const QModelIndex index = m_model->index(folder);
    m_dir->setCurrentIndex(index);
    m_dir->scrollTo(index);
    m_logic.Dir1_Change(folder);
}

void BackRestForm::refresh()
{
    m_refreshing = true;
    const BackRest::View& v = m_logic.view();
    for (int i = 0; i < 3; ++i) {
        m_options[size_t(i)]->setText(v.captions[size_t(i)]);
        m_options[size_t(i)]->setVisible(v.shown[size_t(i)]);
    }
    if (m_logic.chosen() >= 0 && m_logic.chosen() < 3) m_options[size_t(m_logic.chosen())]->setChecked(true);
    m_dir->setVisible(v.folderShown);
    m_lblPath->setVisible(v.folderShown);
    // "Backup Path:" on the first line, the folder on the second; a folder too long for its
    // line loses its start, so that the chosen folder's own name stays whole.
    const QString label = m_logic.pathLabel();
    // "Backup Path: D:\Copy" splits at 11: the caption is the first 12 characters, the folder
    // starts at 13. A drive's colon has no blank after it and does not split.
    const qsizetype split = label.indexOf(QStringLiteral(": "));
    const QString caption = split < 0 ? QString() : label.left(split + 1);
    const QString folder = split < 0 ? label : label.mid(split + 2);
    const QFontMetrics metrics = m_lblPath->fontMetrics();
    m_lblPath->setText(caption + QLatin1Char('\n') + metrics.elidedText(folder, Qt::ElideLeft, m_lblPath->width()));
    m_lblPath->setToolTip(label);
    // Filled once, so a choice survives later refreshes. The list's handler is silent here, so the
    // first name is handed over directly.
    if (v.namesShown && !m_namesFilled) {
        m_namesFilled = true;
        grids::FillComboFromArray(m_cmbAppNames, m_logic.appNames());
        m_logic.setAppName(m_cmbAppNames->currentText());
    }
    m_cmbAppNames->setVisible(v.namesShown);
    m_cmdNext->setText(m_logic.nextCaption());
    m_refreshing = false;
}

void BackRestForm::reject()
{
    // Escape and the title bar's close button come here too.
    if (m_closing) {
        QDialog::reject();
        return;
    }
    guardSlot(this, "frmBackRest.cmdCancel_Click", [&] { m_logic.cmdCancel_Click(); });
}

void ShowBackRest(QWidget* owner)
{
    BackRestForm form(owner);
    dialogs().execDialog(form);
}

}  // namespace telvaro
