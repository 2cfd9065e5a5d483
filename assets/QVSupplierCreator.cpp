#include "assets/QVSupplierCreator.h"

#include <QFileInfo>
#include <cctype>

#include "assets/QVCR2Supplier.h"
#include "assets/QVFolderSupplier.h"
#include "assets/QVHFSSupplier.h"
#include "assets/QVJPEGSupplier.h"
#include "assets/QVNefSupplier.h"
#include "assets/QVTiffSupplier.h"
#include "assets/QVXmpBridge.h"
#include "foundation/QVFileUtils.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbList.h"

NIMB_DEFINE_CLASS(QVSupplierCreator, NimbMessageHandler)

namespace {

QVSupplierCreator* gDefaultCreator = nullptr;

// Every spelling of the JPEG extension counts, as long as the data starts
// like a JPEG.
constexpr QVSupplierRule kRules[] = {
    {{"jpg", "jpeg", "jpe"}, &QVJPEGSupplier::CanHandle, "QVJPEGSupplier"},
    {{"tif", "tiff", nullptr}, &QVTiffSupplier::CanHandle, "QVTiffSupplier"},
    // DNG is a TIFF structure: the program's own TIFF writer keeps every XMP
    // property, where the toolkit's handler rewrites the file and drops some.
    {{"dng", nullptr, nullptr}, &QVTiffSupplier::CanHandle, "QVTiffSupplier"},
    // Raw files are chosen by name alone; one that is not TIFF simply has no
    // preview, and its supplier refuses to save into it.
    {{"cr2", nullptr, nullptr}, &QVCR2Supplier::CanHandle, "QVCR2Supplier"},
    {{"nef", nullptr, nullptr}, &QVNefSupplier::CanHandle, "QVNefSupplier"},
};

bool RuleHasExtension(const QVSupplierRule& rule, const NimbString& extension) {
    for (const char* candidate : rule.extensions)
        if (candidate && extension == candidate) return true;
    return false;
}

NimbPtr<QVHFSSupplier> MakeSupplier(const char* className) {
    NimbPtr<QVHFSSupplier> supplier = NimbClassRecord::Create<QVHFSSupplier>(className);
    return supplier ? std::move(supplier) : MakeNimb<QVHFSSupplier>();
}

}  // namespace

QVSupplierCreator::QVSupplierCreator() = default;

QVSupplierCreator::~QVSupplierCreator() {
    if (gDefaultCreator == this) gDefaultCreator = nullptr;
}

NimbErr QVSupplierCreator::Init() { return NimbMessageHandler::Init(); }

NimbErr QVSupplierCreator::FinishCreate() {
    const NimbErr err = NimbMessageHandler::FinishCreate();
    if (!gDefaultCreator) gDefaultCreator = this;
    if (!iCreators) iCreators = MakeNimb<NimbList>().release();
    return err;
}

void QVSupplierCreator::FreeMembers() {
    if (gDefaultCreator == this) {
        gDefaultCreator = nullptr;
    } else if (gDefaultCreator) {
        gDefaultCreator->Unregister(this);
    }
    if (iCreators) iCreators->Dispose();
    iCreators = nullptr;
    NimbMessageHandler::FreeMembers();
}

void QVSupplierCreator::Unregister(QVSupplierCreator* creator) {
    if (iCreators) (void)iCreators->Remove(creator);
}

NimbPtr<QVHFSSupplier> QVSupplierCreator::CreateSupplierForFile(const NimbFile* file) {
    return DefaultSupplierForFile(file);
}

NimbPtr<QVHFSSupplier> QVSupplierCreator::DefaultSupplierForFile(const NimbFile* file) {
    if (!file) return nullptr;
    NimbPtr<QVHFSSupplier> supplier;
    // Every rule's check answers "no" for a folder (the content checks open
    // regular files only), so a picture's name costs no look of its own here.
    const NimbString extension = GetFileExtensionA(file, false);
    NimbString lower(extension);
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const QVSupplierRule& rule : kRules) {
        if (!RuleHasExtension(rule, lower)) continue;
        if (rule.canHandle(*file)) supplier = MakeSupplier(rule.className);
        break;
    }
    if (!supplier)
        supplier = file->IsFolder() ? NimbPtr<QVHFSSupplier>(MakeNimb<QVFolderSupplier>())
                                    : MakeNimb<QVHFSSupplier>();
    (void)supplier->InitWithFile(file->Clone());
    return supplier;
}

NimbPtr<QVHFSSupplier> QVSupplierCreator::CreateSupplier(const NimbFile* file) {
    if (!file) return nullptr;
    if (!gDefaultCreator) return DefaultSupplierForFile(file);
    if (gDefaultCreator->iCreators) {
        for (NimbObject* item : *gDefaultCreator->iCreators) {
            auto* creator = dynamic_cast<QVSupplierCreator*>(item);
            if (!creator) continue;
            if (NimbPtr<QVHFSSupplier> supplier = creator->CreateSupplierForFile(file))
                return supplier;
        }
    }
    return gDefaultCreator->CreateSupplierForFile(file);
}

// The base's door to the creator lives here, beside the supplier classes it
// makes: the base itself knows none of its derived classes.
NimbPtr<QVAssetSupplier> QVAssetSupplier::NewSupplierForFile(const NimbFile* file) {
    return QVSupplierCreator::CreateSupplier(file);
}

bool QVSupplierCreator::RegisterCreator(QVSupplierCreator* creator) {
    if (!gDefaultCreator || !creator || creator == gDefaultCreator) return false;
    if (!gDefaultCreator->iCreators) gDefaultCreator->iCreators = MakeNimb<NimbList>().release();
    if (gDefaultCreator->iCreators->Contains(creator)) return true;
    gDefaultCreator->iCreators->Append(creator);
    return true;
}

QVSupplierCreator* QVSupplierCreator::GetDefaultCreator() { return gDefaultCreator; }

std::span<const QVSupplierRule> QVSupplierCreator::GetRules() { return kRules; }

bool QVSupplierCreator::IsPictureFile(const NimbFile* file) {
    if (!file) return false;
    const QFileInfo info(file->GetPath());
    if (!info.isFile() || info.isSymLink()) return false;
    NimbString extension = GetFileExtensionA(file, false);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const QVSupplierRule& rule : kRules)
        if (RuleHasExtension(rule, extension)) return rule.canHandle(*file);
    return IsXmpPictureFormat(GetXmpFileFormat(file));
}
