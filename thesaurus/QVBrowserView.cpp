#include "thesaurus/QVBrowserView.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QKeyEvent>
#include <QTreeView>
#include <functional>

#include "nimb/NimbClassRecord.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbMessageHandler.h"
#include "thesaurus/QVThesaurusObj.h"

NIMB_DEFINE_CLASS(QVBrowserView, NimbView)

namespace {

// The rows of the tree: each index points at its entry. Rebuilt (reset)
// after every change, so no index outlives the entry it points at.
class EntryModel : public QAbstractItemModel {
public:
    explicit EntryModel(QVBrowserView* view) : iView(view) {}

    QVThesaurusObj* EntryOf(const QModelIndex& index) const {
        if (!index.isValid()) return iView->GetRoot();
        return static_cast<QVThesaurusObj*>(index.internalPointer());
    }
    QModelIndex IndexOf(QVThesaurusObj* entry) const {
        if (!entry || !entry->GetParent()) return {};
        return createIndex(entry->GetParent()->IndexOfChild(entry), 0, entry);
    }
    QModelIndex index(int row, int column, const QModelIndex& parent) const override {
        QVThesaurusObj* owner = EntryOf(parent);
        QVThesaurusObj* child = owner ? owner->GetChild(row) : nullptr;
        return child && column == 0 ? createIndex(row, 0, child) : QModelIndex();
    }
    QModelIndex parent(const QModelIndex& index) const override {
        QVThesaurusObj* entry = index.isValid() ? EntryOf(index) : nullptr;
        return entry ? IndexOf(entry->GetParent()) : QModelIndex();
    }
    int rowCount(const QModelIndex& parent) const override {
        QVThesaurusObj* entry = EntryOf(parent);
        return entry ? entry->CountChildren() : 0;
    }
    int columnCount(const QModelIndex&) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override {
        QVThesaurusObj* entry = EntryOf(index);
        if (!entry || !index.isValid()) return {};
        switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
                return entry->GetTitle();
            case Qt::FontRole: {
                // Disabled entries stay visible but look set apart.
                QFont font;
                font.setItalic(entry->IsDisabled());
                return font;
            }
            case Qt::ForegroundRole:
                return entry->IsDisabled() ? QVariant(QColor(Qt::gray)) : QVariant();
            default:
                return {};
        }
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !index.isValid()) return false;
        iView->NoteRenamed(EntryOf(index), value.toString());
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags flags = QAbstractItemModel::flags(index);
        if (index.isValid() && iRenameAllowed) flags |= Qt::ItemIsEditable;
        return flags;
    }
    void Reset() {
        beginResetModel();
        endResetModel();
    }
    bool iRenameAllowed = true;

private:
    QVBrowserView* iView;
};

class BrowserTree : public QTreeView {
public:
    BrowserTree() = default;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) &&
            state() != QAbstractItemView::EditingState && currentIndex().isValid()) {
            if (iDeleteHook) iDeleteHook();
            return;
        }
        QTreeView::keyPressEvent(event);
    }

public:
    std::function<void()> iDeleteHook;
};

EntryModel* ModelOf(QTreeView* tree) {
    return tree ? static_cast<EntryModel*>(tree->model()) : nullptr;
}

}  // namespace

QVBrowserView::QVBrowserView() = default;

QVBrowserView::~QVBrowserView() { FreeMembersOnce(); }

void QVBrowserView::FreeMembers() {
    iRoot = nullptr;
    iTarget = nullptr;
    NimbView::FreeMembers();
}

QWidget* QVBrowserView::MakeWidget() {
    auto* tree = new BrowserTree();
    auto* model = new EntryModel(this);
    model->setParent(tree);
    tree->setModel(model);
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    tree->iDeleteHook = [this] { Notify(kMsgDelete); };
    QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, tree, [this] {
        if (!iQuiet) Notify(kMsgSelectionChanged);
    });
    QObject::connect(tree, &QTreeView::doubleClicked, tree, [this] { Notify(kMsgDoubleClick); });
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(tree, &QWidget::customContextMenuRequested, tree,
                     [this] { Notify(kMsgContextMenu); });
    return tree;
}

QTreeView* QVBrowserView::GetTreeView() { return static_cast<QTreeView*>(GetWidget()); }

void QVBrowserView::Notify(uint32_t code) {
    if (iTarget) (void)NimbMessage::Send(this, iTarget, code);
}

void QVBrowserView::SetRoot(QVThesaurusObj* root) {
    iRoot = root;
    Reload();
}

void QVBrowserView::Reload() {
    QTreeView* tree = GetTreeView();
    EntryModel* model = ModelOf(tree);
    if (!model) return;
    iQuiet = true;
    model->Reset();
    iQuiet = false;
}

std::vector<int> QVBrowserView::GetSelection() const {
    QTreeView* tree = const_cast<QVBrowserView*>(this)->GetTreeView();
    std::vector<int> path;
    if (!tree) return path;
    for (QModelIndex index = tree->currentIndex(); index.isValid(); index = index.parent())
        path.insert(path.begin(), index.row());
    return path;
}

void QVBrowserView::SetSelection(const std::vector<int>& path) {
    QTreeView* tree = GetTreeView();
    EntryModel* model = ModelOf(tree);
    if (!model) return;
    QModelIndex index;
    for (int row : path) {
        const QModelIndex child = model->index(row, 0, index);
        if (!child.isValid()) break;
        index = child;
    }
    iQuiet = true;
    if (index.isValid()) {
        tree->setCurrentIndex(index);
        tree->scrollTo(index);
    } else {
        tree->selectionModel()->clear();
        tree->setCurrentIndex({});
    }
    iQuiet = false;
}

void QVBrowserView::SetRenameAllowed(bool allowed) {
    if (EntryModel* model = ModelOf(GetTreeView())) model->iRenameAllowed = allowed;
}

void QVBrowserView::NoteRenamed(QVThesaurusObj* entry, const NimbWString& title) {
    if (!entry) return;
    iEditedTitle = title;
    Notify(kMsgRename);
}

QFont QVBrowserView::GetNormalFont() const {
    QWidget* widget = const_cast<QVBrowserView*>(this)->GetWidget();
    return widget ? widget->font() : QFont();
}

QFont QVBrowserView::GetDisabledFont() const {
    QFont font = GetNormalFont();
    font.setItalic(true);
    return font;
}
