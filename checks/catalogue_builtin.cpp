#include "checks/catalogue.h"

#include <cstddef>

// Written by qira1-catgen from checks/catalogue/*.cat when the program is built.
namespace qira::checks::generated {
// An array of unsigned char: the parts of the image come to life in it where it
// lies, so they may be read from it.
extern const unsigned char kCatalogueImage[];
extern const std::size_t kCatalogueImageSize;
} // namespace qira::checks::generated

namespace qira::checks {

const Catalogue &Catalogue::builtin()
{
    // The image is part of the program: used where it lies, never copied.
    static const Catalogue cat = fromImage(
        QByteArrayView(reinterpret_cast<const char *>(generated::kCatalogueImage), static_cast<qsizetype>(generated::kCatalogueImageSize)));
    return cat;
}

} // namespace qira::checks
