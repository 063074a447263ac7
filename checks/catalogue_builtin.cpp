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
    // Kept to the end of the process and never taken apart: freeing its some
    // 150,000 blocks would only slow every exit down.
    static const Catalogue &cat = *new Catalogue(fromBinary(
        QByteArrayView(reinterpret_cast<const char *>(generated::kCatalogue),
                       static_cast<qsizetype>(generated::kCatalogueSize)),
        BlobLifetime::Static));
    return cat;
}

} // namespace qira::checks
