#pragma once
// The Exif plug-in's module. It brings Exif editing into the caption editor
// and answers two notifications:
//   'ExLo'  an editor has loaded its mask: it gets an Exif sub-editor (the
//           large one for the large editor sizes, when present);
//   'ReAs'  the asset manager builds its info columns: four columns are added
//           once, the exposure time and three Exif save options ("Delete All
//           Exif Entries", "Delete Special Exif Entries:", "Remove all exif
//           entries, except for:").
// It answers the asset manager's requests for the text of its columns. A save
// option acts only when it is applied to an image (QVAssetInfoApply, as a
// description value of the column is inserted): it marks Exif entries of the
// image removed, and the next save leaves them out. A request for a column's
// text never changes anything.
//
// Entries that hold the file's structure (image size, compression, strips,
// tiles, the Exif, GPS and Interoperability pointers, the thumbnail's place)
// are never marked: without them a TIFF, CR2 or NEF could not be read again.

#include <vector>

#include "nimb/NimbModule.h"

class NimbMessage;
class QVAsset;
class QVEditor;
class QVExifInfo;

class QVExifModule : public NimbModule {
    NIMB_DECLARE_CLASS(QVExifModule)
public:
    // Sent by the Exif module to an editor's sub-editors; nothing: refresh values.
    static constexpr uint32_t kMsgSyncValues = FourCC("sycV");
    // Column codes: the save options, then the exposure time (a tag number).
    static constexpr uint32_t kOptionRemoveAll = 1;
    static constexpr uint32_t kOptionRemoveListed = 2;
    static constexpr uint32_t kOptionKeepListed = 3;
    static constexpr uint32_t kColumnExposureTime = 33434;
    // What the save options answer for their text; entries never insert it.
    static constexpr const char* kIgnoreText = "===QuorvelW_IgnoreString===";
    // The module's resources: the module itself and the two sub-editor sizes.
    static constexpr const char* kModuleName = "ExifModule";
    static constexpr uint32_t kModuleCode = FourCC("exif");
    static constexpr const char* kSubEditorName = "ExifSubeditor";
    static constexpr uint32_t kSubEditorCode = FourCC("exed");
    static constexpr const char* kBigSubEditorName = "ExifSubeditorBig";
    static constexpr uint32_t kBigSubEditorCode = FourCC("exgb");

    QVExifModule();
    ~QVExifModule() override;

    void FreeMembers() override;
    NimbErr Init() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    bool HandleMessage(NimbMessage& message) override;

    // 'ExLo': the editor that sent it gets a sub-editor. Always false.
    virtual bool OpenSubEditor(NimbMessage& message);
    // 'ReAs': the four columns, once per asset manager.
    virtual void AddSaveOptions();
    // A column request (the column code, the asset as sender): hands the text
    // to the asset manager; true when the column has a value.
    virtual bool GetColumnText(NimbMessage& message);
    // The save options, applied to the message's asset; the tag list of
    // options 2 and 3 is the added text of the apply request. True.
    virtual bool DeleteSpecialEntries(NimbMessage& message);
    virtual bool DeleteAllEntries(NimbMessage& message);
    virtual bool DeleteAllEntriesExcept(NimbMessage& message);
    // An apply request (QVAssetInfoApply payload) for one of the save options.
    virtual bool ApplySaveOption(NimbMessage& message);

    // Every run of decimal digits is one tag number; numbers above 65535 are
    // no tags and are left out.
    static std::vector<uint16_t> ParseTagList(const NimbWString& text);
    // Tags that hold the file's structure; no option and no list marks them.
    static bool IsStructuralTag(uint32_t tag);
    // The persistent name of a column of this module ("Exif:Exif: 2").
    static NimbString GetColumnKey(uint32_t code);
    // The Exif tag an entry's field id stands for (fields 60 to 99), else 0.
    static uint16_t GetTagForField(int32_t fieldId);
    // Every entry of the editor whose field stands for one of the tags shows
    // the value as the records now hold it.
    static void ReloadEntries(QVEditor* editor, QVAsset* asset, const std::vector<uint16_t>& tags);
    // Clears every removal mark of the record; answers the tags it cleared.
    static std::vector<uint16_t> ClearRemovalMarks(QVExifInfo* exif);
    // Registers the plug-in's object resources.
    [[nodiscard]] static NimbErr AddResources();

private:
    void StartListening();
    void StopListening();
    // The entries were marked: the editor showing the asset reloads its
    // fields and tells its sub-editors.
    void AfterMarking(QVAsset* asset, const std::vector<uint16_t>& tags);
};
