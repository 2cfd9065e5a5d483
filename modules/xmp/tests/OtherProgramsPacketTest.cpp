// Other programs' XMP through the editor: a packet without the optional
// x:xmpmeta wrapper (as a drone camera's TIFF and older tools write it) is
// shown and kept whole by a save of one other field, in a JPEG, a TIFF and a
// sidecar. A save retried after a refusal, after "Save Anyway" or after a
// reload writes exactly what a first save of the same change writes. An
// Extended XMP's PDF names are not read as a By-line or an Object Name.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <QFile>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "assets/QVQuickTimeMgr.h"
#include "editor/QVClipboardMgr.h"
#include "editor/QVEditor.h"
#include "editor/QVEditorMgr.h"
#include "editor/QVEntry.h"
#include "formats/QVAnpaInfo.h"
#include "modules/xmp/tests/XmpPluginFixture.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageQueue.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVXmpBombs.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kCaptionField = 1;
constexpr int32_t kAuthorField = 5;
constexpr int32_t kCityField = 12;

// A bare packet: rdf:RDF without x:xmpmeta around it, with a caption, a
// creator and two properties of a namespace no program knows.
const char* const kBarePacket =
    "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
    "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
    " <rdf:Description rdf:about=\"\"\n"
    "   xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
    "   xmlns:drone=\"http://ns.example.com/drone/1.0/\"\n"
    "   drone:Altitude=\"120.5\">\n"
    "  <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">Harbour from above</rdf:li>"
    "</rdf:Alt></dc:description>\n"
    "  <dc:creator><rdf:Seq><rdf:li>Ada Pilot</rdf:li></rdf:Seq></dc:creator>\n"
    "  <drone:Flight>Survey 7</drone:Flight>\n"
    " </rdf:Description>\n"
    "</rdf:RDF>\n"
    "<?xpacket end=\"w\"?>";

QString SidecarOf(const QString& picture) {
    return picture.left(picture.lastIndexOf(u'.')) + QStringLiteral(".xmp");
}

class OtherProgramsPacket : public XmpPlugin {
protected:
    void SetUp() override {
        XmpPlugin::SetUp();
        if (HasFatalFailure()) return;
        if (!NeedsExifTool()) GTEST_SKIP() << "exiftool not installed";
        QVSaveOptionsPrefs2::SetDefaults();
        iManager = QVEditorMgr::CreateInstance();
        ASSERT_TRUE(iManager);
        iManager->SetNextAfterShow(false);
        QVClipboardMgr::GetInstance()->SetFolderPath(iDir.File("Clipboards"));
    }
    void TearDown() override {
        if (iManager) {
            Settle();
            iManager->DeleteAllEditors();
            iManager.reset();
            Settle();
        }
        for (QVAssetHandler* handler : iHandlers) (void)handler->Release();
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
    QVAssetHandler* Handler(const QString& path) {
        auto made = MakeNimb<QVAssetHandler>();
        EXPECT_EQ(made->Init(), kNoErr);
        QVAssetHandler* handler = made.release();
        handler->Retain();
        handler->AddAsset(QVAsset::GetAssetForFileCopy(NimbFile(path)));
        iHandlers.push_back(handler);
        return handler;
    }
    // The editor of the picture, as a folder's gallery opens it.
    QVEditor* Open(const QString& path) {
        QVAssetHandler* handler = Handler(path);
        return iManager->ShowEditorFor(handler, handler->GetItem(0), true, true);
    }
    static QString Text(QVEditor* editor, int32_t field) {
        QVEntry* entry = editor->FindEntry(field);
        return entry ? entry->GetText() : QStringLiteral("<no entry>");
    }
    static bool Type(QVEditor* editor, int32_t field, const char* text) {
        QVEntry* entry = editor->FindEntry(field);
        if (!entry) return false;
        entry->SetText(QString::fromUtf8(text));
        editor->NoteEntryChanged(entry);
        return true;
    }
    // The Save command, as the menu item and Ctrl+S send it.
    static void Save(QVEditor* editor) {
        (void)NimbMessage::Send(nullptr, editor, QVEditor::kMsgSave);
    }
    void Close(QVEditor* editor) {
        iManager->DeleteEditor(editor);
        Settle();
    }

    NimbPtr<QVEditorMgr> iManager;
    std::vector<QVAssetHandler*> iHandlers;
};

struct PacketKind {
    const char* name;
    const char* file;
    Bytes bytes;
    bool sidecar;  // the packet is the picture's sidecar
};

std::vector<PacketKind> BarePacketKinds() {
    return {
        {"JPEG", "bare.jpg", QVXmpBombs::JpegWithXmp(kBarePacket), false},
        {"TIFF", "bare.tif", QVXmpBombs::TiffWithXmp(kBarePacket), false},
        {"sidecar of a JPEG", "beside.jpg", QVJpegBuilder().SetImage(64, 48).Build(), true},
    };
}

}  // namespace

