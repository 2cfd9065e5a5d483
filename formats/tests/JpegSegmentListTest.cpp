// The segment list in memory: reading, kinds, placement of new segments, size
// limits, split resource blocks, trailers, the save request and damaged heads.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "formats/CJFIFHeader.h"
#include "formats/QVFormatSettings.h"
#include "formats/QVImageResourceBlock.h"
#include "nimb/NimbStream.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Takes the length from the view: a bare literal ends at its first zero byte, while a std::string
// built with an explicit length, as in the segment kind cases, keeps its zeros.
Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A literal with its embedded zero bytes (a string_view would stop at the first).
template <size_t N>
Bytes Lit(const char (&s)[N]) {
    // N counts the zero the compiler appends to a literal, and the - 1 drops it: Lit("II*\0") has
    // N = 5 and gives four bytes, the last being the zero that was written out.
    return Bytes(s, s + N - 1);
}

Bytes Filled(size_t n, uint8_t value = 'x') { return Bytes(n, value); }

// The tail of a written file must be the old file's bytes from the list's offset on.
void ExpectTailKept(const CJFIFHeader& header, const Bytes& source, const Bytes& written) {
    // The list's offset refers to the source even after segments were added or replaced, so it
    // can't be used in the written bytes. The tail is therefore matched from the end of both
    // buffers.
    const size_t tail = source.size() - size_t(header.GetImageDataOffset());
    // Must stop here when the output is too short, as written.end() minus the tail would otherwise
    // point before the buffer.
    ASSERT_GE(written.size(), tail);
    EXPECT_TRUE(std::equal(source.begin() + std::ptrdiff_t(header.GetImageDataOffset()),
                           source.end(), written.end() - std::ptrdiff_t(tail)));
}

// Writes the list in front of the image data taken from the source, which must be the bytes the
// header was read from. A failed write is reported with EXPECT, since ASSERT can't be used in a
// function that returns a value, and the caller then gets whatever is in the output.
Bytes Rewrite(CJFIFHeader& header, const Bytes& source) {
    Bytes out;
    EXPECT_EQ(header.WriteBytes(source, out), kNoErr);
    return out;
}

// One letter per application segment: J JFIF, E Exif, X XMP, P Photoshop,
// C other APP13, A Adobe APP14, I ICC APP2, M comment.
std::string Layout(CJFIFHeader& header) {
    // Segments with other markers, such as quantisation or Huffman tables, add no letter, so the
    // expected strings list metadata only. An APP1 that is neither Exif nor XMP shows up as '1',
    // so a lost signature fails the comparison instead of vanishing.
    std::string layout;
    for (int32_t i = 0; i < header.GetCount(); ++i) {
        JFIFItem* item = header.GetSegment(i);
        switch (item->GetMarker()) {
            case 0xFFE0:
                layout += 'J';
                break;
            case 0xFFE1:
                layout += item->IsExif() ? 'E' : item->IsXMP() ? 'X' : '1';
                break;
            case 0xFFED:
                layout += item->IsPhotoshop() ? 'P' : 'C';
                break;
            case 0xFFEE:
                layout += 'A';
                break;
            case 0xFFE2:
                layout += 'I';
                break;
            case 0xFFFE:
                layout += 'M';
                break;
            default:
                break;  // the image's own tables
        }
    }
    return layout;
}

