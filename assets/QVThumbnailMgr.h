#pragma once
// Thumbnail cache files: one per image, "<name>.QVCache" in the folder
// "Caption Cache Folder" beside the image. A record is "QvTh", version 1
// (32-bit big-endian), "QvWi", then the picture as PNG.

#include <QByteArray>

#include "nimb/NimbMessageHandler.h"

class NimbFile;
class NimbPixMap;

class QVThumbnailMgr : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVThumbnailMgr)
public:
    static constexpr const char* kCacheFolderName = "Caption Cache Folder";
    static constexpr uint32_t kRecordVersion = 1;

    QVThumbnailMgr();
    ~QVThumbnailMgr() override;

    // The manager built last, or null.
    static QVThumbnailMgr* GetInstance();
    NimbErr FinishCreate() override;

    virtual int32_t FirstHook(void* argument);
    virtual void SecondHook(void* first, void* second);
    // Creates the cache folder when missing (then fails on the missing file);
    // kErrUserCancelled when the cache folder's name is taken by a file.
    // A record that is not valid gives no picture and kNoErr.
    virtual NimbErr ReadCachedThumbnail(const NimbFile* image, NimbPtr<NimbPixMap>& picture);
    // Never creates the cache folder: kErrUserCancelled when it is missing.
    virtual NimbErr WriteCachedThumbnail(const NimbFile* image, const NimbPixMap* picture);
    // Empty for a null picture.
    virtual QByteArray PictureToStream(const NimbPixMap* picture);
    // Null for a record with the wrong head or an unreadable picture.
    virtual NimbPtr<NimbPixMap> PictureFromStream(const QByteArray& record);
    virtual int32_t LastHook();

    static NimbWString GetCacheFolderPath(const NimbFile* image);
    static NimbWString GetCacheFilePath(const NimbFile* image);

    // Whether a thumbnail may be written into the image file itself: the user
    // may replace the file (its own mode and owner), and neither the file nor
    // its folder lies on read-only media or refuses us. A thumbnail is the
    // program's own convenience, so a file that answers no is left alone
    // without a word rather than reported.
    static bool MayWriteIntoImage(const NimbWString& path);
    // Whether a failed thumbnail write came from such a protection (found
    // only while writing), so that it too is passed over in silence.
    static bool IsProtectionError(NimbErr err);
};
