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
    // The module goes with the test: nothing may reach it through the wrapper after.
    QVxmpWrapper::SetInstance(nullptr);
    iModule.reset();
    QVQuickTimeMgr::DeleteInstance();
}
