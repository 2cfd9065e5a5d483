/*
 * Holds the value of one entry without any window: its shown text, date or time fields where the
 * filter asks for them, value kind, insert mode and selection. Text comes in by loading, typing,
 * setting, inserting a description, choosing a popup item, taking a thesaurus term or replacing a
 * match. Loading and undo show text as it is, while plain-text edits pass through PrepareEdit or
 * PrepareList for filter and limits. GetText gives the value in its stored form, and changes to it
 * are reported to the mask as modified state and undo states. The definition supplies filter,
 * limits, separator and visibility.
 */
#include "editor/QVEntryModel.h"

#include <algorithm>
#include <set>

#include "editor/QVClipboard.h"
#include "editor/QVDate.h"
#include "editor/QVEntryControl.h"
#include "editor/QVEntryFilter.h"
#include "editor/QVEntryMask.h"
#include "editor/QVEntryValue.h"
#include "editor/QVMacroManager.h"
#include "editor/QVPopupItem.h"
#include "editor/QVTime.h"
#include "formats/QVIimLimits.h"
#include "foundation/QVStringUtils.h"
#include "foundation/QVTextFinder.h"
#include "nimb/NimbLocalizer.h"
#include "shell/QVAppServices.h"

namespace {

const NimbWString kDefaultSeparator = QStringLiteral(", ");

bool IsGermanInput() {
    // Without application services the input counts as not German, which selects the 12-hour time
    // filter.
    const QVAppServices* app = QVAppServices::Get();
    return app && app->IsGerman();
}

}  // namespace

QVEntryModel::QVEntryModel(int32_t fieldId) : iFieldId(fieldId) {}

QVEntryModel::~QVEntryModel() {
    // Definition and mask both know this entry by plain pointer, so both have to let go of it
    // here.
    if (iDefinition) iDefinition->RemoveEntry(this);
    if (iMask) iMask->ForgetEntry(this);
}

void QVEntryModel::SetDefinition(QVEntryControl* definition) {
    // The old definition lets go before the new one is bound, so the entry is never listed with
    // two; null simply leaves it unbound.
    if (iDefinition) iDefinition->RemoveEntry(this);
    iDefinition = definition;
    if (!iDefinition) return;
    iDefinition->AddEntry(this);
    ApplyDefinition();
}

void QVEntryModel::ApplyDefinition() {
    // Read before the date and time fields are replaced below, since GetText may take the value
    // from them.
    const NimbWString text = GetText();
    const int32_t filter = GetFilter();
    const bool wantDate = filter == QVEntryControl::kFilterDate;
    const bool wantTime = filter == QVEntryControl::kFilterTime;
    // The fields are rebuilt only when the kind of input changes; otherwise half-typed digits
    // would be lost whenever a definition is applied.
    if (wantDate != UsesDateFields() || wantTime != UsesTimeFields()) {
        iDateFields.reset(wantDate ? new QVDateFields() : nullptr);
        iTimeFields.reset(wantTime ? new QVTimeFields() : nullptr);
        const bool suppress = iSuppressNotify;
        // Moving the value into the new fields is no edit, so notifications are held back, and the
        // caller's setting returns afterwards.
        iSuppressNotify = true;
        ShowText(text);
        iSuppressNotify = suppress;
    }
    (void)UpdateHidden();
}

bool QVEntryModel::IsHidden() const { return iDefinition && iDefinition->IsHidden(); }
bool QVEntryModel::IsProtected() const { return iDefinition && iDefinition->IsProtected(); }
bool QVEntryModel::IsListField() const { return QVEntryValue::IsListField(iFieldId); }

NimbWString QVEntryModel::GetListSeparator() const {
    return iDefinition ? iDefinition->GetListSeparator() : kDefaultSeparator;
}

int32_t QVEntryModel::GetFilter() const { return iDefinition ? iDefinition->GetFilter() : 0; }
int32_t QVEntryModel::GetLimit() const { return iDefinition ? iDefinition->GetNoOfChars() : 0; }
int32_t QVEntryModel::GetByteLimit() const {
    return iDefinition ? iDefinition->GetIimByteLimit() : 0;
}

namespace {
// Byte limits count encoded bytes: "é" is one character of the text but two bytes here.
qsizetype Utf8Size(const NimbWString& text) { return text.toUtf8().size(); }

// The first `units` code units of the text, one fewer when the last would
// split a surrogate pair.
NimbWString LeftAtCharacter(const NimbWString& text, qsizetype units) {
    if (units >= text.size()) return text;
    // If the cut falls between the halves of a pair, the first half goes too, so no lone surrogate
    // is left at the end.
    if (units > 0 && text.at(units - 1).isHighSurrogate()) --units;
    return text.left(std::max<qsizetype>(units, 0));
}
}  // namespace

