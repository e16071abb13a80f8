// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/DatFormat.h"

#include "catalogue/DatBuilder.h"
#include "util/DosTime.h"
#include "util/StringUtil.h"

namespace qm {

namespace {

// Compares the last four characters without regard to case, so "GAME.ZIP" counts as a zip name; a
// name shorter than four characters never does.
bool EndsWithZip(std::string_view name) {
    return name.size() >= 4 && EqualsNoCase(name.substr(name.size() - 4), ".zip");
}

// Turns the catalogue's "\\" folder separators into "/" for the cmpro and XML forms: "sub\\a.bin"
// becomes "sub/a.bin".
std::string Slashed(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

// The length of the UTF-8 sequence at `at`, or 0 when the bytes there are no valid one.
size_t Utf8Length(std::string_view text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // Lead bytes 0x80 to 0xC1 (continuation bytes and the overlong two-byte leads) and 0xF5 to
    // 0xFF start no valid sequence. The second-byte checks below reject the rest: "\xE0\x80\x80"
    // has second byte 0x80 < 0xA0, an overlong form, and gives 0.
    size_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    // A sequence whose lead promises more bytes than the text has left is invalid, so a character
    // cut off at the end of the text gives 0.
    if (length == 0 || at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    const unsigned char second = length > 1 ? byte(at + 1) : 0;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F))
        return 0; // overlong, a surrogate, or beyond U+10FFFF
    return length;
}

// Text for an XML attribute or element, its markup characters and white space escaped.
std::string XmlEscaped(std::string_view text) {
    // Goes through XmlCarried first, so only characters XML can hold are escaped. Tab, line feed
    // and carriage return become character references so that a reader's attribute-value
    // normalisation keeps them instead of turning them into blanks.
    const std::string carried = XmlCarried(text);
    std::string out;
    out.reserve(carried.size());
    for (const char c : carried) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A header text in the other dialect's quotes, which have no escape: its quotes become
// apostrophes and its line breaks blanks.
std::string CmproQuoted(std::string_view text) {
    // The result always has exactly two double quotes, the outer ones: `say "hi"` becomes `"say
    // 'hi'"`.
    std::string out = "\"";
    for (char c : text)
        out += c == '"' ? '\'' : (c == '\r' || c == '\n') ? ' ' : c;
    return out + "\"";
}

// An undated record gives empty date text, which the readers take as DatNoDate.
std::string DateText(const DatRecordOut& record) {
    return record.dated ? FormatDosDate(record.dosDateTime) : std::string();
}

} // namespace

// Walks the text one UTF-8 sequence at a time. Disallowed control bytes and U+FFFE or U+FFFF
// become '?'. A byte that starts no valid sequence is taken as a Latin-1 character and written as
// its two-byte UTF-8 form. A valid sequence is copied unchanged.
std::string XmlCarried(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8Length(text, i);
        // XML has no way to write the other control characters, nor U+FFFE and U+FFFF,
        // not even as references.
        if ((byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') ||
            (length == 3 && text.substr(i, 2) == "\xEF\xBF" &&
             static_cast<unsigned char>(text[i + 2]) >= 0xBE)) {
            out += '?';
            i += length == 0 ? 1 : length;
        } else if (length == 0) {
            // Byte 0xE9, for example, gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9, the UTF-8 of
            // U+00E9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

// Matches only the exact lower-case names; any other text, "XML" included, gives nullopt.
std::optional<DatFormat> DatFormatNamed(std::string_view name) {
    if (name == "text")
        return DatFormat::Text;
    if (name == "cmpro")
        return DatFormat::Cmpro;
    if (name == "xml")
        return DatFormat::Xml;
    return std::nullopt;
}

// Any value that is not Cmpro or Xml is named "text".
const char* DatFormatName(DatFormat format) {
    switch (format) {
    case DatFormat::Cmpro:
        return "cmpro";
    case DatFormat::Xml:
        return "xml";
    default:
        return "text";
    }
}

// Skips a UTF-8 byte-order mark and leading white space. A '<' then means XML, and a first word
// "clrmamepro" in any case means the cmpro form. Without either, the records after the first "game
// (" decide, and no "game (" at all means the text form.
DatFormat DetectDatFormat(std::string_view head) {
    if (head.substr(0, 3) == "\xEF\xBB\xBF")
        head.remove_prefix(3);
    size_t at = 0;
    while (at < head.size() && IsSpace(head[at]))
        ++at;
    if (at < head.size() && head[at] == '<')
        return DatFormat::Xml;
    size_t word = at;
    while (word < head.size() &&
           ((head[word] >= 'a' && head[word] <= 'z') || (head[word] >= 'A' && head[word] <= 'Z')))
        ++word;
    if (EqualsNoCase(head.substr(at, word - at), "clrmamepro"))
        return DatFormat::Cmpro;
    // Without that header: by the records of the first game, "rom (" or "file ( name ".
    const size_t game = head.find("game (");
    if (game == std::string_view::npos)
        return DatFormat::Text;
    const std::string_view block = head.substr(game);
    size_t rom = std::string_view::npos;
    // Searching again from one past a rejected match finds later occurrences, including ones that
    // overlap it.
    for (size_t from = 0; (from = block.find("rom (", from)) != std::string_view::npos; ++from) {
        // Requiring white space or '(' before the match keeps a word that ends in "rom", such as
        // "from (", from counting. Position 0 of the block is "game (", so a real match is never
        // there.
        if (from > 0 && (IsSpace(block[from - 1]) || block[from - 1] == '(')) {
            rom = from;
            break;
        }
    }
    const size_t file = block.find("file ( name ");
    // The cmpro form is chosen only when a rom record comes before every "file ( name " record of
    // the text form.
    return rom != std::string_view::npos && (file == std::string_view::npos || rom < file)
               ? DatFormat::Cmpro
               : DatFormat::Text;
}

// Only a ".xml" suffix, in any case, chooses XML; a target path never selects the cmpro form.
DatFormat DatFormatOfTarget(std::string_view path) {
    return path.size() >= 4 && EqualsNoCase(path.substr(path.size() - 4), ".xml") ? DatFormat::Xml
                                                                                  : DatFormat::Text;
}

// "pacman" becomes "pacman.zip". "A.ZIP" and an empty name are returned unchanged.
std::string ZipNameOfGame(std::string_view gameName) {
    if (gameName.empty() || EndsWithZip(gameName))
        return std::string(gameName);
    return std::string(gameName) + ".zip";
}

// Strips only a lower-case ".zip", and only when something is left: "a.zip" gives "a", while
// ".zip" and "A.ZIP" stay as they are.
std::string_view GameNameOfZipName(std::string_view zipName) {
    if (zipName.size() > 4 && zipName.substr(zipName.size() - 4) == ".zip")
        zipName.remove_suffix(4);
    return zipName;
}

// Yields the records in position order, following the game's chain. A record without a CRC gets
// empty crcText, which the writers below treat as not dumped. md5 and sha1 stay nullptr where the
// catalogue has none.
std::vector<DatRecordOut> RecordsOfGame(const DatCatalog& catalog, const DatGame& game) {
    std::vector<DatRecordOut> records;
    records.reserve(game.files.size());
    for (const auto& [position, file] : game.files) {
        DatRecordOut record;
        record.name = std::string(file.name());
        record.size = file.size;
        record.dosDateTime = file.dosDateTime;
        record.dated = file.dated();
        if (file.hasCrc())
            record.crcText = StrFormat("%08x", file.crc);
        record.md5 = catalog.Md5Of(file);
        record.sha1 = catalog.Sha1Of(file);
        records.push_back(std::move(record));
    }
    return records;
}

std::string DatOpeningText(DatFormat format, const DatHeader& header) {
    // The cmpro and XML headers both write the fields in this order.
    const std::pair<const char*, const std::string*> fields[] = {
        {"name", &header.name},       {"description", &header.description},
        {"version", &header.version}, {"date", &header.date},
        {"author", &header.author},   {"homepage", &header.homepage},
        {"comment", &header.comment}};
    std::string text;
    switch (format) {
    case DatFormat::Text:
        // The text form writes header values as they stand, with no quoting or escaping.
        text = "Quillmark (\n\tName:" + header.name + "\n\tDescription: " + header.description +
               "\n\tVersion: " + header.version + "\n\tDate: " + header.date +
               "\n\tAuthor: " + header.author + "\n\tHomepage: " + header.homepage +
               "\n\tComment: " + header.comment + "\n)";
        break;
    case DatFormat::Cmpro:
        text = "clrmamepro (\n";
        for (const auto& [key, value] : fields)
            text.append("\t").append(key).append(" ").append(CmproQuoted(*value)).append("\n");
        text += ")\n";
        break;
    case DatFormat::Xml:
        // <datafile> stays open here; DatClosingText closes it once the games are written.
        text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datafile>\n\t<header>\n";
        for (const auto& [key, value] : fields) {
            text.append("\t\t<").append(key).append(">").append(XmlEscaped(*value));
            text.append("</").append(key).append(">\n");
        }
        text += "\t</header>\n";
        break;
    }
    return text;
}

// The first problem found wins, checked in this order: a quote in the zip name (not for XML), a
// control byte in the zip name, then for each record a control byte and, for cmpro only, a quote.
// The text form writes file names unquoted, so quotes there pass.
std::optional<std::string> DatNameProblem(DatFormat format, std::string_view zipName,
                                          const std::vector<DatRecordOut>& records) {
    // The bracketed forms quote names without an escape; no form carries a line break.
    if (format != DatFormat::Xml && zipName.find('"') != std::string_view::npos)
        return std::string("Zip name with a double quote skipped!\r\n");
    if (HasControlByte(zipName))
        return std::string(ZipNameControlMessage);
    for (const DatRecordOut& record : records) {
        if (HasControlByte(record.name))
            return std::string(EntryNameControlMessage);
        if (format == DatFormat::Cmpro && record.name.find('"') != std::string::npos)
            return std::string("Zip with a double quote in a file name skipped!\r\n");
    }
    return std::nullopt;
}

std::string DatGameText(DatFormat format, std::string_view zipName,
                        const std::vector<DatRecordOut>& records) {
    // Checked again so that a caller that went straight here gets empty text rather than a game
    // its form cannot carry.
    if (DatNameProblem(format, zipName, records))
        return {};
    std::string text;
    switch (format) {
    case DatFormat::Text:
        text.append("\ngame (\n\tname \"").append(zipName).append("\"\n");
        for (const DatRecordOut& record : records) {
            text.append("\tfile ( name ").append(record.name);
            // The date field is always written, even when empty; an empty date text reads back as
            // DatNoDate.
            text += StrFormat(" size %d date ", record.size);
            text.append(DateText(record)).append(" crc ").append(record.crcText).append(" )\n");
        }
        text += ")\n";
        break;
    case DatFormat::Cmpro: {
        // Cmpro and XML name a game without ".zip", and the description repeats that name.
        const std::string game(GameNameOfZipName(zipName));
        text.append("\ngame (\n\tname \"").append(game).append("\"\n");
        text.append("\tdescription \"").append(game).append("\"\n");
        for (const DatRecordOut& record : records) {
            text.append("\trom ( name \"").append(Slashed(record.name)).append("\"");
            text += StrFormat(" size %d", record.size);
            if (!record.crcText.empty())
                text.append(" crc ").append(record.crcText);
            if (record.md5)
                text.append(" md5 ").append(HexOf(record.md5, Md5Size));
            if (record.sha1)
                text.append(" sha1 ").append(HexOf(record.sha1, Sha1Size));
            if (record.dated)
                text.append(" date \"").append(DateText(record)).append("\"");
            // Empty CRC text, set for a record without a CRC, leaves out the crc and marks the rom
            // nodump, so reading it back again gives a record without a CRC.
            if (record.crcText.empty())
                text.append(" flags nodump");
            text += " )\n";
        }
        text += ")\n";
        break;
    }
    case DatFormat::Xml: {
        const std::string game = XmlEscaped(GameNameOfZipName(zipName));
        text.append("\t<game name=\"").append(game).append("\">\n");
        text.append("\t\t<description>").append(game).append("</description>\n");
        for (const DatRecordOut& record : records) {
            text.append("\t\t<rom name=\"").append(XmlEscaped(Slashed(record.name)));
            text += StrFormat("\" size=\"%d\"", record.size);
            if (!record.crcText.empty())
                text.append(" crc=\"").append(XmlEscaped(record.crcText)).append("\"");
            if (record.md5)
                text.append(" md5=\"").append(HexOf(record.md5, Md5Size)).append("\"");
            if (record.sha1)
                text.append(" sha1=\"").append(HexOf(record.sha1, Sha1Size)).append("\"");
            if (record.dated)
                text.append(" date=\"").append(DateText(record)).append("\"");
            // This is the XML counterpart of the cmpro nodump flag.
            if (record.crcText.empty())
                text.append(" status=\"nodump\"");
            text += "/>\n";
        }
        text += "\t</game>\n";
        break;
    }
    }
    return text;
}

// Only XML has a closing part: the end of the <datafile> element opened by DatOpeningText.
std::string DatClosingText(DatFormat format) {
    return format == DatFormat::Xml ? "</datafile>\n" : "";
}

// Writes the games in index order. A game whose names its form cannot carry is left out. When
// `skipped` is given, it receives that game's message followed by the game's name.
std::string DatCatalogText(DatFormat format, const DatCatalog& catalog,
                           std::vector<std::string>* skipped) {
    std::string text = DatOpeningText(format, catalog.header);
    for (const auto& [index, game] : catalog.games) {
        if (game.name.empty())
            continue; // a game added without a name: no form can carry it
        const std::vector<DatRecordOut> records = RecordsOfGame(catalog, game);
        if (auto problem = DatNameProblem(format, game.name, records)) {
            if (skipped)
                skipped->push_back(*problem + game.name);
            continue;
        }
        text += DatGameText(format, game.name, records);
    }
    return text + DatClosingText(format);
}

// Writes lower-case digits, high nibble first: {0x0a, 0xff} gives "0aff".
std::string HexOf(const uint8_t* bytes, size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = digits[bytes[i] >> 4];
        text[2 * i + 1] = digits[bytes[i] & 15];
    }
    return text;
}

// Needs exactly two digits per byte, in either case. Any other length, or a character that is not
// a hexadecimal digit, gives false, and the bytes before that digit may already have been written.
bool ParseHexBytes(std::string_view text, uint8_t* bytes, size_t size) {
    if (text.size() != size * 2)
        return false;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < size; ++i) {
        const int high = value(text[2 * i]), low = value(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}

} // namespace qm
