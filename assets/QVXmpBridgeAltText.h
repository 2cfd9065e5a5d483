#pragma once
// exempi 2.6 (XMP Core 6.0) handles a language alternative of exactly two
// items, x-default and one other language, as if both items held the
// x-default text, both when it parses a packet and when it serializes an
// object (which changes the object itself, and every copy of it, since the
// toolkit's copies share their data): the other language's own text is lost
// on reading and overwritten on writing. Three or more items are handled
// correctly. The program's bridge therefore reads the packet's own text again
// (Qt's XML reader) and puts it back into the parsed object; around a
// serialization it notes the object's language items, puts them back
// afterwards, and patches the other language's text into the serialized
// packet. Packets the toolkit writes into files itself (formats without a
// writer of the program's own) keep the toolkit's loss.

#include <QByteArray>
#include <cstdint>
#include <span>
#include <vector>

struct _Xmp;

class QVXmpBridgeAltText {
public:
    // One item of a language alternative that is a property of its own.
    struct Item {
        QByteArray ns;
        QByteArray property;  // "prefix:name"
        uint32_t index = 0;   // 1-based
        QByteArray language;
        QByteArray text;
    };
    using Items = std::vector<Item>;

    // Puts back the text of the other language of every two-item language
    // alternative that is a property of rdf:Description in `packet` (UTF-8
    // XML) where the parsed `xmp` holds another text for it. Answers how many
    // items it put back; 0 for a null object or a packet it cannot read.
    static int32_t RestoreSecondLanguages(_Xmp* xmp, std::span<const char> packet);

    // Whether a packet (or a serialisation) may hold an item in a language
    // other than x-default: false only when every xml:lang in it is plainly
    // x-default. Most packets hold none, and they are spared the XML reader
    // and the walks of the object. A tree parsed from a packet this rules
    // out holds no such item: the parser reads a language only from an
    // xml:lang attribute.
    static bool MayHoldOtherLanguage(std::span<const char> packet);

    // The language items of the object's alternatives, as the object holds
    // them (the toolkit's getters would answer the x-default text).
    static Items TakeItems(_Xmp* xmp);
    // Gives the items their noted texts again where a serialization changed them.
    static void PutBackItems(_Xmp* xmp, const Items& items);
    // Writes the noted text of the other language of every two-item
    // alternative into `serialized` where the toolkit wrote the x-default
    // text in its place.
    static void PatchSerialized(const Items& items, QByteArray& serialized);
};
