// The URIs under one prefix root are bounded over the whole process, as the
// toolkit's table of namespaces lives that long: a run of packets bringing
// fresh URIs under one prefix is refused once the root is full, while URIs
// already taken in, and fresh URIs under other prefixes, still pass.

#include <gtest/gtest.h>

#include <string>

#include "formats/QVXmpNamespaceBound.h"
#include "formats/QVXmpPacketCheck.h"
#include "tests/support/QVXmpBombs.h"
#include "tests/support/QVXmpCrashForms.h"

namespace {

using Result = QVXmpPacketCheck::Result;

Result Check(const std::string& packet) {
    return QVXmpPacketCheck::CheckPacket(
        std::span(reinterpret_cast<const uint8_t*>(packet.data()), packet.size()));
}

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
