#pragma once
// The editor that lays out one caption with its picture as a sheet of paper:
// a page view with a picture area above a text area of read-only field
// texts. It is built for one caption, printed through the print manager and
// deleted; it never shows a window, opens no file and saves nothing.
//
// Object resource members after the editor's (in this order):
//   iFilenameStaticText  reference  shows the picture's file name
//   iPictureView         reference  the printed picture
//   iPrintView           reference  the page view that is printed
//   iTextSuperview       reference  the area of the field texts
//   iPictureSuperview    reference  the area of the picture
// The picture view lies in an entry of the picture field (id 20) that fills
// the picture area, so LoadEntries hands it the picture.

#include <QSize>

#include "editor/QVEditor.h"
#include "nimb/NimbPixMap.h"

class NimbStaticText;
class QVEditorPictureView;

class QVPrintEditor : public QVEditor {
    NIMB_DECLARE_CLASS(QVPrintEditor)
public:
    static constexpr const char* kModuleName = "PrintEditorModule";
    static constexpr uint32_t kModuleCode = FourCC("APPr");
    // The sheet with only a chosen set of fields (a desk adds it; none ships).
    static constexpr const char* kRestrictedModuleName = "PrintRestrictedModule";
    static constexpr uint32_t kRestrictedModuleCode = FourCC("APRp");
    // How much of the page the picture area takes ("AnpaEditor_PrintPictureMode").
    static constexpr int32_t kPictureModeAsLaidOut = 0;
    static constexpr int32_t kPictureModeMostOfPage = 1;
    static constexpr int32_t kPictureModeWholePage = 2;
    // The picture area of kPictureModeMostOfPage reaches down to this part of
    // the page height, leaving the rest for the field texts.
    static constexpr double kMostOfPageHeight = 0.8;

    QVPrintEditor();
    ~QVPrintEditor() override;

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;
    bool IsPrintEditor() const override { return true; }

    // ---- own operations, in slot order ----
    // The view that is printed: the first view of the window's content.
    virtual NimbView* GetPageView() const;
    // Every field but the picture shows its value as a read-only print text;
    // the text area grows to hold them (texts that wrap take every line).
    virtual void MakePrintTexts();
    virtual void FormatTitles();
    // Prepares the caption's scale; nothing to do, as captions print whole.
    virtual void PrepareScale();
    virtual void SetFileName(const NimbWString& name);
    // Places the picture of the natural size in the picture area: turned to
    // the area's orientation when the rotate preference is on, reduced to fit
    // (never enlarged) and centred. The turned picture is the sheet's own:
    // the file and the asset's pictures stay as they are.
    virtual void LayoutPicture(const QSize& naturalSize);
    // Sizes the picture area by the picture mode and the page size, or
    // removes it (print preview off, nothing to show), and puts the text area
    // below it.
    virtual void LayoutPictureArea();
    // Page operations: raise a view's height to whole pages; count the pages
    // of the page view; move the page view up to show page `page` (from 0)
    // and answer whether it is the last; take out and delete the first
    // subview of a view. Heights are in page units of `pageHeight` (> 0).
    virtual void FitToPages(NimbView* view, int32_t pageHeight);
    virtual int32_t CountPages(int32_t pageHeight);
    virtual bool ShowPage(int32_t page, int32_t pageHeight);
    virtual void RemovePageContent(NimbView* view);

    // ---- later additions ----
    // Whether the sheet has a picture to show; without one (no image, as in a
    // description editor) the picture area goes and the texts move up.
    void SetShowsPicture(bool shows) { iShowsPicture = shows; }
    QVEditorPictureView* GetPictureView() const { return iPictureView; }
    NimbView* GetPictureArea() const { return iPictureSuperview; }
    NimbView* GetTextArea() const { return iTextSuperview; }
    NimbStaticText* GetFileNameText() const { return iFilenameStaticText; }
    int32_t GetPageCount() const { return iPageCount; }
    int32_t GetCurrentPage() const { return iCurrentPage; }

private:
    // The page size of the print manager, or an empty size without one.
    static QSizeF PageSize();
    // The height a print text needs: its own, or all its lines when it wraps.
    static int32_t PrintTextHeight(NimbStaticText& text);
    void FitTextAreaToPrintTexts();
    void FitPageViewToTexts();
    // The pages cut the sheet at whole page heights: a text that would lie
    // across a cut moves down to the next page with everything below it, so
    // no line is cut in half. A text taller than a page cannot be helped.
    void KeepTextsOffPageBreaks();

    NimbStaticText* iFilenameStaticText = nullptr;
    QVEditorPictureView* iPictureView = nullptr;
    NimbView* iPrintView = nullptr;
    NimbView* iTextSuperview = nullptr;
    NimbView* iPictureSuperview = nullptr;
    bool iPaged = false;
    int32_t iPageCount = 0;
    int32_t iCurrentPage = 0;
    bool iShowsPicture = true;
    NimbPtr<NimbPixMap> iTurnedPicture;
};
