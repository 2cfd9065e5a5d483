// An editor opened from a folder's pictures, whose save was refused and
// whose file another program then changed: the typed text stays in the
// editor, the next save asks about the other program's change instead of
// answering "saved" without writing, and the editor never steps on to the
// next picture with the typed text lost. A file whose change time alone
// moved (made read-only and writable again) is asked about only when the
// caption it gives changed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <functional>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVQuickTimeMgr.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "modules/xmp/tests/XmpPluginFixture.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVFailingFileLayer.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kHeadlineField = 3;
const char* const kTyped = "Typed headline";
const char* const kOther = "Other desk";
const QString kChangedByOther =
    QStringLiteral("The file was changed by another program after it was opened.");

Bytes Iim() { return QVIimBuilder().Number16(2, 0, 4).Text(2, 120, "Old caption").Bytes(); }

Bytes JpegBytes() {
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, Iim()).Bytes())
        .Build();
}

Bytes TiffBytes() {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 16, 16, 16);
    tiff.Bytes(ifd0, 33723, 7, Iim());
    return tiff.Build();
}

// The smallest RGB Photoshop file: no resources or layers, a raw merged
// image of 3 x 2 pixels.
QByteArray PsdBytes() {
    QByteArray bytes("8BPS", 4);
    auto u16 = [&](int v) { bytes.append(char(v >> 8)).append(char(v & 0xFF)); };
    auto u32 = [&](uint32_t v) {
        u16(int(v >> 16));
        u16(int(v & 0xFFFF));
    };
    u16(1);
    bytes.append(6, '\0');
    u16(3);
    u32(2);
    u32(3);
    u16(8);
    u16(3);
    u32(0);
    u32(0);
    u32(0);
    u16(0);
    for (int i = 0; i < 18; ++i) bytes.append(char(0x20 + i));
    return bytes;
}

const char* const kSidecar =
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
    "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
    "xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:description><rdf:Alt><rdf:li "
    "xml:lang='x-default'>Old caption</rdf:li></rdf:Alt></dc:description></rdf:Description>"
    "</rdf:RDF></x:xmpmeta>";

struct Kind {
    const char* name;
    const char* extension;
    std::function<QString(const QVTestDir&, const QString&)> make;
    bool sidecar;  // the caption lives in a sidecar, which the other program changes
};

QString SidecarOf(const QString& picture) {
    return picture.left(picture.lastIndexOf(u'.')) + QStringLiteral(".xmp");
}

const Kind kKinds[] = {
    {"JPEG", "jpg", [](const QVTestDir& d, const QString& n) { return d.Write(n, JpegBytes()); },
     false},
    {"TIFF", "tif", [](const QVTestDir& d, const QString& n) { return d.Write(n, TiffBytes()); },
     false},
    {"PSD", "psd", [](const QVTestDir& d, const QString& n) { return d.Write(n, PsdBytes()); },
     false},
    {"JPEG with sidecar", "jpg",
     [](const QVTestDir& d, const QString& n) {
         const QString path = d.Write(n, JpegBytes());
         (void)d.Write(SidecarOf(n), QByteArray(kSidecar));
         return path;
     },
     true},
};

// How the first save is refused; `undo` makes the file writable again.
struct Refusal {
    const char* name;
    std::function<void(const QString&)> before;
    std::function<void(const QString&)> undo;
    bool failingLayer;  // the write itself fails (the file system refuses it)
};

void Mode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

const Refusal kRefusals[] = {
    // The program reads the owner's write bit itself, so this holds as root too.
    {"read-only", [](const QString& p) { Mode(p, 0444); }, [](const QString& p) { Mode(p, 0644); },
     false},
    {"the write fails", [](const QString&) {}, [](const QString&) {}, true},
};

class RefusedSave : public XmpPlugin {
protected:
    void SetUp() override {
        XmpPlugin::SetUp();
        if (HasFatalFailure()) return;
        if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
        QVSaveOptionsPrefs2::SetDefaults();
        iManager = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iManager);
        iManager->SetNextAfterShow(true);
        QVClipboardMgr::GetInstance()->SetFolderPath(iDir.File("Clipboards"));
    }
    void TearDown() override {
        if (iManager) {
            Settle();
            iManager->DeleteAllEditors();
            iManager.reset();
            Settle();
        }
        if (iHandler) (void)iHandler->Release();
        QVSaveOptionsPrefs2::SetDefaults();
        QVQuickTimeMgr::DeleteInstance();
        XmpPlugin::TearDown();
    }
    static void Settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
            (void)NimbMessageQueue::Get().DeliverPending();
        }
    }
    // The pictures of a folder, as a gallery hands them to the editor.
    QVAssetHandler* Handler(const QStringList& paths) {
        auto made = MakeNimb<QVAssetHandler>();
        EXPECT_EQ(made->Init(), kNoErr);
        if (iHandler) (void)iHandler->Release();
        iHandler = made.release();
        iHandler->Retain();
        for (const QString& path : paths)
            iHandler->AddAsset(QVAsset::GetAssetForFileCopy(NimbFile(path)));
        return iHandler;
    }
    // The Save command, as the menu item and Ctrl+S send it.
    static void Save(QVEditor* editor) {
        (void)NimbMessage::Send(nullptr, editor, QVEditor::kMsgSave);
    }
    static QString Headline(QVEditor* editor) {
        QVEntry* entry = editor->FindEntry(kHeadlineField);
        return entry ? entry->GetText() : QStringLiteral("<no entry>");
    }

    NimbPtr<QVEditorMgr> iManager;
    QVAssetHandler* iHandler = nullptr;
};

}  // namespace