// The inverse of Layout: segments are added in the order of the letters, and a letter outside the
// switch is ignored. The payload sizes matter to the size limit test, which expects the 10 bytes
// of Exif and the 37 of XMP given here.
QVJpegBuilder BuilderFor(std::string_view layout) {
    QVJpegBuilder b;
    for (char c : layout) {
        switch (c) {
            case 'J':
                b.AddJfif();
                break;
            case 'E':
                b.AddExif(Lit("MM\0\x2a\0\0\0\x08\0\0"));
                break;
            case 'X':
                b.AddXmp("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
                break;
            case 'P':
                // Resource 0x0404 holds one IPTC dataset: marker 0x1C, record 2, dataset 0x78 =
                // 120, length 0x0001, then the letter z. As z is no hex digit, the escape \x01
                // ends before it.
                b.AddPhotoshop(
                    QVIrbBuilder::NoHeader().Add(0x0404, Lit("\x1c\x02\x78\0\x01z")).Bytes());
                break;
            case 'C':
                // An APP13 without the Photoshop signature, for checking that resource block code
                // leaves such a segment alone.
                b.AddSegment(QVJpegBuilder::kAPP13, Lit("Adobe_CM\0\x01"));
                break;
            case 'A':
                b.AddAdobe();
                break;
            case 'I':
                b.AddSegment(0xFFE2, Lit("ICC_PROFILE\0\x01\x01"));
                break;
            case 'M':
                b.AddSegment(QVJpegBuilder::kCOM, "comment");
                break;
        }
    }
    return b;
}
}  // namespace

TEST(JpegSegmentList, ReadsHeadAndWritesItBackUnchanged) {
    // A marker may be preceded by any number of FF bytes; with the marker's own FF these make
    // three in a row.
    const uint8_t fill[] = {0xFF, 0xFF};
    // FF 01 is a marker with no length field, so the reader has to step over two bytes and not
    // take the next two as a length.
    const uint8_t tem[] = {0xFF, 0x01};
    const uint8_t junk[] = {0x12, 0x34, 0x56};
    const uint8_t shortLength[] = {0x00};
    using End = CJFIFHeader::HeadEnd;
    struct Case {
        const char* name;
        Bytes bytes;
        std::string layout;
        End end;  // only a head that reaches the image data is written
    };
    // The junk and bad length cases end with layout "J": the list keeps what came before the
    // damage and the Exif behind it is not searched for. A length of 1 is impossible because the
    // field counts its own two bytes.
    const Case cases[] = {
        {"every metadata kind", BuilderFor("JEXPAIM").Build(), "JEXPAIM", End::kImageData},
        {"no application segments", QVJpegBuilder().Build(), "", End::kImageData},
        {"fill bytes before a marker",
         QVJpegBuilder().AddJfif().AddRaw(fill).AddExif(Lit("II*\0")).Build(), "JE",
         End::kImageData},
        {"standalone marker in the head", QVJpegBuilder().AddRaw(tem).AddJfif().Build(), "J",
         End::kImageData},
        {"junk after a segment",
         QVJpegBuilder().AddJfif().AddRaw(junk).AddExif(Lit("II*\0")).Build(), "J", End::kNoMarker},
        {"length field below 2",
         QVJpegBuilder().AddJfif().AddRawSegment(0xFFE1, 1, shortLength).Build(), "J",
         End::kBadLength},
        {"progressive image", QVJpegBuilder().SetProgressive(true).AddExif(Lit("II*\0")).Build(),
         "E", End::kImageData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(c.bytes);
        ASSERT_TRUE(header);
        EXPECT_EQ(Layout(*header), c.layout);
        EXPECT_EQ(header->GetHeadEnd(), c.end);
        if (c.end == End::kImageData) {
            EXPECT_EQ(header->GetImageDataOffset(), QVJpegBuilder::FindScanStart(c.bytes));
            EXPECT_EQ(header->GetImageStart(), 0xFFDA);
            // Comparing the whole file also covers bytes that belong to no letter: the fill bytes
            // and the standalone marker have to come back in place.
            EXPECT_EQ(Rewrite(*header, c.bytes), c.bytes);
            EXPECT_TRUE(header->GetRefusalReason().isEmpty());
        } else {
            // The image data is not where the segments say: nothing is written.
            Bytes out;
            // The refusal must leave the output empty, and its reason has to contain the decimal
            // offset at which reading the head stopped.
            EXPECT_EQ(header->WriteBytes(c.bytes, out), kErrCorrupt);
            EXPECT_TRUE(out.empty());
            EXPECT_TRUE(
                header->GetRefusalReason().contains(QString::number(header->GetHeadEndOffset())))
                << header->GetRefusalReason().toStdString();
        }
    }
}

// Fill bytes before the start of scan are part of a sound head.
TEST(JpegSegmentList, FillBytesBeforeTheScanReachTheImageData) {
    const uint8_t fill[] = {0xFF, 0xFF, 0xFF};
    Bytes bytes = QVJpegBuilder().AddJfif().Build();
    const size_t scan = QVJpegBuilder::FindScanStart(bytes);
    // Inserted in front of the scan marker's own FF, giving FF FF FF FF DA. The scan position has
    // to be found before the insertion, which moves it by three.
    bytes.insert(bytes.begin() + std::ptrdiff_t(scan), std::begin(fill), std::end(fill));
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(bytes);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->ReachesImageData());
    EXPECT_EQ(Rewrite(*header, bytes), bytes);
}

