#include "assets/QVXmpForSave.h"

#include <exempi/xmp.h>
#include <exempi/xmpconsts.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "assets/QVxmpWrapper.h"
#include "formats/QVAnpaInfo.h"
#include "formats/QVImageResourceBlock.h"
#include "formats/QVPsdResources.h"
#include "foundation/QVTextEncoding.h"
#include "nimb/NimbFile.h"
#include "shell/QVSaveOptionsPrefs2.h"

namespace {

// The value of a packet's simple xmp:CreatorTool that setting it again gives
// back unchanged (the toolkit turns control characters into spaces as it sets
// a value); none otherwise.
std::optional<std::string> ReplaceableCreatorTool(_Xmp* xmp) {
    XmpStringPtr value = xmp_string_new();
    uint32_t options = 0;
    std::optional<std::string> out;
    if (xmp_get_property(xmp, NS_XAP, "CreatorTool", value, &options) &&
        !(options & XMP_PROP_COMPOSITE_MASK)) {
        const std::string_view text = xmp_string_cstr(value);
        if (std::ranges::none_of(text, [](char c) {
                const auto byte = static_cast<unsigned char>(c);
                return byte == 0x7F || (byte < 0x20 && c != '\t' && c != '\n' && c != '\r');
            }))
            out = std::string(text);
    }
    xmp_string_free(value);
    return out;
}

}  // namespace

bool QVXmpForSave::Update(QVxmpWrapper& module, _Xmp* xmp, QVAnpaInfo& record, QVExifInfo* exif,
                          QVAsset* asset, Packet packet, QByteArray* outPacket,
                          XmpLanguages languages) {
    if (!xmp) return false;
    const bool nameTool = QVSaveOptionsPrefs2::GetWriteCreatorTool();
    // A packet that names a program already names ours in the same place
    // before the comparison: both serialisations carry it, so they differ
    // exactly when the caption changed the packet, and the second is the
    // packet to write. A packet left unchanged gets its own name back.
    const std::optional<std::string> formerTool =
        nameTool && outPacket ? ReplaceableCreatorTool(xmp) : std::nullopt;
    const bool named = formerTool && xmp_set_property(xmp, NS_XAP, "CreatorTool",
                                                      QVAnpaInfo::kServiceIdentifier, 0);
    const QByteArray before = SerializeXmp(xmp, languages);
    if (packet == Packet::kFurther)
        module.WriteChangedAnpaToXmp(xmp, record);
    else
        module.WriteAnpaToXmp(xmp, record, exif, asset);
    // A packet that held no other language than x-default holds none after
    // a module that writes none: its second serialisation needs no walk
    // for one either (a walk costs more than the serialisation itself).
    const bool onlyDefault = (languages == XmpLanguages::kOnlyDefault ||
                              LanguagesOfPacket(before) == XmpLanguages::kOnlyDefault) &&
                             module.WritesOnlyDefaultLanguage();
    QByteArray after =
        SerializeXmp(xmp, onlyDefault ? XmpLanguages::kOnlyDefault : XmpLanguages::kAny);
    if (after.isEmpty() || after == before) {
        if (named) (void)xmp_set_property(xmp, NS_XAP, "CreatorTool", formerTool->c_str(), 0);
        return false;
    }
    // The packet that changes names the program that changed it, where the
    // user wants that.
    if (nameTool && !named) {
        (void)xmp_set_property(xmp, NS_XAP, "CreatorTool", QVAnpaInfo::kServiceIdentifier, 0);
        return true;
    }
    if (outPacket) *outPacket = std::move(after);
    return true;
}

QVXmpForSave::Bytes QVXmpForSave::PacketOf(QVxmpWrapper* module, _Xmp* xmp) {
    if (std::unique_ptr<Bytes> stream = module ? module->XmpToStream(xmp) : nullptr;
        stream && !stream->empty())
        return std::move(*stream);
    const QByteArray text = SerializeXmp(xmp);
    return Bytes(text.begin(), text.end());
}

QVXmpPtr QVXmpForSave::Clone(_Xmp* xmp) {
    const QByteArray text = SerializeXmp(xmp);
    if (text.isEmpty()) return nullptr;
    return ParseXmpStream(std::span<const uint8_t>(
        reinterpret_cast<const uint8_t*>(text.constData()), size_t(text.size())));
}

QVXmpPtr QVXmpForSave::WithPhotoshopRights(_Xmp* xmp, const NimbFile& file) {
    NimbPtr<QVImageResourceBlock> resources = QVPsdResources::Read(file.GetPath());
    if (!xmp || !resources) return nullptr;
    const std::optional<Bytes> flag =
        resources->GetResourceStream(QVPsdResources::kCopyrightFlagId);
    const std::optional<Bytes> url = resources->GetUrl();
    const bool addFlag =
        flag && flag->size() == 1 && !xmp_has_property(xmp, NS_XAP_RIGHTS, "Marked");
    const bool addUrl = url && !xmp_has_property(xmp, NS_XAP_RIGHTS, "WebStatement");
    if (!addFlag && !addUrl) return nullptr;
    QVXmpPtr copy = Clone(xmp);
    if (!copy) return nullptr;
    if (addFlag)
        (void)xmp_set_property_bool(copy.get(), NS_XAP_RIGHTS, "Marked", (*flag)[0] != 0, 0);
    if (addUrl) {
        const QByteArray text =
            WStringFromAnsi(
                std::string_view(reinterpret_cast<const char*>(url->data()), url->size()))
                .toUtf8();
        (void)xmp_set_property(copy.get(), NS_XAP_RIGHTS, "WebStatement", text.constData(), 0);
    }
    return copy;
}
