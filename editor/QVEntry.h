#pragma once
// The view of one caption field inside an editor mask: a box with the field's
// title, a one-line text field with type-ahead (or a multi-line text view), a
// popup button of values, an optional extra button and count label, a date or
// time view for date and time fields and, for field 20, the picture.
//
// The value and its editing rules live in the entry's QVEntryModel; the view
// shows what the model holds and forwards what the user does to it. A value
// loaded from a file is shown and kept exactly: filters and the character
// limit apply only to what is typed or inserted.
//
// Object resource members after the box view's:
//   iAnpaID       int32      the field id
//   iPopup        reference  QVPopup (may be null)
//   iButton       reference  NimbButton (may be null)
//   iText         reference  QVHashTextField (may be null)
//   iTitle        reference  NimbStaticText (may be null)
//   iTextView     reference  NimbTextView (may be null)
//   iPictureView  reference  NimbPictureView (may be null)
//   iCount        reference  NimbStaticText (may be null)
// Sub-views left null are looked for by class among the entry's sub-views.
//
// Plug-ins derive their own entries from this class: the order of the
// virtual operations below is kept, new ones are only appended.

#include <QColor>
#include <QRect>
#include <QStringList>
#include <memory>

#include "editor/QVEntryMask.h"
#include "editor/QVFindRequest.h"
#include "nimb/gui/NimbBoxView.h"

class NimbButton;
class NimbPixMap;
class NimbPictureView;
class NimbStaticText;
class NimbTextView;
class QVAnpaInfo;
class QVClipboard;
class QVDateView;
class QVEditor;
class QVEntryControl;
class QVEntryMask;
class QVEntryModel;
class QVExifInfo;
class QVFlagControl;
class QVHashTextField;
class QVPopup;
class QVPopupItem;
class QVTimeView;

// What a value stands for besides its text (value kind 0 plain text, 3 and 4
// today's date, 6 an asset-information column named by its key).
struct QVEntryValueSpec {
    int32_t kind = 0;
    NimbWString kindText;
    NimbString assetInfoKey;
};

class QVEntry : public NimbBoxView {
    NIMB_DECLARE_CLASS(QVEntry)
public:
    // Commands the entry answers.
    static constexpr uint32_t kCmdEditLarge = FourCC("AEce");
    static constexpr uint32_t kCmdFieldExit = FourCC("AEda");
    static constexpr uint32_t kCmdTextFieldChanged = FourCC("AEtf");
    static constexpr uint32_t kCmdOpenThesaurus = FourCC("AEth");
    static constexpr uint32_t kCmdInsertToday = FourCC("AEto");
    static constexpr uint32_t kCmdTextViewChanged = FourCC("AEtv");
    static constexpr uint32_t kCmdApplyThesaurus = FourCC("ATdc");
    static constexpr uint32_t kCmdPopupSelect = FourCC("EPse");
    static constexpr uint32_t kCmdContextMenu = FourCC("ImEx");
    static constexpr uint32_t kCmdRemoveSpaces = FourCC("RmSp");
    static constexpr uint32_t kCmdSortDown = FourCC("SoDo");
    static constexpr uint32_t kCmdSortUp = FourCC("SoUp");
    static constexpr uint32_t kCmdFocusQuery = FourCC("fotv");
    static constexpr uint32_t kCmdOpenPopupEditor = FourCC("AEop");
    static constexpr uint32_t kCmdFontChange = FourCC("FoCh");

    static constexpr int32_t kPictureFieldId = 20;
    static constexpr int32_t kUrgencyFieldId = 18;

    QVEntry();
    ~QVEntry() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    // An undo ('unSt') state of this entry: `undo` true for undo, false for
    // redo. Answers true when it was this entry's state.
    virtual bool HandleUndoMessage(const QVEntryMask::UndoState& state, bool undo);

