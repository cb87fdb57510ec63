/*
 * Shows the state held by RebuildDB and passes clicks to it, keeping no rebuild logic of its own.
 * Checks and clicks go through guardSlot to m_logic, which calls back through setChanged, and
 * refresh() then sets the widgets from the logic's getters. Closing runs the other way: the logic
 * calls the function given to its constructor, which accepts the dialog.
 */
#include "exchange/rebuild_db_form.h"

#include "shell/slot_guard.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace telvaro {

RebuildDBForm::RebuildDBForm(QWidget* parent)
    : QDialog(parent),
      m_logic([this] {
          // Set before accept(), so that a reject() arriving from then on goes to QDialog and does
          // not start the cancel questions again.
          m_closing = true;
          accept();
      }),
      m_lblSavedPath(new QLabel(QStringLiteral("The Original DB is saved to ") + QString::fromUtf8(kRecoveryFolder), this)),
      m_checkMachine(new QCheckBox(QStringLiteral("Machine"), this)),
      m_checkProgramming(new QCheckBox(QStringLiteral("Programs"), this)),
      m_cmdRebuild(new QPushButton(QString::fromUtf8(kRebuildCaption), this)),
      m_cmdCancel(new QPushButton(QStringLiteral("Cancel"), this))
{
    setObjectName(QStringLiteral("RebuildDB"));
    setWindowTitle(QStringLiteral("Rebuild Data Base"));
    m_lblSavedPath->setObjectName(QStringLiteral("lblSavedPath"));
    m_checkMachine->setObjectName(QStringLiteral("CheckMachine"));
    m_checkProgramming->setObjectName(QStringLiteral("CheckProgramming"));
    m_cmdRebuild->setObjectName(QStringLiteral("cmdRebuild"));
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_lblSavedPath, 0, 0, 1, 2);
    grid->addWidget(m_checkMachine, 1, 0);
    grid->addWidget(m_checkProgramming, 1, 1);
    grid->addWidget(m_cmdRebuild, 2, 0);
    grid->addWidget(m_cmdCancel, 2, 1);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(14);

    connect(m_checkMachine, &QCheckBox::toggled, this, [this](bool on) {
        guardSlot(this, "RebuildDB.CheckMachine_Click", [&] { m_logic.CheckMachine_Click(on); });
    });
    connect(m_checkProgramming, &QCheckBox::toggled, this, [this](bool on) {
        guardSlot(this, "RebuildDB.CheckProgramming_Click", [&] { m_logic.CheckProgramming_Click(on); });
    });
    connect(m_cmdRebuild, &QPushButton::clicked, this,
            [this] { guardSlot(this, "RebuildDB.cmdRebuild_Click", [&] { m_logic.cmdRebuild_Click(); }); });
    connect(m_cmdCancel, &QPushButton::clicked, this,
            [this] { guardSlot(this, "RebuildDB.cmdCancel_Click", [&] { m_logic.cmdCancel_Click(); }); });
    // Registered once all widgets exist, since refresh() touches them. The call after it sets the
    // first state, with the rebuild button disabled because neither box is checked.
    m_logic.setChanged([this] { refresh(); });
    refresh();
}

// The one place where the widgets follow the logic. Cancel needs both conditions: done(true)
// allows it while the rebuild is still unwinding, and it becomes clickable only when running()
// turns false.
void RebuildDBForm::refresh()
{
    // While a rebuild runs every action waits for it.
    const bool idle = !m_logic.running();
    m_checkMachine->setEnabled(idle);
    m_checkProgramming->setEnabled(idle);
    m_cmdRebuild->setEnabled(idle && m_logic.rebuildEnabled());
    m_cmdRebuild->setText(m_logic.rebuildCaption());
    m_cmdCancel->setEnabled(idle && m_logic.cancelEnabled());
}

void RebuildDBForm::reject()
{
    // Escape and the window's close box act as "Cancel".
    if (m_closing) {
        QDialog::reject();
        return;
    }
    // When Cancel is disabled the request is dropped and the dialog stays open. Calling
    // QDialog::reject() here instead would skip the question about restoring the database.
    if (m_cmdCancel->isEnabled() && !m_logic.running()) m_logic.cmdCancel_Click();
}

}  // namespace telvaro
