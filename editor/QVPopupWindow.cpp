/*
 * Builds a path menu on demand and opens the entry chosen from it. ShowPathPopup clears the
 * targets, has the handler fill them, shows the menu, and opens what was chosen before clearing
 * them again. The choice travels back through iChosenIndex: a target calls SetChosenTarget while
 * the menu is up, and the index counts only as long as the target list stays unchanged. The window
 * owns its targets, and each target owns its file.
 */
#include "editor/QVPopupWindow.h"

#include <QDir>
#include <QWidget>

#include "assets/QVAsset.h"
#include "assets/QVAssetHandler.h"
#include "editor/QVPopupTarget.h"
#include "foundation/QVShell.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbButton.h"
#include "nimb/gui/NimbMenu.h"

NIMB_DEFINE_CLASS(QVPopupWindow, NimbWindow)

namespace {
// The way up from an item ends at the root; the cap guards against a path
// that never gets there.
constexpr int kMaxPathDepth = 256;
}  // namespace

QVPopupWindow::QVPopupWindow() = default;

QVPopupWindow::~QVPopupWindow() { FreeMembersOnce(); }

NimbErr QVPopupWindow::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbWindow::InitFromStream(stream);
    if (err != kNoErr) return err;
    // The handler is read only when it is the next member, so a resource without it leaves the
    // pointer as it was. The read's own result is dropped; the caller gets the stream's error at
    // the end.
    if (stream.NextMemberName() == "iPopupHandler")
        (void)stream.ReadReferenceAs<NimbMessageHandler>("iPopupHandler", iPopupHandler);
    ClearTargets();
    iChosenIndex = -1;
    iPathAnswer = false;
    return stream.GetError();
}

NimbErr QVPopupWindow::FinishCreate() {
    const NimbErr err = NimbWindow::FinishCreate();
    if (err != kNoErr) return err;
    // A button from the resource is used when it has this identifier; otherwise one is made here.
    iPathButton = dynamic_cast<NimbButton*>(FindSubview(kPathCode));
    if (!iPathButton) {
        auto button = MakeNimb<NimbButton>();
        (void)button->Init();
        button->SetIdentifier(kPathCode);
        button->SetTitle(QStringLiteral("\u2026"));
        button->SetCommand(kCmdPathButton);
        const int width = GetSize().width();
        // In a window 400 wide the button starts at 400 - 28 - 2 = 370, two pixels short of the
        // right edge; in a very narrow one it starts at 0.
        button->SetFrame(QRect(std::max(width - kPathButtonWidth - 2, 0), 2, kPathButtonWidth,
                               kPathButtonHeight));
        // The plain pointer is taken before the move, which leaves the local owner empty.
        iPathButton = button.get();
        AddSubview(std::move(button));
    }
    if (QWidget* widget = iPathButton->GetWidget()) {
        widget->setToolTip(QStringLiteral("Path"));
        widget->setContextMenuPolicy(Qt::CustomContextMenu);
        // The widget is also the connection's context, so Qt drops the connection when the widget
        // goes.
        QObject::connect(
            widget, &QWidget::customContextMenuRequested, widget,
            [this, widget](const QPoint& point) { ShowPathPopup(widget->mapToGlobal(point)); });
    }
    return kNoErr;
}

void QVPopupWindow::FreeMembers() {
    ClearTargets();
    iPathButton = nullptr;
    NimbWindow::FreeMembers();
}

bool QVPopupWindow::HandleMessage(NimbMessage& message) {
    switch (message.GetCode()) {
        case kMsgPathQuery:
            return iPathAnswer;
        case kCmdPathButton:
            if (message.IsEnableQuery()) return iPopupHandler != nullptr;
            if (QWidget* widget = iPathButton ? iPathButton->GetWidget() : nullptr)
                ShowPathPopup(widget->mapToGlobal(QPoint(0, widget->height())));
            return true;
        default:
            return NimbWindow::HandleMessage(message);
    }
}

QVPopupTarget* QVPopupWindow::GetTarget(int32_t index) const {
    if (index < 0 || index >= CountTargets()) return nullptr;
    return iTargets[size_t(index)];
}

