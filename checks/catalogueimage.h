#pragma once
// The catalogue's image: the checks laid out in memory as the program uses them.
// Written from the draft of the expansion, in one walk over the parts' fields;
// read where it lies, after its head is checked.

#include "checks/catalogue.h"
#include "checks/catalogueexpander.h"

#include <QByteArrayView>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qira::checks {

// The head of an image: what it is, for which layout, how long, and the groups.
struct CatalogueRoot {
    static constexpr std::uint32_t kMagic = 0x54414351; // "QCAT"
    std::uint32_t magic;
    std::uint32_t layout;
    std::uint64_t size;
    Items<Check> groups[Catalogue::kGroupCount];
    Items<Check> rowGroups[Catalogue::kRowGroupLast + 1];
    Items<RowPass> rowPasses[Catalogue::kRowGroupLast + 1];
};
static_assert(kImagePart<CatalogueRoot>);

// Bytes that hold an image, on an 8-byte boundary; parts laid into them by the
// writer, or copied in whole, live there as long as the bytes.
class ImageBytes {
public:
    explicit ImageBytes(std::size_t size);
    ImageBytes(const ImageBytes &) = delete;
    ImageBytes &operator=(const ImageBytes &) = delete;
    ~ImageBytes();

    std::byte *data() { return m_data; }
    const std::byte *data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    std::byte *m_data;
    std::size_t m_size;
};

// Lays the draft out as an image. Throws CheckError for a catalogue too large for
// an image's offsets.
std::unique_ptr<ImageBytes> writeImage(const DraftCatalogue &draft);

// The head of an image where it lies; throws CheckError for bytes that are no
// image of this build (cut, lengthened, damaged, of another layout, misaligned).
const CatalogueRoot *readImage(QByteArrayView image);

} // namespace qira::checks
