#pragma once
// The status line under a gallery's grid: how many items the list holds (or
// that the shown folder is gone), how many are selected, and the help line
// a cell sets while the mouse rests on it, which empties itself after a
// while once the mouse moves.
//
// Owned by its gallery and used on the user-interface thread only. The three
// text fields are views of the gallery's window; the gallery hands over the
// place where it keeps its asset handler, which changes when another list
// is shown.

#include <memory>

#include "nimb/NimbTypes.h"

class NimbStaticText;
class QObject;
class QVAssetHandler;

class QVGalleryStatusLine {
public:
    explicit QVGalleryStatusLine(QVAssetHandler* const& handler);
    ~QVGalleryStatusLine();
    QVGalleryStatusLine(const QVGalleryStatusLine&) = delete;
    QVGalleryStatusLine& operator=(const QVGalleryStatusLine&) = delete;

    void SetFields(NimbStaticText* count, NimbStaticText* selection, NimbStaticText* caption);
    NimbStaticText* GetCountField() const { return iCountField; }
    NimbStaticText* GetSelectionField() const { return iSelectionField; }
    NimbStaticText* GetCaptionField() const { return iCaptionField; }

    void UpdateCountText();
    void UpdateSelectionText();
    void SetHelpText(const NimbWString& text);
    // At close: the help line's timer goes.
    void DropHelpTimeout();

private:
    // Sets the text only when it changes (no repaint otherwise).
    void SetText(NimbStaticText* field, const NimbWString& text);

    QVAssetHandler* const& iHandler;  // the gallery's
    NimbStaticText* iCountField = nullptr;
    NimbStaticText* iSelectionField = nullptr;
    NimbStaticText* iCaptionField = nullptr;
    // Empties the help line after the hover (made on first use).
    std::unique_ptr<QObject> iHelpLineTimeout;
};
