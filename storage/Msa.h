#pragma once
// The MSA floppy container: a header, then each track stored raw or run-length packed.
#include <vector>

#include "machine/Types.h"

// Decodes a whole MSA file into a sector image; false when the file is malformed.
bool decodeMsa(const std::vector<u8>& file, std::vector<u8>& out);
// Encodes a sector image as an MSA file whose tracks are numbered from firstTrack.
bool encodeMsa(const std::vector<u8>& image, int sectorsPerTrack, int sides, std::vector<u8>& out,
               int firstTrack = 0);
