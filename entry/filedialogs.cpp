#include "entry/filedialogs.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>

namespace qira {

namespace {

// Keeps the platform's icons; only the names change.
class RussianTypeNames : public QFileIconProvider {
public:
    QString type(const QFileInfo &info) const override { return fileTypeName(info); }
};

struct KnownType {
    const char *suffix;
    const char *name;
};

// The files the dialogs list: the packages and backups (ZIP), and what the
// protocol and the reports export to.
constexpr KnownType kKnownTypes[] = {
    {"zip", "Архив ZIP"},      {"txt", "Текстовый файл"}, {"pdf", "Файл PDF"},
    {"odt", "Документ ODF"},   {"html", "Документ HTML"}, {"htm", "Документ HTML"},
    {"xml", "Документ XML"},   {"ini", "Файл настроек"},  {"mdb", "База данных"},
};

} // namespace

QString fileTypeName(const QFileInfo &info)
{
    if (info.isRoot())
        return QStringLiteral("Диск");
    if (info.isDir())
        return QStringLiteral("Папка");
    if (!info.isFile())
        return info.isSymLink() ? QStringLiteral("Ярлык") : QStringLiteral("Неизвестный");
    const QString suffix = info.suffix().toLower();
    for (const KnownType &t : kKnownTypes)
        if (suffix == QLatin1String(t.suffix))
            return QString::fromUtf8(t.name);
    if (suffix.isEmpty())
        return QStringLiteral("Файл");
    return QStringLiteral("Файл %1").arg(info.suffix().toUpper());
}

void useRussianTypeNames(QFileDialog &dialog)
{
    // One provider serves every dialog; a dialog keeps only a pointer to it.
    static RussianTypeNames provider;
    dialog.setIconProvider(&provider);
}

QString askSaveFileName(QWidget *parent, const QString &caption, const QString &suggested, const QString &filter)
{
    QFileDialog dialog(parent, caption, suggested, filter);
    useRussianTypeNames(dialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString askArchiveToOpen(QWidget *parent, const QString &filter, const QString &suggested)
{
    QFileDialog dialog(parent);
    useRussianTypeNames(dialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Qt adds no pattern of its own to a filter that names one.
    dialog.setNameFilter(filter);
    dialog.selectFile(suggested);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace qira
