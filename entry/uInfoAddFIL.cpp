#include "entry/uInfoAddFIL.h"
#include "entry/uAddFil.h"
#include "entry/uInfo.h"

#include "core/guard.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace qira {

TfrmINFOAddFIL::TfrmINFOAddFIL(TfrmInfo *info) : QDialog(info), m_info(info)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmINFOAddFIL"));
    setWindowTitle(QStringLiteral("Введите наименование филиала"));

    const BranchNameControls controls = buildBranchNameControls(this);
    Label1 = controls.label;
    cxMemo1 = controls.memo;
    btnSave = controls.save;
    btnClose = controls.close;

    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    // A window of fixed size: a window manager draws no resize handle under its buttons.
    setFixedSize(420, 190);
}

void TfrmINFOAddFIL::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Centred on the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    cxMemo1->setFocus();
}

void TfrmINFOAddFIL::btnSaveClick()
{
    const QString name = cxMemo1->toPlainText();
    if (name.trimmed().isEmpty()) {
        showError(TfrmAddFil::emptyNameText());
        return;
    }
    // The name is stored as typed, leading blanks and all; a refused insert
    // keeps the dialog open with it.
    if (guard([&] { m_info->addBranch(name); }, QStringLiteral("Филиал не добавлен")))
        accept();
}

void TfrmINFOAddFIL::btnCloseClick() { reject(); }

} // namespace qira
