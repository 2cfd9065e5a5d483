/*
 * Reads macro files into text, splits the text into macros and turns edited text back into bytes.
 * Read goes through ReadBytes and Decode; Decode notes in Content how the bytes were written, and
 * Encode follows those notes. ParseLines works on the decoded text alone and hands its lines to
 * AddLine, which drops those that define nothing.
 */
#include "editor/QVMacroFile.h"

#include <string_view>
#include <utility>

#include "foundation/QVFileIdentity.h"
#include "foundation/QVFileLayer.h"
#include "foundation/QVFullIO.h"
#include "foundation/QVSafeOpen.h"
#include "foundation/QVTextEncoding.h"

namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr QChar kTab = QLatin1Char('\t');

void AddLine(const NimbWString& line, int32_t number, std::vector<QVMacroFile::Macro>& macros) {
    // "HH", TAB, "Hamburg" has its TAB at 2 and gives key "HH". A TAB at 0, none (-1) or one at
    // the end of the line gives no macro.
    const qsizetype tab = line.indexOf(kTab);
    // The first TAB must have a key before it and text after it.
    if (tab <= 0 || tab >= line.size() - 1) return;
    macros.push_back({line.left(tab), line.mid(tab + 1), number});
}

}  // namespace

NimbErr QVMacroFile::ReadBytes(const NimbWString& path, QByteArray& out, int64_t maxBytes) {
    int fd = -1;
    NimbErr err = QVSafeOpen::ForReading(path, fd);
    if (err != kNoErr) return err;
    // The size comes from the open descriptor, so it belongs to the file being read, and it is
    // checked before memory is taken for it.
    QVFileIdentity identity;
    err = QVFileIdentity::FromDescriptor(fd, identity);
    if (err == kNoErr && identity.GetSize() > maxBytes) err = kErrTooLarge;
    QByteArray bytes;
    if (err == kNoErr) {
        bytes.resize(qsizetype(identity.GetSize()));
        err = ReadFullyAt(fd, bytes.data(), size_t(bytes.size()), 0);
    }
    (void)QVFileLayer::Get().Close(fd);
    if (err != kNoErr) return err;
    // On failure the caller's buffer stays as it was.
    out = std::move(bytes);
    return kNoErr;
}

NimbErr QVMacroFile::Read(const NimbWString& path, Content& out, int64_t maxBytes) {
    QByteArray bytes;
    const NimbErr err = ReadBytes(path, bytes, maxBytes);
    if (err == kNoErr) out = Decode(bytes);
    return err;
}

QVMacroFile::Content QVMacroFile::Decode(const QByteArray& bytes) {
    Content content;
    std::string_view view(bytes.constData(), size_t(bytes.size()));
    if (view.starts_with(kUtf8ByteOrderMark)) {
        content.byteOrderMark = true;
        view.remove_prefix(kUtf8ByteOrderMark.size());
    }
    bool invalid = false;
    content.text = IptcTextToUnicode(view, kIptcReadUnicode, &invalid);
    // A byte-order mark settles the matter: such a file stays UTF-8 even with invalid bytes in it.
    if (invalid && !content.byteOrderMark) {
        content.codePage = true;
        content.text = WStringFromAnsi(view);
    }
    return content;
}

QByteArray QVMacroFile::Encode(const Content& content) {
    if (content.codePage) {
        bool lost = false;
        const NimbString bytes = AnsiFromWString(content.text, &lost);
        // One character the code page lacks sends the whole text to UTF-8 below, so nothing is
        // lost.
        if (!lost) return QByteArray(bytes.data(), qsizetype(bytes.size()));
    }
    const NimbString utf8 = UTF8FromWString(content.text);
    QByteArray bytes;
    if (content.byteOrderMark)
        bytes.append(kUtf8ByteOrderMark.data(), qsizetype(kUtf8ByteOrderMark.size()));
    bytes.append(utf8.data(), qsizetype(utf8.size()));
    return bytes;
}

std::vector<QVMacroFile::Macro> QVMacroFile::ParseLines(const NimbWString& text) {
    std::vector<Macro> macros;
    int32_t number = 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) continue;
        AddLine(text.mid(start, i - start), number++, macros);
        // CR LF is one line end.
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // A last line without a line end still counts; text that ends with one adds no empty line.
    if (start < text.size()) AddLine(text.mid(start), number, macros);
    return macros;
}
