#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The readers of the catalogue forms other than Quillmark's text: the XML datafile (through
// expat, streamed) and the other bracketed dialect. Both fill an empty catalogue with what
// the text reader would give for the same games: a game "N" is the zip "N.zip", "/" in a
// name is "\\", a rom's date attribute its DOS date, and its MD5 and SHA-1 where given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

class DatCatalog;
class TextFile;

// Limits on hostile XML: elements nested deeper, or a single tag, text or comment longer,
// refuse the file.
inline constexpr int XmlMaxDepth = 64;
inline constexpr size_t XmlMaxToken = 16u << 20;

// A file's size as every form writes it: a signed decimal number as atoi reads it, kept to
// 32 bits; 0 when there is none.
int32_t ParseDatSize(std::string_view text);

// Reads the XML datafile from the start of `file` into `catalog` (empty, not yet loaded).
// False, with `problem` as "line L, column C: what", when the file is not well formed, is
// cut short, declares what may not be read (an external entity) or breaks a limit (entity
// expansion, nesting, a token's length); the catalogue's content is then of no use. False
// with an empty `problem` for a well-formed file whose root is no "datafile" (nor "mame").
bool ReadXmlDat(TextFile& file, DatCatalog& catalog, std::string& problem);

// The same for the other bracketed dialect ("clrmamepro ( ... )", "game ( name "N" rom ( name
// "F" size S crc C ... ) )"); it has no empty-problem case.
bool ReadCmproDat(TextFile& file, DatCatalog& catalog, std::string& problem);

} // namespace qm
