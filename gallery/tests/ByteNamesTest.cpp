// Pictures whose names are not valid UTF-8, in a folder made from bytes: the
// gallery shows each as its own picture (two names that differ only in such
// bytes too), a caption goes into its own file and no other, and the folder
// pane lists, renames, moves, copies and trashes the right file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMimeData>
#include <QProcess>
#include <QSet>
#include <memory>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "formats/QVAnpaInfo.h"
#include "foundation/QVFileUtils.h"
#include "gallery/QVDiaTitle.h"
#include "gallery/QVDiaView.h"
#include "gallery/QVFileBrowserViewHandler.h"
#include "gallery/QVGallery.h"
#include "gallery/tests/GalleryFixture.h"
#include "gallery/tests/GallerySettle.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFileName.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbDragItem.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVJpegBuilder.h"

namespace {

const QByteArray kLatin1 = "caf\xe9.jpg";     // café in Latin-1
const QByteArray kOtherByte = "caf\xe8.jpg";  // cafè in Latin-1: the same text once decoded lossily
const QByteArray kUtf8 = "caf\xc3\xa9.jpg";   // café in UTF-8

class ByteNames : public GalleryFixture {
protected:
    void SetUp() override {
        GalleryFixture::SetUp();
        if (HasFatalFailure()) return;
        uint32_t seed = 1;
        for (const QByteArray& name : {kLatin1, kOtherByte, kUtf8})
            ASSERT_TRUE(WriteBytes(name, Jpeg(seed++)));
    }
    void TearDown() override {
        GalleryFixture::TearDown();
        // The temporary folder's own removal goes by text and would leave
        // the names that are not UTF-8 behind.
        EXPECT_EQ(DeleteForGood(iDir.Path()), kNoErr);
    }

    static QByteArray Jpeg(uint32_t seed) {
        const std::vector<uint8_t> bytes = QVJpegBuilder().SetImage(80, 60, 85, seed).Build();
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }

    // The bytes of a path below the pictures folder.
    QByteArray Bytes(const QByteArray& relative) const {
        return NimbFileName::Encode(iFolder) + '/' + relative;
    }
    // The same path as the program carries it.
    QString Path(const QByteArray& relative) const { return NimbFileName::Decode(Bytes(relative)); }

    bool WriteBytes(const QByteArray& relative, const QByteArray& content) const {
        const int fd = ::open(Bytes(relative).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return false;
        const bool written =
            ::write(fd, content.constData(), size_t(content.size())) == ssize_t(content.size());
        ::close(fd);
        return written;
    }
    // The file's content; empty when there is no such file.
    QByteArray ReadBytes(const QByteArray& path) const {
        QByteArray content;
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0) return content;
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            content.append(buffer, got);
        ::close(fd);
        return content;
    }
    bool Exists(const QByteArray& path) const {
        struct stat st;
        return ::lstat(path.constData(), &st) == 0;
    }

    // The caption as exiftool reads it; the name goes to it as bytes through
    // an argument file, so no text conversion stands between.
    static QString CaptionOf(const QByteArray& path) {
        QProcess tool;
        tool.start("exiftool", {"-@", "-"});
        if (!tool.waitForStarted(60000)) return "(no exiftool)";
        tool.write("-s3\n-IPTC:Caption-Abstract\n" + path + '\n');
        tool.closeWriteChannel();
        if (!tool.waitForFinished(60000)) return "(exiftool did not finish)";
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};

}  // namespace

TEST_F(ByteNames, EachNameIsItsOwnPictureAndTakesItsOwnCaption) {
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
    ASSERT_NE(gallery, nullptr);
    SettleGallery();

    std::map<QByteArray, QVAsset*> byName;
    QStringList titles;
    for (QVDiaView* cell : gallery->GetCells()) {
        QVAsset* asset = cell->GetAsset();
        if (!asset) continue;
        const QByteArray path = NimbFileName::Encode(asset->GetFile()->GetPath());
        SCOPED_TRACE(path.toStdString());
        byName[path.mid(path.lastIndexOf('/') + 1)] = asset;
        ASSERT_NE(cell->GetPicture(), nullptr);
        EXPECT_TRUE(cell->IsPictureTheAssets()) << "the picture was read from the file";
        if (QVDiaTitle* title = cell->GetTitleAt(0)) titles << title->GetTitle();
    }
    ASSERT_EQ(byName.size(), 3u);
    ASSERT_TRUE(byName.count(kLatin1) && byName.count(kOtherByte) && byName.count(kUtf8));
    // Undecodable bytes show as the replacement character.
    const QString shown = QString("caf") + QChar(0xFFFD) + ".jpg";
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QString::fromUtf8(kUtf8), shown, shown}));

    const std::pair<QByteArray, const char*> captions[] = {
        {kLatin1, "Harbour at dawn"}, {kOtherByte, "Market at noon"}, {kUtf8, "Quay at dusk"}};
    for (const auto& [name, caption] : captions) {
        SCOPED_TRACE(name.toStdString());
        std::map<QByteArray, QByteArray> before;
        for (const auto& [other, unused] : captions) before[other] = ReadBytes(Bytes(other));
        QVAsset* asset = byName[name];
        ASSERT_NE(asset->GetAnpaInfo(), nullptr);
        asset->GetAnpaInfo()->SetCaption(caption);
        ASSERT_EQ(asset->SaveAnpaInfo(), kNoErr) << iAlerts.Joined();
        EXPECT_EQ(CaptionOf(Bytes(name)), caption);
        for (const auto& [other, unused] : captions) {
            if (other == name) continue;
            EXPECT_EQ(ReadBytes(Bytes(other)), before[other]) << other.data();
        }
    }
}

