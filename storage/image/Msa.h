#pragma once
// The MSA floppy container: a header, then each track stored raw or run-length packed.
#include <vector>

#include "base/Types.h"

// The geometry in an MSA file's 10-byte header.
struct MsaHeader {
    int sectorsPerTrack = 0;
    int sides = 0;
    int firstTrack = 0;
    int lastTrack = 0;
};

// Reads the header; false when the file is too short for one or it gives a geometry no disk has.
bool readMsaHeader(const std::vector<u8>& file, MsaHeader& header);
// Decodes a whole MSA file into a sector image; false when the file is malformed.
bool decodeMsa(const std::vector<u8>& file, std::vector<u8>& out);
// Encodes a sector image as an MSA file whose tracks are numbered from firstTrack.
bool encodeMsa(const std::vector<u8>& image, int sectorsPerTrack, int sides, std::vector<u8>& out,
               int firstTrack = 0);
