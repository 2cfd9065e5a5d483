#include "tests/support/QVCaptionXmpTest.h"

#include <optional>

#include "assets/QVMetaStreams.h"
#include "assets/QVQuickTimeMgr.h"
#include "assets/QVXmpBridge.h"

void QVCaptionXmpTest::SetUp() {
    InitXmpToolkit();
    QVxmpWrapper::SetInstance(iModule.get());
    QVMetaStreams::SetExifModuleOverride(false);
}

void QVCaptionXmpTest::TearDown() {
    QVMetaStreams::SetExifModuleOverride(std::nullopt);
    iModule.reset();
    QVQuickTimeMgr::DeleteInstance();
}
