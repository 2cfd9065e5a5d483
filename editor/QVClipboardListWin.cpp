/*
 * Shows the descriptions folder as a tree and turns clicks and field edits into messages for the
 * manager, which does the work on the files. Rebuild lists the folder anew and FillRows makes the
 * rows with their paths. A change of selection hands the selected path to the manager and then
 * fills the fields from what the manager holds as current. Commands carry only a code, and the
 * manager reads the typed texts back from the fields. iFilling keeps selection signals out while
 * rows are replaced.
 */
#include "editor/QVClipboardListWin.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/QVClipboard.h"
#include "editor/QVClipboardMgr.h"
#include "nimb/NimbLocalizer.h"
#include "nimb/NimbMessage.h"

namespace {

// The full path of a row is kept in column 0 under this role; the visible text is only the name,
// which can repeat in different folders.
constexpr int kPathRole = Qt::UserRole + 1;

QString L(const char* text) { return NimbLocalizer::Localize(text); }

}  // namespace

QVClipboardListWin::QVClipboardListWin(QVClipboardMgr* manager) : iManager(manager) {
    setWindowTitle(L("$$$/EditorMgrModule/window/Description List=Description List"));
    setMinimumWidth(400);
    iTree = new QTreeWidget(this);
    iTree->setColumnCount(2);
    iTree->setHeaderLabels({L("$$$/QVClipboardListWin_Name=Name"),
                            L("$$$/QVClipboardListWin_Description=Description")});
    iTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    iName = new QLineEdit(this);
    iDescription = new QLineEdit(this);
    iDefault = new QCheckBox(L("$$$/EditorMgrModule/control/Default=Default"), this);
    iAdd = new QPushButton(L("$$$/EditorMgrModule/control/Add=Add"), this);
    auto* folder = new QPushButton(L("$$$/EditorMgrModule/control/New Folder=New Folder"), this);
    iRemove = new QPushButton(L("$$$/EditorMgrModule/control/Remove=Remove"), this);
    iEdit = new QPushButton(L("$$$/EditorMgrModule/control/Edit...=Edit..."), this);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(L("$$$/EditorMgrModule/control/Name:=Name:"), this), 0, 0);
    fields->addWidget(iName, 0, 1);
    fields->addWidget(iDefault, 0, 2);
    fields->addWidget(new QLabel(L("$$$/QVClipboardListWin_DescriptionLabel=Description:"), this),
                      1, 0);
    fields->addWidget(iDescription, 1, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {iAdd, folder, iRemove, iEdit}) buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(iTree, 1);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    connect(iTree, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    connect(iTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        // A folder only expands; a description opens for editing.
        if (!QFileInfo(PathOf(item)).isDir()) Edit();
    });
    // Only the Enter key renames. If leaving the field did so too, typing a new name and then
    // pressing Copy would rename the original before the copy is made.
    connect(iName, &QLineEdit::returnPressed, this, [this] { RenameFromField(); });
    // This also fires when the focus leaves the field; the manager compares the texts and stops
    // when they are equal.
    connect(iDescription, &QLineEdit::editingFinished, this, [this] { DescriptionFromField(); });
    // setChecked does not emit clicked, so ShowFields can set the box without sending the command;
    // toggled would send it.
    connect(iDefault, &QCheckBox::clicked, this, [this] { SetDefault(); });
    connect(iAdd, &QPushButton::clicked, this, [this] { AddOrCopy(); });
    connect(folder, &QPushButton::clicked, this, [this] { NewFolder(); });
    connect(iRemove, &QPushButton::clicked, this, [this] { Remove(); });
    connect(iEdit, &QPushButton::clicked, this, [this] { Edit(); });
    // Comes last because it ends in ShowFields, which uses the fields and buttons made above.
    Rebuild({});
}

QVClipboardListWin::~QVClipboardListWin() = default;

NimbWString QVClipboardListWin::PathOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kPathRole).toString() : NimbWString();
}

