#include "entry/newbranchdialog.h"
#include "entry/branchnamewindow.h"
#include "entry/institutiondetailsdialog.h"

#include "core/guard.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace qira {

NewBranchDialog::NewBranchDialog(InstitutionDetailsDialog *info) : QDialog(info), m_info(info)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("newBranch"));
    setWindowTitle(QStringLiteral("Введите наименование филиала"));

    const BranchNameControls controls = buildBranchNameControls(this);
    promptLabel = controls.label;
    nameEdit = controls.memo;
    saveButton = controls.save;
    closeButton = controls.close;

    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { cancel(); });
    // A window of fixed size: a window manager draws no resize handle under its buttons.
    setFixedSize(420, 190);
}

void NewBranchDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    nameEdit->setFocus();
}

void NewBranchDialog::save()
{
    const QString name = nameEdit->toPlainText();
    if (name.trimmed().isEmpty()) {
        showError(BranchNameWindow::emptyNameText());
        return;
    }
    // The name is stored as typed, leading blanks and all; a refused insert
    // keeps the dialog open with it.
    if (guard([&] { m_info->addBranch(name); }, QStringLiteral("Филиал не добавлен")))
        accept();
}

void NewBranchDialog::cancel() { reject(); }

} // namespace qira
