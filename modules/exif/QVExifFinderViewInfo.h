#pragma once
// The data of one row of the Exif tag list: a tag, the kind of directory it
// stands in (and, for an image's entry, the directory's place in its chain)
// and whether it is marked to be removed. Rows keep these instead of the
// image's entries themselves, so that a row never outlives what it shows: an
// image row looks its entry up in the image's Exif record each time.

#include "nimb/NimbObject.h"

class QVExifFinderViewInfo : public NimbObject {
    NIMB_DECLARE_CLASS(QVExifFinderViewInfo)
public:
    QVExifFinderViewInfo();
    ~QVExifFinderViewInfo() override;

    void FreeMembers() override;
    // Tag -1, kind 0, not removed.
    NimbErr Init() override;

    virtual void InitWith(int32_t tag, int32_t kind, bool removed);
    virtual int32_t GetTag() const { return iTag; }
    virtual void SetTag(int32_t tag) { iTag = tag; }
    virtual int32_t GetKind() const { return iKind; }
    virtual void SetKind(int32_t kind) { iKind = kind; }
    virtual bool IsRemoved() const { return iRemoved; }
    virtual void SetRemoved(bool removed) { iRemoved = removed; }
    // The directory's place in the chain of its kind (image rows only).
    virtual int32_t GetIndex() const { return iIndex; }
    virtual void SetIndex(int32_t index) { iIndex = index; }

private:
    int32_t iTag = -1;
    int32_t iKind = 0;
    bool iRemoved = false;
    int32_t iIndex = 0;
};
