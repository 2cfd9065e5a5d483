#pragma once
// The Exif page of a caption editor: the Exif fields (61 to 71) and the list
// of the image's Exif entries (the "All" box, a QVExifEntry with its
// QVExifFinderHandler). Built from "ExifSubeditor" 'exed' or, for the large
// editor sizes, "ExifSubeditorBig" 'exgb'.
//
// Object resource members after the sub-editor's:
//   iExifHandler  reference  the list's handler

#include <QPointer>
#include <QWidget>

#include "editor/QVSubEditor.h"

class QVExifFinderHandler;

class QVExifSubEditor : public QVSubEditor {
    NIMB_DECLARE_CLASS(QVExifSubEditor)
public:
    QVExifSubEditor();
    ~QVExifSubEditor() override;

    // Leaves the image first: removal marks nobody saved are dropped. Its
    // entries, which stay in the editor's window, no longer reach the editor
    // nor the handler that goes with this page.
    void FreeMembers() override;
    NimbErr Init() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    bool HandleMessage(NimbMessage& message) override;
    NimbString GetName() const override;

    virtual bool MsgAssetSet(NimbMessage& message);
    virtual bool MsgSaved(NimbMessage& message);
    virtual bool MsgSyncValues(NimbMessage& message);
    virtual bool MsgMultipleFiles(NimbMessage& message);
    virtual QVExifFinderHandler* GetHandler() const { return iExifHandler; }

private:
    // The list is filled for an editor someone sees (or a page on its own);
    // an editor of a hidden run never shows it, one shown later fills it then.
    bool IsSeen() const;

    QVExifFinderHandler* iExifHandler = nullptr;  // not owned
    // The root view's widget: gone once the views (and the entries) are.
    QPointer<QWidget> iRootWidget;
};
