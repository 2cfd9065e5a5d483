#pragma once
// A test whose saves go through the toolkit with the caption-only XMP module
// and without the Exif module, as a desk without plug-ins saves; an alert
// any save puts up is answered OK and kept for the test to read.

#include <gtest/gtest.h>

#include <QString>

#include "nimb/NimbObject.h"
#include "tests/support/QVAlertRecorder.h"
#include "tests/support/QVXmpTestTools.h"

class QVCaptionXmpTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // The caption as a new supplier reads it from the files on disk.
    static QString FreshCaption(const QString& path);
    // Reads the picture as the desk does and saves a new caption over it:
    // the XMP is left out (the caption is not `notTheCaption`, unless
    // empty) with a note naming the file and `noted`, and the save is
    // refused with a reason holding `reason`, the file unchanged.
    static void ExpectLeftOutAndSaveRefused(const QString& path, const QString& notTheCaption,
                                            const char* noted, const char* reason);

    NimbPtr<QVCaptionXmpModule> iModule{new QVCaptionXmpModule()};
    QVAlertRecorder iAlerts{NimbAlert::kAnswerOK};
};
