#pragma once
// A sub-editor: an extra page of a caption editor that a plug-in brings (the
// Exif page is one). It is built from the plug-in's object resource; the
// editor takes its root view into a tab and its entries into its entry list,
// and deletes the sub-editor with itself.

#include "nimb/NimbList.h"
#include "nimb/NimbModule.h"

class NimbView;
class QVEditor;

class QVSubEditor : public NimbModule {
    NIMB_DECLARE_CLASS(QVSubEditor)
public:
    QVSubEditor();
    ~QVSubEditor() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    NimbErr FinishCreate() override;
    // 'AAAA' answers true; everything else goes to the module.
    bool HandleMessage(NimbMessage& message) override;

    // The view holding the whole page (owned by the resource's window).
    virtual NimbView* GetRootView() const;
    // The name shown for the page; the base has none.
    virtual NimbString GetName() const;
    // The page's entries in tab order; the list does not own them.
    virtual NimbList* GetEntryList();
    // The editor the page belongs to; null while detached.
    virtual QVEditor* GetEditor() const;
    virtual void SetEditor(QVEditor* editor);

private:
    NimbView* iAllContaingView = nullptr;  // not owned
    NimbList iEntryList;                   // references only
    QVEditor* iEditor = nullptr;           // not owned
};
