#pragma once
// A view the user works: it has a value and a command that it sends when
// used, to its command target when it has one, else up the handler chain
// (superview, window, the window's next handler, the application). The
// message's sender is the control.
//
// Object resource members after the view's (each may be left out):
//   iCommand  code       the command sent when the control is used
//   iValue    int32      initial value
//   iTarget   reference  the handler the command goes to

#include "nimb/gui/NimbView.h"

class NimbControl : public NimbView {
    NIMB_DECLARE_CLASS(NimbControl)
public:
    NimbControl();
    ~NimbControl() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;

    uint32_t GetCommand() const { return iCommand; }
    void SetCommand(uint32_t command) { iCommand = command; }
    // Not owned; it must outlive the control or be cleared.
    NimbMessageHandler* GetCommandTarget() const { return iCommandTarget; }
    void SetCommandTarget(NimbMessageHandler* target) { iCommandTarget = target; }

    virtual int32_t GetValue() const { return iValue; }
    // Sets the value without sending the command.
    virtual void SetValue(int32_t value);

    // Sends the control's command (nothing when it has none); answers whether a
    // handler took it.
    bool SendCommand();
    // Sends any message the control's way (its target, else up the chain).
    bool SendToHandler(NimbMessage& message);

protected:
    // The user changed the value: store it, then send the command.
    void UserChangedValue(int32_t value);

    int32_t iValue = 0;
    // The value the resource gave, before a subclass could hold it (choices
    // that come later in the resource).
    int32_t iResourceValue = 0;

private:
    uint32_t iCommand = 0;
    NimbMessageHandler* iCommandTarget = nullptr;
};
