// A PNG's legacy profile chunks (tEXt, zTXt or iTXt "Raw profile type ...")
// are decoded only when every byte of them is what the convention says, and
// written back in the form they were found in: what a reader takes from the
// new chunk is the new profile, and an unchanged profile gives the same text.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>

#include "formats/QVPngRawProfile.h"
#include "formats/QVXmpPacketCheck.h"
#include "tests/support/QVPngChunks.h"
#include "tests/support/QVTestDir.h"

namespace {

QByteArray PngChunk(const char* type, const QByteArray& data) {
    return QVPngChunks::Chunk(type, data);
}

using Chunk = QVPngRawProfile::Chunk;
using Form = QVPngRawProfile::Form;
using Kind = QVPngRawProfile::Kind;
using Bytes = std::vector<uint8_t>;

const QByteArray kPixels("pixel data that must not move", 29);

// The text as ImageMagick writes it: 72 digits a line.
QByteArray HexText(const char* name, const QByteArray& profile, int declared = -1) {
    QByteArray text = QByteArray("\n") + name + "\n";
    text += QByteArray::number(declared < 0 ? profile.size() : declared).rightJustified(8, ' ');
    text += "\n";
    const QByteArray hex = profile.toHex();
    for (qsizetype at = 0; at < hex.size(); at += 72) text += hex.mid(at, 72) + "\n";
    return text;
}

QByteArray Zlib(const QByteArray& text) { return qCompress(text).mid(4); }

QByteArray TextChunk(Form form, const char* keyword, const QByteArray& text) {
    const QByteArray head = QByteArray(keyword) + QByteArray(1, '\0');
    switch (form) {
        case Form::kText:
            return PngChunk("tEXt", head + text);
        case Form::kCompressedText:
            return PngChunk("zTXt", head + QByteArray(1, '\0') + Zlib(text));
        case Form::kInternationalText:
            return PngChunk("iTXt", head + QByteArray("\1\0en\0Raw\0", 9) + Zlib(text));
    }
    return {};
}

QByteArray Png(const QByteArray& chunks) {
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", QByteArray(13, '\1')) + chunks +
           PngChunk("IDAT", kPixels) + PngChunk("IEND", {});
}

struct OpenFile {
    explicit OpenFile(const QString& path) : fd(::open(QFile::encodeName(path), O_RDONLY)) {}
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
    uint64_t Size() const {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
    }
    int fd;
};

NimbErr FindIn(const QByteArray& png, std::vector<Chunk>& out, std::string* damaged = nullptr) {
    QVTestDir dir;
    OpenFile file(dir.Write(QStringLiteral("p.png"), png));
    return QVPngRawProfile::FindAll(file.fd, file.Size(), out, damaged);
}

// A profile long enough for several lines, with an odd byte count.
QByteArray Profile() {
    QByteArray profile("Exif\0\0MM\0*", 10);
    for (int i = 0; i < 101; ++i) profile.append(char(i * 7));
    return profile;
}

}  // namespace

TEST(PngRawProfile, DecodesEachFormAndWritesItBackAsFound) {
    const QByteArray profile = Profile();
    for (const Form form : {Form::kText, Form::kCompressedText, Form::kInternationalText}) {
        SCOPED_TRACE(int(form));
        const QByteArray exif = TextChunk(form, "Raw profile type exif", HexText("exif", profile));
        const QByteArray iptc =
            TextChunk(form, "Raw profile type 8bim", HexText("8bim", QByteArray("8BIM\4\4", 6)));
        const QByteArray other = TextChunk(form, "Comment", QByteArray("hello"));
        std::vector<Chunk> chunks;
        ASSERT_EQ(FindIn(Png(other + exif + iptc), chunks), kNoErr);
        ASSERT_EQ(chunks.size(), 2u);
        const Chunk& chunk = chunks[0];
        EXPECT_EQ(chunk.kind, Kind::kExif);
        EXPECT_EQ(chunk.form, form);
        EXPECT_EQ(chunk.keyword, "Raw profile type exif");
        EXPECT_EQ(chunk.name, "exif");
        EXPECT_EQ(chunk.lineWidth, 72u);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(chunk.profile.data()),
                             qsizetype(chunk.profile.size())),
                  profile);
        EXPECT_EQ(chunks[1].kind, Kind::kIptc);
        // the chunk starts after the signature, the header and the comment
        EXPECT_EQ(chunk.start, uint64_t(8 + 25 + other.size()));
        EXPECT_EQ(chunk.end, chunk.start + uint64_t(exif.size()));

        // The same profile again: a text chunk's bytes, a compressed one's text.
        Bytes again;
        ASSERT_EQ(QVPngRawProfile::Encode(chunk, chunk.profile, again), kNoErr);
        const QByteArray written(reinterpret_cast<const char*>(again.data()),
                                 qsizetype(again.size()));
        if (form == Form::kText) {
            EXPECT_EQ(written, exif);
        }
        std::vector<Chunk> reread;
        ASSERT_EQ(FindIn(Png(written), reread), kNoErr);
        ASSERT_EQ(reread.size(), 1u);
        EXPECT_EQ(reread[0].profile, chunk.profile);
        EXPECT_EQ(reread[0].form, form);
        EXPECT_EQ(written.mid(4, 4), exif.mid(4, 4));

        // A longer profile takes more lines of the same width and a new length.
        Bytes longer = chunk.profile;
        longer.insert(longer.end(), 50, 0xAB);
        ASSERT_EQ(QVPngRawProfile::Encode(chunk, longer, again), kNoErr);
        ASSERT_EQ(FindIn(Png(QByteArray(reinterpret_cast<const char*>(again.data()),
                                        qsizetype(again.size()))),
                         reread),
                  kNoErr);
        ASSERT_EQ(reread.size(), 1u);
        EXPECT_EQ(reread[0].profile, longer);
        EXPECT_EQ(reread[0].lineWidth, 72u);
    }
}

