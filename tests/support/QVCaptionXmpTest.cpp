#include "tests/support/QVCaptionXmpTest.h"

#include <optional>

#include "assets/QVHFSSupplier.h"
#include "assets/QVMetaStreams.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVSupplierCreator.h"
#include "assets/QVXmpBridge.h"
#include "formats/QVAnpaInfo.h"
#include "nimb/NimbFile.h"

void QVCaptionXmpTest::SetUp() {
    InitXmpToolkit();
    QVxmpWrapper::SetInstance(iModule.get());
    QVMetaStreams::SetExifModuleOverride(false);
}

void QVCaptionXmpTest::TearDown() {
    QVMetaStreams::SetExifModuleOverride(std::nullopt);
    // The module goes with the test: nothing may reach it through the wrapper after.
    QVxmpWrapper::SetInstance(nullptr);
    iModule.reset();
    QVQuickTimeMgr::DeleteInstance();
}

QString QVCaptionXmpTest::FreshCaption(const QString& path) {
    NimbPtr<QVHFSSupplier> supplier =
        QVSupplierCreator::DefaultSupplierForFile(MakeNimb<NimbFile>(path).get());
    QVAnpaInfo* record = supplier ? supplier->GetAnpaInfo() : nullptr;
    return record ? record->GetCaption() : QStringLiteral("<unreadable>");
}