TEST_F(OtherProgramsPacket, BarePacketIsShownAndKeptWholeByACityOnlySave) {
    for (const PacketKind& kind : BarePacketKinds()) {
        SCOPED_TRACE(kind.name);
        const QString path = iDir.Write(QString::fromLatin1(kind.file), kind.bytes);
        if (kind.sidecar) (void)iDir.Write(SidecarOf(kind.file), QByteArray(kBarePacket));
        const QString holder = kind.sidecar ? SidecarOf(path) : path;
        const std::map<QString, QString> before = XmpTags(holder, {});
        ASSERT_EQ(before.at("XMP-dc:Description"), "Harbour from above");
        const QSet<QString> warningsBefore = Warnings(holder);

        QVEditor* editor = Open(path);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(Text(editor, kCaptionField), "Harbour from above");
        EXPECT_EQ(Text(editor, kAuthorField), "Ada Pilot");
        iAlerts.Clear();
        ASSERT_TRUE(Type(editor, kCityField, "Lutetia"));
        Save(editor);
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        EXPECT_FALSE(editor->IsModified());
        Close(editor);

        const std::map<QString, QString> after = XmpTags(holder, {});
        for (const auto& [tag, value] : before) {
            const auto found = after.find(tag);
            EXPECT_TRUE(found != after.end() && found->second == value)
                << tag.toStdString() << " was " << value.toStdString() << ", is "
                << (found == after.end() ? "gone" : found->second.toStdString());
        }
        EXPECT_EQ(after.count("XMP-photoshop:City") ? after.at("XMP-photoshop:City") : QString(),
                  "Lutetia");
        QSet<QString> warningsAfter = Warnings(holder);
        EXPECT_TRUE(warningsAfter.subtract(warningsBefore).isEmpty())
            << QStringList(warningsAfter.values()).join(" | ").toStdString();

        // The same City again: nothing to write.
        const Bytes saved = QVTestDir::ReadBytes(path);
        const Bytes savedHolder = QVTestDir::ReadBytes(holder);
        editor = Open(path);
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(Text(editor, kCityField), "Lutetia");
        ASSERT_TRUE(Type(editor, kCityField, "Lutetia"));
        Save(editor);
        EXPECT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        Close(editor);
        EXPECT_EQ(QVTestDir::ReadBytes(path), saved);
        EXPECT_EQ(QVTestDir::ReadBytes(holder), savedHolder);
    }
}

namespace {

Bytes OldIim() { return QVIimBuilder().Number16(2, 0, 4).Text(2, 120, "Old caption").Bytes(); }

Bytes JpegWithoutXmp() {
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, OldIim()).Bytes())
        .Build();
}

Bytes JpegWithXmp() {
    return QVJpegBuilder()
        .SetImage(64, 48)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, OldIim()).Bytes())
        .AddXmp(
            "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
            "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
            "rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:description>"
            "<rdf:Alt><rdf:li xml:lang=\"x-default\">Old caption</rdf:li></rdf:Alt>"
            "</dc:description></rdf:Description></rdf:RDF></x:xmpmeta>")
        .Build();
}

Bytes TiffWithIim() {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 16, 16, 16);
    tiff.Bytes(ifd0, 33723, 7, OldIim());
    return tiff.Build();
}

void Mode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Another program writes the file again, byte for byte as it was, a second
// later: the file changed for the program, its caption did not.
void RewrittenByAnother(const QString& path) {
    const Bytes bytes = QVTestDir::ReadBytes(path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())),
              qint64(bytes.size()));
    file.close();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    const struct utimbuf times = {st.st_atime, st.st_mtime + 2};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

}  // namespace