TEST(JpegSegmentList, StructureDumpGoesOnlyWhereTheSettingsSay) {
    const Bytes bytes = BuilderFor("JEX").Build();
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(bytes);
    ASSERT_TRUE(header);
    const NimbFile file(QStringLiteral("/nowhere/photo.jpg"));
    header->Dump(file);  // no place for dumps: nothing happens

    // Counts calls of the callback. Without it the expectations inside the lambda would pass
    // unnoticed if the lambda never ran.
    int calls = 0;
    // The lambda holds references to locals of this test, so the settings have to be reset before
    // the test ends; otherwise a later dump would call it with dangling references.
    QVFormatSettings::Set(
        {.modulesFolder = {},
         .dumpObject = [&](const NimbStream& dump, const NimbFile& of, const NimbString& name) {
             ++calls;
             EXPECT_EQ(of.GetPath(), file.GetPath());
             EXPECT_EQ(name, "JPEGInfo.txt");
             // The stream must hold the same text as the Dump overload that takes a name and
             // returns a string. The final count of 1 also shows that this inner call doesn't
             // reach the callback again.
             EXPECT_EQ(dump.GetData().toStdString(), header->Dump(file.GetName()));
         }});
    header->Dump(file);
    QVFormatSettings::Set({});
    EXPECT_EQ(calls, 1);
}

TEST(JpegSegmentList, RefusesDataThatIsNoJpeg) {
    // Nothing at all, half a marker, an end marker where the start marker belongs, and another
    // format: each gives a null header, not an empty list.
    const Bytes cases[] = {{}, {0xFF}, {0xFF, 0xD9, 0, 0}, Text("GIF89a")};
    for (const Bytes& bytes : cases) EXPECT_FALSE(CJFIFHeader::ReadBytes(bytes));
}

TEST(JpegSegmentList, SegmentCutByTheEndIsNeverWritten) {
    // The Exif segment takes 4 + 6 + 100 bytes and ends at 112 after the two-byte start marker.
    // The cut keeps the XMP segment's 4-byte header and 50 bytes of its data, 166 bytes in all,
    // though its data should be 29 + 300 bytes long.
    const Bytes full = QVJpegBuilder().AddExif(Filled(100)).AddXmp(std::string(300, 'p')).Build();
    // cut inside the XMP segment: the reader must not write it back with a new length
    const Bytes cut(full.begin(), full.begin() + 2 + 4 + 106 + 4 + 50);
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(cut);
    ASSERT_TRUE(header);
    EXPECT_EQ(Layout(*header), "E");
    // The offset stays at the start of the cut segment, 112, not at the end of the data. It is
    // where the list stops, and means image data only if the head reaches it.
    EXPECT_EQ(header->GetImageDataOffset(), 2u + 4 + 106);
    EXPECT_EQ(header->GetHeadEnd(), CJFIFHeader::HeadEnd::kCut);
    Bytes out;
    EXPECT_EQ(header->WriteBytes(cut, out), kErrCorrupt);
    EXPECT_TRUE(out.empty());
}

