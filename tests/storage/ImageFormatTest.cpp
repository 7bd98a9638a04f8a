// The choice of an image's format by its first bytes and of a file by its name's ending, at the
// seam between the host files and the drive.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "storage/image/FloppyImage.h"

namespace {
std::vector<u8> bytes(size_t size, std::initializer_list<std::pair<size_t, u8>> set) {
    std::vector<u8> v(size, 0xFF);
    for (const auto& [at, value] : set) v[at] = value;
    return v;
}
}  // namespace

TEST(ImageFormat, MagicChoosesTheReader) {
    using floppy::Format;
    const std::pair<size_t, u8> rsy[] = {{0, 'R'}, {1, 'S'}, {2, 'Y'}, {3, 0}};
    const std::pair<size_t, u8> msa[] = {{0, 0x0E}, {1, 0x0F}};
    struct Case {
        const char* name;
        std::vector<u8> file;
        Format format;
    };
    const Case kCases[] = {
        {"STX magic with a byte after it", bytes(5, {rsy[0], rsy[1], rsy[2], rsy[3]}), Format::Stx},
        {"STX magic alone", bytes(4, {rsy[0], rsy[1], rsy[2], rsy[3]}), Format::Raw},
        {"RSY without its zero byte", bytes(16, {rsy[0], rsy[1], rsy[2]}), Format::Raw},
        {"MSA magic in 10 bytes", bytes(10, {msa[0], msa[1]}), Format::Msa},
        {"MSA magic in 9 bytes", bytes(9, {msa[0], msa[1]}), Format::Raw},
        {"DIM header in 544 bytes", bytes(544, {{0, 'B'}, {1, 'B'}, {3, 0}, {10, 0}}), Format::Dim},
        {"DIM header in 543 bytes", bytes(543, {{0, 'B'}, {1, 'B'}, {3, 0}, {10, 0}}), Format::Raw},
        {"BB with byte 3 set", bytes(544, {{0, 'B'}, {1, 'B'}, {10, 0}}), Format::Raw},
        {"BB with byte 10 set", bytes(544, {{0, 'B'}, {1, 'B'}, {3, 0}}), Format::Raw},
        {"a boot sector", bytes(512, {{0, 0x60}, {1, 0x38}}), Format::Raw},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(floppy::detect(c.file), c.format) << c.name;
        // Each format the magic chooses is one the file lists and the drop offer.
        EXPECT_TRUE(floppy::isImageExtension(floppy::ending(c.format))) << c.name;
    }
}

TEST(ImageFormat, EndingsOfImageNames) {
    for (const char* ext : {".st", ".msa", ".dim", ".stx", ".ST", ".Msa", ".DIM", ".sTx"})
        EXPECT_TRUE(floppy::isImageExtension(ext)) << ext;
    for (const char* ext : {"", ".", ".s", ".stxx", "st", ".img", ".wd1772", ".st "})
        EXPECT_FALSE(floppy::isImageExtension(ext)) << ext;
    // The list holds each format's ending once, in the order of the formats.
    for (size_t i = 0; i < floppy::kExtensions.size(); ++i) {
        const std::string_view ext = floppy::kExtensions[i];
        EXPECT_EQ(ext, floppy::ending(floppy::Format(i)));
        EXPECT_EQ(std::count(floppy::kExtensions.begin(), floppy::kExtensions.end(), ext), 1) << ext;
        std::string upper(ext);
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(floppy::isImageExtension(upper)) << upper;
    }
}