NimbWString QVEntryModel::FitInserted(const NimbWString& head, const NimbWString& inserted,
                                      const NimbWString& tail, const NimbWString& before,
                                      Cut& outCut) const {
    NimbWString fitted = inserted;
    const int32_t limit = GetLimit();
    if (limit > 0) {
        // A value already over the limit may keep its length but not grow. With a limit of 10, a
        // `before` of 14 and 12 characters around the insertion, the room is 14 - 12 = 2.
        const qsizetype allowed = std::max<qsizetype>(limit, before.size());
        const qsizetype room = std::max<qsizetype>(allowed - head.size() - tail.size(), 0);
        if (fitted.size() > room) {
            fitted = LeftAtCharacter(fitted, room);
            outCut = Cut::kChars;
        }
    }
    // The byte limit is applied to what the character limit left over, and when both cut, kBytes
    // is reported. outCut is not reset when nothing is cut, so PrepareList can gather one answer
    // over many items.
    const int32_t byteLimit = GetByteLimit();
    if (byteLimit > 0) {
        const qsizetype allowed = std::max<qsizetype>(byteLimit, Utf8Size(before));
        const qsizetype room = std::max<qsizetype>(allowed - Utf8Size(head) - Utf8Size(tail), 0);
        if (Utf8Size(fitted) > room) {
            fitted = QVIimLimits::CutToUtf8Bytes(fitted, int32_t(room));
            outCut = Cut::kBytes;
        }
    }
    return fitted;
}

NimbWString QVEntryModel::NoteFieldName() const {
    NimbWString field = iDefinition ? iDefinition->GetDisplayTitle().trimmed() : NimbWString();
    // A title such as "City:" is named "City" in messages.
    if (field.endsWith(QLatin1Char(':'))) field.chop(1);
    return field;
}

NimbWString QVEntryModel::LimitNote(Cut cut) const {
    // Without a definition both limits are 0, so there is nothing to tell.
    if (cut == Cut::kNone || !iDefinition) return {};
    const NimbWString field = NoteFieldName();
    if (cut == Cut::kChars)
        return NimbLocalizer::Localize(
                   "$$$/QVEntry_LimitChars=“^0” holds at most ^1 characters; the rest was "
                   "left out.")
            .replace(QStringLiteral("^0"), field)
            .replace(QStringLiteral("^1"), QString::number(GetLimit()));
    return NimbLocalizer::Localize(
               "$$$/QVEntry_LimitBytes=“^0” holds at most ^1 bytes of IPTC text (^2); the rest "
               "was left out.")
        .replace(QStringLiteral("^0"), field)
        .replace(QStringLiteral("^1"), QString::number(GetByteLimit()))
        .replace(QStringLiteral("^2"), iDefinition->GetRecordDatasetText());
}

// ---- the value ----

NimbWString QVEntryModel::GetText() const {
    // A loaded text that the date or time fields cannot give back unchanged is answered as loaded,
    // so looking at a field never rewrites it.
    if ((UsesDateFields() || UsesTimeFields()) && iKeepLoaded) return iKeptText;
    if (UsesDateFields()) return iDateFields->GetIptcDate();
    if (UsesTimeFields()) return iTimeFields->GetText();
    // Rating and label are shown in another form than they are stored in, so the value is derived
    // from the shown text.
    if (iFieldId == kRatingFieldId) return QVEntryControl::RatingDigitsFromText(iShown);
    if (iFieldId == kLabelFieldId) return QVEntryControl::LabelValueFromText(iShown);
    return iShown;
}

void QVEntryModel::ShowText(const NimbWString& text) {
    // The flag is cleared first because the GetText of this class reads it. A new text gets its
    // own decision below.
    iKeepLoaded = false;
    iKeptText = text;
    if (UsesDateFields()) {
        iDateFields->SetFromIptcDate(text);
        // The fields' own version is compared with the text: if they differ, the loaded text is
        // kept until someone edits the fields or sets a value.
        iKeepLoaded = !text.isEmpty() && iDateFields->GetIptcDate() != text;
        return;
    }
    if (UsesTimeFields()) {
        iTimeFields->SetFromText(text);
        iKeepLoaded = !text.isEmpty() && iTimeFields->GetText() != text;
        return;
    }
    NimbWString shown = text;
    if (iFieldId == kRatingFieldId) {
        const NimbWString stars = QVEntryControl::RatingTextFromDigits(text);
        // Digits that are no rating stay visible as they are.
        if (!stars.isEmpty() || text.isEmpty()) shown = stars;
    } else if (iFieldId == kLabelFieldId) {
        shown = QVEntryControl::LabelTextAndColour(text);
    }
    ShowShownText(shown);
}

void QVEntryModel::ShowShownText(const NimbWString& shown) {
    iShown = shown;
    if (IsListField()) {
        // SplitString takes a string it may change, so it works on a copy and iShown stays as it
        // is.
        NimbWString rest = shown;
        QVEntryValue::SplitString(iValueList, rest, GetListSeparator());
    }
}

NimbWString QVEntryModel::InsertJoiner() const {
    // Parts are joined with the list separator in list mode, otherwise with a single blank.
    return iDefinition && iDefinition->IsListMode() ? GetListSeparator() : QStringLiteral(" ");
}

