#pragma once
// Fills a caption record from a file's metadata streams. It sits beside the
// streams and the XMP module rather than with the record, so that the record's
// IIM reader stands on its own.

#include <cstdint>

class QVAnpaInfo;
class QVMetaStreams;

#include "nimb/NimbTypes.h"

class QVAnpaStreamReader {
public:
    // What the reader found that the user should know; nothing is shown here.
    enum class Notice : int32_t {
        kNone = 0,
        // The IIM says its caption was cleared ("clear" in 2:07) and points to
        // the XMP, which only the absent XMP module could read.
        kClearedIptcNeedsXmpModule,
    };

    // Kind -1 takes the best choice (XMP through the XMP module, else IIM of
    // kind 0, 3 or 4, and the URL of kind 1 or 6), kind 8 only XMP, any other
    // kind that stream's IIM and the URL. Nothing happens for a null record or
    // table. The two merge arguments are handed to the XMP module as they are.
    // Answers a notice for the command that asked to tell.
    static Notice ReadFromMetaStreams(int32_t kind, QVAnpaInfo* record, QVMetaStreams* streams,
                                      int32_t firstMerge, int32_t secondMerge);
    // The words of a notice; empty for kNone.
    static NimbWString NoticeText(Notice notice);
};