TEST(JpegSegmentList, KindsComeFromMarkerAndSignature) {
    struct Case {
        uint16_t marker;
        Bytes data;
        QVJpegSegmentKind kind;
    };
    // The signature includes its closing zeros: 28 characters and a zero for XMP, so 33 bytes with
    // "<x/>", and two zeros for Exif, so "Exif" with one is something else. The right signature
    // under the wrong marker doesn't count, and empty data must be handled without reading a
    // signature from it.
    const Case cases[] = {
        {0xFFE1, Text(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33)), kJpegSegmentXmp},
        {0xFFE1, Text(std::string("Exif\0\0MM", 8)), kJpegSegmentExif},
        {0xFFE1, Text(std::string("Exif\0", 5)), kJpegSegmentOther},
        {0xFFE1, Text("http://ns.adobe.com/xap/1.0"), kJpegSegmentOther},
        {0xFFE2, Text(std::string("Exif\0\0MM", 8)), kJpegSegmentOther},
        {0xFFED, Text(std::string("Photoshop 3.0\0", 14)), kJpegSegmentPhotoshop},
        {0xFFED, Text("Photoshop 3.0 "), kJpegSegmentOther},
        {0xFFED, Text("Adobe_CM"), kJpegSegmentOther},
        {0xFFE1, {}, kJpegSegmentOther},
    };
    for (const Case& c : cases) {
        // Built directly, without a reader, so the kind depends on the marker and data alone.
        auto item = MakeNimb<JFIFItem>();
        ASSERT_EQ(item->InitWithData(c.marker, c.data), kNoErr);
        EXPECT_EQ(item->GetKind(), c.kind) << std::string(c.data.begin(), c.data.end());
    }
}

TEST(JpegSegmentList, NewSegmentsGoWhereReadersLookAndNoJfifIsAdded) {
    enum Op { kExif, kXmp, kIrb };
    struct Case {
        std::string before;
        Op op;
        std::string after;
    };
    // Exif goes behind a leading JFIF and before the rest. XMP follows Exif, or JFIF when there is
    // no Exif. The resource block follows the last of JFIF, Exif and XMP, so "EIX" becomes "EIXP"
    // although the ICC segment comes earlier. With none of them it goes first, as in "PA". An
    // empty list gains just the new segment.
    const Case cases[] = {
        {"", kExif, "E"},      {"J", kExif, "JE"},    {"XI", kExif, "EXI"},  {"", kXmp, "X"},
        {"E", kXmp, "EX"},     {"JEI", kXmp, "JEXI"}, {"JI", kXmp, "JXI"},   {"", kIrb, "P"},
        {"A", kIrb, "PA"},     {"JEX", kIrb, "JEXP"}, {"EIX", kIrb, "EIXP"}, {"JIM", kIrb, "JPIM"},
        {"ECI", kIrb, "EPCI"},
    };
    const Bytes iim = QVIimBuilder().Text(2, 120, "caption").Bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before + " -> " + c.after);
        const Bytes source = BuilderFor(c.before).Build();
        NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(source);
        ASSERT_TRUE(header);
        if (c.op == kExif) {
            EXPECT_TRUE(header->SetExif(Lit("II*\0\x08\0\0\0")));
        }
        if (c.op == kXmp) {
            EXPECT_TRUE(header->SetXMP(Text("<x/>")));
        }
        if (c.op == kIrb) {
            // Holds for "ECI" too: an APP13 of another kind is not reported as a resource block,
            // and the new segment is placed before it without replacing it.
            ASSERT_FALSE(header->GetIRB());
            NimbPtr<QVImageResourceBlock> block = header->CreateIRB();
            ASSERT_TRUE(block);
            block->SetIptc(iim);
            header->SetIRB(*block);
        }
        EXPECT_EQ(Layout(*header), c.after);
        const Bytes written = Rewrite(*header, source);
        ExpectTailKept(*header, source, written);
        // Reading the output again shows that the order is in the bytes and not just in the edited
        // list.
        NimbPtr<CJFIFHeader> reread = CJFIFHeader::ReadBytes(written);
        ASSERT_TRUE(reread);
        EXPECT_EQ(Layout(*reread), c.after);
    }
}