// The walk goes as far as the XMP check's: a file with more chunks than
// that is refused, not read as if the rest held no profile.
TEST(PngRawProfile, AFilePastTheCheckChunkCapIsRefused) {
    const QByteArray png =
        Png(TextChunk(Form::kText, "Comment", QByteArray("hello")) +
            TextChunk(Form::kText, "Raw profile type exif", HexText("exif", Profile())));
    for (const auto& [cap, err] : {std::pair{5u, kNoErr}, std::pair{4u, kErrTooComplex}}) {
        SCOPED_TRACE(cap);
        QVXmpPacketCheck::WalkCaps caps;
        caps.pngChunks = cap;
        QVXmpPacketCheck::SetWalkCaps(caps);
        std::vector<Chunk> chunks;
        const NimbErr found = FindIn(png, chunks);
        QVXmpPacketCheck::SetWalkCaps({});
        EXPECT_EQ(found, err);
    }
}

// Nothing is guessed: every damage refuses the chunk and names it.
TEST(PngRawProfile, RefusesDamagedChunks) {
    const QByteArray profile = Profile();
    const QByteArray good = HexText("exif", profile);
    QByteArray nonHex = good;
    nonHex[nonHex.size() - 3] = 'g';
    QByteArray oddDigits = good;
    oddDigits.remove(oddDigits.size() - 2, 1);
    QByteArray bomb("\nexif\n       1\n");
    bomb += QByteArray(int(QVPngRawProfile::kMaxTextBytes), '0');
    const QByteArray zlibCut = Zlib(good).left(20);
    struct Case {
        const char* name;
        QByteArray chunk;
        NimbErr err;
    };
    const Case cases[] = {
        {"a character that is no hex digit",
         TextChunk(Form::kCompressedText, "Raw profile type exif", nonHex), kErrCorrupt},
        {"an odd count of digits", TextChunk(Form::kText, "Raw profile type iptc", oddDigits),
         kErrCorrupt},
        {"a length that declares more than the digits",
         TextChunk(Form::kCompressedText, "Raw profile type exif",
                   HexText("exif", profile, int(profile.size()) + 1)),
         kErrCorrupt},
        {"a length that declares less than the digits",
         TextChunk(Form::kText, "Raw profile type exif",
                   HexText("exif", profile, int(profile.size()) - 1)),
         kErrCorrupt},
        {"no length line", TextChunk(Form::kText, "Raw profile type exif", "\nexif\n"),
         kErrCorrupt},
        {"a cut compressed stream",
         PngChunk("zTXt", QByteArray("Raw profile type exif\0\0", 23) + zlibCut), kErrCorrupt},
        {"a compression method PNG does not know",
         PngChunk("zTXt", QByteArray("Raw profile type exif\0\1", 23) + Zlib(good)), kErrCorrupt},
        {"text that inflates past the cap",
         TextChunk(Form::kCompressedText, "Raw profile type exif", bomb), kErrCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Chunk> chunks;
        std::string damaged;
        EXPECT_EQ(FindIn(Png(c.chunk), chunks, &damaged), c.err);
        EXPECT_EQ(damaged.substr(0, 17), "Raw profile type ");
    }
    // A chunk of another keyword is no profile, whatever it holds.
    std::vector<Chunk> chunks;
    EXPECT_EQ(FindIn(Png(TextChunk(Form::kText, "Raw profile type xmp", nonHex)), chunks), kNoErr);
    EXPECT_TRUE(chunks.empty());
}

// A chunk found with one digit a line, of a profile large enough that those
// lines written back would take its text past what a reader inflates: it is
// written in lines of the usual width and reads back.
TEST(PngRawProfile, LargeProfileInNarrowLinesReadsBackOnceWritten) {
    const int size = 13'000'000;
    QByteArray text = QByteArray("\nexif\n") + QByteArray::number(size).rightJustified(9, ' ');
    text += "\na\n" + QByteArray(2 * size - 1, 'b') + "\n";
    const QByteArray data = QByteArray("Raw profile type exif\0\0", 23) + Zlib(text);
    Chunk chunk;
    chunk.form = Form::kCompressedText;
    chunk.keyword = "Raw profile type exif";
    ASSERT_EQ(
        QVPngRawProfile::Decode(
            std::span(reinterpret_cast<const uint8_t*>(data.data()), size_t(data.size())), chunk),
        kNoErr);
    ASSERT_EQ(chunk.lineWidth, 1u);
    QVPngRawProfile::Bytes written;
    ASSERT_EQ(QVPngRawProfile::Encode(chunk, chunk.profile, written), kNoErr);
    Chunk again;
    again.form = chunk.form;
    again.keyword = chunk.keyword;
    ASSERT_EQ(QVPngRawProfile::Decode(std::span(written).subspan(8, written.size() - 12), again),
              kNoErr);
    EXPECT_TRUE(again.profile == chunk.profile);
    EXPECT_EQ(again.lineWidth, 72u);
}
