// The caption read a gallery does for every file (caption and status mark):
// the file is opened once, together with the look that chose its supplier
// and the listing of its folder, whatever its head holds and whether the XMP
// module is there or not, and fields in segments that run past the first
// read of the head are read all the same. Opens are counted by the system
// (inotify), so an open by the XMP toolkit counts as well as our own.

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <map>
#include <string>

#include "assets/QVAsset.h"
#include "assets/QVFolderAssetHandler.h"
#include "assets/QVHFSSupplier.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpTestTools.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Counts every open of one file, by any code of the process. The system
// merges an event into an identical one still unread before it: reads and
// closes are watched too, so that two opens in a row stay two events.
class OpenCounter {
    static constexpr uint32_t kEvents = IN_OPEN | IN_ACCESS | IN_CLOSE_NOWRITE;

public:
    explicit OpenCounter(const QString& path) : iFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (iFd >= 0)
            iWatch = ::inotify_add_watch(iFd, QFile::encodeName(path).constData(), kEvents);
    }
    ~OpenCounter() {
        if (iFd >= 0) ::close(iFd);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool IsValid() const { return iFd >= 0 && iWatch >= 0; }
    // Opens since the counter was made: of the watched file, or of the file
    // `name` in the watched folder.
    int Count(const std::string& name = {}) {
        alignas(inotify_event) char buffer[4096];
        ssize_t length = 0;
        while ((length = ::read(iFd, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++iOpens[event->len ? event->name : ""];
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return iOpens[name];
    }

private:
    int iFd = -1;
    int iWatch = -1;
    std::map<std::string, int> iOpens;
};

std::string Packet(const std::string& description, size_t padding) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description>"
           "<rdf:Alt><rdf:li xml:lang=\"x-default\">" +
           description +
           "</rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF></x:xmpmeta>" +
           std::string(padding, ' ') + "<?xpacket end=\"w\"?>";
}

// An Exif block of about `size` bytes: a camera's long maker text.
Bytes LargeExif(size_t size) {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.Ascii(ifd0, 271, "Camera");
    tiff.Ascii(ifd0, 305, std::string(size, 'm'));
    return tiff.Build();
}

Bytes CaptionBlock(const char* caption) {
    return QVIrbBuilder::NoHeader()
        .Add(0x0404, QVIimBuilder().Number16(2, 0, 4).Text(2, 120, caption).Bytes())
        .Bytes();
}

struct Case {
    const char* name;
    Bytes file;
    bool xmpModule;
    const char* caption;
};

std::vector<Case> Cases() {
    return {
        {"IPTC in the first read, XMP there and no module",
         QVJpegBuilder()
             .AddXmp(Packet("from XMP", 0))
             .AddPhotoshop(CaptionBlock("near the start"))
             .SetImage(16, 16)
             .Build(),
         false, "near the start"},
        {"XMP only and no module: nothing reads the packet",
         QVJpegBuilder()
             .AddExif(LargeExif(20000))
             .AddXmp(Packet("from XMP", 0))
             .SetImage(16, 16)
             .Build(),
         false, ""},
        {"IPTC after an Exif segment that runs past the first read",
         QVJpegBuilder()
             .AddExif(LargeExif(40000))
             .AddXmp(Packet("from XMP", 0))
             .AddPhotoshop(CaptionBlock("past the first read"))
             .SetImage(16, 16)
             .Build(),
         false, "past the first read"},
        {"XMP packet that runs past the first read, with the module",
         QVJpegBuilder()
             .AddExif(LargeExif(10000))
             .AddXmp(Packet("XMP past the first read", 30000))
             .SetImage(16, 16)
             .Build(),
         true, "XMP past the first read"},
        {"XMP and IPTC after many segments, with the module",
         [] {
             QVJpegBuilder builder;
             for (int i = 0; i < 60; ++i)
                 builder.AddSegment(0xFFFE, Bytes(1000, uint8_t('a' + i % 26)));
             return builder.AddXmp(Packet("XMP after comments", 0))
                 .AddPhotoshop(CaptionBlock("IPTC after comments"))
                 .SetImage(16, 16)
                 .Build();
         }(),
         true, "XMP after comments"},
    };
}

class CaptionReadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVMetaStreams::SetExifModuleOverride(false);
    }
    void TearDown() override {
        QVxmpWrapper::SetInstance(nullptr);
        QVMetaStreams::SetExifModuleOverride(std::nullopt);
    }

    QVTestDir iDir;
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace

TEST_F(CaptionReadTest, OneOpenPerFileAndEveryFieldPastTheFirstRead) {
    InitXmpToolkit();
    int index = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        NimbPtr<QVCaptionXmpModule> module(c.xmpModule ? new QVCaptionXmpModule() : nullptr);
        QVxmpWrapper::SetInstance(module.get());
        const QString path = iDir.Write(QStringLiteral("case%1.jpg").arg(index++), c.file);
        // Choosing the supplier looks into the file too: its look and the
        // caption read together open the file once.
        OpenCounter opens(path);
        ASSERT_TRUE(opens.IsValid());
        const NimbFile file(path);
        NimbPtr<QVHFSSupplier> supplier = QVSupplierCreator::CreateSupplier(&file);
        ASSERT_TRUE(supplier);
        QVAnpaInfo* record = supplier->GetAnpaInfo();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->GetCaption(), QString::fromUtf8(c.caption));
        if (*c.caption) {
            EXPECT_NE(supplier->GetCaptionStatus(), QVCaptionStatus::kNone);
        }
        EXPECT_EQ(opens.Count(), 1);

        supplier.reset();
    }
}

