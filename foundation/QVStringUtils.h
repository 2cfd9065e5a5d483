#pragma once
// Small text, number and byte helpers shared across the program.

#include <cstdint>
#include <string_view>
#include <vector>

#include "nimb/NimbTypes.h"

class NimbList;

// An upper-cased copy (ASCII letters only, so UTF-8 and code-page bytes stay
// intact), for case-insensitive comparisons of 8-bit keys.
NimbString ToUpperCopyA(std::string_view text);

// Whether `word`, found in `text` at `index`, stands alone: no letter or digit
// right before it nor right after it. An index outside the text answers false.
bool IsWholeWordAt(const NimbWString& word, const NimbWString& text, qsizetype index);

// 0 to 9 for '0' to '9', else `defaultValue`.
int32_t DigitValue(char16_t character, int32_t defaultValue);

// The numbers written in the text: each maximal run of '0' to '9' gives one,
// in order; every other character separates. A run too large for 32 bits
// gives INT32_MAX rather than wrapping.
std::vector<int32_t> ParseNumberList(const NimbWString& text);

constexpr uint16_t SwapBytes16(uint16_t value) { return uint16_t((value >> 8) | (value << 8)); }
constexpr uint32_t SwapBytes32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}
// Loads and stores of host-order values at any alignment, byte-swapped when
// `swap` is set. The stores answer the value as stored.
uint16_t ReadUInt16Swapped(const void* pointer, bool swap);
uint16_t StoreUInt16Swapped(void* pointer, uint16_t value, bool swap);
uint32_t ReadUInt32Swapped(const void* pointer, bool swap);
uint32_t StoreUInt32Swapped(void* pointer, uint32_t value, bool swap);

// Pairs of hexadecimal digits to bytes (first digit the high nibble). A
// character that is not a hex digit gives an empty result; a single digit left
// over ends the result early. outIncomplete (optional) is false only when the
// whole text was converted.
NimbString HexToBytesA(std::string_view text, bool* outIncomplete = nullptr);

// The application's version text, cut at its first blank when that blank
// lies past index 2 ("1.2 beta" stays whole only when the blank comes early).
NimbWString GetVersionText();
// The cut itself, for a given full version text.
NimbWString CutVersionText(const NimbWString& fullVersion);

// The check-mark text of list cells.
NimbWString CrossMarkText();
// Appended to the text of menu items that open a dialog.
NimbWString EllipsisText();

// Deletes every object of the list, then the list, and sets the pointer to
// null. Nothing for a null pointer or a null list.
void DeleteObjectList(NimbList** list);

class FQSortedList;
// A new sorted list of QVStringItem objects ordered by a QVStringComparator
// with these settings (option 0 case-insensitive, 1 case-sensitive). The
// caller owns the list; the list owns the comparator, not the items.
FQSortedList* NewSortedStringList(uint8_t compareOption, bool wideStrings);

class NimbStream;
// Writes the value's four bytes little-endian at the stream's position,
// growing the stream as needed, and advances the position by 4.
NimbErr StreamWriteInt32(NimbStream& stream, uint32_t value);

// Whether the application would carry out the command now: an enable query
// sent down the target chain. Each call uses a message of its own, so a
// handler may ask about other commands while it answers. False without an
// application.
bool IsCommandEnabled(uint32_t command);
