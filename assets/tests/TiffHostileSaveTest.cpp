// A caption saved into TIFF files made to keep the save's walks busy: the
// whole road (reading the file, planning, saving) parses each overlapping
// directory record a bounded number of times, never once per pointer, or the
// file is refused unwritten with the reason in the message.

#include <gtest/gtest.h>

#include "assets/QVSupplierCreator.h"
#include "assets/QVTiffSupplier.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVTiffLayout.h"
#include "formats/QVTiffScanBudget.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbSaveFailureText.h"
#include "shell/QVSaveOptionsPrefs2.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"

namespace {
NimbPtr<QVTiffSupplier> Supplier(const QString& path) {
    const NimbFile file(path);
    NimbPtr<QVHFSSupplier> supplier = QVSupplierCreator::CreateSupplier(&file);
    auto* tiff = dynamic_cast<QVTiffSupplier*>(supplier.get());
    if (!tiff) return nullptr;
    (void)supplier.release();
    return NimbPtr<QVTiffSupplier>(tiff);
}
}  // namespace

TEST(TiffHostileSave, OverlappingDirectoriesSaveWithBoundedWorkOrAreRefused) {
    QVTestDir dir;
    QVAlertRecorder alerts(NimbAlert::kAnswerOK);
    // IFD0, the edits and what the read and the plan look at besides.
    constexpr uint64_t kOtherWork = 256;
    struct Case {
        const char* name;
        uint16_t entries;
        bool wholeRewrite;
        NimbErr err;
        uint64_t maxParsed;
    };
    const Case cases[] = {
        {"64 of 4,000 entries, appended", 4000, false, kNoErr, 4000 + kOtherWork},
        {"64 of 4,000 entries, rewritten whole", 4000, true, kNoErr, 2 * 4000 + kOtherWork},
        {"64 of 8,192 entries", 8192, false, kErrTooComplex, kOtherWork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVSaveOptionsPrefs2::SetSaveCompleteFile(c.wholeRewrite);
        const std::vector<uint8_t> original = QVTiffBuilder::ManySubDirectories(64, c.entries, 12);
        const QString path = dir.Write(QStringLiteral("hostile.tif"), original);
        const uint64_t before = QVTiffScanBudget::GetEntriesParsed();
        NimbPtr<QVTiffSupplier> supplier = Supplier(path);
        ASSERT_TRUE(supplier);
        ASSERT_TRUE(supplier->GetAnpaInfo());
        supplier->GetAnpaInfo()->SetCaption(QStringLiteral("A caption"));
        const QVSaveOutcome outcome = supplier->Save();
        const NimbErr err = outcome.code;
        EXPECT_EQ(err, c.err);
        EXPECT_LE(QVTiffScanBudget::GetEntriesParsed() - before, c.maxParsed);
        if (err == kNoErr) {
            supplier.reset();
            EXPECT_EQ(Supplier(path)->GetAnpaInfo()->GetCaption(), QStringLiteral("A caption"));
        } else {
            EXPECT_EQ(QVTestDir::ReadBytes(path), original);
            const QString text = SaveFailureText(err, nullptr, outcome.reason);
            EXPECT_TRUE(text.contains(QString::fromLatin1(
                QVTiffLayout::ProblemText(QVTiffLayout::Problem::kDirectoryTooLarge))))
                << text.toStdString();
        }
    }
    QVSaveOptionsPrefs2::SetSaveCompleteFile(false);
}