TEST_F(CaptionReadTest, FolderListedSortedAndReadOpensEachFileOnce) {
    // Files in name order, each a caption of its own, one with a head that
    // runs past the first read; the listing sorts them by name.
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"a.jpg", QVJpegBuilder().AddPhotoshop(CaptionBlock("first")).SetImage(16, 16).Build()},
        {"B.jpg", QVJpegBuilder()
                      .AddExif(LargeExif(40000))
                      .AddPhotoshop(CaptionBlock("past the first read"))
                      .SetImage(16, 16)
                      .Build()},
        {"c.jpg", QVJpegBuilder().AddPhotoshop(CaptionBlock("third")).SetImage(16, 16).Build()},
    };
    const QString folder = iDir.File("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& [name, bytes] : files)
        (void)iDir.Write(QStringLiteral("folder/") + QString::fromStdString(name), bytes);

    OpenCounter opens(folder);
    ASSERT_TRUE(opens.IsValid());
    auto* handler = new QVFolderAssetHandler();
    handler->InitWithFolder(MakeNimb<NimbFile>(folder));
    handler->Retain();
    handler->Update();
    ASSERT_EQ(handler->GetCount(), int32_t(files.size()));
    const char* captions[] = {"first", "past the first read", "third"};
    for (int32_t i = 0; i < handler->GetCount(); ++i) {
        QVAsset* asset = handler->GetItem(i);
        ASSERT_TRUE(asset);
        SCOPED_TRACE(asset->GetName().toStdString());
        EXPECT_EQ(asset->GetName().toStdString(), files[size_t(i)].first);
        QVAssetSupplier* supplier = asset->GetSupplier();
        ASSERT_TRUE(supplier);
        ASSERT_TRUE(supplier->GetAnpaInfo());
        EXPECT_EQ(supplier->GetAnpaInfo()->GetCaption(), QString::fromUtf8(captions[i]));
        EXPECT_NE(supplier->GetCaptionStatus(), QVCaptionStatus::kNone);
    }
    for (const auto& [name, bytes] : files) EXPECT_EQ(opens.Count(name), 1) << name;
    (void)handler->Release();
}

// The type check keeps the head it read; a file written between the check and
// the caption read (in place, or a new file renamed over the name) is read
// again, not answered from the kept head, and a second read of the same
// supplier sees a later change too.
TEST_F(CaptionReadTest, AFileChangedAfterTheTypeCheckIsReadAsItIsNow) {
    auto jpeg = [](const char* caption) {
        return QVJpegBuilder().AddPhotoshop(CaptionBlock(caption)).SetImage(16, 16).Build();
    };
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "renamed over" : "written in place");
        const QString path =
            iDir.Write(QStringLiteral("changed%1.jpg").arg(int(replaced)), jpeg("as checked"));
        const NimbFile file(path);
        NimbPtr<QVHFSSupplier> supplier = QVSupplierCreator::CreateSupplier(&file);
        ASSERT_TRUE(supplier);
        if (replaced) {
            const QString other = iDir.Write(QStringLiteral("other.jpg"), jpeg("new file"));
            ASSERT_EQ(
                ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()),
                0);
        } else {
            (void)iDir.Write(QStringLiteral("changed0.jpg"), jpeg("written since the check"));
        }
        ASSERT_TRUE(supplier->GetAnpaInfo());
        EXPECT_EQ(
            supplier->GetAnpaInfo()->GetCaption(),
            replaced ? QStringLiteral("new file") : QStringLiteral("written since the check"));

        supplier->ReleaseAnpaInfo();
        (void)iDir.Write(QFileInfo(path).fileName(), jpeg("and once more"));
        ASSERT_TRUE(supplier->GetAnpaInfo());
        EXPECT_EQ(supplier->GetAnpaInfo()->GetCaption(), QStringLiteral("and once more"));
    }
}
