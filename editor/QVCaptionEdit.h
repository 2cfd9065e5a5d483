#pragma once
// The large-text window of an entry: a long value (a caption, for instance)
// edited in a window of its own. The entry creates the module, fills the
// text, runs the window modally and takes the text back on OK. While the
// window exists it is the program's one caption text object, so thesaurus
// terms go into it rather than into the entry behind it.
//
// Import ('ACim') replaces the whole text with a text file's: a regular file
// of at most kMaxImportBytes, read as its byte-order mark says, else as UTF-8
// when it is valid UTF-8, else in the 8-bit encoding captions are read in.
// Export ('ACex') writes the text as UTF-8 ("Caption.txt" proposed) through a
// temporary file renamed over the target, so a failed export leaves an
// existing file as it was. Either tells a failure with the file and the
// reason; neither touches the entry before OK.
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
    static constexpr uint32_t kCmdNothing = FourCC("AAAA");
    static constexpr uint32_t kCmdApplyThesaurus = FourCC("ATdc");
    static constexpr uint32_t kCmdImport = FourCC("ACim");
    static constexpr uint32_t kCmdExport = FourCC("ACex");
    // A caption text larger than this is no caption: the file is refused.
    static constexpr int64_t kMaxImportBytes = 1024 * 1024;

    QVCaptionEdit();
    ~QVCaptionEdit() override;
    NimbErr InitFromStream(NimbObjStream& stream) override;
    // The window's commands (Import, Export) reach the module.
    NimbErr Start() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    virtual void SetEntry(QVEntry* entry) { iEntry = entry; }
    virtual NimbTextView* GetTextView() const { return iTextView; }
    virtual bool HandleImport(NimbMessage& message);
    virtual bool HandleExport(NimbMessage& message);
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
