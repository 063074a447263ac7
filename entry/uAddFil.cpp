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

namespace {

// Drops Enter in the name's memo: the name stays on one line.
class DropEnter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

BranchNameControls buildBranchNameControls(QWidget *owner)
{
    BranchNameControls c;
    auto *layout = new QVBoxLayout(owner);
    c.label = new QLabel(QStringLiteral("Введите наименование филиала"), owner);
    c.label->setAlignment(Qt::AlignCenter);
    auto *line = new QFrame(owner);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    c.memo = new QPlainTextEdit(owner);
    c.memo->setObjectName(QStringLiteral("cxMemo1"));
    c.memo->installEventFilter(new DropEnter(c.memo));
    // The name is one line: Tab goes on to the buttons rather than into it.
    c.memo->setTabChangesFocus(true);
    c.save = new QPushButton(QStringLiteral("Сохранить"), owner);
    c.save->setObjectName(QStringLiteral("btnSave"));
    c.close = new QPushButton(QStringLiteral("Отмена"), owner);
    c.close->setObjectName(QStringLiteral("btnClose"));
    // Enter presses the button that has the focus, in a window as in a dialog.
    for (QPushButton *button : {c.save, c.close})
        button->setAutoDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(c.save);
    buttons->addWidget(c.close);
    layout->addWidget(c.label);
    layout->addWidget(line);
    layout->addWidget(c.memo, 1);
    layout->addLayout(buttons);
    return c;
}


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

    const BranchNameControls controls = buildBranchNameControls(this);
    Label1 = controls.label;
    cxMemo1 = controls.memo;
    btnSave = controls.save;
    btnClose = controls.close;

    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });

    // A window of fixed size: a window manager draws no resize handle under its buttons.
    setFixedSize(384, 187);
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
