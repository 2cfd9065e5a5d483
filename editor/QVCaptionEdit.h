#pragma once
// The large-text window of an entry: a long value (a caption, for instance)
// edited in a window of its own. The entry creates the module, fills the
// text, runs the window modally and takes the text back on OK. While the
// window exists it is the program's one caption text object, so thesaurus
// terms go into it rather than into the entry behind it.
//
// Object resource members after the module's: iTextView (reference to the
// window's text view), iWindow (reference to the window).

#include "nimb/NimbModule.h"

class NimbTextView;
class NimbWindow;
class QVEntry;

class QVCaptionEdit : public NimbModule {
    NIMB_DECLARE_CLASS(QVCaptionEdit)
public:
    static constexpr const char* kModuleName = "QVCaptionEditModule";
    static constexpr uint32_t kModuleCode = FourCC("ACMe");

    QVCaptionEdit();
    ~QVCaptionEdit() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    virtual void SetEntry(QVEntry* entry) { iEntry = entry; }
    virtual NimbTextView* GetTextView() const { return iTextView; }
    // A thesaurus term: the command's source (QVApplyTextSource) is asked for
    // the text with the owner entry's list separator, which is appended with it.
    virtual bool HandleApplyThesaurus(NimbMessage& message);
    virtual NimbWString GetText() const;
    virtual void SetText(const NimbWString& text);

    QVEntry* GetEntry() const { return iEntry; }
    NimbWindow* GetWindow() const { return iWindow; }
    void SetTitle(const NimbWString& title);
    // Shows the window modally; the window's result (1 for OK).
    int32_t RunModal();

    // The window on show, or null.
    static QVCaptionEdit* GetInstance();

private:
    NimbTextView* iTextView = nullptr;
    NimbWindow* iWindow = nullptr;
    QVEntry* iEntry = nullptr;
};