void QVPopupWindow::AddTarget(NimbPtr<NimbFile> file) {
    auto target = MakeNimb<QVPopupTarget>();
    (void)target->Init(std::move(file), this);
    // Each target goes to the front, so the one added last becomes the menu's first entry.
    iTargets.insert(iTargets.begin(), target.release());
}

void QVPopupWindow::ClearTargets() {
    for (QVPopupTarget* target : iTargets) target->Dispose();
    iTargets.clear();
}

void QVPopupWindow::SetTargetsFromFile(const NimbFile& file) {
    ClearTargets();
    NimbPtr<NimbFile> item = file.Clone();
    for (int depth = 0; item && depth < kMaxPathDepth; ++depth) {
        // Read before the file is moved into its target, because the test for the root below still
        // needs it.
        const QString path = item->GetPath();
        NimbPtr<NimbFile> parent = item->GetParent();
        AddTarget(std::move(item));
        // For a file b in folder a below the root, the targets are added as b, a, root and so
        // stand as root, a, b. A parent with the same path ends the walk, or the root would be
        // listed up to the depth cap.
        if (!parent || parent->GetPath() == path || path.isEmpty()) break;  // the root
        item = std::move(parent);
    }
}

void QVPopupWindow::SetTargetsFromSelection(const QVAssetHandler& assets) {
    ClearTargets();
    for (int32_t i = 0; i < assets.GetCount(); ++i) {
        QVAsset* asset = assets.GetItem(i);
        if (NimbFile* file = asset ? asset->GetFile() : nullptr) AddTarget(file->Clone());
    }
}

void QVPopupWindow::FillPopupMenu(NimbMenu& menu) {
    for (QVPopupTarget* target : iTargets) {
        const NimbFile* file = target->GetFile();
        const QString name = file->GetName();
        // A root may have no name of its own, so an entry without a name shows its whole path.
        menu.AppendItem(name.isEmpty() ? QDir::toNativeSeparators(file->GetPath()) : name,
                        QVPopupTarget::kCmdSelect, target);
    }
}

void QVPopupWindow::SetChosenTarget(const QVPopupTarget* target) {
    // A target that is not in the list leaves no choice rather than the previous one.
    iChosenIndex = -1;
    for (size_t i = 0; i < iTargets.size(); ++i)
        if (iTargets[i] == target) iChosenIndex = int32_t(i);
}

void QVPopupWindow::ShowPathPopup(const QPoint& globalPosition) {
    ClearTargets();
    if (iPopupHandler && NimbMessage::Send(this, iPopupHandler, kMsgFillTargets) &&
        !iTargets.empty()) {
        auto menu = MakeNimb<NimbMenu>();
        (void)menu->InitMenu({});
        FillPopupMenu(*menu);
        // Reset just before the menu, so a menu closed without a choice opens nothing.
        iChosenIndex = -1;
        (void)menu->PopUp(globalPosition);
        if (iChosenIndex >= 0) OpenTarget(iChosenIndex);
    }
    ClearTargets();
}

void QVPopupWindow::OpenTarget(int32_t index) {
    QVPopupTarget* target = GetTarget(index);
    if (!target || !target->GetFile()) return;
    // Works on a copy, so opening does not depend on the target staying in the list.
    const NimbPtr<NimbFile> file = target->GetFile()->Clone();
    const uint32_t modifiers = NimbApplication::GetModifiers();
    const bool openOther =
        (modifiers & (NimbApplication::kModShift | NimbApplication::kModControl)) != 0;
    // Galleries and editors are reached through the application's documents.
    auto openInProgram = [&file] {
        if (NimbApplication* app = NimbApplication::GetApplication()) app->OpenDocument(file.get());
    };
    // Shift or Control opens either kind in the program. Without them a folder opens in the shell,
    // and a file has its containing folder opened instead of the file itself.
    if (file->IsFolder()) {
        if (openOther)
            openInProgram();
        else
            (void)OpenWithShell(file.get());
        return;
    }
    if (openOther)
        openInProgram();
    else
        (void)OpenContainingFolder(file.get());
}
