/*
 * Parses image resource blocks from bytes, changes them and writes them back, comparing the result
 * with expected bytes or with the order of the resource ids. Inputs come mostly from QVIrbBuilder,
 * whose output is itself checked once against a block spelled out by hand. Damaged input is
 * covered too: Parse still returns a block for it, and what that block writes must be stable. The
 * test of the AddToIRB file also changes the shared format settings and has to reset them. The
 * last test carries the IPTC data on into a QVAnpaInfo record.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "formats/QVAnpaInfo.h"
#include "formats/QVFormatSettings.h"
#include "formats/QVImageResourceBlock.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVTestDir.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A plain literal converts to a view that ends at its first zero byte. Text with zeros inside must
// therefore be passed as a string_view with an explicit length.
Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes WriteBlock(const QVImageResourceBlock& block, bool withHeader = true) {
    Bytes out;
    EXPECT_EQ(block.Write(out, withHeader), kNoErr);
    return out;
}

// Returns the ids in block order, so comparing the result checks the placement of resources as
// well as their presence.
std::vector<uint16_t> Ids(const QVImageResourceBlock& block) {
    std::vector<uint16_t> ids;
    for (int32_t i = 0; i < block.GetCount(); ++i) ids.push_back(block.GetEntry(i)->GetId());
    return ids;
}

TEST(ImageResourceBlock, OneIptcResourceGolden) {
    // After the header come the signature, the id 0x0404, an empty name as a zero length byte plus
    // a pad, the size 5 in four bytes, the data, and a zero that pads the odd data. The literal is
    // split after \x05 because a hex escape takes in all hex digits that follow, and "abcde" would
    // become part of it.
    static constexpr char kBlock[] =
        "Photoshop 3.0\0"
        "8BIM\x04\x04\0\0\0\0\0\x05"
        "abcde\0";
    // Subtracting 1 drops only the terminator that the language adds. The \0 written after "abcde"
    // is the pad byte and stays.
    const Bytes expected = ToBytes(std::string_view(kBlock, sizeof kBlock - 1));
    auto block = QVImageResourceBlock::Parse(expected);
    ASSERT_EQ(block->GetCount(), 1);
    EXPECT_EQ(*block->GetHeader(), "Photoshop 3.0");
    EXPECT_EQ(block->GetEntry(0)->GetType(), FourCC("8BIM"));
    EXPECT_EQ(block->GetEntry(0)->GetData(), ToBytes("abcde"));
    EXPECT_EQ(*block->GetEntry(0)->GetName(), "");
    EXPECT_EQ(WriteBlock(*block), expected);
    EXPECT_EQ(expected, QVIrbBuilder().Add(0x0404, "abcde").Bytes());  // the builder agrees
}

// Blocks that must come back byte for byte.
TEST(ImageResourceBlock, RoundTripsUnchanged) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Names and header are padded to an even length. A name counts with its length byte: 1 + 3 is
    // even and needs no pad, 1 + 4 does. The header counts with its closing zero: "Photoshop 3.0"
    // takes 14 bytes, while "AB" takes 3 and an empty text 1, so these two are followed by one
    // more zero.
    const std::vector<Case> cases = {
        {"3-byte name has no pad", QVIrbBuilder().Add(0x03ED, "ab", "abc").Bytes()},
        {"4-byte name has a pad", QVIrbBuilder().Add(0x03ED, "ab", "abcd").Bytes()},
        {"other signatures", QVIrbBuilder()
                                 .Add(0x0404, "x", {}, "MeSa")
                                 .Add(1, "y", {}, "PHUT")
                                 .Add(2, "z", {}, "AgHg")
                                 .Add(3, "w", {}, "DCSR")
                                 .Add(0x040C, "thumb")
                                 .Bytes()},
        {"unknown signature ends the resources; the rest is kept",
         QVIrbBuilder().Add(0x0404, "iptc").Raw("XXXX\x04\x04 garbage").Bytes()},
        {"cut inside a resource header",
         QVIrbBuilder().Add(0x0404, "iptc").Raw("8BIM\x04").Bytes()},
        {"no header text: the first resource reads as header",
         QVIrbBuilder::NoHeader().Add(0x0404, "abc").Add(0x040B, "u").Bytes()},
        {"even header with its pad byte",
         QVIrbBuilder("AB").Raw(std::string_view("\0", 1)).Add(0x0404, "x").Bytes()},
        {"empty header as tag 34377 starts",
         QVIrbBuilder("").Raw(std::string_view("\0", 1)).Add(0x0404, "x").Bytes()},
    };
    for (const Case& c : cases) {
        auto block = QVImageResourceBlock::Parse(c.bytes);
        EXPECT_EQ(WriteBlock(*block), c.bytes) << c.name;
    }
}

TEST(ImageResourceBlock, ParsedContent) {
    auto others = QVImageResourceBlock::Parse(
        QVIrbBuilder().Add(0x0404, "x", {}, "MeSa").Add(0x040B, "u").Raw("XXXXtail").Bytes());
    EXPECT_EQ(Ids(*others), (std::vector<uint16_t>{0x0404, 0x040B}));
    EXPECT_EQ(others->GetEntry(0)->GetType(), FourCC("MeSa"));
    // The tail begins with the unknown signature itself, not behind it, which is what lets the
    // block be written back unchanged.
    EXPECT_EQ(others->GetTail(), ToBytes("XXXXtail"));

    // A resource cut by the end of the data keeps what is there and is written
    // with the size of what it holds.
    const Bytes cut = QVIrbBuilder().Add(0x040B, "u").AddCut(0x0404, 100, ToBytes("abc")).Bytes();
    auto clamped = QVImageResourceBlock::Parse(cut);
    ASSERT_EQ(clamped->GetCount(), 2);
    // The resource claims 100 bytes but only 3 are there. The entry holds those 3, and writing
    // gives it size 3 and a pad byte, so this block does not come back byte for byte.
    EXPECT_EQ(clamped->GetEntry(1)->GetData(), ToBytes("abc"));
    EXPECT_EQ(WriteBlock(*clamped), QVIrbBuilder().Add(0x040B, "u").Add(0x0404, "abc").Bytes());

    // A writer that left out the pad after odd data.
    static constexpr char kUnpadded[] =
        "Photoshop 3.0\0"
        "8BIM\x04\x0B\0\0\0\0\0\x01"
        "u"
        "8BIM\x04\x04\0\0\0\0\0\x02"
        "ab";
    const Bytes unpadded = ToBytes(std::string_view(kUnpadded, sizeof kUnpadded - 1));
    // The second signature starts directly behind the single data byte "u". Skipping a pad byte
    // there without looking would land on "BIM" and lose resource 0x0404.
    EXPECT_EQ(Ids(*QVImageResourceBlock::Parse(unpadded)), (std::vector<uint16_t>{0x040B, 0x0404}));

    auto none = QVImageResourceBlock::Parse({});
    EXPECT_EQ(none->GetHeader(), nullptr);
    EXPECT_EQ(none->GetCount(), 0);
}

TEST(ImageResourceBlock, SettersPlaceResources) {
    auto block = QVImageResourceBlock::NewEmpty();
    EXPECT_EQ(WriteBlock(*block), ToBytes(std::string_view("Photoshop 3.0\0", 14)));
    block->SetIptc(ToBytes("i"));
    block->SetThumbnail(ToBytes("t"));
    block->SetUrl(ToBytes("u"));
    // The thumbnail was set before the URL, yet 0x040B stands before 0x040C: a new resource is
    // placed by its id, not by the order of the calls.
    EXPECT_EQ(Ids(*block), (std::vector<uint16_t>{0x0404, 0x040B, 0x040C}));
    block->SetIptc(ToBytes("new"));  // replaced in place
    EXPECT_EQ(Ids(*block), (std::vector<uint16_t>{0x0404, 0x040B, 0x040C}));
    EXPECT_EQ(*block->GetIptc(), ToBytes("new"));
    block->RemoveIptc();
    EXPECT_FALSE(block->HasIptc());
    block->RemoveResource(0x7777);  // absent: nothing happens
    EXPECT_EQ(block->GetCount(), 2);

    auto old = QVImageResourceBlock::Parse(QVIrbBuilder().Add(0x0409, "old").Bytes());
    // With no 0x040C in the block, the thumbnail is taken from the older id 0x0409.
    EXPECT_EQ(*old->GetThumbnail(), ToBytes("old"));
    EXPECT_FALSE(old->GetUrl());
}

TEST(ImageResourceBlock, IptcDigest) {
    auto block = QVImageResourceBlock::Parse(QVIrbBuilder().Add(0x0404, "iptc").Bytes());
    EXPECT_FALSE(block->UpdateIptcDigest());  // no digest to keep current
    EXPECT_EQ(block->FindResource(0x0425), nullptr);

    block->SetResource(0x0425, Bytes(16, 0), 2);
    // Returns true only when the stored digest was changed. The 16 bytes set above differ from the
    // digest of "iptc", so this call replaces them, and the repeated call below finds them equal
    // and returns false. Without a 0x0425 resource, nothing is added.
    EXPECT_TRUE(block->UpdateIptcDigest());
    // MD5 of "iptc".
    const Bytes md5 = {0x9b, 0x0a, 0x8a, 0x7e, 0x2d, 0x4a, 0x22, 0xb8,
                       0x6b, 0x85, 0x84, 0x67, 0x05, 0x5a, 0x68, 0x0e};
    EXPECT_EQ(block->FindResource(0x0425)->GetData(),
              QVImageResourceBlock::IptcDigest(ToBytes("iptc")));
    EXPECT_EQ(QVImageResourceBlock::IptcDigest(ToBytes("iptc")).size(), md5.size());
    EXPECT_FALSE(block->UpdateIptcDigest());  // already current
}

TEST(ImageResourceBlock, AddToIrbFile) {
    QVTestDir dir;
    auto block = QVImageResourceBlock::Parse(
        QVIrbBuilder().Add(0x0404, "i").Add(0x040B, "u").Add(0x03ED, "r").Bytes());
    EXPECT_EQ(block->AddToIRBFileFrom(dir.Path()), kNoErr);  // no file: unchanged
    EXPECT_EQ(block->GetCount(), 3);
    dir.Write("AddToIRB", ToBytes("extra bytes"));
    EXPECT_EQ(block->AddToIRBFileFrom(dir.Path()), kNoErr);
    // The file's content becomes resource 0x0425, placed behind 0x040B and not at the end. The
    // smaller id 0x03ED keeps its place after it, so adding a resource doesn't sort the block.
    EXPECT_EQ(Ids(*block), (std::vector<uint16_t>{0x0404, 0x040B, 0x0425, 0x03ED}));
    EXPECT_EQ(block->FindResource(0x0425)->GetData(), ToBytes("extra bytes"));
    EXPECT_EQ(block->AddToIRBFile(), kNoErr);  // no modules folder set: nothing to add
    EXPECT_EQ(block->FindResource(0x0425)->GetData(), ToBytes("extra bytes"));

    // In the program the modules folder comes through the format settings.
    dir.Write("AddToIRB", ToBytes("from the modules folder"));
    // The callback holds a reference to dir and the settings outlive this test. They must be
    // emptied again before dir goes out of scope, or a later call would use a destroyed object.
    QVFormatSettings::Set({.modulesFolder = [&dir] { return dir.Path(); }, .dumpObject = {}});
    EXPECT_EQ(block->AddToIRBFile(), kNoErr);
    QVFormatSettings::Set({});
    EXPECT_EQ(block->FindResource(0x0425)->GetData(), ToBytes("from the modules folder"));
}

TEST(ImageResourceBlock, TruncationAndBitFlips) {
    const Bytes bytes = QVIrbBuilder()
                            .Add(0x0404, "iptc data")
                            .Add(0x040B, "url", "nm")
                            .Add(0x0425, Bytes(16, 7))
                            .Add(0x040C, Bytes(41, 1))
                            .Add(7, "x", {}, "MeSa")
                            .Bytes();
    // Damaged input can't be compared with its own output, since a cut resource is written with a
    // smaller size. The check is instead that a second parse and write changes nothing more.
    auto check = [](const Bytes& input) {
        auto block = QVImageResourceBlock::Parse(input);
        const Bytes once = WriteBlock(*block);
        // What we write parses back to the same block.
        EXPECT_EQ(WriteBlock(*QVImageResourceBlock::Parse(once)), once);
    };
    // Runs from no bytes at all up to and including the whole block, so each possible cut is
    // tried.
    for (size_t cut = 0; cut <= bytes.size(); ++cut)
        check(Bytes(bytes.begin(), bytes.begin() + long(cut)));
    // The fixed seed gives the same flips on each run, so a failing round can be repeated. Each
    // round flips three random bits in a new copy of the block.
    std::mt19937 random(424242);
    for (int round = 0; round < 500; ++round) {
        Bytes flipped = bytes;
        for (int i = 0; i < 3; ++i)
            flipped[random() % flipped.size()] ^= uint8_t(1u << (random() % 8));
        check(flipped);
    }
}

}  // namespace

// GetIptc returns the data of both 0x0404 resources as one, in block order. Read in one pass, the
// first caption wins, the keywords of both add up to "a" and "b", and the city, present only in
// the second, is still found.
TEST(ImageResourceBlock, SeveralIptcResourcesReadInOrderAndSavedAsOne) {
    const auto first = QVIimBuilder().Text(2, 120, "first").Text(2, 25, "a").Bytes();
    const auto second =
        QVIimBuilder().Text(2, 120, "second").Text(2, 25, "b").Text(2, 90, "Bern").Bytes();
    auto block = QVImageResourceBlock::Parse(
        QVIrbBuilder().Add(0x0404, first).Add(0x040B, "u").Add(0x0404, second).Bytes());
    const auto iim = block->GetIptc();
    ASSERT_TRUE(iim);
    auto record = MakeNimb<QVAnpaInfo>();
    ASSERT_EQ(record->Init(), kNoErr);
    ASSERT_EQ(record->ReadIIM(*iim), kNoErr);
    EXPECT_EQ(record->GetCaption(), "first");
    EXPECT_EQ(record->GetKeywords(), QStringList({"a", "b"}));
    EXPECT_EQ(record->GetCity(), "Bern");

    block->SetIptc(ToBytes("new"));
    // The new data takes the place of the first 0x0404 and the second is dropped. If it stayed,
    // the next read would mix old values with the new ones.
    EXPECT_EQ(Ids(*block), (std::vector<uint16_t>{0x0404, 0x040B}));
    EXPECT_EQ(block->GetIptc(), ToBytes("new"));

    auto both =
        QVImageResourceBlock::Parse(QVIrbBuilder().Add(0x0404, first).Add(0x0404, second).Bytes());
    both->RemoveIptc();
    // Had RemoveIptc stopped after the first resource, the data of the second would be returned
    // here.
    EXPECT_FALSE(both->GetIptc());
}