    // ---- the entry's own operations, in this order ----
    virtual NimbWString JoinListItems(const QStringList& list) const;
    virtual void FindSubViews();
    virtual QVEntryValueSpec GetValueSpec() const;
    virtual QVEditor* GetEditor() const { return iEditor; }
    virtual void SetEditor(QVEditor* editor);
    // Field 20: shows the picture (not taken over) and redraws.
    virtual void SetPicture(NimbPixMap* picture);
    virtual QVHashTextField* GetTextField() const { return iTextField; }
    virtual NimbTextView* GetTextView() const { return iTextView; }
    virtual QVDateView* GetDateView() const { return iDateView; }
    // Drops the value check the date or time view scheduled when the focus
    // left it; answers whether there was one.
    bool CancelPendingCheck();
    virtual QVTimeView* GetTimeView() const { return iTimeView; }
    // SetText(GetText()): filter, limit and list handling once more.
    virtual void RefreshText();
    virtual bool IsProtected() const;
    virtual bool IsHidden() const;
    // The stored form of the value (CCYYMMDD for dates, digits for ratings).
    virtual NimbWString GetText() const;
    // The field's value in the records of the image the editor shows.
    virtual NimbWString GetSavedText() const;
    // Sets the value as a command would: filter and limit apply.
    virtual void SetText(const NimbWString& text);
    virtual NimbWString GetValue() const { return GetText(); }
    // Shows a stored value as it stands.
    virtual void ShowText(const NimbWString& text);
    virtual void RecordUndo(const NimbWString& newText, const NimbWString& oldText);
    virtual void SaveSelection();
    virtual NimbWString ApplyFilter(const NimbWString& text) const;
    virtual NimbWString LimitLength(const NimbWString& text) const;
    virtual NimbWString Filter24HourTime(const NimbWString& text) const;
    virtual NimbWString Filter12HourTime(const NimbWString& text) const;
    // Shows the field's value of an image; marks nothing modified. Field 20
    // shows the picture instead.
    virtual void LoadValue(const QVAnpaInfo* iptc, const QVExifInfo* exif,
                           NimbPixMap* picture = nullptr);
    // Writes the value back when the user changed it. False with a message
    // when it cannot be written as it stands; the records are unchanged then.
    virtual bool WriteIptcValue(QVAnpaInfo* iptc, QVExifInfo* exif);
    virtual bool WriteIptcValue(QVAnpaInfo* iptc, QVExifInfo* exif, NimbWString& outMessage);
    // After a save: the value joins the definition's remembered popup items.
    virtual void RememberValue(const QVAnpaInfo* iptc, const QVExifInfo* exif);
    virtual void InsertFromDescription(const QVClipboard& description);
    virtual void LoadDescriptionSettings(const QVClipboard& description);
    virtual void MeasurePictureFrame(NimbView* receiver);
    virtual void StoreToDescription(QVClipboard& description, bool withInsertMode);
    virtual void StoreInsertMode(QVClipboard& description);
    virtual int32_t GetInsertMode() const;
    virtual void SetInsertMode(int32_t mode);
    virtual void ShowInsertModeControl();
    virtual QVFlagControl* GetFlagControl() const { return iFlagControl; }
    virtual bool IsListField() const;
    virtual void LimitListItems(QStringList& list) const;
    virtual void FilterListItems(QStringList& list, bool removeDuplicates) const;
    virtual void ReleasePicture() {}
    // Selects the request's occurrence in the field and, when the request
    // replaces, puts the replacement in its place as a paste there would
    // (the field's limits cut it; a protected field keeps its text).
    virtual QVFindResult SelectFindMatch(const QVFindRequest& request);
    virtual void MoveCaretToEnd();
    virtual void ScrollToEnd();
    virtual void ShowValueKindStyle(int32_t kind);
    virtual void SortList(QStringList& list, bool ascending) const;
    virtual void RemoveRedundantSpaces(QStringList& list) const;
    virtual void RememberDefaultFont();
    virtual void SetModified(bool modified);
    virtual int32_t GetExifDirectoryKind() const;
    virtual void UpdateItemCount(const QStringList& list);
    virtual void PrepareBinding() {}
    virtual void SetBackgroundColor(const QColor& colour);
    virtual void RestoreFrame();
    virtual int32_t GetFieldId() const { return iFieldId; }
    virtual void SetFieldId(int32_t fieldId);
    virtual QVEntryControl* GetDefinition() const;
    virtual void SetDefinition(QVEntryControl* definition);
    virtual void ApplyDefinition();
    virtual NimbWString GetKindText(int32_t kind, const NimbWString& text);
    virtual NimbWString ResolveValueText(int32_t kind, const NimbWString& text) const;
    virtual NimbWString GetSettingsText(int32_t kind, const NimbWString& text);
    virtual int32_t GetDataset() const;
    virtual int32_t GetRecord() const;
    virtual bool HandlePopupSelect(NimbMessage& message);
    virtual bool HandlePopupSelectNoEditor(NimbMessage& message);
    virtual bool HandleUrgencyPopupSelect(NimbMessage& message);
    virtual bool HandlePopupSelectSettings(NimbMessage& message);
    virtual bool HandleEditLarge(NimbMessage& message);
    virtual bool HandleOpenThesaurus(NimbMessage& message);
    virtual bool HandleTextFieldChanged(NimbMessage& message);
    virtual bool HandleFieldExit(NimbMessage& message);
    virtual bool HandleApplyThesaurus(NimbMessage& message);
    virtual bool HandleTextViewChanged(NimbMessage& message);
    virtual bool HandleInsertToday(NimbMessage& message);
    virtual bool HandleOpenFile(NimbMessage& message);
    virtual bool HandleFontChange(NimbMessage& message);
    virtual bool HandleSortUp(NimbMessage& message);
    virtual bool HandleSortDown(NimbMessage& message);
    virtual bool HandleContextMenu(NimbMessage& message);
    virtual bool HandleRemoveSpaces(NimbMessage& message);
    virtual void CreatePrintTextView();
    virtual void FormatTitleForPrint();
    virtual int32_t GetLineHeight(const NimbFont& font) const;
    // Applies the definition's fixed default to an empty field; answers
    // whether the value changed.
    virtual bool ApplyFixedDefault();
    virtual void ApplyFonts();
    virtual void LinkKeyViews();
    virtual NimbView* GetLastFocusView() const;
    virtual NimbView* GetFirstFocusView() const;
    virtual void NotifyTextChanged();
    virtual void SetSuppressNotify(bool suppress);
    virtual bool UpdateTitleLabel();
    virtual QVDateView* CreateDateView();
    virtual QVTimeView* CreateTimeView();
    virtual bool UpdatePopupStandalone();
    virtual bool RefreshPopupLayout();
    virtual bool UpdatePopup();
    virtual bool UpdateEditable();
    virtual bool UpdateButton();
    virtual bool UpdateFilterViews();
    virtual bool UpdateHidden();
    virtual bool GetButtonFrame(QRect& outFrame) const;
    virtual void UpdateButtonVisibility(bool show);
    virtual bool GetPopupFrame(QRect& outFrame) const;
    virtual void LayoutPopup(bool applyShowPopup, bool standalone, bool besideButton,
                             const QRect* fallbackFrame = nullptr);
    // ---- appended after the list above ----
    // Sets the value kind, its text and asset-info key (a description value).
    virtual void SetValueSpec(const QVEntryValueSpec& spec);
    // The mask whose modified state and undo history the entry shares when it
    // has no editor to tell (tests, panels); not owned.
    virtual void SetEntryMask(QVEntryMask* mask);
    virtual QVEntryMask* GetEntryMask() const;
    // The check before saving: an invalid date or time fails with a message.
    virtual bool CheckValue(NimbWString& outMessage) const;
    // The message of the last write that failed.
    virtual NimbWString GetLastWriteMessage() const { return iLastWriteMessage; }
    // The value as loaded is longer than the character limit (kept whole,
    // the field is marked).
    virtual bool IsOverLimit() const;
    // Whether the user changed the value since it was loaded or written.
    virtual bool IsEdited() const;
    // Settings mode: the editor edits a description, not an image.
    // Follows the editor's mode; an entry without editor keeps its own.
    virtual void SetSettingsMode(bool on) { iSettingsMode = on; }
    virtual bool IsSettingsMode() const;
    // Back to the value of an entry just made: no text, nothing loaded or
    // taken from a description, no check waiting. An editor that goes on
    // to another picture with the same entries (a hidden run's) calls it
    // before the picture loads; a plug-in's entry drops its own state too.
    virtual void ResetValue();
    // The headless half of the entry; the entry keeps it.
    QVEntryModel* GetModel() const { return iModel.get(); }
    // The list items of a list field.
    const QStringList& GetValueList() const;
    // The read-only text a print editor shows in place of the edit views;
    // null until CreatePrintTextView made it (a view of the entry).
    NimbStaticText* GetPrintText() const { return iPrintText; }
    // A right-click on the field or its label, in an editor: the field takes
    // the focus and a menu shows at the global position with the editor
    // window's items and the entry's own, which 'ImEx' adds.
    void ShowContextMenu(const QPoint& globalPosition);

