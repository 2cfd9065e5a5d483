#pragma once
// The base of every preference panel: 'defa' restores the panel's defaults,
// 'stdi' shows the stored values, and OK applies every panel. The window side
// (controls read from the panel's object resource) comes with the preferences
// window; this is what the panels' models stand on.

#include "nimb/NimbMessageHandler.h"

class KPPrefController : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(KPPrefController)
public:
    KPPrefController();
    ~KPPrefController() override;

    // Refreshes the controls from the panel's values.
    virtual void UpdateControls();
    // Takes the controls' values into the panel's values.
    virtual void ApplyControls();
    // Restores defaults; answers whether the panel handled it.
    virtual bool MsgDefaults();

    bool HandleMessage(NimbMessage& message) override;
};
