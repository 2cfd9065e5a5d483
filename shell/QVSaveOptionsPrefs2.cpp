/*
 * Holds the choices for reading and saving metadata in one static set of values, shared by the
 * static getters and setters, the preference group and the panel. LoadPrefs and SavePrefs move
 * that set between memory and the store. The panel copies it into its controls in UpdateControls
 * and back in ApplyControls, so a click changes no value until ApplyControls runs. Control frames
 * are remembered once in FinishCreate, and PlaceControls works from them each time the enabling is
 * updated.
 */
#include "shell/QVSaveOptionsPrefs2.h"

#include <functional>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/NimbPrefSpace.h"
#include "nimb/gui/NimbCheckBox.h"
#include "nimb/gui/NimbRadioList.h"
#include "shell/QVPrefManager.h"

NIMB_DEFINE_CLASS(QVSaveOptionsPrefs2, KPPrefController)

namespace {

// The initializers here are the defaults themselves: SetDefaults assigns a fresh object, and
// LoadPrefs falls back on the same values. A new field needs its default here and nowhere else.
struct SaveOptions {
    bool saveCompleteFile = false;
    bool writeCreatorTool = true;
    int32_t typeForReading = QVSaveOptionsPrefs2::kReadMerge;
    int32_t iptcTypeForReading = QVSaveOptionsPrefs2::kReadIptcAll;
    int32_t typeForSaving = QVSaveOptionsPrefs2::kSaveAlsoIptc;
    int32_t iptcTypeForSaving = QVSaveOptionsPrefs2::kSaveIptcAll;
};

// The object is built on the first call, so code that runs during static initialization can use it
// whatever the order of the source files.
SaveOptions& Options() {
    static SaveOptions options;
    return options;
}

// Both ends count as valid, so the check relies on choices numbered from 0 up to the last one
// without gaps. A choice added at the end needs the new last constant in its setter and in
// LoadPrefs.
bool InRange(int32_t value, int32_t last) { return value >= 0 && value <= last; }

// A stored choice out of range would make the save rules act on nonsense; the
// default stands instead.
int32_t ReadChoice(const NimbPrefSpace& store, const char* key, int32_t fallback, int32_t last) {
    // With last 2 and fallback 0, a stored 2 is kept, while a stored 7 or -1 gives 0; a missing
    // key gives the fallback as well.
    const int32_t value = store.GetInt(key, fallback);
    return InRange(value, last) ? value : fallback;
}

// The loading and saving of all preference groups reach these values here.
const QVPrefManager::GroupRegistration kQVSaveOptionsPrefs2Group(QVPrefManager::kOrderSaveOptions,
                                                                 "QVSaveOptionsPrefs2",
                                                                 &QVSaveOptionsPrefs2::LoadPrefs,
                                                                 &QVSaveOptionsPrefs2::SavePrefs);
}  // namespace

QVSaveOptionsPrefs2::QVSaveOptionsPrefs2() = default;
QVSaveOptionsPrefs2::~QVSaveOptionsPrefs2() = default;

bool QVSaveOptionsPrefs2::GetSaveCompleteFile() { return Options().saveCompleteFile; }
bool QVSaveOptionsPrefs2::GetWriteCreatorTool() { return Options().writeCreatorTool; }
int32_t QVSaveOptionsPrefs2::GetTypeForReading() { return Options().typeForReading; }
int32_t QVSaveOptionsPrefs2::GetIPTCTypeForReading() { return Options().iptcTypeForReading; }
QVSaveOptionsPrefs2::SaveType QVSaveOptionsPrefs2::GetTypeForSaving() {
    // Only values in range are ever stored in the options.
    return SaveType(Options().typeForSaving);
}
int32_t QVSaveOptionsPrefs2::GetIPTCTypeForSaving() { return Options().iptcTypeForSaving; }
void QVSaveOptionsPrefs2::SetSaveCompleteFile(bool on) { Options().saveCompleteFile = on; }
void QVSaveOptionsPrefs2::SetWriteCreatorTool(bool on) { Options().writeCreatorTool = on; }

// A refused value answers false and leaves the former choice in place; the three setters below
// work the same way.
bool QVSaveOptionsPrefs2::SetTypeForReading(int32_t type) {
    if (!InRange(type, kReadIptcOnly)) return false;
    Options().typeForReading = type;
    return true;
}
bool QVSaveOptionsPrefs2::SetIPTCTypeForReading(int32_t type) {
    if (!InRange(type, kReadIptcAll)) return false;
    Options().iptcTypeForReading = type;
    return true;
}
bool QVSaveOptionsPrefs2::SetTypeForSaving(int32_t type) {
    if (!InRange(type, kSaveDeleteIptc)) return false;
    Options().typeForSaving = type;
    return true;
}
bool QVSaveOptionsPrefs2::SetIPTCTypeForSaving(int32_t type) {
    if (!InRange(type, kSaveIptcAll)) return false;
    Options().iptcTypeForSaving = type;
    return true;
}