TEST_F(OtherProgramsPacket, RetriedSaveWritesWhatAFirstSaveWrites) {
    struct Kind {
        const char* name;
        const char* extension;
        Bytes bytes;
    };
    const Kind kinds[] = {
        {"JPEG without XMP", "jpg", JpegWithoutXmp()},
        {"JPEG with XMP", "jpg", JpegWithXmp()},
        {"TIFF", "tif", TiffWithIim()},
    };
    const char* const kTyped = "Typed caption";
    // What comes between the refused first try and the retry; the retry is
    // the user's Save after it.
    enum class Between { kNothing, kAnotherProgramsWrite, kReload };
    struct Order {
        const char* name;
        Between between;
    };
    const Order orders[] = {
        {"after a refusal", Between::kNothing},
        {"after Save Anyway", Between::kAnotherProgramsWrite},
        {"after a reload", Between::kReload},
    };
    int n = 0;
    for (const Kind& kind : kinds) {
        // The first save of the change, on a copy of the same file.
        const QString first =
            iDir.Write(QStringLiteral("first%1.").arg(n) + kind.extension, kind.bytes);
        QVEditor* editor = Open(first);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(Type(editor, kCaptionField, kTyped));
        iAlerts.Clear();
        Save(editor);
        ASSERT_TRUE(iAlerts.Texts().isEmpty()) << iAlerts.Joined();
        Close(editor);
        const Bytes firstSave = QVTestDir::ReadBytes(first);
        ASSERT_NE(firstSave, kind.bytes);

        for (const Order& order : orders) {
            SCOPED_TRACE(std::string(kind.name) + ", " + order.name);
            const QString path =
                iDir.Write(QStringLiteral("retry%1.").arg(n++) + kind.extension, kind.bytes);
            editor = Open(path);
            ASSERT_NE(editor, nullptr);
            ASSERT_TRUE(Type(editor, kCaptionField, kTyped));
            // The program reads the owner's write bit itself, so this holds as root too.
            iAlerts.Clear();
            Mode(path, 0444);
            Save(editor);
            Mode(path, 0644);
            ASSERT_EQ(iAlerts.Texts().size(), 1) << iAlerts.Joined();
            EXPECT_EQ(QVTestDir::ReadBytes(path), kind.bytes);

            iAlerts.Clear();
            if (order.between == Between::kAnotherProgramsWrite) {
                RewrittenByAnother(path);
                iAlerts.SetAnswers({NimbAlert::kAnswerYes});  // Save Anyway
            } else if (order.between == Between::kReload) {
                Close(editor);
                editor = Open(path);
                ASSERT_NE(editor, nullptr);
                ASSERT_TRUE(Type(editor, kCaptionField, kTyped));
            }
            Save(editor);
            EXPECT_FALSE(editor->IsModified()) << iAlerts.Joined();
            Close(editor);
            EXPECT_EQ(QVTestDir::ReadBytes(path), firstSave);
        }
    }
}

// The toolkit reads an Extended XMP's pdf:Author and pdf:Title as dc:creator
// and dc:title; other readers show them as the PDF names they are, and a save
// writes the standard packet alone. They are no By-line or Object Name; the
// continuation's own dc:creator and dc:title are.
TEST_F(OtherProgramsPacket, ContinuationsPdfNamesAreNoBylineOrObjectName) {
    struct Case {
        const char* name;
        const char* properties;  // of the continuation's description
        const char* byline;
        const char* objectName;
    };
    const Case cases[] = {
        {"PDF names", "pdf:Author=\"Ann Old\" pdf:Title=\"Old title\"", "", ""},
        {"Dublin Core's own",
         "><dc:creator><rdf:Seq><rdf:li>Ann Old</rdf:li></rdf:Seq></dc:creator><dc:title>"
         "<rdf:Alt><rdf:li xml:lang=\"x-default\">Old title</rdf:li></rdf:Alt></dc:title",
         "Ann Old", "Old title"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string extended =
            std::string(
                "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
                "rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" ") +
            c.properties + (c.properties[0] == '>' ? "></rdf:Description>" : "/>") +
            "</rdf:RDF></x:xmpmeta>";
        const QString path = iDir.Write(QStringLiteral("continued%1.jpg").arg(n++),
                                        QVXmpBombs::JpegWithExtendedXmp(extended));
        QVAsset* asset = QVAsset::GetAssetForFile(MakeNimb<NimbFile>(path));
        ASSERT_NE(asset, nullptr);
        asset->Retain();
        const QVAnpaInfo* record = asset->GetAnpaInfo();
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetCaption(), "Standard caption");
        EXPECT_EQ(record->GetByline(), QString::fromUtf8(c.byline));
        EXPECT_EQ(record->GetObjectName(), QString::fromUtf8(c.objectName));
        (void)asset->Release();
    }
}
