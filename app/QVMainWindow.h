#pragma once
// The program's main window: it carries the menu bar and lists the documents
// opened in this session. Closing it is the Exit command, so the editors get
// their say before the program ends. A double click on a listed document
// opens it again (its gallery or editor comes to the front).

#include "nimb/gui/NimbWindow.h"

class NimbFile;
class NimbListBox;

class QVMainWindow : public NimbWindow {
    NIMB_DECLARE_CLASS(QVMainWindow)
public:
    static constexpr const char* kModuleName = "QVMainWindow";
    static constexpr uint32_t kModuleCode = FourCC("MaiW");
    static constexpr uint32_t kDocumentList = FourCC("docs");

    QVMainWindow();
    ~QVMainWindow() override;

    void Close() override;
    bool HandleMessage(NimbMessage& message) override;
    // Opens the document of a row as the File menu would; false outside the list.
    bool OpenRow(int32_t row);
    // Adds a row for an opened document (a document already listed moves to the top).
    void NoteDocument(const NimbFile& document);
    NimbListBox* GetDocumentList() const;
};