// Changes only the shared values; a panel on screen keeps its old state until UpdateControls runs.
void QVSaveOptionsPrefs2::SetDefaults() { Options() = SaveOptions(); }

void QVSaveOptionsPrefs2::LoadPrefs(NimbPrefSpace& store) {
    // Resetting first makes each field passed below as a fallback hold its default. Without it, a
    // key missing from the store would keep the value of an earlier load.
    SetDefaults();
    SaveOptions& o = Options();
    // The old key counts only while the new one is absent. SavePrefs writes just the new key, so
    // after one save into the same store the old entry no longer has a say.
    const char* completeKey =
        store.HasKey(kKeySaveCompleteFile) ? kKeySaveCompleteFile : kKeyOldSaveCompleteFile;
    o.saveCompleteFile = store.GetBool(completeKey, o.saveCompleteFile);
    o.writeCreatorTool = store.GetBool(kKeyWriteCreatorTool, o.writeCreatorTool);
    o.typeForReading = ReadChoice(store, kKeyTypeForReading, o.typeForReading, kReadIptcOnly);
    o.iptcTypeForReading =
        ReadChoice(store, kKeyIPTCTypeForReading, o.iptcTypeForReading, kReadIptcAll);
    o.typeForSaving = ReadChoice(store, kKeyTypeForSaving, o.typeForSaving, kSaveDeleteIptc);
    o.iptcTypeForSaving =
        ReadChoice(store, kKeyIPTCTypeForSaving, o.iptcTypeForSaving, kSaveIptcAll);
}

void QVSaveOptionsPrefs2::SavePrefs(NimbPrefSpace& store) {
    const SaveOptions& o = Options();
    store.SetBool(kKeySaveCompleteFile, o.saveCompleteFile);
    store.SetBool(kKeyWriteCreatorTool, o.writeCreatorTool);
    store.SetInt(kKeyTypeForReading, o.typeForReading);
    store.SetInt(kKeyIPTCTypeForReading, o.iptcTypeForReading);
    store.SetInt(kKeyTypeForSaving, o.typeForSaving);
    store.SetInt(kKeyIPTCTypeForSaving, o.iptcTypeForSaving);
}

// ---------------------------------------------------------------- the panel

NimbErr QVSaveOptionsPrefs2::InitFromStream(NimbObjStream& stream) {
    NimbErr err = KPPrefController::InitFromStream(stream);
    // The first failure skips the remaining reads, and its code is what the caller gets.
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbCheckBox>("iRewriteCompleteFileButton",
                                                   iRewriteCompleteFileButton);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbRadioList>("iReadOptionsRadioList", iReadOptionsRadioList);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbRadioList>("iSaveOptionsRadioList", iSaveOptionsRadioList);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbCheckBox>("iWriteCreatorTool", iWriteCreatorTool);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbRadioList>("iWriteIPTCRadio", iWriteIPTCRadio);
    if (err == kNoErr)
        err = stream.ReadReferenceAs<NimbRadioList>("iReadIPTXRadio", iReadIPTXRadio);
    return err;
}

NimbErr QVSaveOptionsPrefs2::FinishCreate() {
    const NimbErr err = KPPrefController::FinishCreate();
    // The frames must be taken before PlaceControls first moves a control, because later
    // placements are computed from them.
    if (err == kNoErr) RememberLayout();
    return err;
}

// With the list empty and the pointers null, a late call of UpdateControls, ApplyControls or
// PlaceControls finds no control to touch.
void QVSaveOptionsPrefs2::FreeMembers() {
    iLayout.clear();
    iRewriteCompleteFileButton = nullptr;
    iReadOptionsRadioList = nullptr;
    iSaveOptionsRadioList = nullptr;
    iWriteCreatorTool = nullptr;
    iWriteIPTCRadio = nullptr;
    iReadIPTXRadio = nullptr;
    KPPrefController::FreeMembers();
}

// Walks the whole tree below the main view, each view before its own subviews; the main view
// itself is not recorded and so never moves. Clearing first keeps a second call from listing a
// view twice.
void QVSaveOptionsPrefs2::RememberLayout() {
    iLayout.clear();
    NimbView* root = GetMainView();
    if (!root) return;
    // A std::function, because the lambda has to call itself by name.
    std::function<void(NimbView*)> visit = [&](NimbView* view) {
        for (NimbView* sub : view->GetSubviews()) {
            iLayout.push_back({sub, sub->GetFrame()});
            visit(sub);
        }
    };
    visit(root);
}

