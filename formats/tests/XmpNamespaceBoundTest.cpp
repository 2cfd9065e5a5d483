// The URIs under one prefix root are bounded over the whole process, as the
// toolkit's table of namespaces lives that long: a run of packets bringing
// fresh URIs under one prefix is refused once the root is full, while URIs
// the toolkit knows (from its start, or taken in before under any prefix),
// and fresh URIs under other prefixes, still pass. Default declarations
// count under the toolkit's own prefix for them; a refused packet's URIs
// are given back.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/QVXmpNamespaceBound.h"
#include "formats/QVXmpNesting.h"
#include "formats/QVXmpPacketCheck.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpCrashForms.h"

namespace {

using Result = QVXmpPacketCheck::Result;

Result Check(const std::string& packet) {
    return QVXmpPacketCheck::CheckPacket(
        std::span(reinterpret_cast<const uint8_t*>(packet.data()), packet.size()));
}

// A caption packet that declares `uri` under `prefix` (a default
// declaration when empty).
std::string Declaring(std::string_view prefix, std::string_view uri) {
    std::string packet = QVXmpBombs::PlainPacket("Declaring");
    const std::string name = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    packet.insert(packet.find("</rdf:RDF>"),
                  "<rdf:Description rdf:about=\"\" " + name + "=\"" + std::string(uri) + "\"/>");
    return packet;
}

constexpr int kBound = int(QVXmpNamespaceBound::kMaxUrisPerRoot);

class XmpNamespaceBound : public ::testing::Test {
protected:
    void SetUp() override { QVXmpNamespaceBound::ForgetAll(); }
    void TearDown() override { QVXmpNamespaceBound::ForgetAll(); }
};

}  // namespace

TEST_F(XmpNamespaceBound, ARootIsThePrefixWithoutItsNumberedTails) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"ns", "ns"},   {"ns_1_", "ns"}, {"ns_12__3_", "ns"}, {"ns_", "ns_"},
        {"_1_", "_1_"}, {"n1", "n1"},    {"a_b_", "a_b_"},    {"x_1", "x_1"},
    };
    for (const auto& [prefix, root] : cases)
        EXPECT_EQ(QVXmpNamespaceBound::RootOf(prefix), root) << prefix;
}

TEST_F(XmpNamespaceBound, FreshUrisUnderOnePrefixAreRefusedPastTheBound) {
    constexpr int kPerPacket = 100;
    constexpr int kTaken = int(QVXmpNamespaceBound::kMaxUrisPerRoot) / kPerPacket;
    for (int i = 0; i < kTaken; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Check(QVXmpCrashForms::PacketWithNamespaces("Crowded", "ns", i * kPerPacket,
                                                              kPerPacket)),
                  Result::kFine);
    }
    const std::string crowded =
        QVXmpCrashForms::PacketWithNamespaces("Crowded", "ns", kTaken * kPerPacket, kPerPacket);
    EXPECT_EQ(Check(crowded), Result::kCrowdedNamespaces);
    // Refused again, not let through once the first refusal counted some of it.
    EXPECT_EQ(Check(crowded), Result::kCrowdedNamespaces);
    // URIs the toolkit holds already cost nothing, also written in UTF-16.
    const std::string again = QVXmpCrashForms::PacketWithNamespaces("Crowded", "ns", 0, kPerPacket);
    EXPECT_EQ(Check(again), Result::kFine);
    EXPECT_EQ(Check(QVXmpBombs::Widened(again, 2, false, true)), Result::kFine);
    // Another prefix has a root of its own.
    EXPECT_EQ(Check(QVXmpCrashForms::PacketWithNamespaces("Crowded", "other", 0, kPerPacket)),
              Result::kFine);
}

// The original attack: one file fills a root, and every ordinary packet after
// it that uses the root's standard namespace lost its XMP.
TEST_F(XmpNamespaceBound, UrisTheToolkitKnowsAreNeverCountedNorRefused) {
    const std::string standard = "http://ns.example.com/standard/";
    QVXmpNamespaceBound::AdmitKnown(standard);
    EXPECT_EQ(Check(QVXmpCrashForms::PacketWithNamespaces("Filling", "std", 0, kBound)),
              Result::kFine);
    EXPECT_EQ(Check(Declaring("std", standard)), Result::kFine);
    EXPECT_EQ(Check(Declaring("std_1_", standard)), Result::kFine);
    EXPECT_EQ(Check(QVXmpBombs::Widened(Declaring("std", standard), 2, true, false)),
              Result::kFine);
    EXPECT_EQ(Check(Declaring("std", "http://ns.example.com/fresh/std/past/")),
              Result::kCrowdedNamespaces);
    // A URI taken in under one prefix costs the toolkit nothing under
    // another, full or not: it keeps the prefix it gave it first.
    EXPECT_EQ(Check(QVXmpCrashForms::PacketWithNamespaces("Filling", "full", 0, kBound)),
              Result::kFine);
    EXPECT_EQ(Check(Declaring("full", "http://ns.example.com/fresh/std/0/")), Result::kFine);
    EXPECT_EQ(Check(Declaring("full", standard)), Result::kFine);
    EXPECT_EQ(Check(Declaring("full", "http://ns.example.com/fresh/full/past/")),
              Result::kCrowdedNamespaces);
}

