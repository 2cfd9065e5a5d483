#include "formats/QVXmpNesting.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kSectionMark = "[CDATA[";

// Elements of the packet's syntax, not properties: each has one fixed name,
// so however many there are they never make a parent's list of distinct
// properties long.
constexpr std::string_view kSyntaxElements[] = {"x:xmpmeta",       "x:xapmeta", "rdf:RDF",
                                                "rdf:Description", "rdf:Bag",   "rdf:Seq",
                                                "rdf:Alt",         "rdf:li",    "rdf:value"};
// Attributes that say how to read an element rather than give a property
// (xml:lang is not among them: the toolkit keeps it as a qualifier).
constexpr std::string_view kSyntaxAttributes[] = {"rdf:about", "rdf:parseType", "rdf:resource",
                                                  "rdf:ID",    "rdf:nodeID",    "rdf:datatype",
                                                  "rdf:bagID"};
constexpr std::string_view kRdfElement = "rdf:RDF";
constexpr std::string_view kDescriptionElement = "rdf:Description";
constexpr std::string_view kNamespacePrefix = "xmlns";
// A declaration of a prefixed namespace; the default namespace has no prefix
// to crowd.
constexpr std::string_view kPrefixedNamespace = "xmlns:";

bool IsOneOf(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A character outside ASCII, for the scan: only ASCII characters shape XML.
constexpr uint8_t kOtherCharacter = 0x80;

uint32_t UnitBytes(QVXmpNesting::Encoding encoding) {
    switch (encoding) {
        case QVXmpNesting::Encoding::kUtf16BE:
        case QVXmpNesting::Encoding::kUtf16LE:
            return 2;
        case QVXmpNesting::Encoding::kUtf32BE:
        case QVXmpNesting::Encoding::kUtf32LE:
            return 4;
        default:
            return 1;
    }
}

}  // namespace

QVXmpNesting::Encoding QVXmpNesting::Guess(const uint8_t* b) {
    // A packet begins with '<' or a byte order mark: the zero bytes around
    // the first character tell the width and the order.
    if (b[0] == 0) return b[1] == 0 ? Encoding::kUtf32BE : Encoding::kUtf16BE;
    if (b[0] == 0xFF && b[1] == 0xFE)
        return b[2] == 0 && b[3] == 0 ? Encoding::kUtf32LE : Encoding::kUtf16LE;
    if (b[0] == 0xFE && b[1] == 0xFF) return Encoding::kUtf16BE;
    if (b[1] == 0) return b[2] == 0 ? Encoding::kUtf32LE : Encoding::kUtf16LE;
    return Encoding::kUtf8;
}

void QVXmpNesting::Take(uint8_t byte) {
    if (iEncoding == Encoding::kUnknown) {
        iPending[iPendingBytes++] = byte;
        if (iPendingBytes < sizeof(iPending)) return;
        iEncoding = Guess(iPending);
        const uint32_t held = iPendingBytes;
        iPendingBytes = 0;
        for (uint32_t i = 0; i < held && iVerdict == Verdict::kFine; ++i) Take(iPending[i]);
        return;
    }
    const uint32_t width = UnitBytes(iEncoding);
    if (width == 1) {
        iCode = byte;
        Step(byte);
        return;
    }
    iPending[iPendingBytes++] = byte;
    if (iPendingBytes < width) return;
    iPendingBytes = 0;
    uint32_t code = 0;
    const bool big = iEncoding == Encoding::kUtf16BE || iEncoding == Encoding::kUtf32BE;
    for (uint32_t i = 0; i < width; ++i)
        code |= uint32_t(iPending[big ? i : width - 1 - i]) << (8 * (width - 1 - i));
    iCode = code;
    Step(code < 0x80 ? uint8_t(code) : kOtherCharacter);
}

void QVXmpNesting::TakeIntoDeclaration() {
    std::string& into = iNamespaceUri ? iDeclaredUri : iDeclaredName;
    // Bytes of UTF-8 come one at a time; wider characters are written as
    // UTF-8, so that one URI reads the same in every encoding.
    if (iEncoding == Encoding::kUtf8 || iCode < 0x80) {
        into.push_back(char(iCode));
    } else if (iCode < 0x800) {
        into.push_back(char(0xC0 | (iCode >> 6)));
        into.push_back(char(0x80 | (iCode & 0x3F)));
    } else if (iCode < 0x10000) {
        into.push_back(char(0xE0 | (iCode >> 12)));
        into.push_back(char(0x80 | ((iCode >> 6) & 0x3F)));
        into.push_back(char(0x80 | (iCode & 0x3F)));
    } else {
        into.push_back(char(0xF0 | ((iCode >> 18) & 0x07)));
        into.push_back(char(0x80 | ((iCode >> 12) & 0x3F)));
        into.push_back(char(0x80 | ((iCode >> 6) & 0x3F)));
        into.push_back(char(0x80 | (iCode & 0x3F)));
    }
}

