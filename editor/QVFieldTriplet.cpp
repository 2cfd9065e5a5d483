/*
 * Sends showing, typing and entering of a three-part value to one of two stores: the entry model's
 * fields when the entry has a model that keeps them, otherwise the triplet's own fields. The
 * choice is made anew on each call from the entry passed in and is not cached, so an entry that
 * gains or loses its model switches the store at the next call. Entering a field runs Type and
 * then Enter on the same store. The template bodies live here, so other files depend on the
 * explicit instantiations at the end.
 */
#include "editor/QVFieldTriplet.h"

#include "editor/QVDateFields.h"
#include "editor/QVEntry.h"
#include "editor/QVEntryModel.h"
#include "editor/QVTimeFields.h"
#include "nimb/NimbAlert.h"
#include "nimb/gui/NimbTextField.h"

namespace {

// Where the entry model keeps each kind of fields.
template <class TFields>
struct ModelFields;

// The primary template has no definition, so a field class without a specialization here does not
// compile.
template <>
struct ModelFields<QVDateFields> {
    static QVDateFields* Of(QVEntryModel& model) { return model.GetDateFields(); }
    static QVDateFields::Typed Type(QVEntryModel& model, QVDateFields::Field field,
                                    const NimbWString& text, qsizetype caret) {
        return model.TypeDateField(field, text, caret);
    }
    static bool Enter(QVEntryModel& model, QVDateFields::Field field, bool& outBeep) {
        return model.EnterDateField(field, outBeep);
    }
};

template <>
struct ModelFields<QVTimeFields> {
    static QVTimeFields* Of(QVEntryModel& model) { return model.GetTimeFields(); }
    static QVTimeFields::Typed Type(QVEntryModel& model, QVTimeFields::Field field,
                                    const NimbWString& text, qsizetype caret) {
        return model.TypeTimeField(field, text, caret);
    }
    static bool Enter(QVEntryModel& model, QVTimeFields::Field field, bool& outBeep) {
        return model.EnterTimeField(field, outBeep);
    }
};

// The model that keeps the value, or null when the view keeps its own.
template <class TFields>
QVEntryModel* KeepingModel(const QVEntry* entry) {
    // A null entry, an entry without a model and a model without fields of this kind all give
    // null.
    QVEntryModel* model = entry ? entry->GetModel() : nullptr;
    return model && ModelFields<TFields>::Of(*model) ? model : nullptr;
}

}  // namespace

template <class TFields>
QVFieldTriplet<TFields>::QVFieldTriplet() : iOwn(std::make_unique<TFields>()) {}

template <class TFields>
QVFieldTriplet<TFields>::~QVFieldTriplet() = default;

template <class TFields>
TFields& QVFieldTriplet<TFields>::Fields(const QVEntry* entry) {
    if (QVEntryModel* model = KeepingModel<TFields>(entry))
        return *ModelFields<TFields>::Of(*model);
    // After Drop there are no own fields to return, so a call is valid then only with an entry
    // whose model keeps this kind; Renew makes own fields available again.
    return *iOwn;
}

template <class TFields>
const TFields& QVFieldTriplet<TFields>::Fields(const QVEntry* entry) const {
    return const_cast<QVFieldTriplet*>(this)->Fields(entry);
}

template <class TFields>
void QVFieldTriplet<TFields>::Renew() {
    iOwn = std::make_unique<TFields>();
}

template <class TFields>
void QVFieldTriplet<TFields>::Drop() {
    iOwn.reset();
}

template <class TFields>
void QVFieldTriplet<TFields>::Show(const std::array<NimbTextField*, 3>& textFields,
                                   const QVEntry* entry) const {
    const TFields& fields = Fields(entry);
    // The array position is cast to Field, so the text fields must stand in the order of the
    // enumerators.
    for (size_t i = 0; i < textFields.size(); ++i)
        if (textFields[i]) textFields[i]->SetText(fields.GetFieldText(Field(i)));
}

template <class TFields>
auto QVFieldTriplet<TFields>::Type(const QVEntry* entry, Field field, const NimbWString& text,
                                   qsizetype caret) -> Typed {
    if (QVEntryModel* model = KeepingModel<TFields>(entry))
        return ModelFields<TFields>::Type(*model, field, text, caret);
    return iOwn->Type(field, text, caret);
}

template <class TFields>
bool QVFieldTriplet<TFields>::Enter(const QVEntry* entry,
                                    const std::array<NimbTextField*, 3>& textFields, Field field,
                                    bool& outBeep) {
    NimbTextField* view = textFields[size_t(field)];
    const NimbWString text = view ? view->GetText() : Fields(entry).GetFieldText(field);
    outBeep = false;
    if (QVEntryModel* model = KeepingModel<TFields>(entry)) {
        const Typed typed = ModelFields<TFields>::Type(*model, field, text, text.size());
        // Enter stands to the left of || so that it runs even when the typing changed the value;
        // the other way round, a change would skip entering and leave outBeep false.
        return ModelFields<TFields>::Enter(*model, field, outBeep) || typed.changed;
    }
    const bool changed = iOwn->Type(field, text, text.size()).changed;
    return iOwn->Enter(field, outBeep) || changed;
}

template <class TFields>
void QVFieldTriplet<TFields>::Tell(const QVEntry* entry, NimbWString message) {
    // A model of either kind will do here, as it is only asked to put the name into the message.
    if (QVEntryModel* model = entry ? entry->GetModel() : nullptr)
        message = model->NameInMessage(message);
    if (!message.isEmpty()) NimbAlert::Stop(message);
}

template class QVFieldTriplet<QVDateFields>;
template class QVFieldTriplet<QVTimeFields>;
