// The toolkit's own thread: its stack holds a parse far deeper than the
// program's threads survive, and a tree deeper than a packet may nest is
// told from one that is not.

#include <exempi/xmp.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "assets/QVXmpBridge.h"
#include "assets/QVXmpToolkitThread.h"
#include "formats/QVXmpNesting.h"
#include "tests/support/QVXmpBombs.h"

TEST(XmpToolkitThread, ParsesFreesAndMeasuresDeepTreesOnItsOwnStack) {
    ASSERT_TRUE(InitXmpToolkit());
    // 200,000 elements never closed: the toolkit builds and frees them level
    // by level, about 13 MB of stack, more than a thread of 8 MB holds.
    std::string bare;
    for (int i = 0; i < 200000; ++i) bare += "<a>";
    size_t stack = 0;
    bool parsed = true;
    ASSERT_TRUE(QVXmpToolkitThread::Run([&] {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            (void)pthread_attr_getstacksize(&attributes, &stack);
            (void)pthread_attr_destroy(&attributes);
        }
        EXPECT_TRUE(QVXmpToolkitThread::OnToolkitThread());
        XmpPtr xmp = xmp_new_empty();
        parsed = xmp_parse(xmp, bare.data(), bare.size());
        xmp_free(xmp);
    }));
    EXPECT_FALSE(parsed);
    // The system keeps a few bytes of the stack asked for to itself.
    EXPECT_GE(stack + 64 * 1024, QVXmpToolkitThread::StackBytes());
    EXPECT_FALSE(QVXmpToolkitThread::OnToolkitThread());

    // The packet wraps the nesting in three levels of its own.
    const int inner = QVXmpNesting::kMaxDepth - 3;
    struct Case {
        const char* name;
        int levels;
        bool tooDeep;
    };
    const Case cases[] = {
        {"a tree at the limit", inner, false},
        {"a tree far over it", 5 * QVXmpNesting::kMaxDepth, true},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string packet = QVXmpBombs::NestedPacket(tc.levels, true);
        bool tooDeep = false;
        ASSERT_TRUE(QVXmpToolkitThread::Run([&] {
            XmpPtr xmp = xmp_new_empty();
            ASSERT_TRUE(xmp_parse(xmp, packet.data(), packet.size()));
            tooDeep = QVXmpToolkitThread::TreeTooDeep(xmp);
            xmp_free(xmp);
        }));
        EXPECT_EQ(tooDeep, tc.tooDeep);
    }
}