bool QVXmpNesting::Feed(std::span<const uint8_t> bytes) {
    const uint8_t* next = bytes.data();
    const uint8_t* const end = next + bytes.size();
    while (next != end) {
        if (iVerdict != Verdict::kFine) return false;
        // Most of a packet is text between tags, attribute values and the
        // padding after the last tag, where only one byte changes anything:
        // in UTF-8 a run of them is passed over in one search. Every save and
        // read checks each packet, some more than once.
        if (iEncoding != Encoding::kUtf8) {
            Take(*next++);
            continue;
        }
        if (iState == State::kText || (iState == State::kAttribute && !iNamespaceUri)) {
            const uint8_t wanted = iState == State::kText ? uint8_t('<') : iQuote;
            next = static_cast<const uint8_t*>(std::memchr(next, wanted, size_t(end - next)));
            if (!next) break;
        } else if (iState == State::kStartTag && iNameKind == NameKind::kNone && IsSpace(*next)) {
            // The space between a tag's attributes only moves the last byte.
            while (next + 1 != end && IsSpace(next[1])) ++next;
        }
        iCode = *next;
        Step(*next++);
    }
    return iVerdict == Verdict::kFine;
}

QVXmpNesting::~QVXmpNesting() {
    if (Finish() == Verdict::kFine) iFreshUris.TakeIn();
}

QVXmpNesting::Verdict QVXmpNesting::Finish() const {
    if (iEncoding == Encoding::kUnknown && iPendingBytes > 0) {
        // Fewer than four bytes in all: read as UTF-8.
        QVXmpNesting rest(*this);
        rest.iEncoding = Encoding::kUtf8;
        rest.iPendingBytes = 0;
        for (uint32_t i = 0; i < iPendingBytes && rest.iVerdict == Verdict::kFine; ++i)
            rest.Step(iPending[i]);
        return rest.Finish();
    }
    if (iVerdict != Verdict::kFine) return iVerdict;
    // Whatever is still open when the bytes end is never closed.
    if (iDepth != 0 || iState != State::kText) return Verdict::kUnclosed;
    return Verdict::kFine;
}

QVXmpNesting::Verdict QVXmpNesting::Check(std::span<const uint8_t> packet) {
    QVXmpNesting scan;
    (void)scan.Feed(packet);
    return scan.Finish();
}

QVXmpNesting QVXmpNesting::DepthOnly(int32_t maxDepth) {
    QVXmpNesting scan;
    scan.iMaxDepth = maxDepth;
    scan.iCounting = false;
    return scan;
}

void QVXmpNesting::Refuse(Verdict verdict) {
    if (iVerdict == Verdict::kFine) iVerdict = verdict;
}

void QVXmpNesting::Open() {
    iOpenedAnElement = true;
    if (++iDepth > iMaxDepth) Refuse(Verdict::kTooDeep);
    iDeepest = std::max(iDeepest, iDepth);
}

void QVXmpNesting::CountNode() {
    if (++iNodes > kMaxNodes) Refuse(Verdict::kTooManyProperties);
}

void QVXmpNesting::Count(int32_t parentDepth) {
    if (++iProperties > kMaxProperties) {
        Refuse(Verdict::kTooManyProperties);
        return;
    }
    int32_t* siblings = &iTopLevel;
    int32_t cap = kMaxTopLevel;
    if (iTopDescriptionDepth == 0 || parentDepth != iTopDescriptionDepth) {
        // The nesting is refused before it passes kMaxDepth.
        if (iChildren.empty()) iChildren.assign(size_t(iMaxDepth) + 1, 0);
        if (parentDepth < 0 || size_t(parentDepth) >= iChildren.size()) return;
        siblings = &iChildren[size_t(parentDepth)];
        cap = kMaxSiblings;
    }
    if (++*siblings > cap) Refuse(Verdict::kTooManyProperties);
}

void QVXmpNesting::EndName() {
    const NameKind kind = iNameKind;
    iNameKind = NameKind::kNone;
    if (!iCounting) return;
    CountNode();
    // A name longer than the buffer is none of the short names compared with.
    const bool whole = iNameLength <= sizeof(iName);
    const std::string_view name(reinterpret_cast<const char*>(iName),
                                std::min<size_t>(iNameLength, sizeof(iName)));
    if (kind == NameKind::kElement) {
        if (size_t(iDepth) < iChildren.size()) iChildren[size_t(iDepth)] = 0;
        if (whole && name == kRdfElement && iRdfDepth == 0) {
            iRdfDepth = iDepth;
        } else if (whole && name == kDescriptionElement && iRdfDepth > 0 &&
                   iDepth == iRdfDepth + 1) {
            // The top-level properties of every description go together.
            iTopDescriptionDepth = iDepth;
        }
        if (!whole || !IsOneOf(name, kSyntaxElements)) Count(iDepth - 1);
        return;
    }
    if (name.starts_with(kNamespacePrefix)) {
        // Every namespace is registered by the toolkit, wherever it is declared.
        if (++iNamespaces > kMaxSiblings) Refuse(Verdict::kTooManyProperties);
        // Its URI, the attribute's value, is read next.
        iNamespaceUri = iNamespaceName && (iDeclaredName == kNamespacePrefix ||
                                           iDeclaredName.starts_with(kPrefixedNamespace));
        iNamespaceName = false;
        iDeclaredUri.clear();
        return;
    }
    if (!whole || !IsOneOf(name, kSyntaxAttributes)) Count(iDepth);
}

