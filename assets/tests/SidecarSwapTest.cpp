// The save of a JPEG with a sidecar reads the sidecar again just before it
// writes: when another program puts a FIFO or a huge file in its place at
// that very moment (after the identity check, at the open itself), the read
// never waits and never pulls the file into memory, and the save is refused
// with both files left as they are.

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "assets/QVAsset.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVXmpBridge.h"
#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVFileLayer.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVSpecialFiles.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVXmpTestTools.h"

namespace {
using Bytes = std::vector<uint8_t>;

// Puts another file in the sidecar's place when the sidecar is first opened
// for reading, just before the system opens the name.
class SwapOnOpen : public QVFileLayer {
public:
    SwapOnOpen(QString path, std::function<void(const QString&)> swap)
        : iPath(QFile::encodeName(path)), iSwap(std::move(swap)) {}
    int Open(const char* path, int flags, mode_t mode) override {
        if (!iSwapped && iPath == path && (flags & O_ACCMODE) == O_RDONLY) {
            iSwapped = true;
            iSwap(QFile::decodeName(iPath));
        }
        return QVFileLayer::Open(path, flags, mode);
    }
    bool Swapped() const { return iSwapped; }

private:
    QByteArray iPath;
    std::function<void(const QString&)> iSwap;
    bool iSwapped = false;
};

class SidecarSwap : public QVCaptionXmpTest {};

QByteArray PacketWith(const char* caption) {
    QVXmpPtr xmp(xmp_new_empty());
    xmp_set_localized_text(xmp.get(), NS_DC, "description", "", "x-default", caption, 0);
    return SerializeXmp(xmp.get());
}

}  // namespace

TEST_F(SidecarSwap, SidecarThatIsNoLongerAReadableFileRefusesTheSave) {
    struct Case {
        const char* name;
        void (*swap)(const QString& path);
        bool fifo;
    };
    const Case cases[] = {
        {"a FIFO without a writer",
         [](const QString& path) {
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QVSpecialFiles::MakeFifo(path));
         },
         true},
        {"a file larger than a sidecar may be",
         [](const QString& path) {
             QFile big(path);
             ASSERT_TRUE(big.open(QIODevice::ReadWrite));
             ASSERT_TRUE(big.resize(kMaxSidecarBytes + 1));
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVTestDir dir;
        const QString sidecar = dir.Write(QStringLiteral("pier.xmp"), PacketWith("Old caption"));
        const Bytes iim = QVIimBuilder().Number16(2, 0, 4).Text(2, 120, "Old caption").Bytes();
        const Bytes jpeg = QVJpegBuilder()
                               .SetImage(64, 48)
                               .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, iim).Bytes())
                               .Build();
        const QString path = dir.Write(QStringLiteral("pier.jpg"), jpeg);
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        ASSERT_NE(asset->GetAnpaInfo(), nullptr);
        EXPECT_EQ(asset->GetAnpaInfo()->GetCaption(), "Old caption");
        asset->GetAnpaInfo()->SetCaption(QStringLiteral("New caption"));

        SwapOnOpen layer(sidecar, c.swap);
        {
            QVFileLayerScope scope(&layer);
            EXPECT_EQ(asset->SaveAnpaInfo(), kErrFileBusy);
        }
        EXPECT_TRUE(layer.Swapped()) << "the save read the sidecar again";
        EXPECT_EQ(QVTestDir::ReadBytes(path), jpeg) << "the picture is not written without it";
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(sidecar).constData(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode), c.fifo) << "what was put there stays";
        if (!c.fifo) {
            EXPECT_EQ(st.st_size, kMaxSidecarBytes + 1);
        }
        EXPECT_EQ(dir.Entries().size(), 2) << "no temporary file left";
        (void)asset->Release();
    }
}
