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
#include <string>
#include <vector>

#include "formats/QVXmpNamespaceBound.h"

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
    // The most properties a packet may give in all: top-level properties,
    // the fields of structures at any depth (inside array items too),
    // qualifiers (xml:lang among them) and properties given as attributes,
    // counted in one total in the same scan. The toolkit looks each new
    // property up among those its parent already holds (the top-level
    // properties of one namespace share a parent however many
    // rdf:Description elements carry them), so its parse grows with the
    // square of the properties under one parent, times their number: sixty
    // array items of 4,999 fields each took 8 s. With kMaxSiblings, the
    // total bounds the look-ups to fifteen parents of 2,000: the parse of
    // the slowest kind, qualifiers, takes about 0.6 s (bench/xmp_shapes.sh).
    // A read and save of a picture holding them walks the tree many times
    // more (the read, the save's serialisations and its read-back): in the
    // sanitizer build of the tests, fifteen properties of 1,998 qualifiers
    // in a JPEG took 43 s of processor time to read and save where their
    // parse alone took 2.3 s, about twenty parses. A history of 2,000
    // entries of five fields, the longest real lists seen, gives 10,000.
    static constexpr int32_t kMaxProperties = 30000;
    // The most properties under one parent (a packet's namespaces count as
    // under one too). Real packets give a few hundred under one parent (a
    // raw developer's full settings, the largest seen, stay under a
    // thousand).
    static constexpr int32_t kMaxSiblings = 2000;
    // The most top-level properties, which all count as under one parent.
    // Sidecars of several thousand properties are written by other programs
    // and were read before this count existed; a save adds a few of its own,
    // and what it writes must read back. 8,000 in one namespace parse in
    // 0.4 s; with the rest of the total under parents of kMaxSiblings the
    // slowest packet stays under a second.
    static constexpr int32_t kMaxTopLevel = 8000;
    // The most elements and attributes a packet may hold, array items and
    // the syntax of RDF among them. The toolkit appends array items without
    // a look-up, so they cost only their number and are not counted among
    // the properties; 300,000 of the cheapest elements parse in 0.3 s, where
    // the 16 MiB a packet may have would hold two million. 5,000 keywords,
    // or a document's list of thousands of ancestors, stay far below.
    static constexpr int32_t kMaxNodes = 300000;

    enum class Encoding { kUnknown, kUtf8, kUtf16BE, kUtf16LE, kUtf32BE, kUtf32LE };

    enum class Verdict {
        kFine,
        kTooDeep,      // elements nest deeper than the limit
        kUnclosed,     // an element, tag, comment or section is never closed, or closes twice
        kDeclaration,  // a document type declaration, which XMP never holds
        // more properties, properties under one parent, namespaces,
        // elements or attributes than the caps above
        kTooManyProperties,
        // a namespace new to the toolkit under a prefix that holds as many
        // new URIs as the process takes in (QVXmpNamespaceBound)
        kCrowdedNamespaces,
    };

    QVXmpNesting() = default;
    QVXmpNesting(const QVXmpNesting&) = default;
    QVXmpNesting& operator=(const QVXmpNesting&) = default;
    QVXmpNesting(QVXmpNesting&&) = default;
    QVXmpNesting& operator=(QVXmpNesting&&) = default;
    // The scan ends: the fresh namespaces of a packet found sound stay
    // counted, as the toolkit registers them when it parses the packet;
    // those of a refused or unfinished one are given back.
    ~QVXmpNesting();
    // A scan that checks only the nesting, `maxDepth` deep at most (of a
    // tree the toolkit built, serialised).
    static QVXmpNesting DepthOnly(int32_t maxDepth);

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
    static Verdict Check(std::span<const uint8_t> packet);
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
    // A property under the element open at `parentDepth`.
    void Count(int32_t parentDepth);
    // An element or attribute of any kind.
    void CountNode();
    void Refuse(Verdict verdict);

    int32_t iMaxDepth = kMaxDepth;
    bool iCounting = true;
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
    int32_t iProperties = 0;
    int32_t iNamespaces = 0;
    int32_t iNodes = 0;
    // The properties under the element open at each depth so far
    // (iChildren[d] for the element at depth d), and under every top-level
    // rdf:Description together: the depth of the rdf:RDF element open and
    // of the top-level description open in it (0: none).
    std::vector<int32_t> iChildren;
    int32_t iTopLevel = 0;
    int32_t iRdfDepth = 0;
    int32_t iTopDescriptionDepth = 0;

    // A namespace declaration being read: its attribute's whole name while
    // that began with "xmlns" (the prefix's declaration "xmlns:p" or the
    // default one "xmlns"), then its URI, as UTF-8 whatever the packet's
    // encoding (iFreshUris takes each in).
    void TakeIntoDeclaration();
    bool iNamespaceName = false;
    bool iNamespaceUri = false;
    std::string iDeclaredName;
    std::string iDeclaredUri;
    QVXmpNamespaceBound iFreshUris;
    uint32_t iCode = 0;  // the character Step is given, outside ASCII too
};
