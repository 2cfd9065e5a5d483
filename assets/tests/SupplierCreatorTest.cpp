/*
 * Checks which supplier class serves a path, judged by its name, its leading bytes and whether it
 * is a file, a folder, a FIFO or a socket. The table test asks through
 * QVAssetSupplier::NewSupplierForFile, while the later ones call QVSupplierCreator directly or
 * build suppliers by hand. The default creator and the registered creators are state shared by the
 * whole process: a default left behind would fail the assertion that opens the creator test, so
 * that test clears both before it ends.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>

#include "assets/QVFolderSupplier.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpFileSupplier.h"
#include "formats/CJFIFHeader.h"
#include "formats/QVTiffHeader.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "tests/support/QVSpecialFiles.h"
#include "tests/support/QVTestDir.h"

namespace {

// The format suppliers join as their classes appear; until then a rule gives
// the generic supplier.
const char* Expected(const char* formatClass) {
    // The answer depends on the classes registered at run time: the raw.nef row expects
    // QVNefSupplier when that class is found and QVHFSSupplier when it is not. The result is the
    // argument itself or a literal, so callers must pass strings that outlive the table.
    return NimbClassRecord::Find(formatClass) ? formatClass : "QVHFSSupplier";
}

// Six bytes are enough for the rows that use them, so the choice cannot depend on a complete
// picture.
const std::vector<uint8_t> kJpegHead = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0};
// The header and a directory of one entry: the least a TIFF is taken for.
const std::vector<uint8_t> kTiffHead = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0, 1, 3,
                                        0,   1,   0,  0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
const std::vector<uint8_t> kJunk = {'j', 'u', 'n', 'k'};

// A creator that serves only files named "special.dat".
class SpecialCreator : public QVSupplierCreator {
public:
    // Returns nullptr to decline a file, so the caller can tell "not mine" from a supplier.
    NimbPtr<QVHFSSupplier> CreateSupplierForFile(const NimbFile* file) override {
        if (!file || file->GetName() != QStringLiteral("special.dat")) return nullptr;
        // This class differs from the QVHFSSupplier that the built-in decision gives special.dat,
        // so the class name alone shows who served the file. The supplier gets a clone because the
        // caller keeps its own file object.
        auto supplier = MakeNimb<QVXmpFileSupplier>();
        (void)supplier->InitWithFile(file->Clone());
        return supplier;
    }
};

}  // namespace

TEST(SupplierCreator, ChoosesByKindExtensionAndContents) {
    QVTestDir dir;
    // The folder has to exist before the loop, since its row writes nothing. Its picture extension
    // shows that being a folder outweighs the name.
    QDir(dir.Path()).mkdir(QStringLiteral("pictures.jpg"));
    struct Case {
        const char* name;
        const std::vector<uint8_t>* contents;  // null: the folder made above
        const char* expectedClass;
    };
    // Rows with the same bytes isolate the effect of the name. With kTiffHead, scan.jpg still
    // counts as a TIFF, but raw.arw and the bare name scan fall back to QVHFSSupplier; with
    // kJpegHead the bare name photo is enough.
    const Case cases[] = {
        {"pictures.jpg", nullptr, "QVFolderSupplier"},
        {"photo.JPG", &kJpegHead, Expected("QVJPEGSupplier")},
        {"photo.jpeg", &kJpegHead, Expected("QVJPEGSupplier")},
        {"photo.jpe", &kJpegHead, Expected("QVJPEGSupplier")},
        {"fake.jpg", &kJunk, "QVHFSSupplier"},
        {"scan.tif", &kJunk, "QVHFSSupplier"},
        {"scan.TIFF", &kTiffHead, Expected("QVTiffSupplier")},
        // The bytes choose the kind; the name only between kinds they allow.
        {"photo.png", &kJpegHead, Expected("QVJPEGSupplier")},
        {"photo", &kJpegHead, Expected("QVJPEGSupplier")},
        {"scan.jpg", &kTiffHead, Expected("QVTiffSupplier")},
        {"scan.png", &kTiffHead, Expected("QVTiffSupplier")},
        {"raw.CR2", &kTiffHead, Expected("QVCR2Supplier")},
        {"raw.nef", &kTiffHead, Expected("QVNefSupplier")},
        {"raw.dng", &kTiffHead, Expected("QVTiffSupplier")},
        {"raw.arw", &kTiffHead, "QVHFSSupplier"},
        {"raw.orf", &kTiffHead, "QVHFSSupplier"},
        {"scan", &kTiffHead, "QVHFSSupplier"},
        // A raw's rule goes by its name alone, whatever the bytes.
        {"fake.CR2", &kJunk, Expected("QVCR2Supplier")},
        {"caption.xmp", &kJunk, "QVHFSSupplier"},
        {"README", &kJunk, "QVHFSSupplier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        if (c.contents) dir.Write(name, *c.contents);
        NimbFile file(dir.File(name));
        NimbPtr<QVAssetSupplier> supplier = QVAssetSupplier::NewSupplierForFile(&file);
        // A fatal check, because the lines below dereference the supplier.
        ASSERT_TRUE(supplier);
        EXPECT_STREQ(supplier->GetClassName(), c.expectedClass);
        // The supplier holds its own copy of the file object.
        ASSERT_NE(supplier->GetFile(), nullptr);
        // The file object lives on the stack and ends with this iteration, so a supplier that kept
        // its address would be left with a dangling pointer. Equal paths at different addresses
        // show a real copy.
        EXPECT_NE(supplier->GetFile(), &file);
        EXPECT_EQ(supplier->GetFile()->GetPath(), file.GetPath());
    }
    // No file means no supplier at all, not the generic one.
    EXPECT_EQ(QVAssetSupplier::NewSupplierForFile(nullptr), nullptr);
}

TEST(SupplierCreator, FolderAndXmpFileSuppliers) {
    QVTestDir dir;
    auto folder = MakeNimb<QVFolderSupplier>();
    (void)folder->InitWithFile(MakeNimb<NimbFile>(dir.Path()));
    EXPECT_TRUE(folder->IsFolder());
    EXPECT_EQ(folder->GetAnpaInfo(), nullptr);
    EXPECT_EQ(folder->GetCaptionStatus(), QVCaptionStatus::kUnknown);  // never computed
    folder->SetCaptionStatus(QVCaptionStatus::kByOthers);
    EXPECT_EQ(folder->GetCaptionStatus(), QVCaptionStatus::kByOthers);
    // The code is four characters long, so the trailing space is part of the value.
    EXPECT_EQ(folder->GetTypeCode(), FourCC("hfs "));

    // Creating the supplier by name shows that the class is registered and usable through its base
    // type. The file a.xmp is never written, so the type code and CanSaveAs must be answered
    // without it.
    auto xmpFile = NimbClassRecord::Create<QVHFSSupplier>("QVXmpFileSupplier");
    ASSERT_TRUE(xmpFile);
    (void)xmpFile->InitWithFile(MakeNimb<NimbFile>(dir.File("a.xmp")));
    EXPECT_EQ(xmpFile->GetTypeCode(), FourCC("xmpF"));
    EXPECT_TRUE(xmpFile->CanSaveAs());
    EXPECT_FALSE(folder->CanSaveAs());
}

TEST(SupplierCreator, DefaultCreatorAndRegisteredCreators) {
    QVTestDir dir;
    dir.Write(QStringLiteral("special.dat"), kJunk);
    NimbFile special(dir.File("special.dat"));

    // Without a default creator the built-in decision still serves files.
    ASSERT_EQ(QVSupplierCreator::GetDefaultCreator(), nullptr);
    EXPECT_STREQ(QVSupplierCreator::CreateSupplier(&special)->GetClassName(), "QVHFSSupplier");

    auto defaultCreator = MakeNimb<QVSupplierCreator>();
    (void)defaultCreator->Init();
    (void)defaultCreator->FinishCreate();
    auto another = MakeNimb<QVSupplierCreator>();
    (void)another->Init();
    (void)another->FinishCreate();
    // The first creator to finish its creation is the default, and the second one going through
    // the same calls does not replace it.
    EXPECT_EQ(QVSupplierCreator::GetDefaultCreator(), defaultCreator.get());

    auto registered = std::make_unique<SpecialCreator>();
    (void)registered->Init();
    // Registration takes a raw pointer and the unique_ptr remains the owner, so the entry has to
    // leave the list before the object is destroyed.
    EXPECT_TRUE(QVSupplierCreator::RegisterCreator(registered.get()));
    // The same file gave QVHFSSupplier a moment ago, so a registered creator is asked ahead of the
    // built-in decision.
    EXPECT_STREQ(QVSupplierCreator::CreateSupplier(&special)->GetClassName(), "QVXmpFileSupplier");

    // A freed creator leaves the list instead of dangling in it.
    registered->FreeMembersOnce();
    registered.reset();
    EXPECT_STREQ(QVSupplierCreator::CreateSupplier(&special)->GetClassName(), "QVHFSSupplier");

    defaultCreator.reset();
    // The default role is not handed on to the second creator, although that one is still alive.
    // Without a default, registering is refused even for a valid creator.
    EXPECT_EQ(QVSupplierCreator::GetDefaultCreator(), nullptr);
    EXPECT_FALSE(QVSupplierCreator::RegisterCreator(another.get()));
}

// A FIFO without a writer would block a plain open forever; it, a socket and
// a folder named like pictures are told apart at once.
TEST(SupplierCreator, NonFilesNamedLikePicturesNeverBlock) {
    QVTestDir dir;
    ASSERT_TRUE(QVSpecialFiles::MakeFifo(dir.File("fifo.jpg")));
    ASSERT_TRUE(QVSpecialFiles::MakeFifo(dir.File("fifo.tif")));
    ASSERT_TRUE(QVSpecialFiles::MakeSocket(dir.File("socket.jpg")));
    ASSERT_TRUE(QVSpecialFiles::MakeSocket(dir.File("socket.tif")));
    ASSERT_TRUE(QDir(dir.Path()).mkdir(QStringLiteral("folder.tif")));
    // Both extensions are used for the FIFOs and the sockets, so the JPEG and the TIFF checks each
    // meet a name that invites them to open it.
    for (const char* name : {"fifo.jpg", "fifo.tif", "socket.jpg", "socket.tif", "folder.tif"}) {
        SCOPED_TRACE(name);
        const NimbFile file(dir.File(QString::fromLatin1(name)));
        EXPECT_FALSE(CJFIFHeader::IsJpegFile(file));
        EXPECT_FALSE(CJFIFHeader::ReadFile(file));
        EXPECT_FALSE(QVTiffHeader::IsTiffFile(file.GetPath()));
        NimbPtr<QVHFSSupplier> supplier = QVSupplierCreator::DefaultSupplierForFile(&file);
        ASSERT_TRUE(supplier);
        // A folder and a FIFO need not get the same class, so the two picture classes are ruled
        // out instead of one class being expected.
        EXPECT_STRNE(supplier->GetClassName(), "QVJPEGSupplier");
        EXPECT_STRNE(supplier->GetClassName(), "QVTiffSupplier");
        std::unique_ptr<QImageReader> importer;
        EXPECT_NE(QVQuickTimeMgr::GetInstance()->OpenImporter(&file, importer), kNoErr);
    }
    // Drops the shared instance that the loop obtained, so it does not outlive this test.
    QVQuickTimeMgr::DeleteInstance();
}
