#pragma once
// The definition of one caption field: its id, the record and dataset it is
// bound to, its title, limits, filter, popup settings and items and its two
// fonts. One definition per field id, owned by the editor manager; every entry
// that shows the field refers to it, so a change reaches all masks at once.

#include <QByteArray>
#include <memory>
#include <vector>

#include "editor/QVEntryValue.h"
#include "editor/QVPopupItem.h"
#include "foundation/QVFileIdentity.h"
#include "nimb/NimbMessageHandler.h"
#include "nimb/gui/NimbFont.h"

class NimbPrefSpace;
class QVEntryModel;

class QVEntryControl : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVEntryControl)
public:
    static constexpr int32_t kFilterNone = 0;
    static constexpr int32_t kFilterCapitalization = 2;
    static constexpr int32_t kFilterDate = 3;
    static constexpr int32_t kFilterNumeric = 4;
    static constexpr int32_t kFilterTime = 5;

    static constexpr int32_t kMinChars = 1;
    static constexpr int32_t kMaxChars = 2000;
    static constexpr int32_t kDefaultChars = 32;
    static constexpr int32_t kVersion = 2;

    // A font as the preferences keep it: the view's font and the character set
    // the user chose with it (display only; caption text stays Unicode).
    struct FieldFont {
        NimbFont font;
        uint8_t charset = 0;
        uint16_t extra = 0;  // kept for the record's layout, not interpreted
        bool operator==(const FieldFont& other) const = default;
    };
    // A font record longer than this is damaged, not a font.
    static constexpr qsizetype kMaxFontRecordSize = 1024;

    QVEntryControl();
    ~QVEntryControl() override;

    // Sent for the field's info column, the asset as sender; answered by SetExtraInfoText.
    static constexpr uint32_t kMsgAssetIptcText = FourCC("AsIn");
    // Sent for an Exif field's info column, the asset as sender; as kMsgAssetIptcText.
    static constexpr uint32_t kMsgAssetExifText = FourCC("AsEx");

    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    virtual int32_t GetDataset() const { return DatasetOfField(iFieldId); }
    virtual int32_t GetRecord() const { return RecordOfField(iFieldId); }
    // The record of the Exif fields: no save empties it.
    static constexpr int32_t kExifRecord = 9999;
    virtual void SetUp();
    // Stores the id, reads the preferences over the field's defaults.
    using NimbMessageHandler::Init;
    virtual NimbErr Init(int32_t fieldId);
    virtual void SetId(int32_t fieldId) { iFieldId = fieldId; }
    virtual int32_t GetId() const { return iFieldId; }
    // 1 or 2 with the dataset for IIM fields, 15 with the id for the program's
    // own fields, 9998 for label and rating, 9999 for Exif fields, -1 and -1
    // for a field without a binding.
    virtual void GetRecordAndDataset(int32_t& outRecord, int32_t& outDataset) const;
    // "2:120", "2:05", "15:40"; "-1:" for a field without dataset.
    virtual NimbWString GetRecordDatasetText() const;
    // The most the field's IIM dataset holds, in UTF-8 bytes (an upper bound
    // for every encoding the record may be written in); 0 for a field
    // written to no IIM dataset with a maximum.
    virtual int32_t GetIimByteLimit() const;

    // Entries bound to this definition (not owned).
    virtual void AddEntry(QVEntryModel* entry);
    virtual void RemoveEntry(QVEntryModel* entry);
    const std::vector<QVEntryModel*>& GetEntries() const { return iEntries; }
    // The definition changed: every bound entry applies it again and links
    // its focus chain.
    virtual void UpdateEntries();

    virtual NimbWString GetTitle() const { return iTitle; }
    // "Exif " before the title of the Exif fields.
    virtual NimbWString GetDisplayTitle() const;
    virtual void SetTitle(const NimbWString& title) { iTitle = title; }
    virtual bool IsListMode() const { return iListMode; }
    virtual int32_t GetListSepMode() const { return iListSepMode; }
    virtual void SetListSepMode(int32_t mode) { iListSepMode = mode; }
    // The separator text in separator mode, else CR LF. Never empty.
    virtual NimbWString GetListSeparator() const;
    virtual NimbWString GetSeparator() const { return iSeparator; }
    // An empty separator would split a list into nothing; it is refused
    // (false) and the old one stays.
    virtual bool SetSeparator(const NimbWString& separator);
    virtual bool IsNoOfCharEnabled() const { return iNoOfCharEnabled; }
    virtual int32_t GetNoOfChars() const { return iNoOfChars; }
    // Kept within kMinChars..kMaxChars.
    virtual void SetNoOfChars(int32_t count);
    virtual bool IsCompulsory() const { return iCompulsory; }
    virtual void SetCompulsory(bool on) { iCompulsory = on; }
    virtual bool IsProtected() const { return iProtection; }
    virtual void SetProtected(bool on) { iProtection = on; }
    virtual bool IsHidden() const { return iHide; }
    virtual void SetHidden(bool on) { iHide = on; }
    virtual bool IsFilterEnabled() const { return iFilterEnabled; }
    virtual int32_t GetFilter() const { return iFilter; }
    virtual void SetFilter(int32_t filter) { iFilter = filter; }
    virtual bool GetShowPopup() const { return iShowPopup; }
    virtual void SetShowPopup(bool on) { iShowPopup = on; }
    virtual bool GetEditablePopup() const { return iEditablePopup; }
    virtual void SetEditablePopup(bool on) { iEditablePopup = on; }
    virtual bool GetHashPopup() const { return iHashPopup; }
    virtual void SetHashPopup(bool on) { iHashPopup = on; }
    virtual bool GetOnlyPopup() const { return iOnlyPopup; }
    virtual void SetOnlyPopup(bool on) { iOnlyPopup = on; }
    virtual bool GetMultiSelPopup() const { return iMultiSelPopup; }
    // How the field takes a description's or an imported value in an
    // insert mode: the one shape the editor's entries and the plug-ins'
    // insert (QVPluginHost::InsertValue) both read.
    QVEntryValue::InsertShape GetInsertShape() const;
    virtual void SetMultiSelPopup(bool on) { iMultiSelPopup = on; }
    virtual const QVPopupItemList& GetPopupItems() const { return iPopupItems; }
    virtual void SetPopupItems(QVPopupItemList items) {
        iPopupItems = std::move(items);
        iPopupItemsUnsaved = true;
    }
    // Whether the items changed since the popup file was read or written.
    bool ArePopupItemsUnsaved() const { return iPopupItemsUnsaved; }
    virtual QVPopupItemList CopyPopupItems() const { return iPopupItems; }
    virtual bool GetRememberValues() const { return iRememberValues; }
    virtual void SetRememberValues(bool on) { iRememberValues = on; }
    virtual bool GetFixWithDefaultClip() const { return iFixWithDefaultClip; }
    virtual void SetFixWithDefaultClip(bool on) { iFixWithDefaultClip = on; }
    // Fonts; null when none was chosen or recorded.
    virtual const FieldFont* GetTextEditFont() const { return iTextEditFont.get(); }
    virtual void SetTextEditFont(std::unique_ptr<FieldFont> font) {
        iTextEditFont = std::move(font);
    }
    virtual const FieldFont* GetDefaultFont() const { return iDefaultFont.get(); }
    virtual void SetDefaultFont(std::unique_ptr<FieldFont> font) { iDefaultFont = std::move(font); }
    // The text-edit font takes the default font's attributes.
    virtual void ResetTextEditFont();

    virtual void ReadPrefsFrom(const NimbPrefSpace& prefs);
    // From the application's store; defaults only when there is none.
    virtual void ReadPrefs();
    virtual void WritePrefsTo(NimbPrefSpace& prefs) const;
    virtual void WritePrefs() const;
    virtual void SetDefaults();
    virtual void SetAssetInfoPopup();
    virtual void SetUrgencyPopup();
    virtual void SetLabelPopup();
    virtual void SetRatingPopup();
    // Adds a saved value to the remembered popup items (sorted, each once,
    // below the field's own items and a separator) and to the popup file.
    // The file is shared: when another workstation wrote it since it was read
    // here, its list is read first, so the other's values stay. TAB and line
    // ends of the value become a blank or nothing (they would split the file's
    // lines). Answers whether the file was written; `outChanged` whether the
    // value was new.
    virtual bool RememberValue(const NimbWString& text, bool& outChanged);
    // Writes the popup items over the popup file (removes the file when there
    // are none). kErrParam without a popup folder; the save's code otherwise.
    [[nodiscard]] virtual NimbErr SavePopupFile();
    // Replaces the items with the popup file's; without a file they stay.
    virtual void ReloadPopupFile();
    // The popup file of the field; empty without a popup folder, and for
    // label and rating, whose lists are always the built-in ones.
    virtual NimbWString GetPopupFilePath() const;
    // The popup file as it was when last read or written here (invalid when
    // there was none).
    const QVFileIdentity& GetPopupFileIdentity() const { return iPopupFileIdentity; }
    // Whether another writer changed, created or removed the popup file since
    // `identity` was taken of it.
    bool PopupFileChangedSince(const QVFileIdentity& identity) const;

    // The field's value of the asset that sends the message, handed to the
    // asset manager for its info column.
    virtual bool MsgAssetIptcText(NimbMessage& message);
    virtual bool MsgAssetExifText(NimbMessage& message) { return MsgAssetIptcText(message); }

    // The preference key of a value name: "QVEntry_" + id + name.
    NimbString PrefKey(const char* name) const;
    NimbString TitleKey() const;

    static int32_t GetCustomMaskCode();
    static void SetCustomMaskCode(int32_t code);
    static int32_t RecordOfField(int32_t fieldId);
    static int32_t DatasetOfField(int32_t fieldId);
    static NimbWString RatingText(int32_t rating);
    static NimbWString RatingTextFromDigits(const NimbWString& digits);
    static NimbWString RatingDigitsFromText(const NimbWString& text);
    static NimbWString RatingValueText(int32_t popupIndex);
    static NimbWString LabelValueFromText(const NimbWString& text);
    // The shown text of a stored label word; the colour (red, green, blue)
    // only for a known word.
    static NimbWString LabelTextAndColour(const NimbWString& word, uint32_t* outColour = nullptr);

    // The font record of the preferences (little-endian): name, size, style,
    // character set, extra. Reading checks every size and answers false for
    // a damaged record.
    static QByteArray FontRecord(const FieldFont& font);
    static bool FontFromRecord(const QByteArray& record, FieldFont& outFont);

