#pragma once
// The stored description an editor edits or last filled its entries from.
// Only a counted description (the description manager's own, or a
// temporary one) is retained; any other is only pointed at, as its owner
// keeps it. Owned by its editor, which lets it go in FreeMembers.

class QVClipboard;

class QVEditedDescription {
public:
    QVEditedDescription() = default;
    QVEditedDescription(const QVEditedDescription&) = delete;
    QVEditedDescription& operator=(const QVEditedDescription&) = delete;

    QVClipboard* Get() const { return iDescription; }
    // Holds `description` (may be null) in place of the current one.
    void Set(QVClipboard* description);

private:
    QVClipboard* iDescription = nullptr;
    bool iCounted = false;  // retained
};
