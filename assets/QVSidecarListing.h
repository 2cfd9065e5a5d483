#pragma once
// The names a gallery's scan found in its folders, kept so that a picture's
// caption read need not ask the file system for its sidecar under each of the
// eight spellings a sidecar may have (most folders hold no sidecar at all).
//
// A listing only ever answers "surely no sidecar": when it holds any name the
// file system could take for one of the spellings (a folder that ignores case
// finds "A.XMP" when asked for "a.xmp"), the lookup asks the file system as
// before, so the answer is the one the looks would give. Kinds are not kept:
// a folder, a link or a FIFO under a sidecar's name counts as a name.
//
// Trust is narrow. A listing answers only on the thread that opened a Scope
// with it, and only until it is withdrawn; the folder handler that took it
// withdraws it when the folder watcher reports any change in a listed folder
// and takes a new one with its next scan. Lookups outside a scope (an editor
// opening a picture, a save, a check before a save) ask the file system.
//
// A listing is not changed after Take; Withdraw may come from any thread.

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <memory>

class QVSidecarListing {
public:
    // The extensions a sidecar's name is looked for under, in this order:
    // the first that the file system has is the sidecar. Other programs name
    // sidecars in any case; the two usual spellings come first.
    static constexpr std::array<const char*, 8> kSpellings = {"xmp", "XMP", "Xmp", "xMP",
                                                              "XmP", "xMp", "XMp", "xmP"};

    // Lists each folder once. A folder that cannot be listed is left out, so
    // that its lookups ask the file system.
    static std::shared_ptr<QVSidecarListing> Take(const QStringList& folders);

    // Whether this listing holds `folder` and no name in it that could be the
    // sidecar of a picture whose name without its last extension is
    // `baseName`; false once withdrawn.
    bool RulesOut(const QString& folder, const QString& baseName) const;
    // From now on the listing rules nothing out, also in scopes already open.
    void Withdraw() { iWithdrawn.store(true, std::memory_order_release); }
    bool IsWithdrawn() const { return iWithdrawn.load(std::memory_order_acquire); }

    // Whether the listing in scope on this thread rules out a sidecar of the
    // picture at `picturePath`; false outside any scope.
    static bool RulesOutSidecarOf(const QString& picturePath);

    // Puts `listing` (may be null: no listing) in scope on this thread for
    // the scope's life; scopes nest, the innermost one answers.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<const QVSidecarListing> listing);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<const QVSidecarListing> iListing;
        const QVSidecarListing* iOuter = nullptr;
    };

private:
    // The key two names share when a file system that ignores case or
    // composition could take one for the other.
    static QString Fold(const QString& name);

    // Per listed folder: the folded names that end in ".xmp".
    QHash<QString, QSet<QString>> iNames;
    std::atomic<bool> iWithdrawn{false};
};
