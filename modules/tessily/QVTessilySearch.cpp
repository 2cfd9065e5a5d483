// The search: which pictures it walks, how it steps from match to match,
// and the find and replace commands that run in editors.

#include "modules/tessily/QVTessily.h"
#include "nimb/NimbAlert.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbTextField.h"

namespace {
QVAssetHandler* CurrentHandler() {
    const QVPluginHost* host = QVPluginHost::Get();
    return host ? host->GetFrontPictures() : nullptr;
}
}  // namespace

// ---------------------------------------------------------------- state

QVEditor* QVTessily::Live(QVEditor* editor) {
    const QVPluginHost* host = QVPluginHost::Get();
    return host && host->IsEditorOpen(editor) ? editor : nullptr;
}

void QVTessily::SetSearchedHandler(QVAssetHandler* handler) {
    if (handler == iSearchedHandler) return;
    // Held while the search may still open editors over it, and so that no
    // other list takes its place in memory and passes for it.
    if (handler) handler->Retain();
    QVAssetHandler* old = iSearchedHandler;
    iSearchedHandler = handler;
    if (old) (void)old->Release();
}

void QVTessily::EndSearch() {
    iCurrentImage = iPreviousImage = nullptr;
    iCurrentIndex = iPreviousIndex = iCountBase = iPreviousCountBase = -1;
    iFrontEditor = nullptr;
    if (iImageList) iImageList->RemoveAll();
    SetSearchedHandler(nullptr);
}

bool QVTessily::CanFind() {
    if (iFindTextField->GetText().isEmpty()) return false;
    if (QVAssetHandler* handler = CurrentHandler()) return handler->GetCount() > 0;
    const QVPluginHost* host = QVPluginHost::Get();
    return host && host->GetFrontEditor();
}

bool QVTessily::CanFindNext() {
    return iCurrentImage && iFindTextField->GetText() == iRequest.searchText &&
           CurrentHandler() == iSearchedHandler;
}

void QVTessily::StartSearch() {
    QVPluginHost* host = QVPluginHost::Get();
    if (host) host->LoadFieldDefinitions();
    EndSearch();
    iRequest = QVFindRequest();
    iRequest.searchText = iFindTextField->GetText();
    iRequest.replacement = iReplaceTextField->GetText();
    iRequest.matchCase = iCaseSensitiveButton->IsChecked();
    iRequest.wholeWord = iWholeWordButton->IsChecked();

    QVAssetHandler* handler = CurrentHandler();
    SetSearchedHandler(handler);
    iGalleryInFront = host && host->IsGalleryInFront(handler);
    if (!handler && host) iFrontEditor = host->GetFrontEditor();

    if (!iImageList) return;
    if (iFrontEditor) {
        // The editor's own values are searched: one entry stands for them.
        iImageList->AddAsset(QVAsset::NewEmptyAsset());
    } else if (handler && host) {
        // The marked pictures when the gallery is in front and has some, else all.
        for (QVAsset* asset : host->GetFrontGalleryPictures()) iImageList->AddAsset(asset);
    }
    iCurrentImage = iPreviousImage = iImageList->GetItem(0);
    AddLastSearch(iRequest.searchText);
}

QVAnpaInfo* QVTessily::RecordOfCurrent(NimbPtr<QVAnpaInfo>& outTemporary) {
    const QVPluginHost* host = QVPluginHost::Get();
    QVEditor* editor = Live(iFrontEditor);
    if (!editor && host) editor = host->FindEditor(iCurrentImage);
    if (!editor || !host) {
        // The search, and a replacement, go into what the file holds now.
        (void)iCurrentImage->ReadAgainIfChanged(false);
        return iCurrentImage->GetAnpaInfo();
    }
    // What the editor shows, saved or not, is what the user searches in.
    outTemporary = MakeNimb<QVAnpaInfo>();
    if (outTemporary->Init() != kNoErr) return nullptr;
    host->WriteShownValues(*editor, *outTemporary);
    return outTemporary.get();
}