// Goes down into a folder before it makes the next row. Asking the manager for a description loads
// it if it is not held yet, so filling the tree reads files. A file that is no description still
// gets a row, with an empty second column.
void QVClipboardListWin::FillRows(QTreeWidgetItem* parent,
                                  const std::vector<QVClipboardMgr::ListedItem>& items,
                                  const NimbWString& selectPath, QTreeWidgetItem*& outFound) {
    const NimbWString standard = iManager->GetStandardPath();
    for (const QVClipboardMgr::ListedItem& listed : items) {
        auto* row = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(iTree);
        row->setText(0, listed.name);
        row->setData(0, kPathRole, listed.path);
        if (listed.folder) {
            // A folder expands even when it shows nothing.
            row->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
            FillRows(row, listed.children, selectPath, outFound);
        } else if (QVClipboard* description = iManager->GetClipboardForFile(listed.path)) {
            row->setText(1, description->GetDescription());
        }
        if (listed.path == standard) {
            QFont bold = row->font(0);
            bold.setBold(true);
            row->setFont(0, bold);
            row->setFont(1, bold);
        }
        if (!outFound && listed.path == selectPath) outFound = row;
    }
}

void QVClipboardListWin::Rebuild(const NimbWString& selectPath) {
    // Clearing and filling can emit selection changes; passing them on would make the manager drop
    // its current description halfway through.
    iFilling = true;
    iTree->clear();
    QTreeWidgetItem* found = nullptr;
    FillRows(nullptr, iManager->ListDescriptions(iManager->GetFolderPath()), selectPath, found);
    iTree->expandAll();
    // Lowered before a row is selected, or SelectionChanged would return at once, also in the call
    // at the end, and the manager would keep the old selection.
    iFilling = false;
    if (found) {
        iTree->setCurrentItem(found);
        iTree->scrollToItem(found);
    } else {
        iTree->clearSelection();
    }
    // Called directly as well, because clearing an empty selection emits no signal. After
    // Rebuild({}) the manager has neither a current description nor a current folder.
    SelectionChanged();
}

void QVClipboardListWin::SelectionChanged() {
    if (iFilling) return;
    // With no row or several rows selected the manager gets an empty path, which clears its
    // current item.
    const QList<QTreeWidgetItem*> rows = iTree->selectedItems();
    iManager->ShowSelection(rows.size() == 1 ? PathOf(rows.front()) : NimbWString());
    ShowFields();
}

void QVClipboardListWin::ShowFields() {
    QVClipboard* current = iManager->GetCurrent();
    const NimbWString folder = iManager->GetCurrentFolder();
    const bool standard = current && iManager->IsStandard(current);
    iName->setText(current ? current->GetFileName() : QFileInfo(folder).fileName());
    iDescription->setEnabled(current != nullptr);
    iDescription->setText(current ? current->GetDescription() : NimbWString());
    iDefault->setChecked(standard);
    // For the standard description the box is ticked and locked: the standard changes by choosing
    // another one, not by clearing the mark.
    iDefault->setEnabled(current && !standard);
    ShowAddTitle(current != nullptr);
    // Agrees with the manager's answer to the enable query for Remove. Whether a folder holds the
    // standard description is found out only on deletion.
    iRemove->setEnabled((current && !standard) || !folder.isEmpty());
    iEdit->setEnabled(current != nullptr);
}

// Updates one cell, since Rebuild would list the folder again and reset the selection.
void QVClipboardListWin::ShowCurrentDescription() {
    QVClipboard* current = iManager->GetCurrent();
    if (QTreeWidgetItem* row = iTree->currentItem(); row && current)
        row->setText(1, current->GetDescription());
}

void QVClipboardListWin::ShowAddTitle(bool copy) {
    const QString title =
        copy ? L("$$$/QVClipboardMgr_Copy=Copy") : L("$$$/QVClipboardMgr_New=New");
    if (iAdd->text() != title) iAdd->setText(title);
}

void QVClipboardListWin::Send(uint32_t code) { (void)NimbMessage::Send(nullptr, iManager, code); }

void QVClipboardListWin::AddOrCopy() { Send(QVClipboardMgr::kMsgAddOrCopy); }

void QVClipboardListWin::NewFolder() { Send(QVClipboardMgr::kMsgNewFolder); }

void QVClipboardListWin::RenameFromField() { Send(QVClipboardMgr::kMsgRename); }

void QVClipboardListWin::DescriptionFromField() { Send(QVClipboardMgr::kMsgDescriptionChanged); }

void QVClipboardListWin::SetDefault() { Send(QVClipboardMgr::kMsgSetDefault); }

void QVClipboardListWin::Remove() { Send(QVClipboardMgr::kMsgRemove); }

void QVClipboardListWin::Edit() { Send(QVClipboardMgr::kMsgEdit); }
