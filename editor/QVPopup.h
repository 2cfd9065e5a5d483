#pragma once
// The popup button of an entry: a push button with a menu of the field
// definition's popup items. Each menu entry carries a tag: the index of its
// item in the definition's list, -1 for "Edit...", -2 for the entries of the
// kind menu. Choosing an entry makes it the button's value and sends the
// button's command (the entry sets 'EPse' and itself as target).
//
// The class library has no menu button of its own, so this one builds on its
// push button and gives the button's widget a menu.

#include <QStringList>
#include <vector>

#include "editor/QVPopupItem.h"
#include "nimb/gui/NimbButton.h"

class QMenu;
class QVEntryControl;

class QVPopup : public NimbButton {
    NIMB_DECLARE_CLASS(QVPopup)
public:
    static constexpr int32_t kTagEdit = -1;
    static constexpr int32_t kTagKind = -2;
    static constexpr uint32_t kCmdPopupEditor = FourCC("EPed");

    QVPopup();
    ~QVPopup() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    virtual void SetItemTag(int32_t index, int32_t tag);
    virtual int32_t GetItemTag(int32_t index) const;
    virtual void SetDefinition(QVEntryControl* definition);
    virtual QVEntryControl* GetDefinition() const { return iDefinition; }
    // 'EPed': runs the popup editor on the definition's list; whether the
    // list changed.
    virtual bool OpenPopupEditor(NimbMessage& message);
    // A copy of the definition's items (none without a definition).
    virtual QVPopupItemList CopyItems() const;
    // The definition takes the list, every entry showing it rebuilds its
    // menu and, unless SetSavesFile(false), the popup file is written at once.
    virtual void SetItems(QVPopupItemList items);
    // The definition reads its popup file again (another workstation's list).
    virtual void ReloadItems();
    // A preference panel keeps edits in memory until its OK.
    void SetSavesFile(bool saves) { iSavesFile = saves; }
    // The definition's items as menu entries.
    virtual void BuildMenu();
    virtual void AddEditItem();
    virtual void AddEditItemAtTop();
    virtual void AddEditItemAtBottom();
    virtual void RemoveEditItem();
    virtual void RemoveEditItemAtTop();
    virtual void RemoveEditItemAtBottom();
    // Text, today, today short and the asset-information columns (tag -2).
    virtual void BuildKindMenu(bool withoutSeparator);
    virtual void BuildUrgencyMenu();

    // Menu entries.
    int32_t CountEntries() const { return int32_t(iEntries.size()); }
    NimbWString GetEntryText(int32_t index) const;
    bool IsSeparatorEntry(int32_t index) const;
    // Texts of every entry in menu order (separators as "-").
    QStringList GetEntryTexts() const;
    // Chooses an entry as the user would: it becomes the value and the
    // command goes out. Separators and indexes out of range do nothing.
    void ChooseEntry(int32_t index);

    static NimbWString KindName(int32_t kind);
    static NimbWString ItemText(const QVPopupItem& item);
    // The kind (and, for an asset-information column, its key) of a text of
    // the kind menu; -1 when it is none.
    static void KindFromMenuText(const NimbWString& text, int32_t& outKind, NimbString& inOutKey);

protected:
    QWidget* MakeWidget() override;

private:
    struct Entry {
        NimbWString text;
        int32_t tag = 0;
        bool separator = false;
    };
    void AppendEntry(const NimbWString& text, int32_t tag, bool separator = false);
    void RestoreSelection(int32_t remembered);
    // The button's menu follows the entries: at once where it shows, else
    // when it is next opened (FillWidgetMenu).
    void RebuildWidgetMenu();
    void FillWidgetMenu();

    QVEntryControl* iDefinition = nullptr;
    std::vector<Entry> iEntries;
    bool iSavesFile = true;
    bool iMenuStale = true;  // the widget's menu does not hold iEntries yet
};
