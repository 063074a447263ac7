#pragma once
// The catalogue of control ratios: the *.cat files parsed and every loop expanded
// into a flat list of checks per group, in the order they are evaluated. The
// build does the parsing and the expansion (qira1-catgen) and writes the result
// as an image: the checks laid out in memory as the program uses them, compiled
// in as constant bytes. The program's own catalogue is used where it lies: no
// reading and no memory taken at first use, and the pages of the image come in
// from the program file only as checks are walked.
//
// The way there, a file each: cataloguelexer.cpp (lines and tokens),
// catalogueparser.cpp (the syntax tree, cataloguesyntax.h), catalogueexpander.cpp
// (loops run, every check written out in the draft parts of cataloguemodel.h),
// catalogueimage.cpp (the draft laid out as an image, and an image checked before
// it is used). The parts of a check are used by reference, inside the catalogue
// that holds them (or a copy of it), and live as long as it.

#include "checks/checkerror.h"
#include "checks/cataloguemodel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qira::checks {

struct CatalogueRoot;

class Catalogue {
public:
    static constexpr int kGroupCount = 30;
    static constexpr int kRowGroupFirst = 3;
    static constexpr int kRowGroupLast = 19;

    // Parses the given files (name, UTF-8 text). Throws CheckError naming the file
    // and line of the first fault.
    static Catalogue fromSources(const QList<QPair<QString, QByteArray>> &files);
    static Catalogue fromFiles(const QStringList &paths);
    // Every *.cat of a folder, in name order.
    static Catalogue fromDirectory(const QString &dir);
    // The catalogue compiled into the program: checks/catalogue/*.cat, parsed when
    // the program was built.
    static const Catalogue &builtin();

    // The image: the bytes this catalogue's checks lie in. fromImage() uses an
    // image where it lies (it must stay there as long as the catalogue and its
    // copies, and start on an 8-byte boundary); it throws CheckError for bytes that
    // are no image of this program's build. An image is read back only by the
    // build of the program that wrote it: its layout is that of the compiler's.
    QByteArrayView image() const;
    static Catalogue fromImage(QByteArrayView image);

    // The checks of a group in evaluation order (empty for a group with no file).
    const Items<Check> &group(int k) const;
    QList<int> groups() const;
    int size() const;

    // Speciality-row group k (3..19, the section k): its checks, and its passes in
    // the order they run. Empty for a group without rules.
    const Items<Check> &rowGroup(int k) const;
    const Items<RowPass> &rowPasses(int k) const;
    QList<int> rowGroups() const;
    int rowSize() const;

private:
    std::shared_ptr<const void> m_owner; // the image of a parsed catalogue, shared by its copies
    const CatalogueRoot *m_root = nullptr;
    std::size_t m_size = 0; // of the image, in bytes
};

} // namespace qira::checks
