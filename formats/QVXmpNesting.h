#pragma once
// The check every XMP packet passes before the XMP Toolkit sees it. The
// toolkit builds its tree of the packet and walks and frees it by recursion,
// one stack frame per level: a packet that nests elements a hundred thousand
// deep overflows the stack, and so does one that opens them and never closes
// them (the half-built tree is freed the same way when the parse fails). This
// scan reads each byte once, keeps no more than a few counters and refuses
// such a packet before anything recursive runs.
//
// The bytes may come in pieces (the chunks of a JPEG's Extended XMP are fed
// one after the other); Finish tells the verdict on all of them.
//
// A packet may be written in UTF-8, UTF-16 or UTF-32 (either byte order, with
// or without a byte order mark), as the toolkit reads it: the encoding is
// told from the first four bytes the way the toolkit tells it, and the
// characters are scanned, not the bytes, under the same limits.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class QVXmpNesting {
public:
    // The deepest element nesting a packet may have. Real packets nest ten to
    // twenty levels (the deepest structures cameras and asset managers write,
    // region lists and histories, stay under forty); the toolkit was seen to
    // survive 50,000 levels and to overflow at 100,000. A thousand leaves
    // twenty-five times the room of any real packet and fifty times the
    // margin below what the toolkit survives, also on the smaller stacks of a
    // sanitizer build.
    static constexpr int32_t kMaxDepth = 1000;
    // The most properties a packet may give, counted in the same scan. The
    // toolkit looks each new property up among those its parent already
    // holds, and all the top-level properties of one namespace share a
    // parent however many rdf:Description elements carry them, as do the
    // namespaces of a packet: its parse grows with the square of their
    // number (measured: 2,000 top-level properties parse in 0.16 s, 5,000
    // in 0.6 s, 10,000 in 1.8 s; 10,000 namespaces in 5 s). Real packets give
    // a few hundred (a raw developer's full settings, the largest seen, stay
    // under a thousand); 5,000 leaves five times that and bounds the parse
    // to well under a second. The items of an array are appended without a
    // look-up and stay linear (10,000 items parse in 0.05 s): they are not
    // counted, and neither are the fields of the structures inside an item,
    // which are counted per structure instead (a history of 2,000 entries
    // is 10,000 fields, each structure holding five).
    static constexpr int32_t kMaxProperties = 5000;

    enum class Encoding { kUnknown, kUtf8, kUtf16BE, kUtf16LE, kUtf32BE, kUtf32LE };

    enum class Verdict {
        kFine,
        kTooDeep,            // elements nest deeper than the limit
        kUnclosed,           // an element, tag, comment or section is never closed, or closes twice
        kDeclaration,        // a document type declaration, which XMP never holds
        kTooManyProperties,  // more properties or namespaces than kMaxProperties
    };

    explicit QVXmpNesting(int32_t maxDepth = kMaxDepth, int32_t maxProperties = kMaxProperties)
        : iMaxDepth(maxDepth), iMaxProperties(maxProperties) {}

    // Scans the next piece; answers false once the verdict is a refusal (the
    // rest need not be fed).
    bool Feed(std::span<const uint8_t> bytes);
    bool Feed(std::span<const char> text) {
        return Feed(
            std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    // The verdict on everything fed.
    Verdict Finish() const;
    // Whether the first element opened has closed again: an unwrapped packet
    // inside other data ends there.
    bool RootClosed() const { return iRootClosed; }
    // Whether any element was opened: a packet without one holds nothing.
    bool OpenedAnElement() const { return iOpenedAnElement; }
    // The encoding told from the first four bytes; kUnknown before four came
    // (Finish takes fewer as UTF-8).
    Encoding GetEncoding() const { return iEncoding; }

    // The verdict on one whole packet.
    static Verdict Check(std::span<const uint8_t> packet, int32_t maxDepth = kMaxDepth);
    // The deepest nesting seen so far.
    int32_t DeepestLevel() const { return iDeepest; }

private:
    enum class State {
        kText,
        kOpenAngle,    // after '<'
        kBang,         // after "<!", telling a comment from a section or declaration
        kComment,      // inside "<!--"
        kSection,      // inside "<![CDATA["
        kInstruction,  // inside "<?"
        kStartTag,
        kAttribute,  // inside a quoted attribute value
        kEndTag,
    };

    // The next byte in the packet's encoding.
    void Take(uint8_t byte);
    // The next character; those outside ASCII come as one byte above 0x7F.
    void Step(uint8_t c);
    static Encoding Guess(const uint8_t* first4);
    void Open();
    void Close();
    // The name of an element or attribute ends: its count.
    void EndName();
    void CountElement(bool excluded);
    void CountAttribute();
    void Count(int32_t parentDepth);

    int32_t iMaxDepth;
    int32_t iMaxProperties;
    State iState = State::kText;
    Verdict iVerdict = Verdict::kFine;
    int32_t iDepth = 0;
    int32_t iDeepest = 0;
    bool iRootClosed = false;
    bool iOpenedAnElement = false;
    uint8_t iQuote = 0;
    // The last byte of a start tag, to tell "<a/>" from "<a>".
    uint8_t iLast = 0;
    // How far "<!" has matched "--" or "[CDATA[", and how many '-' or ']'
    // came in a row inside a comment or section.
    int32_t iRun = 0;
    Encoding iEncoding = Encoding::kUnknown;
    // The first bytes until the encoding is known, then the bytes of a
    // character not yet complete.
    uint8_t iPending[4] = {};
    uint32_t iPendingBytes = 0;

    // The name being read in a start tag (its first bytes: only short names
    // are told apart), and whether it is the element's or an attribute's.
    enum class NameKind { kNone, kElement, kAttribute };
    NameKind iNameKind = NameKind::kNone;
    uint8_t iName[16] = {};
    uint32_t iNameLength = 0;
    // Properties and namespace declarations outside array items.
    int32_t iProperties = 0;
    int32_t iNamespaces = 0;
    // The depth of the array item being read (0: none). Inside one, the
    // fields are counted per structure: iChildren[d] counts the fields of
    // the element open at depth d.
    int32_t iItemDepth = 0;
    std::vector<int32_t> iChildren;
};
