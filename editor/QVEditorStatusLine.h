#pragma once
// The status line of an editor window: one short note that needs no answer
// (text typed or pasted over a field's limit), shown at the free end of the
// window's toolbar so that it covers no field and takes no focus. A note
// stays until the next one or until it is cleared with an empty text.
//
// The line is a label the window owns, laid over the free end of its toolbar
// (along the bottom edge when it has none), made on the first note.

#include "nimb/NimbTypes.h"

class NimbStaticText;
class NimbWindow;

class QVEditorStatusLine {
public:
    // Not a code the resources use for their own views.
    static constexpr uint32_t kIdentifier = FourCC("QVsl");
    static constexpr uint32_t kToolbarIdentifier = FourCC("tool");

    // Shows the note in the window's status line; nothing without a window.
    static void Show(NimbWindow* window, const NimbWString& text);
    // The note on show; empty when there is none.
    static NimbWString Text(const NimbWindow* window);

private:
    static NimbStaticText* Find(const NimbWindow* window);
    static NimbStaticText* Make(NimbWindow* window);
};
