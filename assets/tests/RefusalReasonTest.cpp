// Every code a caption save can answer reaches the user with words: a
// refusal of the program's own carries its reason in the outcome, also where
// the step that refused gave none; a failure of the system (a full disk, a
// permission, another program's change) is told by its code's own words. One
// table over the suppliers' save roads and the codes.

#include <gtest/gtest.h>

#include "assets/QVHFSSupplier.h"
#include "assets/QVJPEGSupplier.h"
#include "assets/QVSaveReason.h"
#include "assets/QVTiffSupplier.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbSaveFailureText.h"
#include "tests/support/QVCaptionXmpTest.h"
#include "tests/support/QVIimBuilder.h"
#include "tests/support/QVIrbBuilder.h"
#include "tests/support/QVJpegBuilder.h"
#include "tests/support/QVTestDir.h"
#include "tests/support/QVTiffBuilder.h"
#include "tests/support/QVXmpBombs.h"

namespace {
using Bytes = std::vector<uint8_t>;

// A supplier of road `Base` whose save stops with a chosen code, as a step
// that gives no reason of its own.
template <class Base>
class StoppingSupplier : public Base {
public:
    NimbErr stop = kNoErr;

protected:
    NimbErr CheckBeforeWrite(const QVSavePlan& plan) override {
        return stop != kNoErr ? stop : Base::CheckBeforeWrite(plan);
    }
};

Bytes Iim() { return QVIimBuilder().Number16(2, 0, 4).Text(2, 120, "Old caption").Bytes(); }

Bytes Jpeg() {
    return QVJpegBuilder()
        .SetImage(32, 16)
        .AddPhotoshop(QVIrbBuilder::NoHeader().Add(0x0404, Iim()).Bytes())
        .Build();
}

Bytes Tiff() {
    QVTiffBuilder tiff(false);
    const int ifd0 = tiff.AddDirectory();
    tiff.GrayStrips(ifd0, 32, 16, 8);
    tiff.Bytes(ifd0, 33723, 7, Iim());
    return tiff.Build();
}

// The outcome of a caption save of `path` on road `Supplier` stopped with `code`.
template <class Supplier>
QVSaveOutcome SaveStoppedWith(const QString& path, NimbErr code) {
    Supplier supplier;
    if (!supplier.InitWithFile(MakeNimb<NimbFile>(path)) || !supplier.GetAnpaInfo())
        return QVSaveOutcome::Failed(kErrParam, QStringLiteral("not read"));
    supplier.stop = code;
    supplier.GetAnpaInfo()->SetCaption(QStringLiteral("New caption"));
    QVSaveOutcome outcome = supplier.Save();
    supplier.FreeMembersOnce();
    return outcome;
}

class RefusalReason : public QVCaptionXmpTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(iDir.IsValid());
        QVCaptionXmpTest::SetUp();
    }
    QVTestDir iDir;
};

}  // namespace

TEST_F(RefusalReason, EveryCodeASaveAnswersReachesTheUserWithWords) {
    struct Road {
        const char* name;
        QString path;
        QVSaveOutcome (*save)(const QString&, NimbErr);
    };
    const Road roads[] = {
        {"JPEG", iDir.Write("road.jpg", Jpeg()),
         &SaveStoppedWith<StoppingSupplier<QVJPEGSupplier>>},
        {"TIFF", iDir.Write("road.tif", Tiff()),
         &SaveStoppedWith<StoppingSupplier<QVTiffSupplier>>},
        {"the XMP Toolkit's (PNG)", iDir.Write("road.png", QVXmpBombs::PngWithXmp("")),
         &SaveStoppedWith<StoppingSupplier<QVHFSSupplier>>},
    };
    // The program's refusals, and a number of the toolkit's that no table
    // knows, carry a reason; the system's failures have words of their own.
    const NimbErr refusals[] = {
        kErrNotSupported, kErrNotOpen,      kErrParam,        kErrNotJPEG,
        kErrCorrupt,      kErrTooLarge,     kErrUnsupported,  kErrTrailerNotAdjustable,
        kErrTooComplex,   kErrXmpException, ToNimbErr(-9999),
    };
    const NimbErr toldByCode[] = {
        kErrDiskFull,      kErrIO,         kErrEOF,     kErrFileNotFound, kErrFileBusy,
        kErrDuplicateFile, kErrPermission, kErrMemFull, kErrFileLocked,   kErrNotOwner,
        kErrNotAFile,
    };
    // Save As without a name to save to stops before any step.
    {
        QVHFSSupplier supplier;
        ASSERT_TRUE(supplier.InitWithFile(MakeNimb<NimbFile>(roads[0].path)));
        const QVSaveOutcome outcome = supplier.SaveAs(nullptr);
        EXPECT_EQ(outcome.code, kErrNotOpen);
        EXPECT_FALSE(outcome.reason.isEmpty());
        supplier.FreeMembersOnce();
    }
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const NimbFile file(road.path);
        for (const NimbErr code : refusals) {
            SCOPED_TRACE(int32_t(code));
            const QVSaveOutcome outcome = road.save(road.path, code);
            EXPECT_EQ(outcome.code, code);
            EXPECT_FALSE(QVSaveReason::IsToldByCode(code));
            EXPECT_TRUE(outcome.reason.contains(file.GetName())) << outcome.reason.toStdString();
        }
        for (const NimbErr code : toldByCode) {
            SCOPED_TRACE(int32_t(code));
            const QVSaveOutcome outcome = road.save(road.path, code);
            EXPECT_EQ(outcome.code, code);
            const QString text = SaveFailureText(code, &file, outcome.reason);
            EXPECT_FALSE(text.contains(ErrorCodeText(code))) << text.toStdString();
            EXPECT_TRUE(text.contains(file.GetName())) << text.toStdString();
        }
    }
}