TEST(JpegSegmentList, ExifAndXmpLargerThanOneSegmentAreRefused) {
    // Each limit is tested on both sides: 65,533 - 29 = 65,504 for XMP and 65,533 - 6 = 65,527 for
    // Exif. The length field is 16 bits wide and counts itself, hence 65,535 - 2 bytes of data.
    struct Case {
        bool xmp;
        size_t size;
        bool fits;
    };
    // 29 bytes of XMP signature, 6 of Exif signature, 65,533 bytes per segment
    const Case cases[] = {
        {true, 65504, true}, {true, 65505, false}, {false, 65527, true}, {false, 65528, false}};
    const Bytes source = BuilderFor("EX").Build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(source);
        const Bytes payload = Filled(c.size);
        EXPECT_EQ(c.xmp ? header->SetXMP(payload) : header->SetExif(payload), c.fits);
        // The refusal is remembered by the header, so the write below fails as well. A caller that
        // ignores the false result can't end up with a file that silently lacks the new data.
        EXPECT_EQ(header->WasRefused(), !c.fits);
        Bytes out;
        EXPECT_EQ(header->WriteBytes(source, out), c.fits ? kNoErr : kErrTooLarge);
        // The expected sizes are BuilderFor's payloads without their signatures, so the getters
        // return the content only.
        if (!c.fits) {
            // the old segment is still there, unchanged
            EXPECT_EQ(c.xmp ? header->GetXMP()->size() : header->GetExif()->size(),
                      c.xmp ? 37u : 10u);
        }
    }
}

TEST(JpegSegmentList, LargeResourceBlockIsSplitAndJoinedAgain) {
    // Each segment has room for 65,533 - 14 = 65,519 bytes after the Photoshop signature. Two hold
    // 131,038, too few for the thumbnail, and three hold 196,557, hence the three P below.
    const Bytes thumbnail = Filled(150000, 0x5A);
    const Bytes iim = QVIimBuilder().Text(2, 120, "split").Bytes();
    const Bytes source = BuilderFor("ECP").Build();
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(source);
    NimbPtr<QVImageResourceBlock> block = header->GetIRB();
    ASSERT_TRUE(block);
    block->SetIptc(iim);
    block->SetThumbnail(thumbnail);
    header->SetIRB(*block);
    EXPECT_EQ(Layout(*header), "ECPPP");
    for (int32_t i = 0; i < header->GetCount(); ++i) {
        EXPECT_LE(header->GetSegment(i)->GetData().size(), JFIFItem::kMaxDataLength);
    }
    const Bytes written = Rewrite(*header, source);
    // Joining is checked on a fresh read, where the only link between the three segments is that
    // they follow each other with the same signature.
    NimbPtr<CJFIFHeader> reread = CJFIFHeader::ReadBytes(written);
    NimbPtr<QVImageResourceBlock> joined = reread->GetIRB();
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->GetIptc(), iim);
    EXPECT_EQ(joined->GetThumbnail(), thumbnail);
    // the other APP13 is no resource block and stays as it was
    EXPECT_EQ(reread->GetSegment(1)->GetData(), header->GetSegment(1)->GetData());

    // a smaller block shrinks the run back to one segment
    joined->SetThumbnail(Filled(10));
    reread->SetIRB(*joined);
    EXPECT_EQ(Layout(*reread), "ECP");
}

