#include "entry/uAddFil.h"
#include "entry/uData.h"

#include "data/dm.h"
#include "data/institutions.h"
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

TfrmAddFil *frmAddFil = nullptr;

void openBranchNameWindow()
{
    auto *window = new TfrmAddFil;
    frmAddFil = window;
    window->show();
}

QString TfrmAddFil::emptyNameText()
{
    return QStringLiteral("Не введено наименование филиала.\r\nВведите полное наименование филиала.");
}

TfrmAddFil::TfrmAddFil(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmAddFil"));
    // FormCreate
    setWindowTitle(QStringLiteral("Введите наименование филиала"));

    auto *layout = new QVBoxLayout(this);
    Label1 = new QLabel(QStringLiteral("Введите наименование филиала"), this);
    Label1->setAlignment(Qt::AlignCenter);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    cxMemo1 = new QPlainTextEdit(this);
    cxMemo1->setObjectName(QStringLiteral("cxMemo1"));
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

    resize(384, 187);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TfrmAddFil::~TfrmAddFil()
{
    if (frmAddFil == this)
        frmAddFil = nullptr;
}

bool TfrmAddFil::eventFilter(QObject *watched, QEvent *event)
{
    // cxMemo1KeyPress: Enter is swallowed, the name stays on one line.
    if (watched == cxMemo1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmAddFil::btnSaveClick()
{
    const QString name = cxMemo1->toPlainText();
    if (name.trimmed().isEmpty()) {
        showError(emptyNameText());
        return;
    }
    guard([&] {
        // A connection of its own, open only for this one row.
        Database conn(QStringLiteral("AddFilConn"));
        TDM::connectDatabase(conn);
        addOwnBranchRow(conn, kBranchId, name); // the name as typed, leading blanks and all
        conn.disconnect();
        openMainWindow();
        hide();
    });
}

void TfrmAddFil::btnCloseClick() { close(); }

} // namespace qira