// xmlns="..." is registered by the toolkit under "_dflt_", numbered on like
// any other prefix; UTF-16 spells the same declarations.
TEST_F(XmpNamespaceBound, DefaultDeclarationsCountUnderTheirOwnRoot) {
    EXPECT_EQ(
        Check(QVXmpBombs::Widened(QVXmpCrashForms::PacketWithNamespaces("Defaults", "", 0, kBound),
                                  2, false, true)),
        Result::kFine);
    EXPECT_EQ(Check(Declaring("", "u:past")), Result::kCrowdedNamespaces);
    EXPECT_EQ(Check(Declaring("_dflt__3_", "u:past")), Result::kCrowdedNamespaces);
    // The same URIs again, and fresh ones under a prefix.
    EXPECT_EQ(Check(QVXmpCrashForms::PacketWithNamespaces("Defaults", "", 0, kBound)),
              Result::kFine);
    EXPECT_EQ(Check(Declaring("ns", "u:past")), Result::kFine);
}

// The toolkit registers nothing of a refused packet, so its fresh URIs leave
// no trace: the next packet has the room they would have taken.
TEST_F(XmpNamespaceBound, ARefusedPacketGivesItsUrisBack) {
    EXPECT_EQ(Check(QVXmpCrashForms::PacketWithNamespaces("Defaults", "", 0, 300)),
              Result::kCrowdedNamespaces);
    EXPECT_EQ(Check(QVXmpCrashForms::PacketWithNamespaces("Defaults", "", 1000, kBound)),
              Result::kFine);
    QVXmpNamespaceBound::ForgetAll();
    // 30 packets of 20: twelve fit, every later one is refused whole.
    constexpr int kPer = 20;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Check(QVXmpCrashForms::PacketWithNamespaces("Defaults", "", i * kPer, kPer)),
                  (i + 1) * kPer <= kBound ? Result::kFine : Result::kCrowdedNamespaces);
    }
    const int taken = kBound / kPer * kPer;
    EXPECT_EQ(Check(QVXmpCrashForms::PacketWithNamespaces("Defaults", "", 5000, kBound - taken)),
              Result::kFine);
    EXPECT_EQ(Check(Declaring("", "u:past")), Result::kCrowdedNamespaces);
}

// Packets checked at the same time hold their fresh URIs from the moment
// they are met: together they cannot pass the bound. A URI two packets
// bring stays counted when one is refused and the other is sound.
TEST_F(XmpNamespaceBound, PacketsCheckedAtOnceShareTheBound) {
    const auto feed = [](QVXmpNesting& scan, const std::string& packet) {
        (void)scan.Feed(std::span<const char>(packet.data(), packet.size()));
    };
    {
        QVXmpNesting first;
        feed(first, QVXmpCrashForms::PacketWithNamespaces("First", "ns", 0, 200));
        ASSERT_EQ(first.Finish(), QVXmpNesting::Verdict::kFine);
        QVXmpNesting second;
        // URI 199, which the first holds, then fresh ones past the bound.
        feed(second, QVXmpCrashForms::PacketWithNamespaces("Second", "ns", 199, 101));
        EXPECT_EQ(second.Finish(), QVXmpNesting::Verdict::kCrowdedNamespaces);
    }
    // The first packet's 200 were taken in, URI 199 among them; the
    // second's other fresh ones were given back.
    EXPECT_EQ(Check(QVXmpCrashForms::PacketWithNamespaces("Again", "ns", 0, 200)), Result::kFine);
    EXPECT_EQ(Check(QVXmpCrashForms::PacketWithNamespaces("Rest", "ns", 1000, kBound - 200)),
              Result::kFine);
    EXPECT_EQ(Check(Declaring("ns", "http://ns.example.com/fresh/ns/past/")),
              Result::kCrowdedNamespaces);
}