TEST_F(ByteNames, TheFolderPaneListsRenamesMovesCopiesAndTrashesTheRightFile) {
    ASSERT_EQ(::mkdir(Bytes("sub").constData(), 0755), 0);
    QVGallery* gallery = QVGallery::OpenFolder(MakeNimb<NimbFile>(iFolder));
    ASSERT_NE(gallery, nullptr);
    SettleGallery();
    QVFileBrowserViewHandler* browser = gallery->GetFileBrowser();
    ASSERT_NE(browser, nullptr);
    NimbFinderView& view = *browser->GetFinderView();
    NimbFinderItem* shown = browser->FindRow(browser->GetCurrentFolder());
    ASSERT_NE(shown, nullptr);
    shown->SetOpen(true);
    QSet<QByteArray> listed;
    for (const NimbFinderItem* child : shown->GetChildren())
        listed << NimbFileName::Encode(QVFileBrowserViewHandler::GetRowPath(*child));
    EXPECT_EQ(listed,
              (QSet<QByteArray>{Bytes(kLatin1), Bytes(kOtherByte), Bytes(kUtf8), Bytes("sub")}));
    const QByteArray latin1 = ReadBytes(Bytes(kLatin1));
    const QByteArray otherByte = ReadBytes(Bytes(kOtherByte));
    const QByteArray utf8 = ReadBytes(Bytes(kUtf8));

    // Renamed in place in the tree: the name typed is written as UTF-8.
    NimbFinderItem* row = browser->FindRow(Path(kLatin1));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(browser->GetRowText(view, *row), QString("caf") + QChar(0xFFFD) + ".jpg");
    EXPECT_TRUE(browser->RenameRow(view, *row, QString::fromUtf8("renamed-\xc3\xa9.jpg")))
        << iAlerts.Joined();
    SettleGallery();
    EXPECT_FALSE(Exists(Bytes(kLatin1)));
    EXPECT_EQ(ReadBytes(Bytes("renamed-\xc3\xa9.jpg")), latin1);

    // Dragged onto the folder row: the drag carries the name's bytes.
    std::unique_ptr<QMimeData> drag(NimbDragItem(QStringList{Path(kOtherByte)}).ToMimeData());
    const NimbDragItem dropped = NimbDragItem::FromMimeData(drag.get());
    NimbFinderItem* sub = browser->FindRow(Path("sub"));
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(browser->DropOnRow(view, sub, dropped)) << iAlerts.Joined();
    EXPECT_FALSE(Exists(Bytes(kOtherByte)));
    EXPECT_EQ(ReadBytes(Bytes("sub/" + kOtherByte)), otherByte);
    EXPECT_EQ(ReadBytes(Bytes(kUtf8)), utf8);

    // Copied back and the copy trashed: the trash records the bytes escaped.
    EXPECT_EQ(browser->CopyItems({Path("sub/" + kOtherByte)}, iFolder), kNoErr);
    EXPECT_EQ(ReadBytes(Bytes(kOtherByte)), otherByte);
    EXPECT_EQ(browser->TrashItems({Path(kOtherByte)}, false), kNoErr) << iAlerts.Joined();
    EXPECT_FALSE(Exists(Bytes(kOtherByte)));
    EXPECT_EQ(ReadBytes(Bytes("sub/" + kOtherByte)), otherByte);
    const QByteArray trash = NimbFileName::Encode(iDir.File("data")) + "/Trash";
    EXPECT_EQ(ReadBytes(trash + "/files/" + kOtherByte), otherByte);
    const QByteArray record = ReadBytes(trash + "/info/" + kOtherByte + ".trashinfo");
    EXPECT_TRUE(record.startsWith("[Trash Info]\nPath=")) << record.data();
    EXPECT_TRUE(record.contains("Path=" + Bytes(kOtherByte).toPercentEncoding("/") + '\n'))
        << record.data();
    EXPECT_TRUE(record.contains("/caf%E8.jpg\n")) << record.data();
}
