#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// The forms a catalogue file comes in: Quillmark's own text, the other bracketed dialect
// ("clrmamepro ( ... )", "rom ( name "X" ... )") and the XML datafile. They are told apart
// by their content, and each is written from the same pieces: the opening with the header,
// one block per game, and what closes the file.
#include "catalogue/DatCatalog.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

enum class DatFormat { Text, Cmpro, Xml };

// "text", "cmpro", "xml"; nothing for another word.
std::optional<DatFormat> DatFormatNamed(std::string_view name);
const char* DatFormatName(DatFormat format);
// The form of a file from its first bytes: XML when it begins with "<" (after a byte-order
// mark and blanks), the other dialect when it begins with the word "clrmamepro" or when its
// first game block lists "rom (" records, else Quillmark's text.
DatFormat DetectDatFormat(std::string_view head);
// The form a new file of this name gets when none is asked for: XML for a name ending in
// ".xml" (any letter case), else Quillmark's text.
DatFormat DatFormatOfTarget(std::string_view path);

// A game of the XML and of the other dialect is named without ".zip"; the catalogue's game
// is the zip. A name that already ends in ".zip" (any letter case) is kept as it is.
std::string ZipNameOfGame(std::string_view gameName);

// A text as an XML datafile carries it, in UTF-8: a byte that starts no valid UTF-8
// sequence is taken as a Latin-1 character, so that the file stays well formed; the control
// characters XML cannot hold (all but tab and line ends), U+FFFE and U+FFFF become "?".
std::string XmlCarried(std::string_view text);
// The other way: "Foo.zip" is the game "Foo"; a name ending otherwise is kept.
std::string_view GameNameOfZipName(std::string_view zipName);

// One file record to write. The name has "\\" between folders, as in the catalogue.
struct DatRecordOut {
    std::string name;
    int32_t size = 0;
    uint32_t dosDateTime = 0;
    bool dated = true;
    std::string crcText; // as it is to be written; empty: the file has no CRC
    const uint8_t* md5 = nullptr;
    const uint8_t* sha1 = nullptr;
};

// The file records of a catalogue game, in position order, as they would be written.
std::vector<DatRecordOut> RecordsOfGame(const DatCatalog& catalog, const DatGame& game);

// The start of a file: Quillmark's header lines (no line break after the closing ")"), the
// other dialect's "clrmamepro ( ... )" block, or the XML declaration, "<datafile>" and
// "<header>". LF line ends.
std::string DatOpeningText(DatFormat format, const DatHeader& header);
// One game block, LF line ends; Quillmark's begins with a line break. Empty when a name
// cannot be carried by the form (see DatNameProblem).
std::string DatGameText(DatFormat format, std::string_view zipName,
                        const std::vector<DatRecordOut>& records);
// What ends a file: "</datafile>" and a line break for XML, nothing for the others.
std::string DatClosingText(DatFormat format);

// Why a game cannot be written in the form: nothing when it can; otherwise the warning
// ("Zip name with a double quote skipped!\r\n" and the like) without the zip's name.
std::optional<std::string> DatNameProblem(DatFormat format, std::string_view zipName,
                                          const std::vector<DatRecordOut>& records);

// The whole catalogue in one form, LF line ends; the games whose names the form cannot carry
// are left out and named in `skipped` with their warnings.
std::string DatCatalogText(DatFormat format, const DatCatalog& catalog,
                           std::vector<std::string>* skipped = nullptr);

// Hexadecimal text of a hash, lower case.
std::string HexOf(const uint8_t* bytes, size_t size);
// Reads exactly 2 * size hexadecimal digits; false for anything else.
bool ParseHexBytes(std::string_view text, uint8_t* bytes, size_t size);

} // namespace qm