void QVSaveOptionsPrefs2::PlaceControls() {
    // Hidden lists leave no gap: whatever lies below one in the same view moves
    // up by its height. Always from the resource's frames, never from where a
    // control stands now, so the result is the same however often this runs.
    std::vector<const Placed*> hidden;
    // These pointers stay valid because iLayout does not change while this method runs.
    for (const Placed& placed : iLayout)
        if (placed.view == iWriteIPTCRadio || placed.view == iReadIPTXRadio)
            hidden.push_back(&placed);
    for (const Placed& placed : iLayout) {
        // Shifts add up: a control at top 200 below a hidden list of height 60 goes to 140, and
        // with a second hidden list of height 40 also above it, to 100. A list that ends level
        // with or below the control's top adds nothing.
        int32_t shift = 0;
        for (const Placed* gap : hidden)
            if (gap != &placed && gap->view->GetSuperview() == placed.view->GetSuperview() &&
                gap->frame.bottom() < placed.frame.top())
                shift += gap->frame.height();
        placed.view->SetFrame(placed.frame.translated(0, -shift));
    }
    // The hidden lists still carry their values: UpdateControls fills them and ApplyControls reads
    // them back, so the stored IPTC choices survive.
    for (const Placed* gap : hidden) gap->view->Hide();
}

void QVSaveOptionsPrefs2::UpdateControls() {
    const SaveOptions& o = Options();
    if (iRewriteCompleteFileButton) iRewriteCompleteFileButton->SetChecked(o.saveCompleteFile);
    if (iWriteCreatorTool) iWriteCreatorTool->SetChecked(o.writeCreatorTool);
    if (iReadOptionsRadioList) iReadOptionsRadioList->SetValue(o.typeForReading);
    if (iSaveOptionsRadioList) iSaveOptionsRadioList->SetValue(o.typeForSaving);
    if (iReadIPTXRadio) iReadIPTXRadio->SetValue(o.iptcTypeForReading);
    if (iWriteIPTCRadio) iWriteIPTCRadio->SetValue(o.iptcTypeForSaving);
    // Has to come last, since it reads the values just put into the two main lists.
    UpdateEnabling();
}

// Goes through the setters so that their range checks apply; a missing control leaves its value as
// it was.
void QVSaveOptionsPrefs2::ApplyControls() {
    if (iRewriteCompleteFileButton) SetSaveCompleteFile(iRewriteCompleteFileButton->IsChecked());
    if (iWriteCreatorTool) SetWriteCreatorTool(iWriteCreatorTool->IsChecked());
    // A list with nothing chosen (-1) keeps the value.
    if (iReadOptionsRadioList) (void)SetTypeForReading(iReadOptionsRadioList->GetValue());
    if (iSaveOptionsRadioList) (void)SetTypeForSaving(iSaveOptionsRadioList->GetValue());
    if (iReadIPTXRadio) (void)SetIPTCTypeForReading(iReadIPTXRadio->GetValue());
    if (iWriteIPTCRadio) (void)SetIPTCTypeForSaving(iWriteIPTCRadio->GetValue());
}

bool QVSaveOptionsPrefs2::MsgDefaults(NimbMessage& message) {
    // A query only asks whether the command is available, so it must not reset anything.
    if (message.IsEnableQuery()) return true;
    SetDefaults();
    // The defaults are already in force at this point. Without this refresh, the next
    // ApplyControls would write the old control states back over them.
    UpdateControls();
    return true;
}

// Judges by what the main lists show now, not by the stored options, so the IPTC lists follow a
// choice that has not been applied yet. Without its main list, an IPTC list is disabled.
void QVSaveOptionsPrefs2::UpdateEnabling() {
    if (iReadIPTXRadio)
        iReadIPTXRadio->SetEnabled(iReadOptionsRadioList &&
                                   iReadOptionsRadioList->GetValue() == kReadMerge);
    if (iWriteIPTCRadio)
        iWriteIPTCRadio->SetEnabled(iSaveOptionsRadioList &&
                                    iSaveOptionsRadioList->GetValue() == kSaveAlsoIptc);
    PlaceControls();
}

bool QVSaveOptionsPrefs2::HandleMessage(NimbMessage& message) {
    if (message.GetCode() == kCmdUpdate) {
        // The query is answered with true but changes nothing; only the real command updates the
        // panel.
        if (!message.IsEnableQuery()) UpdateEnabling();
        return true;
    }
    return KPPrefController::HandleMessage(message);
}
