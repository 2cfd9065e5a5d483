#pragma once
// The "UnitTests" developer menu; the application builds it when the "UnitTests"
// switch is on. Its one item, "Run all Tests" ('RuNa'), answers true and starts
// nothing: the tests are programs of their own (ctest), not hosted by the program.

#include "nimb/NimbMessageHandler.h"

class QVUnitTest : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVUnitTest)
public:
    // Broadcast by QVApp once its menus are built; the sender is the application.
    static constexpr uint32_t kMsgMenusReady = FourCC("ADIN");
    // Sent by the Unit Test menu's item; nothing.
    static constexpr uint32_t kMsgRunAll = FourCC("RuNa");

    QVUnitTest();
    ~QVUnitTest() override;

    // Listens for the broadcast that the menus are built.
    NimbErr Init() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // Whether the "UnitTests" submenu belongs in the window menu.
    bool IsMenuWanted() const { return iMenuWanted; }

private:
    bool iMenuWanted = false;
};
