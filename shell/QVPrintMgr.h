#pragma once
// Prints one view (a caption sheet, a gallery page) onto as many pages as it
// needs, with a header and a footer on every page and a "Printing..." window
// with a Cancel button while pages go out. A module that paginates itself
// answers 'PMti' (SetTitle), 'PMCO' (SetPageCount) and 'PMRE' (SetPageRect).
//
// Object resource members, in this order (references into the same resource
// except iPageSetup, which the print manager owns):
//   iWindow, iHeaderLeft, iHeaderMiddle, iHeaderRight, iFooterLeft,
//   iFooterMiddle, iFooterRight, iHeaderLine, iFooterLine, iPrintSuperview,
//   iCancelDialog, iCancelDialogTitle, iPageSetup
// The header box (common parent of the header cells), the footer box and both
// lines are taken out of the window when built and put back only during a job.
//
// Pages: columns = ceil(view width / page width), rows = ceil(view height /
// page height), each at least 1; a page area without room ends the job with a
// message. Cancel aborts the job. Any failure of the printer is reported and
// ends the job.

#include <QRect>
#include <QRectF>

#include "nimb/NimbMessageHandler.h"

class NimbStaticText;
class NimbPrefSpace;
class NimbView;
class NimbWindow;
class QVPageSetupDialog;

class QVPrintMgr : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVPrintMgr)
public:
    static constexpr const char* kModuleName = "QVPrintMgr";
    static constexpr uint32_t kModuleCode = FourCC("NONE");
    static constexpr uint32_t kCmdPageSetup = FourCC("PASE");
    static constexpr uint32_t kCmdPrintPreview = FourCC("PPVW");
    static constexpr uint32_t kCmdPrint = FourCC("PRIT");
    // Sent by the print manager to the printing module; nothing: it sets the job title.
    static constexpr uint32_t kMsgTitle = FourCC("PMti");
    // Sent by the print manager to the printing module; nothing: it sets the page count.
    static constexpr uint32_t kMsgCount = FourCC("PMCO");
    // Sent by the print manager per page to the printing module; nothing: it draws.
    static constexpr uint32_t kMsgRect = FourCC("PMRE");

    // What a header or footer cell shows.
    static constexpr int32_t kShowNothing = 0;
    static constexpr int32_t kShowDate = 1;
    static constexpr int32_t kShowTitle = 2;
    static constexpr int32_t kShowSystemText = 3;
    static constexpr int32_t kShowPageText = 4;
    // A job of more pages than this is refused: a view that size is a mistake.
    static constexpr int32_t kMaxPages = 10000;

    QVPrintMgr();
    ~QVPrintMgr() override;

    // The current print manager; null when none is built.
    static QVPrintMgr* GetInstance();

    NimbErr InitFromStream(NimbObjStream& stream) override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;
    bool HandleMessage(NimbMessage& message) override;

    virtual bool MsgPrintPreview(NimbMessage& message);
    NimbView* GetPrintSuperview() const { return iPrintSuperview; }
    QVPageSetupDialog* GetPageSetup() const { return iPageSetup; }
    NimbWindow* GetCancelDialog() const { return iCancelDialog; }

    bool GetHeaderLine() const { return iHeaderLine; }
    void SetHeaderLine(bool on) { iHeaderLine = on; }
    bool GetFooterLine() const { return iFooterLine; }
    void SetFooterLine(bool on) { iFooterLine = on; }
    // Index 0 left, 1 middle, 2 right; other indexes read kShowNothing and set nothing.
    int32_t GetHeaderOption(int32_t index) const;
    void SetHeaderOption(int32_t index, int32_t option);
    int32_t GetFooterOption(int32_t index) const;
    void SetFooterOption(int32_t index, int32_t option);

    virtual void SetDefaults();
    // Values whose keys are present; the others stay.
    virtual void ReadPrefs(NimbPrefSpace& store);
    virtual void WritePrefs(NimbPrefSpace& store) const;

    // Prints the view; in fit mode it is enlarged to whole pages for the job.
    // Answers whether every page went out.
    virtual bool PrintView(NimbView* view, bool fitMode);

    // The "Printing..." window, shown modeless while pages go out.
    virtual void StartCancelRun();
    virtual bool IsCancelRunActive() const;
    virtual void EndCancelRun();

    // For modules that print.
    void SetModule(NimbMessageHandler* module) { iModule = module; }
    // The content area of one page, in screen pixels.
    void GetPageSize(double& outWidth, double& outHeight);
    void SetPageCount(int32_t count) { iPageCount = count; }
    int32_t GetPageCount() const { return iPageCount; }
    int32_t GetPageIndex() const { return iCurrentPage; }
    void SetPageRect(const QRectF& rect) { iPageRect = rect; }
    void SetUseWindowTitle(bool use) { iUseWindowTitle = use; }
    // Several views printed as one job: one "Printing..." window, the print
    // dialog for the first view only, and one document that ends with the
    // batch. Cancel, or a view that fails, ends the batch (IsCancelRunActive
    // answers false) and discards the whole document.
    virtual void SetBatchMode(bool batch);
    void SetTitle(const NimbWString& title) { iTitle = title; }
    const NimbWString& GetTitle() const { return iTitle; }

    // Places the header, footer and content area on the printable area.
    virtual void Layout();
    // The page text "Page n/count" of the current page.
    NimbWString GetPageText() const;
    // (row, column) of the current page: left to right, then top to bottom.
    void GetPageCell(int32_t& outRow, int32_t& outColumn) const;
    int32_t GetColumns() const { return iColumns; }
    int32_t GetRows() const { return iRows; }

