/*
 * Builds the column list of a batch line and gives the names of the date format and encoding
 * choices. DefaultItems makes a list from the field definitions alone, while MatchToFields merges
 * a stored list with them. The functions keep nothing between calls and leave their arguments
 * unchanged.
 */
#include "modules/portling/QVPortlingStructure.h"

#include <algorithm>

#include "nimb/NimbLocalizer.h"

NimbWString QVPortlingStructure::DefaultFieldSeparator() { return QStringLiteral("<-->\t"); }

NimbWString QVPortlingStructure::DefaultRecordSeparator() { return QStringLiteral("<--->\r\n"); }

std::vector<QVPortlingStructure::Item> QVPortlingStructure::DefaultItems(
    const std::vector<Field>& fields) {
    std::vector<Item> items;
    items.reserve(fields.size() + 1);
    items.push_back({kFileNameRecord, kFileNameOffset, true, kReplace});
    for (const Field& field : fields)
        items.push_back({field.record, field.dataset, true, kReplace});
    return items;
}

std::vector<QVPortlingStructure::Item> QVPortlingStructure::MatchToFields(
    const std::vector<Item>& stored, const std::vector<Field>& fields) {
    std::vector<Item> items;
    items.reserve(stored.size() + fields.size() + 1);
    // Looks through what has been kept so far, so each later step sees the columns that the
    // earlier ones added.
    auto known = [&items](const Item& item) {
        return std::any_of(items.begin(), items.end(),
                           [&item](const Item& kept) { return kept.SameField(item); });
    };
    for (const Item& item : stored) {
        // Two columns for one field would split its values; the first stays.
        if (known(item)) continue;
        // An unknown insert mode costs the column neither its place nor its active flag: {2, 120,
        // true, 9} is kept as {2, 120, true, 0}.
        Item kept = item;
        if (!IsKnownInsertMode(kept.insertFlag)) kept.insertFlag = kReplace;
        items.push_back(kept);
    }
    // Stored (2,5), (2,5), (2,80) with the fields (2,5), (2,80), (2,120) gives (2,5), (2,80), then
    // the file name (-1,1) and (2,120), these two inactive.
    const Item fileName{kFileNameRecord, kFileNameOffset, false, kReplace};
    if (!known(fileName)) items.push_back(fileName);
    for (const Field& field : fields) {
        const Item added{field.record, field.dataset, false, kReplace};
        if (!known(added)) items.push_back(added);
    }
    return items;
}

NimbWString QVPortlingStructure::DateFormatName(int32_t format) {
    switch (format) {
        case kDateDigits:
            return QStringLiteral("20021123");
        case kDateDotted:
            return QStringLiteral("23.11.2002");
        case kDateSlashed:
            return QStringLiteral("2002/11/23");
        default:
            return {};
    }
}

NimbWString QVPortlingStructure::EncodingName(int32_t encoding) {
    switch (encoding) {
        case kEncodingUtf8:
            return NimbLocalizer::Localize("$$$/PortlingModule/control/Unicode/UTF8=Unicode/UTF8");
        case kEncodingMacRoman:
            return NimbLocalizer::Localize("$$$/PortlingModule/control/Western Mac=Western Mac");
        case kEncodingWindows:
            return NimbLocalizer::Localize("$$$/PortlingModule/control/Western Win=Western Win");
        default:
            return {};
    }
}