    // ---- static helpers, also used by the plug-ins ----
    static NimbWString GetIptcValue(int32_t fieldId, const QVAnpaInfo* iptc, const QVExifInfo* exif,
                                    const NimbWString& separator, int32_t* outExifKind = nullptr);
    static NimbWString UrgencyText(int32_t index);
    static int32_t UrgencyIndex(const NimbWString& text);
    static NimbWString JoinStrings(const QStringList& list, const NimbWString& separator);
    static void DeleteStringList(QStringList& list);
    static void SplitString(QStringList& list, NimbWString& text, const NimbWString& separator);
    static void RemoveDuplicateStrings(QStringList& list);
    static void RemoveDuplicatesExceptTags(QStringList& list);

    // Puts the model's value into the text field, text view, date or time
    // view; an editor that defers its views (QVEditor::DefersViews) has
    // them wait until it shows.
    void ShowModelValue();

protected:
    // What the user typed into the text field or text view goes through the
    // model's filters, limit and macros; the view shows the outcome.
    void TypeInto(const NimbWString& typed, qsizetype start, qsizetype end, qsizetype prevStart,
                  qsizetype prevEnd);
    // The value of an asset-information popup item for the image on show.
    NimbWString AssetInfoValue(const QVPopupItem& item) const;
    // 'RmSp' (0), 'SoUp' (1), 'SoDo' (-1) on the items of a list field.
    bool ListCommand(NimbMessage& message, int32_t what);
    // An undo state was applied to the model: the views follow.
    void UndoApplied(qsizetype selStart, qsizetype selEnd);

