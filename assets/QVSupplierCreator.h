#pragma once
// Chooses the supplier class for a file by its kind, told from its first
// bytes (QVFormatSniff, the same decision the XMP read and the decode
// estimate take); the extension only breaks the tie where the bytes allow
// two kinds: a raw file is a TIFF inside, and a CR2 or NEF keeps its own
// supplier, while a TIFF structure under a name no rule knows (ARW, ORF,
// PEF, ...) keeps the generic supplier: no writer of ours knows that raw.
// A file whose name's rule takes it (a JPEG named .jpg) is looked at once,
// by that rule's content test; only a file its name does not fit is sniffed.
// The first creator that finishes creation (the one in the asset manager's
// resource) is the default creator; further creators registered with it are
// asked first, in order.
//
// The decision is a table of rules: the format the bytes must be, the
// extensions that choose the rule among those of one format, a content test
// and the class to make by name (a rule whose class is missing gives the
// generic supplier). A new format supplier is one more row.

#include <array>
#include <cstdint>
#include <span>

#include "nimb/NimbMessageHandler.h"

class NimbFile;
class NimbList;
class QVHFSSupplier;

struct QVSupplierRule {
    // The format of the file's first bytes (QVFormatSniff's code).
    uint32_t format;
    // Lower-case extensions without the dot; unused places are null.
    std::array<const char*, 3> extensions;
    // Whether the file's contents are of the rule's kind.
    bool (*canHandle)(const NimbFile& file);
    const char* className;
};

class QVSupplierCreator : public NimbMessageHandler {
    NIMB_DECLARE_CLASS(QVSupplierCreator)
public:
    QVSupplierCreator();
    ~QVSupplierCreator() override;

    NimbErr Init() override;
    NimbErr FinishCreate() override;
    void FreeMembers() override;

    // A new supplier for the file (initialised with its own copy of the file
    // object), or null when this creator does not serve the file.
    virtual NimbPtr<QVHFSSupplier> CreateSupplierForFile(const NimbFile* file);

    // Asks the registered creators, then the default creator. Without a
    // default creator the built-in decision answers, so a file never ends up
    // without a supplier. Null only for a null file.
    static NimbPtr<QVHFSSupplier> CreateSupplier(const NimbFile* file);
    // The table decision, shared by every creator that does not override it.
    static NimbPtr<QVHFSSupplier> DefaultSupplierForFile(const NimbFile* file);
    // Appends a creator to the default creator's list (not owned: a creator
    // leaves the list when it is freed). False without a default creator.
    static bool RegisterCreator(QVSupplierCreator* creator);
    static QVSupplierCreator* GetDefaultCreator();
    static std::span<const QVSupplierRule> GetRules();
    // The rule the file's kind chooses (its name's rule where that takes
    // it, else its first bytes, then its name where they allow two kinds,
    // and the rule's content test); null for a
    // file the generic supplier serves: a picture of another format, a raw
    // of a kind no rule names, no picture at all, a folder.
    static const QVSupplierRule* RuleForFile(const NimbFile& file);
    // Whether the program captions the file as a picture: a format
    // supplier's rule takes it (by name and contents), or its first bytes
    // are those of a picture format whatever its name (GetXmpFileFormat:
    // JPEG, TIFF, PNG, Photoshop, GIF and the like). Only regular files; no
    // file is opened by the toolkit.
    static bool IsPictureFile(const NimbFile* file);

private:
    void Unregister(QVSupplierCreator* creator);
    NimbList* iCreators = nullptr;  // owned list; the creators in it are not
};
