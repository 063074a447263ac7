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
    // Kept to the end of the process and never taken apart: freeing it would only
    // slow every exit down. Its values and lists (some 2 MiB) go into blocks
    // taken from the heap a few at a time.
    static const Catalogue &cat = *[] {
        auto *memory = new std::pmr::monotonic_buffer_resource(std::size_t(2) << 20);
        return new Catalogue(fromBinaryForever(
            QByteArrayView(reinterpret_cast<const char *>(generated::kCatalogue),
                           static_cast<qsizetype>(generated::kCatalogueSize)),
            memory));
    }();
    return cat;
}

} // namespace qira::checks
