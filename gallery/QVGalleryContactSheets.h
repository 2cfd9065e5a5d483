#pragma once
// The printing of one gallery's cells as contact sheets, as many cells a
// sheet as fit on the page. While the job runs the grid takes the sheet's
// shape and its cells show one sheet after the other, each with its
// thumbnails loaded first; the grid on the screen is as before afterwards.
//
// Owned by its gallery and used on the user-interface thread only; the print
// manager asks it for the title, the sheet count and each sheet's rectangle
// ('PMti', 'PMCO', 'PMRE') through the gallery, the module it prints. It is
// handed the gallery's title and asset handler, the grid it prints and the
// thumbnails it loads; it calls back only to redraw the window afterwards.

#include <QStringList>
#include <functional>

#include "nimb/NimbTypes.h"

class NimbMessage;
class NimbModule;
class QVAssetHandler;
class QVGalleryGrid;
class QVGalleryThumbnailKeeper;
class QVPrintMgr;

class QVGalleryContactSheets {
public:
    // What the sheets read of their gallery; the references are the
    // gallery's own fields.
    struct Needs {
        NimbModule& module;  // the gallery, as the print manager knows it
        const NimbWString& title;
        QVAssetHandler* const& handler;
        QVGalleryGrid& grid;
        QVGalleryThumbnailKeeper& thumbnails;
        // Lays out and redraws the whole window (after the job).
        std::function<void()> redraw;
    };

    explicit QVGalleryContactSheets(Needs needs);
    ~QVGalleryContactSheets();
    QVGalleryContactSheets(const QVGalleryContactSheets&) = delete;
    QVGalleryContactSheets& operator=(const QVGalleryContactSheets&) = delete;

    // The print command: an enable query answers whether there is a printer,
    // a grid and a list; otherwise prints and answers whether every sheet went out.
    bool Print(bool query);
    // The print manager's questions while the sheets go out.
    bool HandleRequest(NimbMessage& message);

private:
    bool PrintSheets(QVPrintMgr& printer);
    // Cells on one printed sheet.
    int32_t CellsPerSheet() const;
    // Loads the thumbnails of the cells of the sheet about to be printed and
    // notes the pictures that have none.
    void LoadThumbnailsForSheet();

    const Needs iNeeds;
    bool iLoadThumbnails = true;
    // The pictures printed without their picture in the job under way.
    QStringList iPrintedWithoutPicture;
};