TEST_F(RefusedSave, TypedTextSurvivesARefusalAndAnotherProgramsChange) {
    int n = 0;
    for (const Kind& kind : kKinds) {
        for (const Refusal& refusal : kRefusals) {
            SCOPED_TRACE(std::string(kind.name) + ", " + refusal.name);
            const QString stem = QStringLiteral("pic%1").arg(n++);
            const QString path = kind.make(iDir, stem + "-a." + kind.extension);
            const QString next = kind.make(iDir, stem + "-b." + kind.extension);
            QVAssetHandler* handler = Handler({path, next});
            QVAsset* first = handler->GetItem(0);
            QVEditor* editor = iManager->ShowEditorFor(handler, first, true, true);
            ASSERT_NE(editor, nullptr);
            QVEntry* headline = editor->FindEntry(kHeadlineField);
            ASSERT_NE(headline, nullptr);
            headline->SetText(QString::fromUtf8(kTyped));
            editor->NoteEntryChanged(headline);

            // The first save is refused, and says why.
            iAlerts.Clear();
            refusal.before(path);
            {
                QVFailingFileLayer layer;
                layer.iFailRename = refusal.failingLayer;
                layer.iFailAfterBytes = refusal.failingLayer ? 0 : -1;
                QVFileLayerScope scope(&layer);
                Save(editor);
            }
            refusal.undo(path);
            EXPECT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
            EXPECT_EQ(editor->GetAsset(), first);
            EXPECT_TRUE(editor->IsModified());

            // Another program writes the caption where it was read from.
            const QString changed = kind.sidecar ? SidecarOf(path) : path;
            ASSERT_TRUE(ExifTool({"-q", "-overwrite_original_in_place",
                                  QStringLiteral("-XMP-dc:Description=") + kOther, changed}));
            const Bytes theirs = QVTestDir::ReadBytes(changed);
            // The folder shows the change; the user keeps the typed text
            // rather than reloading.
            iAlerts.Clear();
            iAlerts.SetAnswers({NimbAlert::kAnswerNo});
            handler->Select(first, true, false);
            handler->RefreshSelected();
            Settle();
            EXPECT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
            EXPECT_EQ(Headline(editor), kTyped);

            // The next save asks; Cancel keeps the text and the picture.
            iAlerts.Clear();
            iAlerts.SetAnswers({NimbAlert::kAnswerCancel});
            Save(editor);
            EXPECT_EQ(iAlerts.Texts(), QStringList{kChangedByOther}) << iAlerts.Joined();
            EXPECT_EQ(editor->GetAsset(), first) << "stepped on to the next picture";
            EXPECT_EQ(Headline(editor), kTyped);
            EXPECT_TRUE(editor->IsModified());
            EXPECT_EQ(QVTestDir::ReadBytes(changed), theirs);

            // "Save Anyway" writes the typed text.
            iAlerts.Clear();
            iAlerts.SetAnswers({NimbAlert::kAnswerYes});
            Save(editor);
            EXPECT_EQ(iAlerts.Texts(), QStringList{kChangedByOther}) << iAlerts.Joined();
            EXPECT_EQ(Value(Tags(changed, {"-XMP:Headline"}), "XMP-photoshop:Headline"), kTyped);
            iManager->DeleteAllEditors();
            Settle();
        }
    }
}

namespace {

// Rewrites the old caption's bytes in place (same length) and puts the
// modification time back: only the change time tells.
void EditInPlaceKeepingTheTime(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat before {};
    ASSERT_EQ(::stat(native.constData(), &before), 0);
    Bytes bytes = QVTestDir::ReadBytes(path);
    const std::string old = "Old caption";
    const std::string theirs = "Old captioX";
    const auto at = std::search(bytes.begin(), bytes.end(), old.begin(), old.end());
    ASSERT_NE(at, bytes.end());
    std::copy(theirs.begin(), theirs.end(), at);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())),
              qint64(bytes.size()));
    file.close();
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), times, 0), 0);
}

}  // namespace

TEST_F(RefusedSave, OnlyTheChangeTimeMovingIsAskedAboutOnlyWhenTheCaptionChanged) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> between;
        bool asked;
    };
    const Case cases[] = {
        {"made read-only and writable again", [](const QString&) {}, false},
        {"edited in place with its time put back", EditInPlaceKeepingTheTime, true},
    };
    int n = 0;
    for (const Kind& kind : kKinds) {
        if (kind.sidecar || QString::fromLatin1(kind.extension) == "psd") continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(kind.name) + ", " + c.name);
            const QString path =
                kind.make(iDir, QStringLiteral("ctime%1.").arg(n++) + kind.extension);
            QVAssetHandler* handler = Handler({path});
            QVEditor* editor = iManager->ShowEditorFor(handler, handler->GetItem(0), true, true);
            ASSERT_NE(editor, nullptr);
            QVEntry* headline = editor->FindEntry(kHeadlineField);
            ASSERT_NE(headline, nullptr);
            headline->SetText(QString::fromUtf8(kTyped));
            editor->NoteEntryChanged(headline);

            iAlerts.Clear();
            Mode(path, 0444);
            Save(editor);
            Mode(path, 0644);
            ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
            EXPECT_FALSE(iAlerts.Texts()[0].contains(kChangedByOther)) << iAlerts.Joined();
            c.between(path);

            iAlerts.Clear();
            iAlerts.SetAnswers({NimbAlert::kAnswerCancel});
            Save(editor);
            if (c.asked) {
                EXPECT_EQ(iAlerts.Texts(), QStringList{kChangedByOther}) << iAlerts.Joined();
                EXPECT_TRUE(editor->IsModified());
            } else {
                EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
                EXPECT_FALSE(editor->IsModified());
                EXPECT_EQ(Value(Tags(path, {"-IPTC:Headline"}), "IPTC:Headline"), kTyped);
            }
            iManager->DeleteAllEditors();
            Settle();
        }
    }
}
