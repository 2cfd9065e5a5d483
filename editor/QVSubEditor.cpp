/*
 * Loads an editor page from an object stream and hands out its root view, entry list and editor as
 * plain pointers. Loading fills the view and the entries and leaves the editor null until
 * SetEditor is called; FreeMembers clears all three before the base class releases its own
 * members.
 */
#include "editor/QVSubEditor.h"

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbView.h"

NIMB_DEFINE_CLASS(QVSubEditor, NimbModule)

QVSubEditor::QVSubEditor() = default;

// Called here because, once this destructor has finished, a base destructor can no longer reach
// this class's FreeMembers override.
QVSubEditor::~QVSubEditor() { FreeMembersOnce(); }

NimbErr QVSubEditor::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbModule::InitFromStream(stream);
    if (err != kNoErr) return err;
    NimbView* rootView = nullptr;
    std::vector<NimbObject*> entries;
    (void)stream.ReadReferenceAs<NimbView>("iAllContaingView", rootView);
    (void)stream.ReadReferenceList("iEntryList", entries);
    // One check covers both reads above, and the members are assigned only after it passes.
    err = stream.GetError();
    if (err != kNoErr) return err;
    iAllContaingView = rootView;
    iEntryList.RemoveAll();
    for (NimbObject* entry : entries) {
        // A null slot would make every walk over the entries check for it.
        if (!entry) return kErrCorrupt;
        iEntryList.Append(entry);
    }
    iEditor = nullptr;
    return kNoErr;
}

void QVSubEditor::FreeMembers() {
    // The views and entries belong to the resource's objects, which the module frees.
    iAllContaingView = nullptr;
    iEntryList.RemoveAll();
    iEditor = nullptr;
    NimbModule::FreeMembers();
}

NimbErr QVSubEditor::FinishCreate() { return NimbModule::FinishCreate(); }

bool QVSubEditor::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kCmdPlaceholder) return true;
    return NimbModule::HandleMessage(message);
}

NimbView* QVSubEditor::GetRootView() const { return iAllContaingView; }

NimbString QVSubEditor::GetName() const { return {}; }

NimbList* QVSubEditor::GetEntryList() { return &iEntryList; }

QVEditor* QVSubEditor::GetEditor() const { return iEditor; }

void QVSubEditor::SetEditor(QVEditor* editor) { iEditor = editor; }