void QVXmpNesting::Close() {
    // An end tag with nothing open is refused as well: the count would
    // otherwise go below zero and let deeper nesting through later.
    if (iDepth <= 0) {
        Refuse(Verdict::kUnclosed);
        return;
    }
    if (iDepth == iTopDescriptionDepth) iTopDescriptionDepth = 0;
    if (iDepth == iRdfDepth) iRdfDepth = 0;
    if (--iDepth == 0) iRootClosed = true;
}

void QVXmpNesting::Step(uint8_t c) {
    switch (iState) {
        case State::kText:
            if (c == '<') iState = State::kOpenAngle;
            return;
        case State::kOpenAngle:
            if (c == '/') {
                iState = State::kEndTag;
            } else if (c == '?') {
                iState = State::kInstruction;
                iLast = 0;
            } else if (c == '!') {
                iState = State::kBang;
                iRun = 0;
            } else if (IsSpace(c) || c == '<' || c == '>') {
                // Not a tag: the parser fails here without having nested further.
                iState = c == '<' ? State::kOpenAngle : State::kText;
            } else {
                iState = State::kStartTag;
                iLast = c;
                iNameKind = NameKind::kElement;
                iName[0] = c;
                iNameLength = 1;
                Open();
            }
            return;
        case State::kBang:
            // "<!--" opens a comment, "<![CDATA[" a section; anything else is
            // a declaration, which a packet never holds: skipping it would
            // need the whole grammar of declarations, and a wrong skip would
            // hide the elements behind it.
            if (iRun == 0 && c == '-') {
                iRun = -1;
            } else if (iRun == -1) {
                if (c != '-') {
                    iVerdict = Verdict::kDeclaration;
                    return;
                }
                iState = State::kComment;
                iRun = 0;
            } else if (iRun >= 0 && size_t(iRun) < kSectionMark.size() &&
                       c == uint8_t(kSectionMark[size_t(iRun)])) {
                if (size_t(++iRun) == kSectionMark.size()) {
                    iState = State::kSection;
                    iRun = 0;
                }
            } else {
                iVerdict = Verdict::kDeclaration;
            }
            return;
        case State::kComment:
            if (c == '>' && iRun >= 2) {
                iState = State::kText;
                return;
            }
            iRun = c == '-' ? iRun + 1 : 0;
            return;
        case State::kSection:
            if (c == '>' && iRun >= 2) {
                iState = State::kText;
                return;
            }
            iRun = c == ']' ? iRun + 1 : 0;
            return;
        case State::kInstruction:
            if (c == '>' && iLast == '?') iState = State::kText;
            iLast = c;
            return;
        case State::kStartTag:
            if (iNameKind != NameKind::kNone) {
                if (!IsSpace(c) && c != '=' && c != '/' && c != '>' && c != '"' && c != '\'') {
                    if (iNameLength < sizeof(iName)) iName[iNameLength] = c;
                    if (iNameLength <= sizeof(iName)) ++iNameLength;
                    if (iNamespaceName) {
                        TakeIntoDeclaration();
                    } else if (iCounting && iNameKind == NameKind::kAttribute &&
                               iNameLength == kNamespacePrefix.size() &&
                               std::string_view(reinterpret_cast<const char*>(iName),
                                                iNameLength) == kNamespacePrefix) {
                        iNamespaceName = true;
                        iDeclaredName.assign(kNamespacePrefix);
                    }
                    iLast = c;
                    return;
                }
                EndName();
                if (iVerdict != Verdict::kFine) return;
            }
            if (c == '"' || c == '\'') {
                iQuote = c;
                iState = State::kAttribute;
            } else if (c == '>') {
                // "<a/>" opens and closes at once.
                if (iLast == '/') Close();
                iState = State::kText;
            } else if (!IsSpace(c) && c != '=' && c != '/') {
                iNameKind = NameKind::kAttribute;
                iName[0] = c;
                iNameLength = 1;
                iNamespaceName = false;
                iNamespaceUri = false;  // a declaration without its value
            }
            if (c == '>') iNamespaceUri = false;
            iLast = c;
            return;
        case State::kAttribute:
            if (c == iQuote) {
                iState = State::kStartTag;
                iLast = c;
                if (iNamespaceUri) {
                    iNamespaceUri = false;
                    // Empty for a default declaration.
                    const std::string_view prefix =
                        std::string_view(iDeclaredName)
                            .substr(std::min(iDeclaredName.size(), kPrefixedNamespace.size()));
                    if (!iFreshUris.Admit(prefix, iDeclaredUri))
                        Refuse(Verdict::kCrowdedNamespaces);
                }
            } else if (iNamespaceUri) {
                TakeIntoDeclaration();
            }
            return;
        case State::kEndTag:
            if (c == '>') {
                Close();
                iState = State::kText;
            }
            return;
    }
}
