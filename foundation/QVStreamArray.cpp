/*
 * Collects keyed streams and writes them out as records. The array pointer may start null, comes
 * into being with the first append and is null again after deletion.
 */
#include "foundation/QVStreamArray.h"

#include "foundation/QVByteOrder.h"

void AddStreamEntry(std::unique_ptr<QVStreamArray>& array, NimbPtr<NimbStream> stream,
                    uint32_t key) {
    if (!array) array = std::make_unique<QVStreamArray>();
    array->push_back(QVStreamEntry{key, std::move(stream)});
}

NimbErr WriteStreamArray(const QVStreamArray& array, NimbStream& destination) {
    for (const QVStreamEntry& entry : array) {
        // Key 7 without a stream gives 00 00 00 07 00 00 00 00.
        NimbErr err = WriteBigEndian32(destination, entry.iKey);
        // An entry without a stream is written as an empty one.
        if (err == kNoErr)
            err = entry.iStream ? WriteLengthPrefixedStream(*entry.iStream, destination)
                                : WriteBigEndian32(destination, 0);
        if (err != kNoErr) return err;
    }
    return kNoErr;
}

void DeleteStreamArray(std::unique_ptr<QVStreamArray>& array) {
    // Popping fixes the order, which a vector's own destruction leaves open.
    if (!array) return;
    while (!array->empty()) array->pop_back();
    array.reset();
}