bool QVTessily::FindNextMatch() {
    iPreviousIndex = iCurrentIndex;
    iPreviousCountBase = iCountBase;
    iPreviousImage = iCurrentImage;
    const int32_t target = iCurrentIndex + 1;
    const QVAnpaSearch search{uint8_t(iRequest.matchCase), uint8_t(iRequest.wholeWord),
                              iRequest.searchText};
    int32_t record = 0, dataset = 0, occurrence = 0;
    bool found = false;
    bool stopped = false;
    const QVPluginHost* host = QVPluginHost::Get();
    while (iCurrentImage && !found) {
        if (UpdateProgress()) {
            NimbPtr<QVAnpaInfo> temporary;
            const QVAnpaInfo* info = RecordOfCurrent(temporary);
            int32_t counter = iCountBase;
            // A picture whose caption cannot be read holds no match.
            found = info && host &&
                    host->FindText(*info, search, target, record, dataset, counter, occurrence);
            if (!found) {
                iCurrentImage = iImageList->NextAsset(iCurrentImage, true, true);
                iCountBase = iCurrentIndex;
                iFrontEditor = nullptr;
            }
        }
        if (!UpdateProgress()) {
            stopped = true;
            break;
        }
    }
    if (!found || stopped) {
        EndSearch();
        return false;
    }
    iCurrentIndex = target;
    iRequest.occurrence = occurrence;
    iRequest.dataset = dataset;
    iRequest.record = record;
    return true;
}

// ---------------------------------------------------------------- editors

QVFindResult QVTessily::ShowMatch() {
    QVPluginHost* host = QVPluginHost::Get();
    if (!host || !iCurrentImage) return {};
    QVEditor* editor = nullptr;
    if (iRequest.filesMode) {
        editor = host->FindEditor(iCurrentImage);
        iWorkingEditor = Live(iWorkingEditor);
        // Moving on to another picture: the one done is saved first.
        if (iWorkingEditor && host->GetEditorPicture(*iWorkingEditor) != iCurrentImage)
            FinishWorkingPicture();
        if (!editor) {
            // Made, not opened: opening would apply the automatic insert of a
            // description, and the save would write more than the replacements.
            if (iWorkingEditor) {
                host->SetEditorPicture(*iWorkingEditor, iCurrentImage);
            } else if (iFilesRun) {
                iWorkingEditor = iFilesRun->Open(iSearchedHandler, iCurrentImage);
                // The replacement changes the first by-line, the one it found
                // in; the others stay as the picture has them.
                if (iWorkingEditor) host->SetKeepFurtherValues(*iWorkingEditor, true);
            }
            editor = iWorkingEditor;
        }
    } else {
        editor = Live(iFrontEditor);
        // A search of an editor's own values never opens another one (its
        // entry stands for no picture).
        if (!editor && iSearchedHandler) editor = host->OpenEditor(iSearchedHandler, iCurrentImage);
    }
    // No editor can show it: the match is passed without a message.
    if (!editor) return {};
    const QVFindResult result = host->SelectFindMatch(*editor, iRequest);
    if (iRequest.filesMode && result.changed) {
        const NimbWString name = iCurrentImage->GetName();
        if (editor == iWorkingEditor) {
            iWorkingChanged = true;
            if (!result.limitNote.isEmpty()) iWorkingCut += QLatin1Char('\n') + result.limitNote;
        } else {
            // The user's own editor keeps the change for the user to save.
            const NimbWString item = NimbLocalizer::Localize(
                                         "$$$/Tessily_LeftInEditor=^0 (changed in its open editor, "
                                         "not saved)")
                                         .replace(QStringLiteral("^0"), name);
            if (!iFilesReport.notSaved.contains(item)) {
                iFilesReport.notSaved << item;
                ++iFilesReport.changed;
            }
        }
    }
    return result;
}

QVFindResult QVTessily::ReplaceFound() {
    const int32_t occurrence = iRequest.occurrence;
    const QVFindResult result = ShowMatch();
    // The search goes on behind what went in: every occurrence of the field
    // that begins before the end of the replacement is passed, so the
    // replaced one (when gone) is not counted and one the replacement holds
    // is never found again.
    if (result.found) iCurrentIndex += result.passed - occurrence - 1;
    return result;
}

QVFindResult QVTessily::ReplaceCurrent() {
    iCurrentImage = iPreviousImage;
    iCurrentIndex = iPreviousIndex;
    iCountBase = iPreviousCountBase;
    if (!FindNextMatch()) return {};
    return ReplaceFound();
}

// ---------------------------------------------------------------- commands

