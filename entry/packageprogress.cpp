#include "entry/packageprogress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace qira {

PackageProgressDialog::PackageProgressDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_stage(new QLabel(this))
    , m_step(new QLabel(this))
    , m_bar(new QProgressBar(this))
{
    setWindowTitle(QStringLiteral("Формирование пакета данных"));
    setWindowModality(Qt::ApplicationModal);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    // As large as its contents and no larger: a window manager draws no resize
    // handle under a window that cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setSpacing(8);
    layout->addWidget(m_stage);
    layout->addWidget(m_bar);
    layout->addWidget(m_step);
    m_bar->setMinimumWidth(360);
    m_bar->setTextVisible(true);
    m_bar->setFormat(QStringLiteral("%v из %m"));
}

void PackageProgressDialog::begin(int total, const QString &text)
{
    m_stage->setText(text);
    m_step->clear();
    m_bar->setRange(0, total > 0 ? total : 0);
    m_bar->setValue(0);
    if (!isVisible())
        show();
    repaintNow();
}

void PackageProgressDialog::step(int done, const QString &text)
{
    m_bar->setValue(done);
    m_step->setText(text);
    repaintNow();
}

void PackageProgressDialog::end() { hide(); }

QString PackageProgressDialog::stageText() const { return m_stage->text(); }
QString PackageProgressDialog::stepText() const { return m_step->text(); }
int PackageProgressDialog::value() const { return m_bar->value(); }
int PackageProgressDialog::maximum() const { return m_bar->maximum(); }

void PackageProgressDialog::closeEvent(QCloseEvent *event) { event->ignore(); }

void PackageProgressDialog::reject() {}

// The command holds the GUI thread; the display is repainted here, and the user's
// clicks and keys wait until the command is over.
void PackageProgressDialog::repaintNow()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace qira
