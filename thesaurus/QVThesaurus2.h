#pragma once
// The thesaurus module. This form carries what the application asks of it at
// start-up and quit: the term tree, its window and the search panel come with
// the thesaurus itself. The module is created by the application's start-up
// and is the instance while it lives.

#include "nimb/NimbModule.h"

class NimbWindow;

class QVThesaurus2 : public NimbModule {
    NIMB_DECLARE_CLASS(QVThesaurus2)
public:
    static constexpr const char* kModuleName = "Thesaurus2";
    static constexpr uint32_t kModuleCode = FourCC("brow");
    static constexpr uint32_t kMsgEndTitleEdit = FourCC("THeo");
    static constexpr uint32_t kMsgSaveSettings = FourCC("QVsp");

    QVThesaurus2();
    ~QVThesaurus2() override;

    // The module; null while none exists.
    static QVThesaurus2* GetInstance();

    NimbErr Start() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    // Places the search panel when the Find & Replace module is enabled; does
    // nothing while the thesaurus has no window to hold it.
    virtual void AddSearchPanel();
    // The thesaurus window; null while it has none.
    virtual NimbWindow* GetWindow() const { return nullptr; }
};