private:
    void ApplyFieldDefaults();
    // The popup file's items replace the current ones (the built-in ones
    // stay when there is no file); either way nothing is left to write back.
    void ReadPopupFile();
    // Regroups the items with `text` among the remembered values; whether it was new.
    bool MergeRemembered(const NimbWString& text);
    void RegisterInfoColumn();
    void ReadFont(const NimbPrefSpace& prefs, const char* sizeKey, const char* dataKey,
                  std::unique_ptr<FieldFont>& font);
    void WriteFont(NimbPrefSpace& prefs, const char* sizeKey, const char* dataKey,
                   const FieldFont* font) const;

    int32_t iFieldId = -1;
    std::vector<QVEntryModel*> iEntries;
    NimbWString iTitle;
    bool iListMode = true;
    int32_t iListSepMode = 1;
    NimbWString iSeparator = QStringLiteral(", ");
    bool iNoOfCharEnabled = true;
    int32_t iNoOfChars = kDefaultChars;
    bool iCompulsory = false;
    bool iProtection = false;
    bool iHide = false;
    int32_t iFilter = kFilterNone;
    bool iFilterEnabled = true;
    bool iFixWithDefaultClip = false;
    bool iShowPopup = true;
    bool iEditablePopup = true;
    bool iHashPopup = true;
    bool iOnlyPopup = false;
    bool iMultiSelPopup = false;
    bool iRememberValues = false;
    QVPopupItemList iPopupItems;
    QVFileIdentity iPopupFileIdentity;
    bool iPopupItemsUnsaved = false;
    std::unique_ptr<FieldFont> iTextEditFont;
    std::unique_ptr<FieldFont> iDefaultFont;
};