bool QVTessily::FindFirst(NimbMessage& message) {
    if (message.IsEnableQuery()) return CanFind();
    const bool started = StartTimer();
    StartSearch();
    if (FindNextMatch()) (void)ShowMatch();
    if (started) StopProgress();
    return true;
}

bool QVTessily::FindNext(NimbMessage& message) {
    if (message.IsEnableQuery()) return CanFindNext();
    const bool started = StartTimer();
    iRequest.replace = false;
    if (FindNextMatch()) (void)ShowMatch();
    if (started) StopProgress();
    return true;
}

bool QVTessily::ReplaceMatch(bool withinRun) {
    // A run goes on with its own search, whichever window its editors brought
    // to the front; a single Replace only where Find Next would.
    const bool goesOn = withinRun ? iCurrentImage != nullptr : CanFindNext();
    if (!goesOn || !HasMatch()) {
        NimbMessage find(kCmdFind, this, this);
        (void)FindFirst(find);
    }
    if (!HasMatch() || !iCurrentImage) return false;
    iRequest.replacement = iReplaceTextField->GetText();
    iRequest.replace = true;
    (void)ReplaceCurrent();
    iRequest.replace = false;
    return true;
}

bool QVTessily::Replace(NimbMessage& message) {
    if (message.IsEnableQuery()) return CanFind();
    const bool started = StartTimer();
    const bool replaced = ReplaceMatch(false);
    if (started) StopProgress();
    return replaced;
}

bool QVTessily::ReplaceAndFindNext(NimbMessage& message) {
    if (message.IsEnableQuery()) return IsEnabled(kCmdReplace) && IsEnabled(kCmdFindNext);
    const bool started = StartTimer();
    if (ReplaceMatch(false)) {
        NimbMessage next(kCmdFindNext, this, this);
        (void)FindNext(next);
    }
    if (started) StopProgress();
    return true;
}

bool QVTessily::ReplaceAllInEditors(NimbMessage& message) {
    if (message.IsEnableQuery()) return CanFindNext() || CanFind();
    const bool started = StartTimer();
    if (!CanFindNext()) {
        NimbMessage find(kCmdFind, this, this);
        (void)FindFirst(find);
    }
    // Every step passes the match it replaced (or could not change), so the
    // run ends when the search runs out of pictures or Stop is pressed.
    while (iCurrentImage) {
        if (!ReplaceMatch(true)) break;
        NimbMessage next(kCmdFindNext, this, this);
        (void)FindNext(next);
    }
    if (started) StopProgress();
    return true;
}

bool QVTessily::FindAll(NimbMessage& message) {
    if (message.IsEnableQuery()) {
        const QVAssetHandler* handler = CurrentHandler();
        return !iFindTextField->GetText().isEmpty() && handler && handler->GetCount() > 0;
    }
    const bool started = StartTimer();
    StartSearch();
    iResultTitle =
        NimbLocalizer::Localize("$$$/Tessily_GalleryTitleFindAll=Gallery Title Find All") +
        NimbLocalizer::Localize("$$$/Tessily_Space_Hyphen= \"") + iRequest.searchText +
        NimbLocalizer::Localize("$$$/Tessily_Hyphen=\"");
    bool any = false;
    // Stop ends the search as if no more match existed.
    while (FindNextMatch()) {
        any = true;
        AddToResult(iCurrentImage);
    }
    ReleaseResult();
    if (started) StopProgress();
    if (!any)
        NimbAlert::Caution(NimbLocalizer::Localize("$$$/Tessily_NoMatchesFound=No Matches Found"));
    return true;
}

// ---------------------------------------------------------------- result gallery

void QVTessily::AddToResult(QVAsset* asset) {
    if (!asset) return;
    if (!iResultList) {
        auto list = MakeNimb<QVAssetHandler>();
        if (list->Init() != kNoErr) return;
        list->SetName(iResultTitle);
        iResultList = list.release();
        iResultList->Retain();
        if (QVPluginHost* host = QVPluginHost::Get()) host->OpenResultGallery(iResultList);
    }
    if (iResultList->Contains(asset)) return;
    iResultList->AddAsset(asset);
    if (QVPluginHost* host = QVPluginHost::Get()) host->ShowInResultGallery(iResultList, asset);
}

void QVTessily::ReleaseResult() {
    // The gallery holds the list from now on; without one it goes.
    if (iResultList) (void)iResultList->Release();
    iResultList = nullptr;
}
