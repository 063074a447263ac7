#pragma once
// For window tests: what the type column of an open file dialog says.

#include <QAbstractItemModel>
#include <QFileDialog>
#include <QMap>
#include <QStringList>
#include <QTest>
#include <QTreeView>

namespace qira::test {

// Entry name -> the type column's text, for the named entries of the folder the
// dialog shows, once the dialog has read them (it reads in the background). An
// entry the dialog does not list is missing from the answer.
inline QMap<QString, QString> typeColumn(QFileDialog *dialog, const QStringList &names)
{
    QMap<QString, QString> out;
    auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view)
        return out;
    // A partial answer after the wait shows what was missing.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            out.clear();
            const QAbstractItemModel *model = view->model();
            const QModelIndex root = view->rootIndex();
            for (int row = 0; row < model->rowCount(root); ++row) {
                const QString name = model->index(row, 0, root).data().toString();
                if (names.contains(name))
                    out.insert(name, model->index(row, 2, root).data().toString());
            }
            return out.size() == names.size() && !out.values().contains(QString());
        },
        5000));
    return out;
}

} // namespace qira::test
