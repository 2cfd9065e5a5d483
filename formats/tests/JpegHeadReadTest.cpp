// Reading a JPEG's head from the file: a small first read, and more only when
// a segment runs past it. Whatever the layout, the file gives the same list
// as the whole file's bytes in memory, reads no byte twice and never reads
// far past the head.

#include <gtest/gtest.h>

#include <algorithm>

#include "formats/CJFIFHeader.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"

namespace {
using Bytes = std::vector<uint8_t>;

// The size of the first read, as a reader of the file's head sees it.
constexpr size_t kFirstRead = 16 * 1024;
// The segment header: marker and length field.
constexpr size_t kSegmentHeader = 4;

Bytes Filled(size_t n, uint8_t value) { return Bytes(n, value); }

// A comment segment whose data makes the segment end at `end` when it starts at `start`.
Bytes Ending(size_t start, size_t end) { return Filled(end - start - kSegmentHeader, 'c'); }

struct Layout {
    const char* name;
    Bytes bytes;
};

std::vector<Layout> Layouts() {
    // After FF D8 the first segment starts at offset 2.
    return {
        {"the head fits the first read", QVJpegBuilder().SetImage(16, 16).Build()},
        {"a segment ends exactly where the first read ends",
         QVJpegBuilder().AddSegment(0xFFFE, Ending(2, kFirstRead)).SetImage(16, 16).Build()},
        {"a segment ends one byte past the first read",
         QVJpegBuilder().AddSegment(0xFFFE, Ending(2, kFirstRead + 1)).SetImage(16, 16).Build()},
        {"the length field is cut by the first read",
         QVJpegBuilder()
             .AddSegment(0xFFFE, Ending(2, kFirstRead - 3))
             .AddSegment(0xFFE1, Filled(5000, 'e'))
             .SetImage(16, 16)
             .Build()},
        {"largest segments, the head four times the first read",
         QVJpegBuilder()
             .AddSegment(0xFFE1, Filled(65533, 'a'))
             .AddSegment(0xFFE2, Filled(65533, 'b'))
             .AddSegment(0xFFED, Filled(100, 'p'))
             .SetImage(16, 16)
             .Build()},
        {"many small segments past the first read",
         [] {
             QVJpegBuilder builder;
             for (int i = 0; i < 200; ++i) builder.AddSegment(0xFFFE, Filled(300, uint8_t(i)));
             return builder.SetImage(16, 16).Build();
         }()},
        {"the file ends inside a long segment",
         [] {
             Bytes bytes = QVJpegBuilder().AddSegment(0xFFE1, Filled(40000, 'x')).Build();
             bytes.resize(30000);
             return bytes;
         }()},
    };
}

}  // namespace

namespace {
// Same markers and data, compared without the vector copy a segment makes
// when asked for one.
void ExpectSameSegments(const CJFIFHeader& file, const CJFIFHeader& memory) {
    ASSERT_EQ(file.GetCount(), memory.GetCount());
    for (int32_t i = 0; i < file.GetCount(); ++i) {
        EXPECT_EQ(file.GetSegment(i)->GetMarker(), memory.GetSegment(i)->GetMarker()) << i;
        EXPECT_TRUE(
            std::ranges::equal(file.GetSegment(i)->GetBytes(), memory.GetSegment(i)->GetBytes()))
            << i;
    }
}
}  // namespace

TEST(JpegHeadRead, FileGivesTheSameListAsTheWholeBytesAndReadsEachByteOnce) {
    QVTestDir dir;
    // Every list read is kept to the end: the segments view the bytes their
    // read brought in, which no later read may reuse while a list holds them.
    std::vector<std::pair<NimbPtr<CJFIFHeader>, NimbPtr<CJFIFHeader>>> kept;
    for (const Layout& layout : Layouts()) {
        SCOPED_TRACE(layout.name);
        const QString path = dir.Write("head.jpg", layout.bytes);
        NimbPtr<CJFIFHeader> memory = CJFIFHeader::ReadBytes(layout.bytes);
        ASSERT_TRUE(memory);

        QVFailingFileLayer layer;  // counts the bytes read
        NimbPtr<CJFIFHeader> file;
        {
            QVFileLayerScope scope(&layer);
            file = CJFIFHeader::ReadFile(NimbFile(path));
        }
        ASSERT_TRUE(file);
        EXPECT_EQ(file->GetImageDataOffset(), memory->GetImageDataOffset());
        EXPECT_EQ(file->GetImageStart(), memory->GetImageStart());
        ExpectSameSegments(*file, *memory);
        // No byte twice, and no more of the file than the head needs and a
        // few first reads' worth past it (a head cut off by the end of the
        // file needs all of it to tell).
        const bool intact = memory->GetImageStart() == 0xFFDA;
        const uint64_t needed = intact ? memory->GetImageDataOffset() : layout.bytes.size();
        EXPECT_LE(uint64_t(layer.iBytesRead), needed * 4 + kFirstRead);
        EXPECT_LE(uint64_t(layer.iBytesRead), uint64_t(layout.bytes.size()));
        kept.emplace_back(std::move(file), std::move(memory));
    }
    for (const auto& [file, memory] : kept) {
        ExpectSameSegments(*file, *memory);
        for (int32_t i = 0; i < file->GetCount(); ++i)
            EXPECT_EQ(file->GetSegment(i)->GetData(), memory->GetSegment(i)->GetData()) << i;
    }
}

TEST(JpegHeadRead, AFailedReadPastTheFirstGivesNoList) {
    QVTestDir dir;
    const Bytes bytes =
        QVJpegBuilder().AddSegment(0xFFE1, Filled(40000, 'x')).SetImage(16, 16).Build();
    const QString path = dir.Write("fails.jpg", bytes);
    QVFailingFileLayer layer;
    layer.iFailReadAfterBytes = int64_t(kFirstRead);
    QVFileLayerScope scope(&layer);
    EXPECT_FALSE(CJFIFHeader::ReadFile(NimbFile(path)));
}