TEST(JpegSegmentList, BlockWithIptcIsChosenAmongSeveral) {
    // The comment segment keeps the two Photoshop segments from being neighbours, so they are
    // separate blocks and not parts of one split block. Only the second holds IPTC, resource
    // 0x0404.
    const Bytes source =
        QVJpegBuilder()
            .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x03ED, "resolution").Bytes())
            .AddSegment(QVJpegBuilder::kCOM, "between")
            .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, Lit("\x1c\x02\x78\0\x01o")).Bytes())
            .Build();
    NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(source);
    // Copied before the edit, to show afterwards that SetIRB replaced the block that was chosen
    // and not simply the first Photoshop segment.
    const Bytes first = header->GetSegment(0)->GetData();
    NimbPtr<QVImageResourceBlock> block = header->GetIRB();
    ASSERT_TRUE(block && block->HasIptc());
    const Bytes iim = QVIimBuilder().Text(2, 120, "new").Bytes();
    block->SetIptc(iim);
    header->SetIRB(*block);
    EXPECT_EQ(header->GetSegment(0)->GetData(), first);
    NimbPtr<CJFIFHeader> reread = CJFIFHeader::ReadBytes(Rewrite(*header, source));
    EXPECT_EQ(reread->GetIRB()->GetIptc(), iim);
}

TEST(JpegSegmentList, TrailerBlocksAreStrippedOnlyWhenPlausible) {
    // Builds a body followed by an 8-byte footer: the length, high byte first, and four tag bytes.
    // A truthful length counts the footer too, so a body of 8 needs 16, written as 00 00 00 10.
    // The cases pass other lengths to make the footer lie.
    auto block = [](uint32_t length, size_t body) {
        Bytes b = Filled(body, 0x11);
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(length >> shift));
        b.insert(b.end(), {0xA1, 0xB2, 0xC3, 0xD4});
        return b;
    };
    auto concat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        Bytes trailer;
        size_t stripped;
    };
    // Blocks are found from the end of the file backwards: with two, 12 bytes lead to the footer
    // of the one before, and 16 more reach the image end, 28 together. If the chain doesn't land
    // exactly there, nothing is stripped: a length of 15 for a 16-byte block misses it by one, and
    // "junk" leaves a gap of four.
    const Case cases[] = {
        {"one block", block(16, 8), 16},
        {"two blocks", concat({block(16, 8), block(12, 4)}), 28},
        {"length zero", block(0, 8), 0},
        {"length below eight", block(7, 8), 0},
        {"length past the image", block(1u << 30, 8), 0},
        {"not right after the image end", concat({Text("junk"), block(16, 8)}), 0},
        {"length one short", block(15, 8), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes source = QVJpegBuilder().AddJfif().AddTrailer(c.trailer).Build();
        NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(source);
        const Bytes written = Rewrite(*header, source);
        // Stops on a wrong size, which also keeps the comparison below within the source. The
        // output must be the source with its end cut off, nothing else changed.
        ASSERT_EQ(written.size(), source.size() - c.stripped);
        EXPECT_TRUE(std::equal(written.begin(), written.end(), source.begin()));
    }
}

