#pragma once
// The preview window of a caption editor: the editor's image, large. It
// follows the editor's image, shows it scaled to the window ("Scale to Fit")
// or at its own size with scroll bars, can stay beside the editor window
// ("Stick"), turns what it shows by quarter turns, passes next/previous on
// to its editor and prints its picture. Both boxes are kept in the
// preferences ("AnpaPreview_Stick", "AnpaPreview_ScaleToFit").
//
// At its own size the window shows the picture decoded whole, within the
// decode budget (QVDecodeBudget), not the gallery's preview, which is made
// for a box of the preview size; a picture the decoder refuses falls back
// on the preview. The window keeps the decoded picture while it shows it.
//
// Turning is the window's own: it turns its copy of the picture, never the
// asset's preview, so nothing is written into the image file.
//
// Object resource members after the popup window's (references, each may be
// null):
//   iEditor       the editor (set again by SetEditor)
//   iPictureView  the picture view (a QVEditorPictureView)
//   iStickButton  the "Stick" check box
//   iScaleButton  the "Scale to Fit" check box
//   iScrollView   the scroll view the picture view lies in

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QWindow>
#include <optional>

#include "editor/QVPopupWindow.h"

class NimbCheckBox;
class NimbPictureView;
class NimbPixMap;
class NimbPrefSpace;
class NimbScrollView;
class QVAsset;
class QVEditor;

class QVPreviewWin : public QVPopupWindow {
    NIMB_DECLARE_CLASS(QVPreviewWin)
public:
    static constexpr const char* kModuleName = "PreviewModule";
    static constexpr uint32_t kModuleCode = FourCC("Prev");
    // Sent by the Scale to Fit box or the window itself; nothing.
    static constexpr uint32_t kMsgScaleToFit = FourCC("AEsf");
    // Sent by the Stick box of the preview window; nothing: keep it beside the editor.
    static constexpr uint32_t kMsgStick = FourCC("AEst");
    static constexpr int32_t kStickGap = 0;
    static constexpr const char* kPrefStick = "AnpaPreview_Stick";
    static constexpr const char* kPrefScaleToFit = "AnpaPreview_ScaleToFit";
    // The size a picture is taken to have before one is shown.
    static constexpr float kInitialNaturalSide = 50;

    QVPreviewWin();
    ~QVPreviewWin() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    // The user or the program resized the window: the picture fits again.
    void HandleResize(const QSize& oldSize, const QSize& newSize) override;
    // The window's bounds (when it has a key), then both boxes.
    void ReadPrefs() override;
    void WritePrefs() override;
    void SetVisible(bool visible) override;

    // ---- own operations, in slot order ----
    virtual void Reserved1() {}
    virtual void SetEditor(QVEditor* editor);
    // Shows a share of the picture; the asset or the editor manager keeps it.
    virtual void SetPicture(NimbPixMap* picture);
    virtual void SetAsset(QVAsset* asset);
    // Moves beside the editor window's right edge when "Stick" is on.
    virtual void StickToEditor();
    // 'AEsf': fits the picture or shows it at its size, by the box.
    virtual bool HandleScaleToFit(NimbMessage& message);
    // Fits the picture into the area around the scroll view.
    virtual void FitToScrollArea();
    // Scales the picture, up or down, to the largest size the scroll view
    // shows whole, centred.
    virtual void ScaleToFit();
    // The picture at its own size, centred, scrolled when it is larger.
    virtual void ShowActualSize();
    virtual void Reserved2() {}
    // 'RoAc', 'RoCl': turns what the window shows by a quarter turn.
    virtual bool HandleRotate(NimbMessage& message);
    // 'PRIT': the picture view goes to the print manager.
    virtual bool MsgPrint(NimbMessage& message);

    virtual QVEditor* GetEditor() const { return iEditor; }
    virtual NimbPictureView* GetPictureView() const { return iPictureView; }
    virtual bool IsStuck() const;
    virtual bool IsScaledToFit() const;
    NimbScrollView* GetScrollView() const { return iScrollView; }
    // The shown picture's own size (after the window's turns).
    QSizeF GetNaturalSize() const { return iNaturalSize; }
    // Quarter turns clockwise of what is shown, 0 to 3.
    int32_t GetQuarterTurns() const { return iQuarterTurns; }

    // The two boxes from a store, each keeping its state when its key is
    // missing, and into a store.
    void ReadPrefsFrom(const NimbPrefSpace& store);
    void WritePrefsTo(NimbPrefSpace& store) const;

private:
    // Places the picture view at `shown` size, centred in the content of `content` size.
    void PlacePicture(const QSize& content, const QSize& shown);
    // The size the natural size takes, scaled to fit `area`; empty for an
    // empty area or a picture without size.
    QSize FittedSize(const QSize& area) const;
    // The picture turned by the window's quarter turns; the window keeps it.
    NimbPixMap* Turned(NimbPixMap* picture);
    // The asset's picture decoded at its own size, upright; the window keeps
    // it. Null when it cannot be decoded (or is over the decode budget).
    NimbPixMap* DecodeActualSize(QVAsset& asset);
    // Whether the window shows the editor's picture at its own size but not
    // yet decoded so (the box was unticked over a preview).
    bool WantsActualSize() const;
    void DecorateButtons();
    // The user's moves of the window reach WindowMoved; the window's own
    // moves beside the editor do not count.
    void WatchOwnMoves();
    // A stuck preview dragged away from its editor is stuck no more.
    void WindowMoved();

    QVEditor* iEditor = nullptr;  // not owned
    NimbPictureView* iPictureView = nullptr;
    NimbCheckBox* iStickButton = nullptr;
    NimbCheckBox* iScaleButton = nullptr;
    NimbScrollView* iScrollView = nullptr;
    QSizeF iNaturalSize{kInitialNaturalSide, kInitialNaturalSide};
    bool iMovingByStick = false;
    std::optional<QPoint> iStuckAt;  // where sticking last placed the window
    QPointer<QWindow> iWatchedHandle;
    bool iSizeSet = false;
    int32_t iQuarterTurns = 0;
    // The file whose picture the turns belong to; another file starts upright.
    NimbWString iTurnedPath;
    NimbPtr<NimbPixMap> iTurned;
    // The picture at its own size and the file it was decoded from (also
    // when that failed, so that it is not tried again for the same showing).
    NimbPtr<NimbPixMap> iActualSize;
    NimbWString iActualSizePath;
};
