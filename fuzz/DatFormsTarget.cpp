// SPDX-License-Identifier: GPL-3.0-or-later
#include "FuzzTargets.h"

#include "catalogue/DatFormat.h"
#include "catalogue/DatReader.h"
#include "util/DosTime.h"

#include <sstream>

namespace qm::fuzz {

namespace {

// A text as the form carries it: the dialect's quotes in a header have no escape and hold
// no line break; the XML holds UTF-8 and no control character but tab and line ends.
std::string AsWritten(std::string text, DatFormat format, bool header) {
    if (format == DatFormat::Xml)
        return XmlCarried(text);
    for (char& c : text) {
        if (format == DatFormat::Cmpro && header && c == '"')
            c = '\'';
        else if (format == DatFormat::Cmpro && header && (c == '\r' || c == '\n'))
            c = ' ';
    }
    return text;
}

// What a form keeps of a catalogue when it is written and read again: every game and file
// (a game of the bracketed forms and the XML stands for its zip, so "X" is "X.zip"), the
// CRC's value, the dates as the calendar reads them, the hashes.
std::string Kept(const DatCatalog& catalog, DatFormat format) {
    std::ostringstream out;
    const DatHeader& h = catalog.header;
    for (const std::string* field :
         {&h.name, &h.description, &h.version, &h.date, &h.author, &h.homepage, &h.comment})
        out << AsWritten(*field, format, true) << '|';
    out << '\n';
    for (const auto& [index, game] : catalog.games) {
        out << index << ' '
            << AsWritten(format == DatFormat::Text ? game.name.str() : ZipNameOfGame(game.name),
                         format, false)
            << ' ' << game.fileCount << ' ' << game.flags << '\n';
        for (const auto& [position, file] : game.files) {
            out << ' ' << position << ' ' << AsWritten(std::string(file.name()), format, false)
                << ' ' << file.size << ' ' << file.hasCrc();
            if (file.hasCrc())
                out << ' ' << file.crc;
            // A date whose fields spill over ("1992/0;/04") is written as the calendar reads
            // it, and reads back as that.
            if (file.dated())
                out << ' ' << FormatDosDate(file.dosDateTime);
            if (const uint8_t* md5 = catalog.Md5Of(file))
                out << " md5 " << HexOf(md5, Md5Size);
            if (const uint8_t* sha1 = catalog.Sha1Of(file))
                out << " sha1 " << HexOf(sha1, Sha1Size);
            out << '\n';
        }
    }
    return out.str();
}

// Reads the bytes as a catalogue file of the form `format`; whatever loads must be whole
// and, written in the same form, read back as the same catalogue.
int ReadForm(DatFormat format, const uint8_t* data, size_t size) {
    const std::string path = WriteInput("in.cat", data, size);
    DatCatalog catalog;
    std::string problem;
    const Status status = ReadDatFile(catalog, path, &problem);
    if (status.code() == StatusCode::Damaged) {
        if (problem.rfind("line ", 0) != 0 || problem.find(", column ") == std::string::npos)
            Broken("a broken file is not said where: " + problem);
        if (catalog.gameCount != 0 || catalog.loaded)
            Broken("a broken file changed the catalogue");
        return 0;
    }
    if (!status)
        return 0;
    int files = 0;
    for (const auto& [index, game] : catalog.games) {
        if (game.name.empty() || static_cast<int>(game.files.size()) != game.fileCount)
            Broken("a game without a name, or with files it does not count");
        files += game.fileCount;
    }
    if (files != catalog.fileCount || static_cast<int>(catalog.games.size()) != catalog.gameCount)
        Broken("the counts do not add up");

    std::vector<std::string> skipped;
    const std::string written = DatCatalogText(format, catalog, &skipped);
    if (!skipped.empty())
        return 0; // a name that form cannot carry: nothing to compare
    const std::string again =
        WriteInput("again.cat", reinterpret_cast<const uint8_t*>(written.data()), written.size());
    DatCatalog reread;
    if (!ReadDatFile(reread, again, &problem))
        Broken("what was written does not read: " + problem);
    if (Kept(reread, format) != Kept(catalog, format))
        Broken("written and read again, the catalogue is another:\n" + Kept(catalog, format) +
               "--\n" + Kept(reread, format));
    return 0;
}

} // namespace

int XmlDat(const uint8_t* data, size_t size) {
    return ReadForm(DatFormat::Xml, data, size);
}

int CmproDat(const uint8_t* data, size_t size) {
    return ReadForm(DatFormat::Cmpro, data, size);
}

} // namespace qm::fuzz
