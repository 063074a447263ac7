#include "entry/uInfoAddFIL.h"
#include "entry/uAddFil.h"
#include "entry/uInfo.h"

#include "core/guard.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace qira {

TfrmINFOAddFIL::TfrmINFOAddFIL(TfrmInfo *info) : QDialog(info), m_info(info)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmINFOAddFIL"));
    setWindowTitle(QStringLiteral("Введите наименование филиала"));

    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Введите наименование филиала"), this);
    Label1->setAlignment(Qt::AlignCenter);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setObjectName(QStringLiteral("cxMemo1"));
    cxMemo1->setTabChangesFocus(true);
    cxMemo1->installEventFilter(this);
    btnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnClose = new QPushButton(QStringLiteral("Отмена"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    layout->addWidget(Label1);
    layout->addWidget(line);
    layout->addWidget(cxMemo1, 1);
    layout->addLayout(buttons);

    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    resize(420, 190);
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

bool TfrmINFOAddFIL::eventFilter(QObject *watched, QEvent *event)
{
    // Enter is dropped: the name stays on one line.
    if (watched == cxMemo1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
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
