#pragma once
// The thread every XMP Toolkit call that may parse a packet runs on. The
// toolkit builds, walks and frees its trees by recursion, one stack frame
// per level, and sets no limit of its own: the packet check
// (QVXmpPacketCheck) keeps deep packets from it, and this thread holds when
// the check was wrong. Its stack is reserved for the deepest packet the
// toolkit can be given at all: QVXmpPacketCheck::kMaxPacketBytes of
// elements opened as tightly as a packet can, at the stack the toolkit was
// measured to spend on one level. Only what the toolkit touches is ever
// committed.
//
// A tree the toolkit built is measured there (TreeTooDeep) before it is
// handed back, and one deeper than the check allows is freed there: the
// caller's own walks and frees on an ordinary stack would overflow.

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <functional>

struct _Xmp;

class QVXmpToolkitThread {
public:
    // The stack the toolkit spends on one level, measured with exempi 2.6
    // (the deepest packet a thread of 8 MB survives): 65 bytes for elements
    // that are not RDF, which are only built into an XML tree and freed
    // again, three bytes of packet a level ("<a>"); 226 bytes for nested
    // RDF structures, 36 bytes a level at the least
    // ("<a:b rdf:parseType="Resource">" and its end tag). Reserved with a
    // fifth more for other builds of the toolkit.
    static constexpr size_t kElementLevelStackBytes = 80;
    static constexpr size_t kElementLevelPacketBytes = 3;
    static constexpr size_t kStructureLevelStackBytes = 272;
    static constexpr size_t kStructureLevelPacketBytes = 36;
    // Room for the frames around the toolkit's.
    static constexpr size_t kStackMargin = size_t(4) << 20;
    // 16 MB of packet at the dearer of the two: 427 MB of stack reserved
    // (address space; only what a parse touches is committed).
    static size_t StackBytes();

    // Runs `work` on a thread of StackBytes() and waits for it; in place
    // when already on such a thread. Each calling thread has one such
    // thread, kept between calls, so what `work` leaves in thread-local
    // state is there at the next call. False (without running it) when the
    // system refuses the thread.
    [[nodiscard]] static bool Run(const std::function<void()>& work);
    static bool OnToolkitThread();
    // Starts a thread of StackBytes() that runs `body`, on which Run works
    // in place (a thread whose own work is mostly the toolkit's); join it
    // with pthread_join. False when the system refuses the thread.
    [[nodiscard]] static bool Start(std::function<void()> body, pthread_t& outThread);

    // Whether the tree nests deeper than a packet may (measured from its
    // serialisation without formatting, read by the nesting scan: linear in
    // the tree). Only on the toolkit's thread: the serialisation recurses.
    // It folds the tree's second languages as a save's would: the caller
    // puts them back.
    static bool TreeTooDeep(_Xmp* xmp);
};
