#pragma once
// The description manager, as far as the caption editors use it: the
// standard description, the last description (filled after every save), the
// automatic-insert choice, named descriptions made by "Save Description
// as...", and the typed payload that carries a description inside a
// description command ('clip').
//
// The manager owns every description it hands out; they live as long as it.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "nimb/NimbMessageHandler.h"

class NimbMenu;
class NimbMenuItem;
class NimbView;
class NimbPrefSpace;
class QVClipboard;

class QVClipboardMgr : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVClipboardMgr)
public:
    // What a description command carries: the description to apply. A
    // command whose payload is anything else carries no description.
    struct DescriptionPayload {
        QVClipboard* description = nullptr;
    };

    QVClipboardMgr();
    ~QVClipboardMgr() override;

    static QVClipboardMgr* GetInstance();

    void FreeMembers() override;

    // ---- description commands ----
    // The description a command carries, or null (no payload, a payload of
    // another type, or a description this manager does not know).
    static QVClipboard* GetDescriptionOf(NimbMessage& message);
    static void SetDescriptionOn(NimbMessage& message, QVClipboard* description);

    // The manager's settings, written at quit into the store; none yet.
    virtual void WritePrefs(NimbPrefSpace& store) const;

    // ---- operations, in slot order ----
    virtual NimbMenu* GetMenu() const { return iMenu; }
    virtual void SetMenu(NimbMenu* menu) { iMenu = menu; }
    virtual QVClipboard* GetStandardClipboard();
    virtual QVClipboard* GetLastClipboard();
    // The description of the automatic insert: the last description while
    // the index is 0.
    virtual QVClipboard* GetAutoInsertClipboard();
    virtual int32_t GetAutoInsertIndex() const { return iAutoInsertIndex; }
    virtual void SetAutoInsertIndex(int32_t index) { iAutoInsertIndex = index; }
    virtual void SetAutoInsertClipboard(QVClipboard* description);
    virtual bool IsLast(const QVClipboard* description) const;
    virtual bool IsStandard(const QVClipboard* description) const;
    // Whether the manager made the description (and so it is safe to use).
    virtual bool Knows(const QVClipboard* description) const;
    // Asks for the name of a new description; false when cancelled or empty.
    virtual bool AskClipboardName(NimbWString& outName);
    // A new description under that name (made unique among the manager's).
    virtual QVClipboard* NewClipboardAtPath(const NimbWString& name);
    virtual NimbWString GetName(const QVClipboard* description) const;
    // A description's text stored: nothing to write while descriptions live
    // in memory; answers whether the description is one of the manager's.
    virtual bool Save(QVClipboard* description, bool showInList);
    // The descriptions that menus list (named and standard ones).
    virtual int32_t CountListed() const;
    virtual QVClipboard* GetListed(int32_t index) const;
    // The flyout of descriptions under the button; the chosen one goes to
    // `target` as a 'clip' command.
    virtual void ShowClipboardFlyout(NimbView* button, NimbMessageHandler* target);
    // Appends the listed descriptions to a menu; each item sends 'clip'
    // carrying its description.
    virtual void BuildDescriptionMenu(NimbMenu& menu);
    virtual void RebuildMenu();
    virtual void FocusNameField() {}

    // Test hook: the name the next AskClipboardName answers (empty: cancel).
    using NameAsker = std::function<bool(NimbWString& outName)>;
    static void SetNameAsker(NameAsker asker);

private:
    struct Held {
        QVClipboard* description;  // owned
        NimbWString name;
        bool listed;
    };
    QVClipboard* Make(const NimbWString& name, bool listed);

    NimbMenu* iMenu = nullptr;
    std::vector<Held> iDescriptions;
    QVClipboard* iStandard = nullptr;
    QVClipboard* iLast = nullptr;
    QVClipboard* iAutoInsert = nullptr;
    int32_t iAutoInsertIndex = 0;
    int32_t iMenuBaseCount = -1;
    // The items of the description menus built last and what each stands for.
    std::vector<std::pair<NimbMenuItem*, QVClipboard*>> iMenuItems;
};
