#pragma once
// The "Description List" window: the descriptions folder as a tree (folders
// expand, descriptions are rows; the name and the description text in two
// columns, the standard description in bold), the fields for the selected
// row's name and text, the "Default" box and the buttons Add/Copy, New
// Folder, Remove and Edit. Every operation is the description manager's;
// the window shows its results and its refusals.
//
// Owned by the description manager; lives on the user-interface thread.

#include <QWidget>
#include <vector>

#include "editor/QVClipboardMgr.h"
#include "nimb/NimbTypes.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVClipboardMgr;

class QVClipboardListWin : public QWidget {
public:
    explicit QVClipboardListWin(QVClipboardMgr* manager);
    ~QVClipboardListWin() override;

    // Rows from disk again; `selectPath` is selected when given.
    void Rebuild(const NimbWString& selectPath);

    // The commands of the buttons and fields (also what tests press): each
    // sends its message to the description manager, which does the work.
    void AddOrCopy();
    void NewFolder();
    void RenameFromField();
    void DescriptionFromField();
    void SetDefault();
    void Remove();
    void Edit();

    QTreeWidget* GetTree() const { return iTree; }
    QLineEdit* GetNameField() const { return iName; }
    QLineEdit* GetDescriptionField() const { return iDescription; }
    QCheckBox* GetDefaultBox() const { return iDefault; }
    QPushButton* GetAddButton() const { return iAdd; }
    // The path of the row, empty for none.
    static NimbWString PathOf(const QTreeWidgetItem* item);

    // The fields again from the manager's selection.
    void ShowFields();
    // The current row's description text after it changed.
    void ShowCurrentDescription();
    // "Copy" while a description is current, else "New".
    void ShowAddTitle(bool copy);

private:
    void FillRows(QTreeWidgetItem* parent, const std::vector<QVClipboardMgr::ListedItem>& items,
                  const NimbWString& selectPath, QTreeWidgetItem*& outFound);
    void SelectionChanged();
    void Send(uint32_t code);

    QVClipboardMgr* iManager;
    QTreeWidget* iTree = nullptr;
    QLineEdit* iName = nullptr;
    QLineEdit* iDescription = nullptr;
    QCheckBox* iDefault = nullptr;
    QPushButton* iAdd = nullptr;
    QPushButton* iRemove = nullptr;
    QPushButton* iEdit = nullptr;
    bool iFilling = false;
};
