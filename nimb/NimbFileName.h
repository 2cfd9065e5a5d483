#pragma once
// File names as the file system has them. A Linux name is bytes; the program
// carries names and paths as text. Valid UTF-8 becomes its text; each byte
// that is not part of valid UTF-8 becomes one lone code unit U+DC80..U+DCFF
// (0xDC00 + the byte), which no valid UTF-8 can decode to, so every name maps
// to exactly one text and back: two names that differ only in such bytes stay
// two names. Text the user typed has no lone code units and is written as
// UTF-8. Every path that goes to or comes from the system passes through here.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <vector>

class NimbFileName {
public:
    // The text of a name or path as listed by the system.
    static QString Decode(const QByteArray& bytes);
    static QString Decode(const char* bytes);
    // The bytes of a name or path for the system: the inverse of Decode.
    static QByteArray Encode(const QString& text);
    // Whether the text holds bytes that are not UTF-8.
    static bool HasRawBytes(const QString& text);
    // The text shown for a name: each byte that is not UTF-8 shows as U+FFFD.
    static QString Display(const QString& text);
    // The full name for a tooltip: Display, with each byte that is not UTF-8
    // written as \xHH so two such names can be told apart.
    static QString Escaped(const QString& text);
    // A local file's URL from its path's bytes (escaped as in any URI), and
    // back; an empty text for a URL that names no local file.
    static QUrl ToUrl(const QString& path);
    static QString FromUrl(const QUrl& url);
    // The names in a folder (without "." and ".."), unsorted; empty when it
    // cannot be read.
    static QStringList List(const QString& folder);

    // A name with what the listing tells of it. The kind comes from the
    // folder's own record where the file system keeps one, so a folder of
    // thousands of pictures costs no look at each name; a link is a link
    // here, whatever it leads to.
    enum class Kind { kFile, kFolder, kLink, kOther };
    struct Entry {
        QString name;
        Kind kind = Kind::kOther;
    };
    // The names in a folder with their kinds (without "." and ".."),
    // unsorted; a name that went while it was looked at is left out.
    static std::vector<Entry> ListWithKinds(const QString& folder);
};
