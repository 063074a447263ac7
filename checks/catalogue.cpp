/*
 * Turns catalogue sources into one block of memory and answers queries straight from it. Files and
 * folders funnel into fromSources, which parses each text, expands its groups into a shared draft,
 * has the draft written as an image and opens that through fromImage, the step a ready-made image
 * enters by directly. The accessors then hand out references into the image through m_root, so
 * those references hold only while its bytes do.
 */
#include "checks/catalogue.h"

#include "checks/catalogueexpander.h"
#include "checks/catalogueimage.h"
#include "checks/cataloguesyntax.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace qira::checks {

Catalogue Catalogue::fromSources(const QList<QPair<QString, QByteArray>> &files)
{
    DraftCatalogue draft;
    // Sized before any expansion, with slots indexed by the group number itself: row group 19 sits
    // at index 19 of 20, with no offset by kRowGroupFirst.
    draft.plain.resize(kGroupCount);
    draft.rows.resize(kRowGroupLast + 1);
    draft.passes.resize(kRowGroupLast + 1);
    QHash<int, QString> owner;
    for (const auto &f : files) {
        const QString name = QFileInfo(f.first).fileName();
        try {
            const std::vector<syntax::GroupAst> groups = syntax::parseFile(syntax::splitLines(QString::fromUtf8(f.second)));
            for (const syntax::GroupAst &g : groups) {
                // Group 5 and rowgroup 5 may both exist, so they get separate keys, 5 and 1005, in
                // the one table.
                const int key = g.rows ? 1000 + g.k : g.k;
                const QString what = g.rows ? QStringLiteral("rowgroup") : QStringLiteral("group");
                if (owner.contains(key))
                    syntax::fail(g.line, QStringLiteral("%1 %2 is already defined in %3").arg(what).arg(g.k).arg(owner.value(key)));
                owner.insert(key, name);
                expandGroup(name, g, draft);
            }
        } catch (const syntax::SyntaxError &e) {
            // A SyntaxError carries only a line and a text; the file name is known here, so it is
            // added here.
            throw CheckError(QStringLiteral("%1:%2: %3").arg(name).arg(e.line).arg(e.text));
        }
    }
    std::shared_ptr<const ImageBytes> image = writeImage(draft);
    Catalogue cat = fromImage(QByteArrayView(reinterpret_cast<const char *>(image->data()), qsizetype(image->size())));
    // fromImage leaves m_owner empty; without this the image would be freed on return and m_root
    // would dangle. Moving the pointer leaves the bytes where they are.
    cat.m_owner = std::move(image);
    return cat;
}

Catalogue Catalogue::fromFiles(const QStringList &paths)
{
    QList<QPair<QString, QByteArray>> files;
    for (const QString &p : paths) {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly))
            throw CheckError(QStringLiteral("cannot read %1: %2").arg(p, f.errorString()));
        files.append({p, f.readAll()});
    }
    return fromSources(files);
}

Catalogue Catalogue::fromDirectory(const QString &dir)
{
    QDir d(dir);
    QStringList paths;
    // Sorting by name fixes the expansion order, and which of two files defining the same group is
    // reported as the earlier one.
    for (const QString &n : d.entryList({QStringLiteral("*.cat")}, QDir::Files, QDir::Name))
        paths << d.filePath(n);
    return fromFiles(paths);
}

QByteArrayView Catalogue::image() const
{
    return QByteArrayView(reinterpret_cast<const char *>(m_root), qsizetype(m_size));
}

Catalogue Catalogue::fromImage(QByteArrayView image)
{
    Catalogue cat;
    cat.m_root = readImage(image);
    cat.m_size = size_t(image.size());
    return cat;
}

namespace {
// The accessors return references, so an empty answer needs an object that outlives the call.
const Items<Check> kNoChecks{};
const Items<RowPass> kNoPasses{};
} // namespace

const Items<Check> &Catalogue::group(int k) const
{
    if (!m_root || k < 0 || k >= kGroupCount)
        return kNoChecks;
    return m_root->groups[k];
}

QList<int> Catalogue::groups() const
{
    QList<int> out;
    for (int k = 0; k < kGroupCount; ++k)
        if (!group(k).empty())
            out << k;
    return out;
}

const Items<Check> &Catalogue::rowGroup(int k) const
{
    if (!m_root || k < kRowGroupFirst || k > kRowGroupLast)
        return kNoChecks;
    return m_root->rowGroups[k];
}

const Items<RowPass> &Catalogue::rowPasses(int k) const
{
    if (!m_root || k < kRowGroupFirst || k > kRowGroupLast)
        return kNoPasses;
    return m_root->rowPasses[k];
}

QList<int> Catalogue::rowGroups() const
{
    QList<int> out;
    // Listed by passes, not checks: a row group with checks but no pass is left out here, yet
    // rowSize() still counts its checks.
    for (int k = kRowGroupFirst; k <= kRowGroupLast; ++k)
        if (!rowPasses(k).empty())
            out << k;
    return out;
}

int Catalogue::rowSize() const
{
    int n = 0;
    for (int k = kRowGroupFirst; k <= kRowGroupLast; ++k)
        n += int(rowGroup(k).size());
    return n;
}

int Catalogue::size() const
{
    int n = 0;
    for (int k = 0; k < kGroupCount; ++k)
        n += int(group(k).size());
    return n;
}

} // namespace qira::checks
