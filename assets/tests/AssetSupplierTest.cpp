/*
 * Checks what the base QVAssetSupplier answers when nothing is overridden, how it turns an XMP
 * object into a packet, and that the empty supplier counts as removed and can be created by its
 * class name.
 */
#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>
#include <gtest/gtest.h>

#include "assets/QVAssetSupplier.h"
#include "assets/QVEmptySupplier.h"
#include "nimb/NimbClassRecord.h"

TEST(AssetSupplier, DefaultsReportNothing) {
    QVAssetSupplier supplier;
    ASSERT_EQ(supplier.Init(), kNoErr);
    // Starts with values other than zero, so a size that was left alone differs from one that was
    // cleared.
    QVSize size{7, 7};
    EXPECT_EQ(supplier.OpenFile(), kErrNotSupported);
    EXPECT_EQ(supplier.CloseFile(), kErrNotSupported);
    EXPECT_EQ(supplier.GetPixelSize(size), kErrNotSupported);
    EXPECT_EQ(size, (QVSize{7, 7}));  // untouched
    EXPECT_EQ(supplier.SaveAnpaInfo(), kErrNotSupported);
    // Starts as an error to prove that the call itself reports success along with size 0.
    NimbErr err = kErrIO;
    EXPECT_EQ(supplier.GetFileSize(err), 0u);
    EXPECT_EQ(err, kNoErr);
    EXPECT_EQ(supplier.GetOrientation(), -1);
    EXPECT_TRUE(supplier.Exists());
    EXPECT_FALSE(supplier.IsRemoved());
    EXPECT_EQ(supplier.GetTypeCode(), 0u);
    EXPECT_EQ(supplier.GetEmbeddedThumbnail(), nullptr);
    EXPECT_EQ(supplier.GetPreview(), nullptr);
    EXPECT_EQ(supplier.GetExifStream(), nullptr);  // no table is ever made
    EXPECT_EQ(supplier.GetXmpStream(), nullptr);
    EXPECT_EQ(supplier.GetXmpPacket(), nullptr);
    supplier.FreeMembersOnce();
}

TEST(AssetSupplier, XmpPacketIsTheSerialisedObject) {
    QVAssetSupplier supplier;
    ASSERT_EQ(supplier.Init(), kNoErr);
    // The toolkit must be running before any XMP object is made.
    InitXmpToolkit();
    supplier.SetXmpObject(QVXmpPtr(xmp_new_empty()));
    auto packet = supplier.GetXmpPacket();
    // Fatal, because the packet is read right after.
    ASSERT_TRUE(packet);
    const std::string text(packet->begin(), packet->end());
    EXPECT_NE(text.find("x:xmpmeta"), std::string::npos);
    EXPECT_NE(text.back(), '\0');  // exactly the text, no terminating zero
    supplier.FreeMembersOnce();
}

TEST(AssetSupplier, EmptySupplierIsRemovedAndCreatableByName) {
    auto supplier = NimbClassRecord::Create<QVAssetSupplier>("QVEmptySupplier");
    ASSERT_TRUE(supplier);
    EXPECT_TRUE(supplier->IsRemoved());
    EXPECT_STREQ(supplier->GetClassName(), "QVEmptySupplier");
}
