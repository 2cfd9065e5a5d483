#pragma once
// The base of every preference panel: 'defa' restores the panel's defaults,
// 'stdi' shows the stored values, and OK applies every panel.
//
// A panel is the root object of an object resource of module kind 'pref'.
// Object resource members, each may be left out:
//   iTitle     wstring  the title the preferences window lists ("$$$/..." localised)
//   iOrder     int32    where the window lists the panel (smaller first)
//   iIconName  string   the icon resource shown beside the title ("10003")
//   iView      object   the panel's main view, which the window shows
// A derived class's members follow (usually references to controls inside iView).
//
// The panel owns its main view except while the preferences window shows it;
// the window takes it (TakeMainView) and gives it back (ReturnMainView).
// Commands of the panel's controls climb from the main view to the panel.

#include "nimb/NimbMessageHandler.h"

class NimbIcon;
class NimbPrefSpace;
class NimbView;

class KPPrefController : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(KPPrefController)
public:
    static constexpr uint32_t kPanelKind = FourCC("pref");
    static constexpr uint32_t kCmdDefaults = FourCC("defa");
    static constexpr uint32_t kCmdShowStored = FourCC("stdi");

    KPPrefController();
    ~KPPrefController() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;

    // Refreshes the controls from the panel's values.
    virtual void UpdateControls();
    // Takes the controls' values into the panel's values.
    virtual void ApplyControls();
    // Restores defaults; answers whether the panel handled it.
    virtual bool MsgDefaults();
    // 'defa': a query answers whether the panel has defaults to restore (the
    // base: no); a command restores them (MsgDefaults above) and shows them.
    virtual bool MsgDefaults(NimbMessage& message);

    // The panel's own stored values; the base keeps none.
    virtual void ReadPrefsFrom(NimbPrefSpace& store);
    virtual void WritePrefsTo(NimbPrefSpace& store);
    // WritePrefsTo with the application's store (nothing without one).
    virtual void SaveToStore();
    // ReadPrefsFrom with the application's store.
    void ReadPrefs();
    // WritePrefsTo with the application's store, then ApplyControls.
    void WritePrefs();

    // The icon named by the panel's icon name, loaded on first use; the panel
    // keeps it. Null icon contents when no such icon exists.
    virtual NimbIcon* GetIcon();

    // The localised title (empty when the resource gave none).
    NimbWString GetTitle() const;
    void SetTitle(const NimbWString& title) { iTitle = title; }
    int32_t GetOrder() const { return iOrder; }
    void SetOrder(int32_t order) { iOrder = order; }
    const NimbString& GetIconName() const { return iIconName; }

    // The main view, wherever it is shown; null when the panel has none.
    NimbView* GetMainView() const { return iMainView; }
    // Hands the main view to the preferences window (null when already handed out).
    NimbPtr<NimbView> TakeMainView();
    // Takes the main view back from the window.
    void ReturnMainView(NimbPtr<NimbView> view);

    bool HandleMessage(NimbMessage& message) override;

private:
    NimbWString iTitle;
    int32_t iOrder = 0;
    NimbString iIconName;
    NimbIcon* iIcon = nullptr;      // owned, made by GetIcon
    NimbView* iMainView = nullptr;  // owned while iOwnsMainView
    bool iOwnsMainView = false;
};
