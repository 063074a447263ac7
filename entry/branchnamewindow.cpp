#include "entry/branchnamewindow.h"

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
    c.memo->setObjectName(QStringLiteral("nameEdit"));
    c.memo->installEventFilter(new DropEnter(c.memo));
    // The name is one line: Tab goes on to the buttons rather than into it.
    c.memo->setTabChangesFocus(true);
    c.save = new QPushButton(QStringLiteral("Сохранить"), owner);
    c.save->setObjectName(QStringLiteral("saveButton"));
    c.close = new QPushButton(QStringLiteral("Отмена"), owner);
    c.close->setObjectName(QStringLiteral("closeButton"));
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

QString BranchNameWindow::emptyNameText()
{
    return QStringLiteral("Не введено наименование филиала.\r\nВведите полное наименование филиала.");
}

BranchNameWindow::BranchNameWindow(std::function<void()> openMainWindow, QWidget *parent)
    : QWidget(parent), m_openMainWindow(std::move(openMainWindow))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("branchNameWindow"));
    setWindowTitle(QStringLiteral("Введите наименование филиала"));

    const BranchNameControls controls = buildBranchNameControls(this);
    promptLabel = controls.label;
    nameEdit = controls.memo;
    saveButton = controls.save;
    closeButton = controls.close;

    connect(saveButton, &QPushButton::clicked, this, [this] { save(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { cancel(); });

    // A window of fixed size: a window manager draws no resize handle under its buttons.
    setFixedSize(384, 187);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

BranchNameWindow::~BranchNameWindow() = default;


void BranchNameWindow::save()
{
    const QString name = nameEdit->toPlainText();
    if (name.trimmed().isEmpty()) {
        showError(emptyNameText());
        return;
    }
    guard([&] {
        // A connection of its own, open only for this one row.
        Database conn(QStringLiteral("branchName"));
        DataModule::connectDatabase(conn);
        addOwnBranchRow(conn, kBranchId, name); // the name as typed, leading blanks and all
        conn.disconnect();
        m_openMainWindow();
        hide();
    });
}

void BranchNameWindow::cancel() { close(); }

} // namespace qira
