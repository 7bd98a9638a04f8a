// The MSA codec on its own: whatever decodes must encode again with its header's geometry and
// decode back to the same sectors.
#include "storage/image/Msa.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<u8> file(data, data + size);
    std::vector<u8> image;
    MsaHeader h;
    if (!readMsaHeader(file, h) || !decodeMsa(file, image)) return 0;
    std::vector<u8> again, back;
    if (!encodeMsa(image, h.sectorsPerTrack, h.sides, again, h.firstTrack)) return 0;
    if (!decodeMsa(again, back) || back != image) {
        std::fprintf(stderr, "fuzz: an MSA image does not survive encoding\n");
        std::abort();
    }
    return 0;
}
