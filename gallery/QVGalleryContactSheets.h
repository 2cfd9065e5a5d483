#pragma once
// The printing of one gallery's cells as contact sheets, as many cells a
// sheet as fit on the page. While the job runs the grid takes the sheet's
// shape and its cells show one sheet after the other, each with its
// thumbnails loaded first; the grid on the screen is as before afterwards.
//
// Owned by its gallery and used on the user-interface thread only; the print
// manager asks it for the title, the sheet count and each sheet's rectangle
// ('PMti', 'PMCO', 'PMRE') through the gallery.

#include <QStringList>

class NimbMessage;
class QVGallery;
class QVPrintMgr;

class QVGalleryContactSheets {
public:
    explicit QVGalleryContactSheets(QVGallery& gallery);
    ~QVGalleryContactSheets();
    QVGalleryContactSheets(const QVGalleryContactSheets&) = delete;
    QVGalleryContactSheets& operator=(const QVGalleryContactSheets&) = delete;

    // The print command: an enable query answers whether there is a printer,
    // a grid and a list; otherwise prints and answers whether every sheet went out.
    bool Print(bool query);
    bool IsPrinting() const { return iPrinting; }
    // The print manager's questions while the sheets go out.
    bool HandleRequest(NimbMessage& message);

private:
    bool PrintSheets(QVPrintMgr& printer);
    // Cells on one printed sheet.
    int32_t CellsPerSheet() const;
    // Loads the thumbnails of the cells of the sheet about to be printed and
    // notes the pictures that have none.
    void LoadThumbnailsForSheet();

    QVGallery& iGallery;
    bool iPrinting = false;
    bool iLoadThumbnails = true;
    // The pictures printed without their picture in the job under way.
    QStringList iPrintedWithoutPicture;
};
