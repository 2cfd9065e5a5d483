#include "gallery/QVFileBrowserViewHandler.h"

#include <QDir>
#include <QFileInfo>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbObjStream.h"
#include "nimb/gui/NimbFinderItem.h"
#include "nimb/gui/NimbFinderView.h"

NIMB_DEFINE_CLASS(QVFileBrowserViewHandler, NimbFinderViewHandler)

namespace {

// A folder with more subfolders than this lists only the first ones: the
// pane stays quick on huge folders.
constexpr int kMaxRows = 2000;

const NimbFile* RowFile(const NimbFinderItem& row) {
    return dynamic_cast<const NimbFile*>(row.GetData());
}

NimbPtr<NimbFinderItem> NewFolderRow(const NimbWString& path) {
    auto row = MakeNimb<NimbFinderItem>();
    (void)row->InitWithData(new NimbFile(path), true);
    row->SetOption(NimbFinderItem::kOptionExpandable, true);
    return row;
}

}  // namespace

QVFileBrowserViewHandler::QVFileBrowserViewHandler() = default;
QVFileBrowserViewHandler::~QVFileBrowserViewHandler() { FreeMembersOnce(); }

NimbErr QVFileBrowserViewHandler::InitFromStream(NimbObjStream& stream) {
    NimbErr err = NimbFinderViewHandler::InitFromStream(stream);
    if (err != kNoErr) return err;
    (void)stream.ReadReferenceAs<NimbFinderView>("iFinderView", iFinderView);
    (void)stream.ReadReferenceAs<NimbMessageHandler>("iTarget", iTarget);
    iCurrentFolder.clear();
    iVisible = false;
    return stream.GetError();
}

NimbErr QVFileBrowserViewHandler::FinishCreate() {
    const NimbErr err = NimbFinderViewHandler::FinishCreate();
    if (err != kNoErr) return err;
    if (iFinderView) iFinderView->SetHandler(this);
    return kNoErr;
}

void QVFileBrowserViewHandler::FreeMembers() {
    if (iFinderView && iFinderView->GetHandler() == this) iFinderView->SetHandler(nullptr);
    iFinderView = nullptr;
    iTarget = nullptr;
    NimbFinderViewHandler::FreeMembers();
}

void QVFileBrowserViewHandler::SetFinderView(NimbFinderView* view) {
    iFinderView = view;
    if (view) view->SetHandler(this);
    Rebuild();
}

NimbWString QVFileBrowserViewHandler::GetRowText(NimbFinderView&, NimbFinderItem& row) {
    const NimbFile* file = RowFile(row);
    if (!file) return {};
    const NimbWString name = file->GetName();
    return name.isEmpty() ? file->GetPath() : name;
}

NimbWString QVFileBrowserViewHandler::GetRowName(NimbFinderView& view, NimbFinderItem& row) {
    return GetRowText(view, row);
}

void QVFileBrowserViewHandler::SelectionChanged(NimbFinderView&) {
    if (iRebuilding || !iTarget) return;
    NimbMessage message(kMsgSelectionChanged, this, iTarget);
    (void)iTarget->HandleMessage(message);
}

void QVFileBrowserViewHandler::RequestRowChildren(NimbFinderView&, NimbFinderItem& row) {
    const NimbFile* file = RowFile(row);
    if (!file || row.CountChildren() > 0) return;
    AddFolderRows(row, file->GetPath());
}

void QVFileBrowserViewHandler::AddFolderRows(NimbFinderItem& parent, const NimbWString& folder) {
    // Folders only, without hidden ones; links are followed no deeper than one
    // row at a time, so a loop of links cannot run away.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                             QDir::Name | QDir::IgnoreCase);
    int added = 0;
    for (const QFileInfo& entry : entries) {
        if (added++ >= kMaxRows) break;
        (void)parent.AddChild(NewFolderRow(entry.absoluteFilePath()));
    }
}

void QVFileBrowserViewHandler::SetCurrentFolderFile(const NimbFile& folder) {
    if (folder.GetPath() == iCurrentFolder && iFinderView && iFinderView->GetRoot() &&
        iFinderView->GetRoot()->CountChildren() > 0)
        return;
    iCurrentFolder = folder.GetPath();
    Rebuild();
}

void QVFileBrowserViewHandler::Rebuild() {
    if (!iFinderView || iCurrentFolder.isEmpty()) return;
    iRebuilding = true;
    NimbFinderItem* root = iFinderView->MakeRoot();
    root->DeleteAllChildren();
    NimbFinderItem* top = root->AddChild(NewFolderRow(iCurrentFolder));
    AddFolderRows(*top, iCurrentFolder);
    iFinderView->RefreshAllRows();
    top->SetOpen(true);
    iRebuilding = false;
}

int32_t QVFileBrowserViewHandler::GetSelectedCount() const {
    return iFinderView ? int32_t(iFinderView->GetSelectedRows().size()) : 0;
}

NimbWString QVFileBrowserViewHandler::GetSelectedPath() const {
    if (!iFinderView) return {};
    const std::vector<NimbFinderItem*> rows = iFinderView->GetSelectedRows();
    if (rows.empty()) return {};
    const NimbFile* file = RowFile(*rows.front());
    return file ? file->GetPath() : NimbWString();
}

bool QVFileBrowserViewHandler::IsVisible() {
    if (iTarget) {
        NimbMessage message(kMsgIsVisible, this, iTarget);
        (void)iTarget->HandleMessage(message);
    }
    return iVisible;
}
