#pragma once
// The box "All" of the Exif sub-editor: an entry bound to the Summary field
// (72) that holds the list of Exif entries. In image mode the list follows the
// editor's image; in settings mode (the editor edits a description) it shows
// the field's value, one of the Exif save options with its list of tags, as
// marks on a fixed list of tags, and the marks become that value again when
// the description is stored.
//
// Object resource members after the entry's:
//   iExifEntry  reference  the list's QVExifFinderHandler

#include "editor/QVEntry.h"

class NimbList;
class QVExifFinderHandler;

class QVExifEntry : public QVEntry {
    NIMB_DECLARE_CLASS(QVExifEntry)
public:
    static constexpr int32_t kSummaryFieldId = 72;
    // The value kind of an asset-information column (a save option).
    static constexpr int32_t kKindAssetInfo = 6;

    QVExifEntry();
    ~QVExifEntry() override;

    void FreeMembers() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    bool HandleMessage(NimbMessage& message) override;
    // The editor shows an image: the list follows it. Shown afresh (revert,
    // reload), the image's unsaved removal marks are dropped.
    void LoadValue(const QVAnpaInfo* iptc, const QVExifInfo* exif,
                   NimbPixMap* picture = nullptr) override;
    void LoadDescriptionSettings(const QVClipboard& description) override;
    void StoreToDescription(QVClipboard& description, bool withInsertMode) override;
    bool HandlePopupSelectSettings(NimbMessage& message) override;
    bool UpdatePopup() override;
    // A save option chosen for the image on show (from the popup or a
    // description) is applied to it: asking for the option's text does not.
    bool HandlePopupSelect(NimbMessage& message) override;
    void InsertFromDescription(const QVClipboard& description) override;
    // The list lets go of the image with the value (its unsaved marks go).
    void ResetValue() override;

    // Sets the marks of the tag list's rows (QVExifFinderViewInfo) from the
    // entry's value; a tag of the value that has no row gets one at the end.
    virtual void ApplySpecToList(NimbList* rows);
    virtual QVExifFinderHandler* GetHandler() const { return iExifEntry; }
    // The sub-editor that owns the handler leaves before the entry's window.
    virtual void SetHandler(QVExifFinderHandler* handler) { iExifEntry = handler; }

    // The box follows its size: see LayOutListAndButtons.
    void HandleResize(const QSize& oldSize, const QSize& newSize) override;
    // The Delete and Revert buttons sit in one row at the bottom of the box and
    // the tag list (the sub-view that follows the box's height) ends above
    // them, whatever height the editor gives the box.
    void LayOutListAndButtons();
    // The popup button keeps its place at the right end of the box's text
    // field, which follows the box's width.
    void KeepPopupAtTheRight();

private:
    // Applies the entry's value to the editor's image when it names a save option.
    void ApplyOptionToImage();

    QVExifFinderHandler* iExifEntry = nullptr;  // not owned
};
