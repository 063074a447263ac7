#include "checks/catalogue.h"

#include <cstddef>

// Written by qira1-catgen from checks/catalogue/*.cat when the program is built.
namespace qira::checks::generated {
extern const unsigned char kCatalogue[];
extern const std::size_t kCatalogueSize;
} // namespace qira::checks::generated

namespace qira::checks {

const Catalogue &Catalogue::builtin()
{
    static const Catalogue cat = fromBinary(QByteArrayView(
        reinterpret_cast<const char *>(generated::kCatalogue), static_cast<qsizetype>(generated::kCatalogueSize)),
        BlobLifetime::Static);
    return cat;
}

} // namespace qira::checks