protected:
    virtual bool BeginJob();
    virtual bool PrintNextPage();
    virtual void EndJob();
    // False (and reported) when the page area has no room or the job would be too long.
    virtual bool CountPages();
    virtual void ComputePageRect();
    virtual void AttachHeaderFooter();
    virtual void DetachHeaderFooter();
    virtual void UpdateTexts();
    virtual void UpdateHeaderTexts();
    virtual void ShowTitleInCancelWindow();
    virtual void TakeView();
    virtual void RestoreView();
    virtual void PlaceCells();
    virtual void FitViewToPages();
    NimbWString CellText(int32_t option) const;

private:
    bool EnsureSetUp();
    // Cancel was pressed in the "Printing..." window of the run under way.
    bool WasCancelled() const;
    void EndBatchDocument();
    void RunJobLoop();
    void ReportFailure(const char* text);
    NimbView* PageView() const;

    NimbWindow* iWindow = nullptr;  // top-level objects of the module
    NimbStaticText* iHeaderCells[3] = {};
    NimbStaticText* iFooterCells[3] = {};
    NimbView* iHeaderLineView = nullptr;  // owned while detached, like the two boxes
    NimbView* iFooterLineView = nullptr;
    NimbView* iHeaderBox = nullptr;
    NimbView* iFooterBox = nullptr;
    bool iDecorationsAttached = false;
    bool iSetUp = false;
    NimbView* iPrintSuperview = nullptr;
    NimbWindow* iCancelDialog = nullptr;
    NimbStaticText* iCancelDialogTitle = nullptr;
    QVPageSetupDialog* iPageSetup = nullptr;  // owned

    int32_t iHeaderOptions[3] = {};
    int32_t iFooterOptions[3] = {};
    bool iHeaderLine = true, iFooterLine = true;
    bool iHeaderShown = true, iFooterShown = true;

    NimbMessageHandler* iModule = nullptr;
    NimbView* iView = nullptr;
    bool iFitMode = false;
    QRectF iPageArea;
    int32_t iColumns = 1, iRows = 1;
    int32_t iPageCount = 0, iCurrentPage = 0;
    QRectF iPageRect;
    NimbWString iDateText, iTitle, iSystemText, iPageText;
    bool iUseWindowTitle = true;
    bool iBatchMode = false;
    bool iPrinterChosen = false;
    bool iCancelRunActive = false;
    bool iJobFailed = false;
    bool iJobReady = false;

    NimbView* iFormerParent = nullptr;
    QRect iFormerFrame;
    bool iViewTaken = false;
};
