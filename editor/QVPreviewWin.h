#pragma once
// The preview window of a caption editor: the editor's image, large. It
// follows the editor's image, can stay beside the editor window ("Stick"),
// and passes next/previous on to its editor.
//
// Object resource members after the popup window's (references, each may be
// null):
//   iEditor       the editor (set again by SetEditor)
//   iPictureView  the picture view
//   iStickButton  the "Stick" check box
//   iScaleButton  the "Scale to Fit" check box
//   iScrollView   the view around the picture

#include "editor/QVPopupWindow.h"

class NimbCheckBox;
class NimbPictureView;
class NimbPixMap;
class QVAsset;
class QVEditor;

class QVPreviewWin : public QVPopupWindow {
    NIMB_DECLARE_CLASS(QVPreviewWin)
public:
    static constexpr const char* kModuleName = "PreviewModule";
    static constexpr uint32_t kModuleCode = FourCC("Prev");
    static constexpr uint32_t kMsgScaleToFit = FourCC("AEsf");
    static constexpr uint32_t kMsgStick = FourCC("AEst");
    static constexpr int32_t kStickGap = 0;

    QVPreviewWin();
    ~QVPreviewWin() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // ---- own operations, in slot order ----
    virtual void Reserved1() {}
    virtual void SetEditor(QVEditor* editor);
    // Shows a share of the picture; the asset or the editor manager keeps it.
    virtual void SetPicture(NimbPixMap* picture);
    virtual void SetAsset(QVAsset* asset);
    // Moves beside the editor window's right edge when "Stick" is on.
    virtual void StickToEditor();
    virtual QVEditor* GetEditor() const { return iEditor; }
    virtual NimbPictureView* GetPictureView() const { return iPictureView; }
    virtual bool IsStuck() const;

private:
    QVEditor* iEditor = nullptr;  // not owned
    NimbPictureView* iPictureView = nullptr;
    NimbCheckBox* iStickButton = nullptr;
    NimbCheckBox* iScaleButton = nullptr;
    NimbView* iScrollView = nullptr;
    bool iMovingByStick = false;
};