TEST(JpegSegmentList, SaveRequestKeepsOrUpdatesTheIptcDigest) {
    const Bytes oldIim = QVIimBuilder().Text(2, 120, "old").Bytes();
    const Bytes newIim = QVIimBuilder().Text(2, 120, "new").Bytes();
    const Bytes oldDigest = QVImageResourceBlock::IptcDigest(oldIim);
    const Bytes newDigest = QVImageResourceBlock::IptcDigest(newIim);
    struct Case {
        const char* name;
        bool fileHasXmp;
        bool saveWritesXmp;
        bool hasDigest;
        Bytes expected;  // empty: no digest resource
    };
    // The digest stays old only when the file has XMP that this save doesn't touch: the mismatch
    // then tells a reader that the IPTC changed after the XMP was last matched to it. In the other
    // cases with a digest it follows the new IPTC. Where there was none, none is added.
    const Case cases[] = {
        {"no XMP", false, false, true, newDigest},
        {"XMP kept", true, false, true, oldDigest},
        {"XMP rewritten", true, true, true, newDigest},
        {"XMP added by the save", false, true, true, newDigest},
        {"no digest resource", false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVIrbBuilder irb = QVIrbBuilder::NoHeader();
        irb.Add(0x0404, oldIim);
        if (c.hasDigest) irb.Add(0x0425, oldDigest);
        QVJpegBuilder builder;
        if (c.fileHasXmp) builder.AddXmp("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
        const Bytes source = builder.AddPhotoshop(irb.Bytes()).Build();

        QVSaveRequest request;
        request.iptcAction = kSaveActionWrite;
        request.iptcStream = newIim;
        if (c.saveWritesXmp) {
            request.xmpAction = kSaveActionWrite;
            request.xmpStream = Text("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
        }
        NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(source);
        ASSERT_EQ(header->ApplySaveRequest(request), kNoErr);
        NimbPtr<CJFIFHeader> reread = CJFIFHeader::ReadBytes(Rewrite(*header, source));
        NimbPtr<QVImageResourceBlock> block = reread->GetIRB();
        ASSERT_TRUE(block);
        EXPECT_EQ(block->GetIptc(), newIim);
        // A missing resource is turned into empty bytes, so it can be compared with the empty
        // expectation of the last case.
        EXPECT_EQ(block->GetResourceStream(0x0425).value_or(Bytes{}), c.expected);
    }
}

TEST(JpegSegmentList, SaveRequestActions) {
    const Bytes iim = QVIimBuilder().Text(2, 120, "kept").Bytes();
    const Bytes source =
        QVJpegBuilder()
            .AddExif(Lit("MM\0\x2a\0\0\0\x08\0\0"))
            .AddXmp("<old/>")
            .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x03ED, "res").Add(0x0404, iim).Bytes())
            .Build();
    struct Case {
        const char* name;
        QVSaveAction xmp, exif, iptc;
        std::string layout;
        bool iptcKept;
    };
    // Removing IPTC takes out resource 0x0404 alone, so the Photoshop segment stays for resource
    // 0x03ED and the layout is "P", not empty. A write action whose stream was never set acts like
    // keep and doesn't delete the block.
    const Case cases[] = {
        {"keep all", kSaveActionKeep, kSaveActionKeep, kSaveActionKeep, "EXP", true},
        {"remove all", kSaveActionRemove, kSaveActionRemove, kSaveActionRemove, "P", false},
        {"write without blocks", kSaveActionWrite, kSaveActionWrite, kSaveActionWrite, "EXP", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVSaveRequest request;
        request.xmpAction = c.xmp;
        request.exifAction = c.exif;
        request.iptcAction = c.iptc;
        NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(source);
        ASSERT_EQ(header->ApplySaveRequest(request), kNoErr);
        const Bytes written = Rewrite(*header, source);
        // Both cases that keep the IPTC change nothing at all, so the whole file has to come back
        // byte for byte.
        if (c.iptcKept) {
            EXPECT_EQ(written, source);
        }
        NimbPtr<CJFIFHeader> reread = CJFIFHeader::ReadBytes(written);
        EXPECT_EQ(Layout(*reread), c.layout);
        NimbPtr<QVImageResourceBlock> block = reread->GetIRB();
        ASSERT_TRUE(block);
        EXPECT_EQ(block->HasIptc(), c.iptcKept);
        EXPECT_TRUE(block->FindResource(0x03ED));  // other resources stay
    }
}

TEST(JpegSegmentList, SurvivesTruncationAtEverySegmentBoundaryAndBitFlips) {
    // The trailer is eight 'x' bytes, which form no valid block, so it isn't stripped and an
    // unchanged rewrite can be compared with the full input.
    const Bytes full = QVJpegBuilder()
                           .AddJfif()
                           .AddExif(Lit("MM\0\x2a\0\0\0\x08\0\0"))
                           .AddXmp("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>")
                           .AddPhotoshop(QVIrbBuilder::NoHeader()
                                             .Add(0x0404, QVIimBuilder().Text(2, 120, "c").Bytes())
                                             .Add(0x0425, Filled(16))
                                             .Bytes())
                           .AddTrailer(Filled(8))
                           .Build();
    QVSaveRequest request;
    request.SetAllActions(kSaveActionWrite);
    request.iptcStream = QVIimBuilder().Text(2, 120, "new caption").Bytes();
    request.xmpStream = Text("<x/>");
    request.exifStream = Lit("II*\0\x08\0\0\0");

    // Damaged input may end in three ways: no header, a header that refuses to write, or a sound
    // head that survives a rewrite. In the last case the getters and the dump are run just to see
    // that they cope with damaged payloads; their results are ignored.
    auto exercise = [&](const Bytes& bytes) {
        NimbPtr<CJFIFHeader> header = CJFIFHeader::ReadBytes(bytes);
        if (!header) return;
        if (!header->ReachesImageData()) {
            // a head that does not lead to the image data is never written
            Bytes out;
            EXPECT_EQ(header->WriteBytes(bytes, out), kErrCorrupt);
            EXPECT_FALSE(header->GetRefusalReason().isEmpty());
            return;
        }
        // unchanged, the data comes back as it was (no trailer blocks here)
        EXPECT_EQ(Rewrite(*header, bytes), bytes);
        (void)header->GetIRB();
        (void)header->GetExif();
        (void)header->GetXMP();
        (void)header->Dump(QStringLiteral("x.jpg"));
        // Damage inside a payload may make the request fail, which is accepted. If it succeeds,
        // the write must succeed too, keep the image data and give a file that can be read again.
        if (header->ApplySaveRequest(request) != kNoErr) return;
        Bytes out;
        ASSERT_EQ(header->WriteBytes(bytes, out), kNoErr);
        ExpectTailKept(*header, bytes, out);
        EXPECT_TRUE(CJFIFHeader::ReadBytes(out));
    };

    std::vector<size_t> cuts = QVJpegBuilder::SegmentBoundaries(full);
    // Taken before the loop because the loop appends to the same vector; testing against
    // cuts.size() would never end. Indexes are used since appending can invalidate iterators.
    const size_t count = cuts.size();
    for (size_t i = 0; i < count; ++i) {
        cuts.push_back(cuts[i] + 1);
        // At 0 the subtraction would wrap to the largest size_t.
        if (cuts[i] > 0) cuts.push_back(cuts[i] - 1);
    }
    for (size_t cut : cuts) {
        // One past the last boundary can lie beyond the end of the file, where there is nothing to
        // cut.
        if (cut > full.size()) continue;
        SCOPED_TRACE(cut);
        exercise(Bytes(full.begin(), full.begin() + std::ptrdiff_t(cut)));
    }

    // With a fixed seed the sequence is the same in each run, so the round number in a failure
    // message is enough to find the damage again.
    std::mt19937 random(20261214);
    // Reaches 16 bytes past the start of the scan, so the scan marker itself and the bytes behind
    // it can be hit as well as the segments.
    const size_t headSize = QVJpegBuilder::FindScanStart(full) + 16;
    for (int round = 0; round < 400; ++round) {
        Bytes damaged = full;
        // One to four flips. Two may fall on the same bit and cancel out, which leaves an intact
        // file and is no problem for the checks.
        const int flips = 1 + int(random() % 4);
        for (int f = 0; f < flips; ++f)
            damaged[random() % headSize] ^= uint8_t(1u << (random() % 8));
        SCOPED_TRACE(round);
        exercise(damaged);
    }
}
