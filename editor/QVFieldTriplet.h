#pragma once
// The value behind the three small fields of a date or a time view: the
// entry model's fields when the view's entry keeps its value there, so that
// the entry, its undo and its save see one value; otherwise fields of its
// own, for a view without entry. Typing and leaving a field go through the
// model, which records the change for undo.
//
// Not a view and without virtual operations: the date view's virtual
// operations are called and overridden by plug-ins in their fixed order, so
// the views hold this rather than derive from it. Instantiated for
// QVDateFields and QVTimeFields only.

#include <array>
#include <memory>

#include "nimb/NimbTypes.h"

class NimbTextField;
class QVEntry;

template <class TFields>
class QVFieldTriplet {
public:
    using Field = typename TFields::Field;
    using Typed = typename TFields::Typed;

    QVFieldTriplet();
    ~QVFieldTriplet();

    // The fields the value lives in now (see above).
    TFields& Fields(const QVEntry* entry);
    const TFields& Fields(const QVEntry* entry) const;
    // The view's own fields; null once dropped.
    TFields* Own() const { return iOwn.get(); }
    // Fresh own fields: what the user typed before no longer counts.
    void Renew();
    void Drop();

    // Shows each part's text in its text field (missing fields are skipped).
    void Show(const std::array<NimbTextField*, 3>& textFields, const QVEntry* entry) const;
    Typed Type(const QVEntry* entry, Field field, const NimbWString& text, qsizetype caret);
    // The field was left: what its text field shows counts (even a text set
    // from outside), then the part is entered. Answers whether the value
    // changed; `outBeep` for an impossible part.
    bool Enter(const QVEntry* entry, const std::array<NimbTextField*, 3>& textFields, Field field,
               bool& outBeep);
    // Tells the user a check's message, naming the entry's field when there
    // is one; an empty message tells nothing.
    static void Tell(const QVEntry* entry, NimbWString message);

private:
    std::unique_ptr<TFields> iOwn;
};
