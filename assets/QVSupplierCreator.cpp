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
#include "formats/QVFormatSniff.h"
#include "foundation/QVFileUtils.h"
#include "nimb/NimbClassRecord.h"
#include "nimb/NimbFile.h"
#include "nimb/NimbList.h"

NIMB_DEFINE_CLASS(QVSupplierCreator, NimbMessageHandler)

namespace {

QVSupplierCreator* gDefaultCreator = nullptr;

// Every spelling of the JPEG extension counts, as long as the data starts
// like a JPEG; a JPEG under any other name is taken by this rule too.
constexpr QVSupplierRule kRules[] = {
    {QVFormatSniff::kJpeg, {"jpg", "jpeg", "jpe"}, &QVJPEGSupplier::CanHandle, "QVJPEGSupplier"},
    {QVFormatSniff::kTiff, {"tif", "tiff", nullptr}, &QVTiffSupplier::CanHandle, "QVTiffSupplier"},
    // DNG is a TIFF structure: the program's own TIFF writer keeps every XMP
    // property, where the toolkit's handler rewrites the file and drops some.
    {QVFormatSniff::kTiff, {"dng", nullptr, nullptr}, &QVTiffSupplier::CanHandle, "QVTiffSupplier"},
    // Raw files are chosen by name alone; one that is not TIFF simply has no
    // preview, and its supplier refuses to save into it.
    {QVFormatSniff::kTiff, {"cr2", nullptr, nullptr}, &QVCR2Supplier::CanHandle, "QVCR2Supplier"},
    {QVFormatSniff::kTiff, {"nef", nullptr, nullptr}, &QVNefSupplier::CanHandle, "QVNefSupplier"},
};
// The rule of each format for a file whose name says nothing of it.
constexpr const QVSupplierRule& kJpegRule = kRules[0];
constexpr const QVSupplierRule& kTiffRule = kRules[1];

// The names of picture formats the toolkit takes: a TIFF under one of these
// is a picture misnamed, not a raw of a kind the program does not know.
constexpr const char* kOtherPictureExtensions[] = {"png", "psd", "psb", "gif", "jp2", "jpx"};

bool RuleHasExtension(const QVSupplierRule& rule, const NimbString& extension) {
    for (const char* candidate : rule.extensions)
        if (candidate && extension == candidate) return true;
    return false;
}

const QVSupplierRule* RuleForFormat(uint32_t format, const NimbString& extension) {
    for (const QVSupplierRule& rule : kRules)
        if (rule.format == format && RuleHasExtension(rule, extension)) return &rule;
    if (format == QVFormatSniff::kJpeg) return &kJpegRule;
    if (format != QVFormatSniff::kTiff) return nullptr;
    // A TIFF named as a picture of another format is a TIFF; under any
    // other name it may be a raw no writer of ours knows.
    if (RuleHasExtension(kJpegRule, extension)) return &kTiffRule;
    for (const char* candidate : kOtherPictureExtensions)
        if (extension == candidate) return &kTiffRule;
    return nullptr;
}

NimbString LowerExtension(const NimbFile& file) {
    NimbString extension = GetFileExtensionA(&file, false);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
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
    if (const QVSupplierRule* rule = RuleForFile(*file)) supplier = MakeSupplier(rule->className);
    if (!supplier)
        supplier = file->IsFolder() ? NimbPtr<QVHFSSupplier>(MakeNimb<QVFolderSupplier>())
                                    : MakeNimb<QVHFSSupplier>();
    (void)supplier->InitWithFile(file->Clone());
    return supplier;
}

const QVSupplierRule* QVSupplierCreator::RuleForFile(const NimbFile& file) {
    const NimbString extension = LowerExtension(file);
    // Where the name's rule takes the file, the bytes are of the kind the
    // name says (its content test is the look the caption read shares, so
    // a picture rightly named is opened once); a raw's rule goes by name.
    for (const QVSupplierRule& rule : kRules)
        if (RuleHasExtension(rule, extension) && rule.canHandle(file)) return &rule;
    // A folder, a FIFO or a file that cannot be read has no format: no rule.
    const QVSupplierRule* rule = RuleForFormat(GetXmpFileFormat(&file), extension);
    return rule && rule->canHandle(file) ? rule : nullptr;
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
    const NimbString extension = LowerExtension(*file);
    for (const QVSupplierRule& rule : kRules)
        if (RuleHasExtension(rule, extension) && rule.canHandle(*file)) return true;
    // Whatever its name, a picture by its first bytes.
    return IsXmpPictureFormat(GetXmpFileFormat(file));
}