    int32_t iFieldId = 0;
    QVPopup* iPopup = nullptr;
    NimbButton* iButton = nullptr;
    QVHashTextField* iTextField = nullptr;
    NimbStaticText* iTitle = nullptr;
    NimbTextView* iTextView = nullptr;
    NimbPictureView* iPictureView = nullptr;
    NimbStaticText* iCount = nullptr;
    QVEditor* iEditor = nullptr;
    QVDateView* iDateView = nullptr;
    QVTimeView* iTimeView = nullptr;
    NimbStaticText* iPrintText = nullptr;
    QVFlagControl* iFlagControl = nullptr;
    bool iSuppressNotify = false;
    bool iUndoRunning = false;
    bool iShowingValue = false;  // the entry itself writes into its views
    bool iSettingsMode = false;
    qsizetype iSelStart = 0;
    qsizetype iSelEnd = 0;
    QSize iRememberedSize;
    NimbWString iLastWriteMessage;
    bool iAcceptingCompletion = false;

private:
    // Whether the view lies inside this entry (a subview, or one of theirs).
    bool IsOwnView(const NimbView* view) const;
    // In an editor, right-clicks anywhere on the entry show its menu rather
    // than Qt's text menu, and the text widgets leave the undo keys to the
    // Edit menu, whose history holds typing and description inserts alike.
    // Again after views were swapped (date and time fields).
    void ClaimMenusAndUndoKeys();
    class Model;
    friend class Model;
    Model& M() const;
    std::unique_ptr<QVEntryModel> iModel;
    QVEntryMask* iEntryMask = nullptr;
    bool iDefaultFontRemembered = false;
};
