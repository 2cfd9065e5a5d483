// The shipped gallery resources with one member name misspelt: each fails to
// build with an error, and what was built is freed without touching a
// deleted object (the sanitizer build checks).

#include <gtest/gtest.h>

#include <QFile>

#include "gallery/tests/GalleryFixture.h"
#include "nimb/NimbMessage.h"
#include "tests/support/QVResourceVariants.h"

namespace {
QByteArray Shipped(const char* name) {
    QFile file(QStringLiteral(":/objects/") + QString::fromLatin1(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}  // namespace

using GalleryResource = GalleryFixture;

TEST_F(GalleryResource, AMisspeltMemberFailsWithAnErrorAndFreesCleanly) {
    for (const char* name : {"QVGalleryModule.QVGA.json", "QVGalleryWithBrowserModule.QVGA.json"}) {
        SCOPED_TRACE(name);
        const QByteArray json = Shipped(name);
        ASSERT_FALSE(json.isEmpty());
        const std::vector<QVResourceVariant> variants = QVMisspeltMembers(json, "MisspeltGallery");
        ASSERT_FALSE(variants.empty());
        for (const QVResourceVariant& variant : variants) {
            SCOPED_TRACE(variant.what.toStdString());
            EXPECT_NE(QVBuildResource(variant.json), kNoErr);
            EXPECT_EQ(QVGallery::CountGalleries(), 0);
        }
    }
}
