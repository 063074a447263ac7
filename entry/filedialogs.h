#pragma once
// The program's file dialogs. Qt's own dialog (the one the program shows where the
// desktop offers none) names the kind of each entry in its type column in English
// ("Folder", "Drive", the English description of the file type), and Qt's Russian
// translation has no words for them. Every file dialog of the program is made
// here, with Russian names in that column.

#include <QString>

class QFileDialog;
class QFileInfo;
class QWidget;

namespace qira {

// The name the type column gives info: "Папка", "Диск", or the kind of file the
// program's dialogs deal in ("Архив ZIP", "Текстовый файл", ...).
QString fileTypeName(const QFileInfo &info);

// Gives dialog the Russian type names; call it before the dialog is shown.
void useRussianTypeNames(QFileDialog &dialog);

// Asks for the file to save into: the dialog opens in the folder of suggested
// with its file name filled in. Empty when cancelled.
QString askSaveFileName(QWidget *parent, const QString &caption, const QString &suggested, const QString &filter);

// Asks for an archive to read, offering suggested by name. Any name may be typed:
// a missing file is refused by the command with its own message. Empty when
// cancelled.
QString askArchiveToOpen(QWidget *parent, const QString &filter, const QString &suggested);

} // namespace qira
