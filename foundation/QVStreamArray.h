#pragma once
// Keyed stream arrays of the thesaurus files: (key, stream) records written as
// a 4-byte big-endian key, a 4-byte big-endian length n and n bytes.

#include <memory>
#include <vector>

#include "nimb/NimbStream.h"

struct QVStreamEntry {
    uint32_t iKey = 0;
    NimbPtr<NimbStream> iStream;
};

// The array owns its streams; freeing the array frees them.
using QVStreamArray = std::vector<QVStreamEntry>;

// Creates the array when there is none yet, then appends (key, stream).
void AddStreamEntry(std::unique_ptr<QVStreamArray>& array, NimbPtr<NimbStream> stream,
                    uint32_t key);
// Every record in order; the first failure ends the writing.
NimbErr WriteStreamArray(const QVStreamArray& array, NimbStream& destination);
// Frees the streams from the last to the first, then the array.
void DeleteStreamArray(std::unique_ptr<QVStreamArray>& array);
