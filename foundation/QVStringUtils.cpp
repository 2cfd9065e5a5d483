/*
 * Provides stateless helpers for text, numbers and raw bytes, along with a few that work on
 * library objects: deleting and creating lists, writing to a stream and asking the application
 * about a command. The only state kept between calls is the cached version text, which a mutex
 * guards.
 */
#include "foundation/QVStringUtils.h"

#include <QCoreApplication>
#include <cstring>
#include <limits>
#include <mutex>

#include "foundation/FQSortedList.h"
#include "foundation/QVStringComparator.h"
#include "nimb/NimbApplication.h"
#include "nimb/NimbList.h"
#include "nimb/NimbMessage.h"
#include "nimb/NimbStream.h"

NimbString ToUpperCopyA(std::string_view text) {
    NimbString out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return out;
}

bool IsWholeWordAt(const NimbWString& word, const NimbWString& text, qsizetype index) {
    // The word's length is checked against what is left after the index, so the sum below stays
    // within the text. The characters themselves are not compared: the caller must already have
    // found the word there.
    if (index < 0 || index > text.size() || word.size() > text.size() - index) return false;
    if (index > 0 && text[index - 1].isLetterOrNumber()) return false;
    // For "cat" at 0 in "cats" this is 3, and the 's' there makes the answer false.
    const qsizetype after = index + word.size();
    if (after < text.size() && text[after].isLetterOrNumber()) return false;
    return true;
}

int32_t DigitValue(char16_t character, int32_t defaultValue) {
    return (character >= u'0' && character <= u'9') ? int32_t(character - u'0') : defaultValue;
}

std::vector<int32_t> ParseNumberList(const NimbWString& text) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    std::vector<int32_t> numbers;
    bool inRun = false;
    int32_t value = 0;
    for (const QChar c : text) {
        const int32_t digit = DigitValue(c.unicode(), -1);
        if (digit < 0) {
            // The flag, not the value, tells that a number was read, so "0" still counts:
            // "a12b007,0" gives 12, 7, 0.
            if (inRun) numbers.push_back(value);
            inRun = false;
            continue;
        }
        if (!inRun) value = 0;
        // For 2147483648 the last step has value 214748364 and digit 8; the limit is (2147483647 -
        // 8) / 10 = 214748363, so it saturates, and further digits keep it there.
        inRun = true;
        // Saturates: value * 10 + digit must stay within kMax.
        value = (value > (kMax - digit) / 10) ? kMax : value * 10 + digit;
    }
    if (inRun) numbers.push_back(value);
    return numbers;
}

uint16_t ReadUInt16Swapped(const void* pointer, bool swap) {
    uint16_t value;
    // Copying bytes instead of dereferencing allows a pointer of any alignment.
    std::memcpy(&value, pointer, sizeof value);
    return swap ? SwapBytes16(value) : value;
}

uint16_t StoreUInt16Swapped(void* pointer, uint16_t value, bool swap) {
    const uint16_t stored = swap ? SwapBytes16(value) : value;
    std::memcpy(pointer, &stored, sizeof stored);
    return stored;
}

uint32_t ReadUInt32Swapped(const void* pointer, bool swap) {
    uint32_t value;
    std::memcpy(&value, pointer, sizeof value);
    return swap ? SwapBytes32(value) : value;
}

uint32_t StoreUInt32Swapped(void* pointer, uint32_t value, bool swap) {
    const uint32_t stored = swap ? SwapBytes32(value) : value;
    std::memcpy(pointer, &stored, sizeof stored);
    return stored;
}

namespace {

int HexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

NimbString HexToBytesA(std::string_view text, bool* outIncomplete) {
    // Set first, so that the early return on a bad digit also reports an incomplete result.
    if (outIncomplete) *outIncomplete = true;
    NimbString bytes;
    bytes.reserve(text.size() / 2);
    size_t i = 0;
    // The index never passes the size, so the unsigned subtraction cannot wrap. "4aF" yields the
    // byte 0x4A and stops at the 'F', leaving the flag true.
    for (; text.size() - i >= 2; i += 2) {
        const int high = HexNibble(text[i]);
        const int low = HexNibble(text[i + 1]);
        if (high < 0 || low < 0) return {};
        bytes += char((high << 4) | low);
    }
    if (i == text.size() && outIncomplete) *outIncomplete = false;
    return bytes;
}

NimbWString CutVersionText(const NimbWString& fullVersion) {
    const qsizetype blank = fullVersion.indexOf(u' ');
    // "1.2 beta" has its blank at 3 and becomes "1.2"; "v1 beta" has it at 2 and stays whole, as
    // does a text without a blank (-1).
    return blank > 2 ? fullVersion.left(blank) : fullVersion;
}

NimbWString GetVersionText() {
    static std::mutex mutex;
    static NimbWString cached;
    std::lock_guard lock(mutex);
    // An empty version text is not kept as final: the next call asks again.
    if (cached.isEmpty()) cached = CutVersionText(QCoreApplication::applicationVersion());
    return cached;
}

NimbWString CrossMarkText() { return QStringLiteral("X"); }

NimbWString EllipsisText() { return QStringLiteral("..."); }

void DeleteObjectList(NimbList** list) {
    if (!list || !*list) return;
    NimbList* owned = *list;
    *list = nullptr;
    // Taken out first, so nothing reachable through the list is ever freed.
    const std::vector<NimbObject*> items = owned->Items();
    owned->RemoveAll();
    for (NimbObject* item : items) {
        if (item) item->Dispose();
    }
    owned->Dispose();
}

FQSortedList* NewSortedStringList(uint8_t compareOption, bool wideStrings) {
    NimbPtr<QVStringComparator> comparator(new QVStringComparator());
    (void)comparator->Init();
    // The settings must follow Init, which resets both.
    comparator->SetCompareOption(compareOption);
    comparator->SetWideStrings(wideStrings);
    NimbPtr<FQSortedList> list(new FQSortedList());
    if (list->InitWithComparator(comparator.release()) != kNoErr) return nullptr;
    return list.release();
}

NimbErr StreamWriteInt32(NimbStream& stream, uint32_t value) {
    // Shifting makes the order independent of the host: 0x01020304 is written as 04 03 02 01.
    const unsigned char bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                                    uint8_t(value >> 24)};
    return stream.Write(bytes, 4);
}

bool IsCommandEnabled(uint32_t command) {
    NimbApplication* app = NimbApplication::GetApplication();
    if (!app) return false;
    NimbMessage query(command, app);
    // Marked before sending, so that the message asks about the command rather than giving it.
    query.SetEnableQuery(true);
    return app->SendToTarget(query);
}
