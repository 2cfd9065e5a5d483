#pragma once
// 16- and 32-bit values in a chosen byte order over map and memory streams.
// `bigEndian` says how the data in the stream is ordered; values in memory are
// in the host's order. A read that finds fewer bytes than it needs answers
// kErrEOF and stores 0.

#include <cstdint>

#include "nimb/NimbTypes.h"

class NimbStream;
class QVMapStream;

bool IsHostLittleEndian();

// Converts a value in place between host order and data order.
void ToDataOrder16(uint16_t* value, bool bigEndian);
void ToDataOrder32(uint32_t* value, bool bigEndian);

NimbErr ReadUInt16(QVMapStream& stream, uint16_t& out, bool bigEndian);
NimbErr WriteUInt16(QVMapStream& stream, uint16_t value, bool bigEndian);
NimbErr ReadUInt32(QVMapStream& stream, uint32_t& out, bool bigEndian);
NimbErr WriteUInt32(QVMapStream& stream, uint32_t value, bool bigEndian);

// The memory forms read at the stream's position and write there, growing
// the stream.
NimbErr ReadUInt16FromMemory(NimbStream& stream, uint16_t& out, bool bigEndian);
NimbErr AppendUInt16(NimbStream& stream, uint16_t value, bool bigEndian);
NimbErr ReadUInt32FromMemory(NimbStream& stream, uint32_t& out, bool bigEndian);
NimbErr AppendUInt32(NimbStream& stream, uint32_t value, bool bigEndian);

// Most significant byte first, whatever the host.
NimbErr WriteBigEndian32(NimbStream& stream, uint32_t value);
// The source's length as a big-endian 32-bit value, then its whole content.
NimbErr WriteLengthPrefixedStream(const NimbStream& source, NimbStream& destination);
// `count` pairs CR LF; `count` tabs. Nothing for counts of 0 or less.
NimbErr WriteNewlines(NimbStream& stream, int count);
NimbErr WriteTabs(NimbStream& stream, int count);