QVEntryModel::Prepared QVEntryModel::PrepareEdit(const NimbWString& before,
                                                 const NimbWString& after, qsizetype caret) const {
    const int32_t filter = GetFilter();
    Prepared prepared;
    if (filter == QVEntryControl::kFilterTime) {
        // The time filters judge characters by position in the whole text.
        prepared.text = FitInserted({}, QVEntryFilter::Apply(filter, after, IsGermanInput()), {},
                                    before, prepared.cutBy);
    } else {
        // The edit is found by comparing both texts from the front and from the back. "abc"
        // becoming "abXc" with the caret at 3 gives the head "ab", the insertion "X" and the tail
        // "c".
        const qsizetype common = std::min(before.size(), after.size());
        const bool knownCaret = caret >= 0 && caret <= after.size();
        qsizetype prefix = 0;
        // A known caret bounds both runs, since typed text ends at the caret; otherwise repeated
        // letters could make the wrong place look like the insertion.
        const qsizetype prefixRoom = knownCaret ? std::min(common, caret) : common;
        while (prefix < prefixRoom && before.at(prefix) == after.at(prefix)) ++prefix;
        qsizetype suffix = 0;
        // The prefix is taken off the room so both runs never claim the same character. For "aa"
        // becoming "aaa" without a caret the prefix is 2, the suffix 0 and the insertion "a".
        const qsizetype suffixRoom =
            std::min(common - prefix, knownCaret ? after.size() - caret : common);
        while (suffix < suffixRoom &&
               before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
            ++suffix;
        const NimbWString inserted = after.mid(prefix, after.size() - prefix - suffix);
        const NimbWString head = after.left(prefix);
        const NimbWString tail = after.right(suffix);
        // Only what was typed or pasted is cut, where it stops fitting; the
        // text around it stays whole.
        prepared.text = head +
                        FitInserted(head, QVEntryFilter::Apply(filter, inserted, IsGermanInput()),
                                    tail, before, prepared.cutBy) +
                        tail;
    }
    prepared.cut = prepared.cutBy != Cut::kNone;
    return prepared;
}

QVEntryModel::Prepared QVEntryModel::PrepareList(const NimbWString& before,
                                                 const NimbWString& after, bool removeDuplicates) {
    const NimbWString separator = GetListSeparator();
    QStringList old, items;
    NimbWString rest = before;
    QVEntryValue::SplitString(old, rest, separator);
    rest = after;
    QVEntryValue::SplitString(items, rest, separator);
    // Items found in the old text skip filter and limits, so a loaded item that is too long is not
    // cut when another one is added. With a limit of 5, "Rome" becoming "Rome, Berlin" gives
    // "Rome, Berli".
    const std::set<NimbWString> kept(old.begin(), old.end());
    Prepared prepared;
    for (NimbWString& item : items) {
        if (kept.count(item)) continue;  // items already there stay as they are
        item = QVEntryFilter::Apply(GetFilter(), item, IsGermanInput());
        // Each item is a dataset of its own: the limits hold per item.
        item = FitInserted({}, item, {}, {}, prepared.cutBy);
    }
    prepared.cut = prepared.cutBy != Cut::kNone;
    // Duplicates go last, because filtering or cutting can make two different items equal.
    if (removeDuplicates) QVEntryValue::RemoveDuplicatesExceptTags(items);
    prepared.text = QVEntryValue::JoinStrings(items, separator);
    return prepared;
}

void QVEntryModel::SetText(const NimbWString& text) {
    const NimbWString oldText = GetText();
    if (UsesDateFields() || UsesTimeFields()) {
        // Only a value loaded from the file is kept when it is no date or time.
        ShowText(text);
        iKeepLoaded = false;
    } else {
        // Label and rating keep their own shown forms; the rest is edited as shown.
        const bool special = iFieldId == kRatingFieldId || iFieldId == kLabelFieldId;
        // For rating and label the caller passes the stored form, so it is compared with the
        // stored form and not with the text on show.
        const NimbWString before = special ? oldText : iShown;
        const Prepared prepared =
            IsListField() ? PrepareList(before, text, true) : PrepareEdit(before, text);
        if (special)
            ShowText(prepared.text);
        else
            ShowShownText(prepared.text);
    }
    // The comparison uses the resulting value, so a text that filter or limits turn back into the
    // old one is no change.
    if (!iSuppressNotify && GetText() != oldText) ChangedByUser(oldText);
}

QVEntryModel::Typed QVEntryModel::TypeText(const NimbWString& typed, qsizetype selStart,
                                           qsizetype selEnd, qsizetype prevSelStart,
                                           qsizetype prevSelEnd) {
    // Typing makes the value the user's own, so a kind such as today's date no longer applies,
    // even if the text ends up the same.
    iValueKind = 0;
    const NimbWString oldText = GetText();
    const NimbWString before = iShown;
    Typed result;
    result.text = typed;
    result.selStart = selStart;
    result.selEnd = selEnd;
    // A macro may replace the text and move the selection, so what follows uses the copies in
    // `result`.
    if (const QVMacroManager* macros = QVMacroManager::GetInstance())
        result.expanded = macros->TryExpand(result.text, result.selStart, result.selEnd);
    // Duplicates wait for the closing separator. Otherwise, with "Rome" already in the list, a
    // second "Rome" would vanish while the user is still typing "Romeo".
    const bool completedItem = result.text.endsWith(GetListSeparator());
    // After an expansion the caret no longer marks the place of typing, so -1 is passed and the
    // whole common prefix and suffix are compared.
    const Prepared prepared = IsListField()
                                  ? PrepareList(before, result.text, completedItem)
                                  : PrepareEdit(before, result.text, result.expanded ? -1 : selEnd);
    // List fields do not beep when an item is cut, but the note below is still given.
    result.beep = prepared.cut && !IsListField();
    result.limitNote = LimitNote(prepared.cutBy);
    if (prepared.text != result.text && !result.expanded) {
        // Characters were dropped: the caret stays where the user typed.
        const qsizetype shift = result.text.size() - prepared.text.size();
        // If 12 characters were typed and 10 remain, a caret at 12 moves to 10, and one near the
        // start stops at 0.
        result.selStart = std::clamp<qsizetype>(selStart - shift, 0, prepared.text.size());
        result.selEnd = std::clamp<qsizetype>(selEnd - shift, 0, prepared.text.size());
    } else if (prepared.text != result.text) {
        // An expansion cut to the field's length: the caret stays in the text.
        result.selStart = std::min(result.selStart, prepared.text.size());
        result.selEnd = std::min(result.selEnd, prepared.text.size());
    }
    result.text = prepared.text;
    ShowShownText(prepared.text);
    iSelStart = result.selStart;
    iSelEnd = result.selEnd;
    if (GetText() != oldText) {
        MarkModified();
        // Recorded here and not through NotifyTextChanged, because only here are the selections
        // before and after typing known; the mask needs them to join keystrokes into one state.
        if (iMask && !iSuppressNotify && !iUndoRunning) {
            QVEntryMask::UndoState state;
            state.entry = this;
            state.newString = GetText();
            state.oldString = iLastText;
            state.selStart = result.selStart;
            state.selEnd = result.selEnd;
            state.undoSelStart = prevSelStart;
            state.undoSelEnd = prevSelEnd;
            iMask->RecordUndo(state);
        }
        // Moving this on makes a later NotifyTextChanged see no difference, so the same edit is
        // not recorded twice.
        iLastText = GetText();
    }
    return result;
}

void QVEntryModel::ChangedByUser(const NimbWString& oldText) {
    (void)oldText;
    MarkModified();
    NotifyTextChanged();
}

void QVEntryModel::MarkModified() {
    // An entry outside a mask has nowhere to note the modification.
    if (iMask) iMask->SetModified(true);
}

void QVEntryModel::NotifyTextChanged() {
    if (!iMask || iSuppressNotify) return;
    const NimbWString text = GetText();
    // The comparison with the last recorded text lets several notifications about one change give
    // a single undo state.
    if (!iUndoRunning && text != iLastText) {
        QVEntryMask::UndoState state;
        state.entry = this;
        state.newString = text;
        state.oldString = iLastText;
        // The caret is taken to be behind the new text. The undo selection stays at -1, which
        // ApplyUndoText reads as leaving the selection alone.
        state.selStart = state.selEnd = text.size();
        iMask->RecordUndo(state);
    }
    // This follows during undo as well, so the next edit starts from the text then on show.
    iLastText = text;
}

void QVEntryModel::ApplyUndoText(const NimbWString& text, qsizetype selStart, qsizetype selEnd) {
    // While this is set, TypeText and NotifyTextChanged record nothing, so going back never adds
    // to the history.
    iUndoRunning = true;
    // The recorded text comes back exactly as it was (a loaded value may
    // never have passed the field's filter), so no filter or limit here.
    const NimbWString oldText = GetText();
    ShowText(text);
    if (GetText() != oldText) MarkModified();
    // States recorded without a selection carry -1 and leave the current one in place.
    if (selStart >= 0 && selStart <= selEnd) {
        iSelStart = selStart;
        iSelEnd = selEnd;
    }
    iLastText = GetText();
    iUndoRunning = false;
}

// ---- loading and writing ----

void QVEntryModel::LoadValue(const QVAnpaInfo* iptc, const QVExifInfo* exif) {
    // A hidden entry is neither loaded here nor written later, so the record keeps its own value
    // for that field.
    if (IsHidden()) return;
    iSuppressNotify = true;
    NimbWString value;
    // Without an IPTC record the value stays empty, which empties the entry.
    if (iptc) {
        // Remembered because the same kind is handed back in the write context when the value is
        // saved.
        iExifKind = QVEntryValue::kExifKindExif;
        value = QVEntryValue::GetIptcValue(iFieldId, iptc, exif, GetListSeparator(), &iExifKind);
    }
    ShowText(value);
    // Read back through GetText and not taken from `value`, as later changes are measured in that
    // form.
    iLoadedText = iLastText = GetText();
    const int32_t limit = GetLimit();
    const int32_t byteLimit = GetByteLimit();
    const auto over = [&](const NimbWString& text) {
        return (limit > 0 && text.size() > limit) || (byteLimit > 0 && Utf8Size(text) > byteLimit);
    };
    iOverLimit = false;
    // Lists are measured per item, as PrepareList cuts them; date and time fields are not
    // measured.
    if (!UsesDateFields() && !UsesTimeFields()) {
        if (IsListField()) {
            for (const NimbWString& item : iValueList) iOverLimit = iOverLimit || over(item);
        } else {
            iOverLimit = over(iShown);
        }
    }
    // Notifications are on after loading, whatever the flag was before.
    iSuppressNotify = false;
}

void QVEntryModel::ResetValue() {
    iSuppressNotify = true;
    // Empties the date and time fields too, and what they were typed into.
    ShowText({});
    iValueList.clear();
    iKeepLoaded = false;
    iKeptText.clear();
    iLoadedText.clear();
    iLastText.clear();
    // The states around the value go too, so nothing of the former picture, such as its kind,
    // insert mode or selection, reaches the next one.
    iOverLimit = false;
    iUndoRunning = false;
    iInsertMode = 0;
    iValueKind = 0;
    iKindText.clear();
    iAssetInfoKey.clear();
    iExifKind = QVEntryValue::kExifKindExif;
    iSelStart = iSelEnd = 0;
    iSuppressNotify = false;
}

bool QVEntryModel::CheckValue(NimbWString& outMessage) const {
    outMessage.clear();
    // A kept text is what the file held and nobody edited, so it does not block saving even if it
    // is no valid date or time.
    if (IsHidden() || iKeepLoaded) return true;
    // IsSavable decides; Validate is called just for its message.
    if (UsesDateFields() && !iDateFields->IsSavable()) {
        (void)iDateFields->Validate(&outMessage);
        outMessage = NameInMessage(outMessage);
        return false;
    }
    if (UsesTimeFields() && !iTimeFields->IsSavable()) {
        (void)iTimeFields->Validate(&outMessage);
        outMessage = NameInMessage(outMessage);
        return false;
    }
    return true;
}

NimbWString QVEntryModel::NameInMessage(const NimbWString& message) const {
    if (message.isEmpty() || !iDefinition) return message;
    NimbWString field = iDefinition->GetDisplayTitle().trimmed();
    if (field.endsWith(QLatin1Char(':'))) field.chop(1);
    if (field.isEmpty()) return message;
    // The message goes in last, so a "^0" inside it is not taken for a placeholder.
    return NimbLocalizer::Localize("$$$/QVEntry_FieldMessage=“^0”: ^1")
        .replace(QStringLiteral("^0"), field)
        .replace(QStringLiteral("^1"), message);
}

bool QVEntryModel::NeedsWrite(bool recordCleared) const {
    if (IsHidden()) return false;
    if (IsEdited()) return true;
    const int32_t record =
        iDefinition ? iDefinition->GetRecord() : QVEntryControl::RecordOfField(iFieldId);
    // When recordCleared is set, unedited entries are written too, except those of the Exif
    // record, which still need an edit.
    return recordCleared && record != QVEntryControl::kExifRecord;
}

bool QVEntryModel::WriteIptcValue(QVAnpaInfo* iptc, QVExifInfo* exif, NimbWString& outMessage,
                                  const NimbWString* paired) {
    outMessage.clear();
    // Nothing to write counts as success, so WriteEntries does not report the entry as failed.
    if (IsHidden() || !iptc) return true;
    if (!CheckValue(outMessage)) return false;
    QVEntryValue::WriteContext context;
    context.iptc = iptc;
    context.exif = exif;
    context.separator = GetListSeparator();
    context.exifKind = iExifKind;
    context.pairedValue = paired;
    return QVEntryValue::WriteIptcValue(iFieldId, GetText(), context, outMessage);
}

bool QVEntryModel::RememberValue(const QVAnpaInfo* iptc) {
    // Fields 17 to 20 and 42 are never remembered, whatever their definition says.
    if (!iptc || !iDefinition || (iFieldId >= 17 && iFieldId <= 20) || iFieldId == 42) return false;
    // With any kind but 0 the text was produced from that kind and not entered as such, so it is
    // not worth remembering.
    if (iValueKind != 0 || !iDefinition->GetRememberValues()) return false;
    bool changed = false;
    (void)iDefinition->RememberValue(GetText(), changed);
    return changed;
}

// ---- descriptions, popups, thesaurus ----

void QVEntryModel::SetInsertMode(int32_t mode) {
    if (mode == iInsertMode) return;
    iInsertMode = mode;
    MarkModified();
}

void QVEntryModel::InsertFromDescription(const QVClipboard& description) {
    if (IsHidden()) return;
    // A replace-all description overrides the mode stored for the field; fields that hold a single
    // value may then have the mode adapted.
    const int32_t mode =
        EffectiveInsertMode(description.IsReplaceAll() ? QVEntryValue::kInsertReplace
                                                       : description.GetInsertMode(iFieldId));
    const int32_t kind = description.GetValueKind(iFieldId);
    // A field missing from the description keeps its kind and key as well as its text.
    if (kind == QVClipboard::kKindAbsent) return;
    NimbWString value;
    bool hasValue = true;
    switch (kind) {
        case QVPopupItem::kKindText:
            value = description.GetText(iFieldId);
            break;
        case QVPopupItem::kKindToday:
            // The form of today's value follows the field: IPTC date text for date fields, the
            // present time for time fields, the long date for others.
            value = UsesDateFields()   ? QVDate::TodayIptcText()
                    : UsesTimeFields() ? QVTime::NowText()
                                       : QVDate::TodayLongFormat();
            break;
        case QVPopupItem::kKindTodayShort:
            value = QVDate::TodayShortFormat();
            break;
        default:
            hasValue = false;
            break;  // asset information needs an image's columns
    }
    // The kind is kept even when no text goes in, as with asset information, whose value the
    // caller has to supply.
    iValueKind = kind;
    iAssetInfoKey = description.GetInfoName(iFieldId);
    // This mode empties the field whatever value the description holds, and is therefore handled
    // before the value is looked at.
    if (mode == QVEntryValue::kInsertEmpty) {
        if (!GetText().isEmpty()) SetText(NimbWString());
        return;
    }
    if (!hasValue || value == QLatin1String(kIgnoreString)) return;
    // An insert that changes nothing leaves the field as loaded: a date in
    // another form than the field's own stays untouched, and is not written.
    const NimbWString current = GetText();
    if (const NimbWString inserted = InsertedText(mode, current, value); inserted != current)
        SetText(inserted);
}

QVEntryValue::InsertShape QVEntryModel::InsertShape() const {
    // The definition knows the field's shape; without one it is put together from the field id and
    // the default separator and joiner.
    if (iDefinition) return iDefinition->GetInsertShape();
    QVEntryValue::InsertShape shape;
    shape.listLike = QVEntryValue::IsListLike(iFieldId, false);
    shape.listSeparator = GetListSeparator();
    shape.joiner = InsertJoiner();
    return shape;
}

int32_t QVEntryModel::EffectiveInsertMode(int32_t mode) const {
    return InsertShape().singleValue ? QVEntryValue::SingleValueMode(mode) : mode;
}

NimbWString QVEntryModel::InsertedText(int32_t mode, const NimbWString& current,
                                       const NimbWString& value) const {
    // The mode has already passed EffectiveInsertMode.
    const NimbWString joined = QVEntryValue::InsertIntoField(InsertShape(), mode, current, value);
    if (iFieldId != QVEntryValue::kUrgencyFieldId) return joined;
    // An urgency is one digit. SetText would keep the digit already there
    // and drop the inserted one; a description's insert cuts the whole joined
    // text instead, so Insert at top gives the new urgency.
    const NimbWString filtered = QVEntryFilter::Apply(GetFilter(), joined, IsGermanInput());
    // With a limit of 1, the joined text "3 5" becomes "3".
    const int32_t limit = GetLimit();
    return limit > 0 ? LeftAtCharacter(filtered, limit) : filtered;
}

bool QVEntryModel::InsertKeepsAnyText(int32_t mode, const NimbWString& value) const {
    // The urgency is excluded because InsertedText may cut its joined text down to the new digit.
    return iFieldId != QVEntryValue::kUrgencyFieldId &&
           QVEntryValue::InsertKeepsAnyText(InsertShape(), mode, value);
}

void QVEntryModel::StoreToDescription(QVClipboard& description, bool withInsertMode) const {
    if (IsHidden() || iFieldId == kPictureFieldId) return;
    // A kind of -1 is stored as 0, so a description never receives that marker from here.
    const int32_t kind = iValueKind == -1 ? 0 : iValueKind;
    if (withInsertMode) description.SetInsertMode(iFieldId, iInsertMode);
    description.SetValueKind(iFieldId, kind);
    // For a kind other than 0 its own text is stored and not the value on show, so today's date is
    // worked out afresh when the description is used.
    description.SetText(iFieldId, kind != 0 ? iKindText : GetText());
    description.SetInfoName(iFieldId, iAssetInfoKey);
}

void QVEntryModel::ChoosePopupItem(int32_t index) { ChoosePopupItem(index, nullptr); }

void QVEntryModel::ChoosePopupItem(int32_t index, const NimbWString* assetValue) {
    if (!iDefinition) return;
    const QVPopupItemList& items = iDefinition->GetPopupItems();
    // An index outside the list acts like the edit item: the kind returns to 0 and the text stays.
    const bool valid = index >= 0 && size_t(index) < items.size();
    const int32_t kind = valid ? items[size_t(index)].GetKind() : QVPopupItem::kKindEdit;
    const NimbWString itemText = valid ? items[size_t(index)].GetText() : NimbWString();
    NimbWString value;
    switch (kind) {
        case QVPopupItem::kKindText:
            // A rating is taken from the item's position in the popup, not from its text.
            value = iFieldId == kRatingFieldId ? QVEntryControl::RatingValueText(index) : itemText;
            break;
        case QVPopupItem::kKindToday:
            value = QVDate::TodayLongFormat();
            break;
        case QVPopupItem::kKindTodayShort:
            value = QVDate::TodayShortFormat();
            break;
        case QVPopupItem::kKindAssetInfo:
            // Without a supplied value this item only sets the kind and key; the text is left
            // alone.
            if (assetValue) value = *assetValue;
            break;
        default:
            break;
    }
    if (kind == QVPopupItem::kKindSeparator || kind == QVPopupItem::kKindEdit) {
        iValueKind = 0;
    } else {
        iValueKind = kind;
        iAssetInfoKey = valid ? items[size_t(index)].GetKey() : NimbString();
        iKindText = itemText;
    }
    // An empty value normally leaves the field alone, but a valid rating item with an empty value
    // means no rating and has to clear it.
    const bool ratingCleared = iFieldId == kRatingFieldId && value.isEmpty() && valid;
    if ((value.isEmpty() || value == QLatin1String(kIgnoreString)) && !ratingCleared) return;
    NimbWString newText;
    if (iFieldId == kLabelFieldId)
        newText = QVEntryControl::LabelValueFromText(itemText);
    else if (GetText().isEmpty() || !iDefinition->GetMultiSelPopup())
        newText = value;
    else
        newText = GetText() + GetListSeparator() + value;
    // In a multiple-choice popup "Rome" and the item "Paris" give "Rome, Paris" with the default
    // separator. SetText then applies filter, limits and, for list fields, the duplicate check.
    SetText(newText);
}

QVEntryModel::Cut QVEntryModel::WholeFit(const NimbWString& head, const NimbWString& inserted,
                                         const NimbWString& before) const {
    // A trial run of FitInserted: its text is thrown away and only the reason for a cut counts.
    // For list fields the term is measured alone, as PrepareList would measure it.
    Cut cut = Cut::kNone;
    if (IsListField())
        (void)FitInserted({}, inserted, {}, {}, cut);
    else
        (void)FitInserted(head, inserted, {}, before, cut);
    return cut;
}

bool QVEntryModel::FitsWhole(const NimbWString& head, const NimbWString& inserted,
                             const NimbWString& before) const {
    return WholeFit(head, inserted, before) == Cut::kNone;
}

NimbWString QVEntryModel::WholeRefusal(const NimbWString& head, const NimbWString& inserted,
                                       const NimbWString& before) const {
    const Cut cut = WholeFit(head, inserted, before);
    // With neither a cut nor a definition there is no message; an empty text means no refusal to
    // report.
    if (cut == Cut::kNone || !iDefinition) return {};
    // The inserted text goes in last: a "^1" in it is no placeholder.
    if (cut == Cut::kChars)
        return NimbLocalizer::Localize(
                   "$$$/QVEntry_TermTooLongChars=“^0” was not inserted: “^1” holds at most ^2 "
                   "characters.")
            .replace(QStringLiteral("^1"), NoteFieldName())
            .replace(QStringLiteral("^2"), QString::number(GetLimit()))
            .replace(QStringLiteral("^0"), inserted);
    return NimbLocalizer::Localize(
               "$$$/QVEntry_TermTooLongBytes=“^0” was not inserted: “^1” holds at most ^2 bytes "
               "of IPTC text (^3).")
        .replace(QStringLiteral("^1"), NoteFieldName())
        .replace(QStringLiteral("^2"), QString::number(GetByteLimit()))
        .replace(QStringLiteral("^3"), iDefinition->GetRecordDatasetText())
        .replace(QStringLiteral("^0"), inserted);
}

NimbWString QVEntryModel::ThesaurusRefusal(const NimbWString& term) const {
    // A protected entry gives no refusal, matching ApplyThesaurus, which reports success there
    // without inserting anything.
    if (IsProtected()) return {};
    return WholeRefusal(ThesaurusHead(), term, GetText());
}

NimbWString QVEntryModel::ThesaurusHead() const {
    const NimbWString current = GetText();
    const NimbWString separator = GetListSeparator();
    const bool multi =
        iDefinition && iDefinition->GetShowPopup() && iDefinition->GetMultiSelPopup();
    bool append = false;
    if (!current.isEmpty()) {
        // Whether a term is added or replaces the text depends on the field: 2 and 5 need a popup
        // with multiple choice, 1 always adds, and others also add in list mode.
        if (iFieldId == 2 || iFieldId == 5)
            append = multi;
        else if (iFieldId == 1)
            append = true;
        else
            append = multi || (iDefinition && iDefinition->IsListMode());
    }
    // "Rome" becomes "Rome, ", while a text already ending in the separator is not given a second
    // one. An empty head means the term replaces the text.
    return append ? current + (current.endsWith(separator) ? NimbWString() : separator)
                  : NimbWString();
}

bool QVEntryModel::ApplyThesaurus(const NimbWString& term) {
    if (IsProtected()) return true;
    const NimbWString head = ThesaurusHead();
    // Tested before SetText, which would cut a term that is too long; a term goes in whole or not
    // at all.
    if (!FitsWhole(head, term, GetText())) return false;
    SetText(head + term);
    iValueKind = 0;
    // The caret goes behind the term, measured in the shown text, which SetText may have changed.
    iSelStart = iSelEnd = iShown.size();
    return true;
}

// ---- date and time fields ----

QVDateFields::Typed QVEntryModel::TypeDateField(QVDateFields::Field field, const NimbWString& text,
                                                qsizetype caret) {
    // Read before iKeepLoaded is cleared: the first touch on a kept text switches GetText to the
    // fields, and this has to show up as a change.
    const NimbWString oldText = GetText();
    iKeepLoaded = false;
    QVDateFields::Typed typed =
        iDateFields ? iDateFields->Type(field, text, caret) : QVDateFields::Typed();
    // Dropped characters also count as a user change and mark the mask modified; an undo state
    // still needs a different text.
    if (GetText() != oldText || typed.dropped) ChangedByUser(oldText);
    return typed;
}

bool QVEntryModel::EnterDateField(QVDateFields::Field field, bool& outBeep) {
    outBeep = false;
    if (!iDateFields) return false;
    const NimbWString oldText = GetText();
    iKeepLoaded = false;
    const bool changed = iDateFields->Enter(field, outBeep);
    // Either sign is enough: the fields may report a change while the value stays the same, or the
    // value may change just by giving up the kept text.
    if (changed || GetText() != oldText) ChangedByUser(oldText);
    return changed;
}

QVTimeFields::Typed QVEntryModel::TypeTimeField(QVTimeFields::Field field, const NimbWString& text,
                                                qsizetype caret) {
    const NimbWString oldText = GetText();
    iKeepLoaded = false;
    QVTimeFields::Typed typed =
        iTimeFields ? iTimeFields->Type(field, text, caret) : QVTimeFields::Typed();
    // Here the value alone decides; dropped characters do not count as a change.
    if (GetText() != oldText) ChangedByUser(oldText);
    return typed;
}

bool QVEntryModel::EnterTimeField(QVTimeFields::Field field, bool& outBeep) {
    outBeep = false;
    if (!iTimeFields) return false;
    const NimbWString oldText = GetText();
    iKeepLoaded = false;
    const bool changed = iTimeFields->Enter(field, outBeep);
    if (changed || GetText() != oldText) ChangedByUser(oldText);
    return changed;
}

void QVEntryModel::InsertToday() {
    // Goes through SetText, so it is recorded like any other edit. An entry with neither date nor
    // time fields does nothing.
    if (iDateFields)
        SetText(QVDate::TodayIptcText());
    else if (iTimeFields)
        SetText(QVTime::NowText());
}

// ---- hidden fields ----

int32_t QVEntryModel::NeighbourFieldOf(int32_t fieldId) {
    // Two fixed pairs: the returned field takes up the room when the given one is hidden. 0 means
    // the field has no such neighbour.
    if (fieldId == kLabelFieldId) return 50;
    if (fieldId == kRatingFieldId) return 4;
    return 0;
}

bool QVEntryModel::UpdateHidden() {
    const bool hide = IsHidden();
    // Nothing to do when the visibility already matches, so the neighbour is not resized again.
    if (hide == !iVisible) return false;
    iVisible = !hide;
    const int32_t neighbourId = NeighbourFieldOf(iFieldId);
    QVEntryModel* neighbour = iMask && neighbourId ? iMask->FindEntry(neighbourId) : nullptr;
    if (neighbour && neighbour != this) {
        // For an entry at 100 with width 50 and a neighbour at 20, the neighbour reaches to 150
        // when this one is hidden, width 130, and to 100 when it is shown, width 80.
        const double right = hide ? iLeft + iWidth : iLeft;
        neighbour->SetWidth(right - neighbour->GetLeft());
    }
    return false;
}

// ---- find and replace ----

qsizetype QVEntryModel::FindOccurrence(const NimbWString& text, const NimbWString& search,
                                       bool matchCase, bool wholeWord, int32_t occurrence,
                                       qsizetype* outLength) {
    if (outLength) *outLength = 0;
    if (occurrence < 0) return -1;
    const QVTextFinder finder(search, matchCase, wholeWord);
    int32_t found = 0;
    qsizetype length = 0;
    // Each search goes on behind the last match, so matches do not overlap: "aa" is found in
    // "aaaa" at 0 and 2.
    for (qsizetype at = finder.IndexIn(text, 0, length); at >= 0;
         at = finder.IndexIn(text, at + length, length)) {
        // Occurrences count from 0, so 0 answers the first match.
        if (found++ != occurrence) continue;
        if (outLength) *outLength = length;
        return at;
    }
    return -1;
}

namespace {
// The occurrences that begin before `end`.
int32_t CountBefore(const QVTextFinder& finder, const NimbWString& text, qsizetype end) {
    int32_t count = 0;
    qsizetype length = 0;
    for (qsizetype at = finder.IndexIn(text, 0, length); at >= 0 && at < end;
         at = finder.IndexIn(text, at + length, length))
        ++count;
    return count;
}
}  // namespace

QVFindResult QVEntryModel::SelectFindMatch(const QVFindRequest& request) {
    QVFindResult result;
    qsizetype length = 0;
    // The search runs over the text on show, not the stored value, so positions fit what the user
    // sees.
    const qsizetype at = FindOccurrence(iShown, request.searchText, request.matchCase,
                                        request.wholeWord, request.occurrence, &length);
    if (at < 0) return result;
    result.found = true;
    qsizetype taken = length;
    // In a protected or hidden entry a match is found and selected but not replaced.
    if (request.replace && !IsProtected() && !IsHidden()) {
        const NimbWString before = iShown;
        taken = SpliceShown(at, length, request.replacement, result.limitNote);
        result.changed = iShown != before;
    }
    iSelStart = std::min(at, iShown.size());
    iSelEnd = std::clamp<qsizetype>(at + taken, iSelStart, iShown.size());
    const QVTextFinder finder(request.searchText, request.matchCase, request.wholeWord);
    // Counted in the text after the replacement, so what was just inserted is passed as well.
    // Replacing "cat" in "a cat" by "cat cat" selects up to 9, and both new matches before that
    // give 2.
    result.passed = CountBefore(finder, iShown, iSelEnd);
    // An occurrence left as it was is passed too, even when nothing of the
    // replacement could go in: the search never stays on it.
    if (!result.changed) result.passed = std::max(result.passed, request.occurrence + 1);
    return result;
}

qsizetype QVEntryModel::SpliceShown(qsizetype at, qsizetype length, const NimbWString& replacement,
                                    NimbWString& outNote) {
    const NimbWString oldText = GetText();
    const NimbWString before = iShown;
    // The text as it would be if everything fitted; filter and limits are applied to it next.
    const NimbWString after = before.left(at) + replacement + before.mid(at + length);
    const bool special = iFieldId == kRatingFieldId || iFieldId == kLabelFieldId;
    if (special || UsesDateFields() || UsesTimeFields()) {
        // These keep their own forms: the value is set as a command sets it.
        SetText(after);
    } else {
        // The end of the replacement serves as the caret, so PrepareEdit cuts the replacement and
        // not the text around it.
        const Prepared prepared = IsListField()
                                      ? PrepareList(before, after, true)
                                      : PrepareEdit(before, after, at + replacement.size());
        outNote = LimitNote(prepared.cutBy);
        ShowShownText(prepared.text);
        if (!iSuppressNotify && GetText() != oldText) ChangedByUser(oldText);
    }
    // The part of the replacement that went in is worked out from lengths: of 10 characters 3 were
    // replaced, leaving 7, so a result of 12 took 5. The clamp covers fields that show another
    // form than was set.
    return std::clamp<qsizetype>(iShown.size() - (before.size() - length), 0, replacement.size());
}

bool QVEntryModel::WriteShownValue(QVAnpaInfo* iptc) const {
    if (IsHidden() || !iptc) return true;
    // Unlike WriteIptcValue this makes no check first and passes neither Exif data nor a paired
    // value; the message is dropped and only success or failure returned.
    QVEntryValue::WriteContext context;
    context.iptc = iptc;
    context.separator = GetListSeparator();
    context.exifKind = iExifKind;
    NimbWString message;
    return QVEntryValue::WriteIptcValue(iFieldId, GetText(), context, message);
}
