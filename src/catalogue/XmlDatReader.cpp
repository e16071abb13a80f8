// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/DatFormReaders.h"

#include "catalogue/DatCatalog.h"
#include "catalogue/DatFormat.h"
#include "catalogue/DatReader.h"
#include "util/StringUtil.h"

#include <cstring>

// The library is built with DTD support, which brings the entity-expansion guard; its
// configuration says so before the header is read.
#include <expat_config.h>

#include <expat.h>

namespace qm {

namespace {

constexpr size_t ChunkSize = 1 << 20;
// Entities may expand a document to at most this many times its size once their output
// passes the threshold: far above what a datafile's few entities do, far below a "billion
// laughs".
constexpr float MaxAmplification = 100.0f;
constexpr unsigned long long AmplificationThreshold = 1u << 20;

// Copies a rom name into `out`, reusing its storage, with each "/" turned into "\"; for example
// "sub/a.bin" becomes "sub\a.bin" and every other byte stays as it is.
void Backslashed(std::string_view name, std::string& out) {
    out.assign(name);
    for (char& c : out)
        if (c == '/')
            c = '\\';
}

// The reader streams a datafile through expat into a DatCatalog. Start and End track element
// depth: at depth 2 a game or machine opens a game and a header starts header capture, and at
// depth 3 a rom is added to the open game or a header field's text is collected. Stop keeps the
// first reason for ending early and halts the parser, and Read reports that reason with the
// position from Where.
class XmlReader {
public:
    // When the parser cannot be created, the constructor returns with parser_ null, and Read then
    // reports "out of memory" without touching expat.
    XmlReader(DatCatalog& catalog) : catalog_(catalog) {
        parser_ = XML_ParserCreate(nullptr);
        if (!parser_)
            return;
        // The reader is the parser's user data, and the static handlers cast it back to reach its
        // members; for that reason copying is deleted, since the parser keeps this pointer.
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &XmlReader::OnStart, &XmlReader::OnEnd);
        // Never read an external DTD or parameter entity; refuse external general entities.
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        // The handler puts the entity's system id into stop_ and returns an error status, so
        // XML_ParseBuffer fails and Read reports that text instead of expat's own message.
        XML_SetExternalEntityRefHandler(parser_, &XmlReader::OnExternalEntity);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, MaxAmplification);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, AmplificationThreshold);
    }
    ~XmlReader() {
        if (parser_)
            XML_ParserFree(parser_);
    }
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // Feeds the whole file to the parser and returns false with `problem` set to "line L, column
    // C: reason". The call where got is 0 is marked final, so expat can check that the document is
    // complete.
    bool Read(TextFile& file, std::string& problem) {
        if (!parser_) {
            problem = "line 1, column 1: out of memory";
            return false;
        }
        // fed counts the bytes handed over so far, measured the same way as
        // XML_GetCurrentByteIndex, so the difference between them is what the parser still holds
        // unparsed.
        unsigned long long fed = 0;
        for (;;) {
            void* buffer = XML_GetBuffer(parser_, ChunkSize);
            if (!buffer) {
                problem = Where() + "out of memory";
                return false;
            }
            const size_t got = file.ReadBytes(static_cast<char*>(buffer), ChunkSize);
            fed += got;
            // stop_ takes precedence over expat's error string, because Stop and the
            // external-entity refusal put the real reason there.
            if (XML_ParseBuffer(parser_, static_cast<int>(got), got == 0) != XML_STATUS_OK) {
                problem =
                    Where() + (stop_.empty() ? XML_ErrorString(XML_GetErrorCode(parser_)) : stop_);
                return false;
            }
            if (got == 0)
                break;
            // The parser holds an unfinished token whole, from where it stopped: a tag or a
            // text that goes on for ever would take all memory.
            const XML_Index stopped = XML_GetCurrentByteIndex(parser_);
            // For example, if fed is 5 MiB and the parser stopped at byte 1 MiB, then 4 MiB belong
            // to one unfinished token, and more than XmlMaxToken fails the read. A negative index
            // skips the check.
            if (stopped >= 0 && fed - static_cast<unsigned long long>(stopped) > XmlMaxToken) {
                problem = Where() + StrFormat("a tag, text or comment longer than %zu MiB",
                                              XmlMaxToken >> 20);
                return false;
            }
        }
        if (inGame_)
            EndGame(); // not reached: the parser refuses an unclosed element
        return true;
    }

private:
    // expat counts columns from 0, hence the + 1, which makes the reported column one-based like
    // the line.
    std::string Where() const {
        return StrFormat(
            "line %lu, column %lu: ", static_cast<unsigned long>(XML_GetCurrentLineNumber(parser_)),
            static_cast<unsigned long>(XML_GetCurrentColumnNumber(parser_) + 1));
    }

    // Only the first reason is kept, so a later Stop cannot overwrite it. XML_FALSE ends the parse
    // for good rather than suspending it.
    void Stop(const std::string& why) {
        if (stop_.empty())
            stop_ = why;
        XML_StopParser(parser_, XML_FALSE);
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes) {
        static_cast<XmlReader*>(data)->Start(name, attributes);
    }
    static void XMLCALL OnEnd(void* data, const XML_Char* name) {
        static_cast<XmlReader*>(data)->End(name);
    }
    // expat may split one element's text across several calls, so the pieces are appended and
    // trimmed only when the element ends.
    static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
        static_cast<XmlReader*>(data)->fieldText_.append(text, static_cast<size_t>(length));
    }
    static int XMLCALL OnExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*,
                                        const XML_Char* systemId, const XML_Char*) {
        auto* reader = static_cast<XmlReader*>(XML_GetUserData(parser));
        reader->stop_ =
            std::string("an external entity is never read (") + (systemId ? systemId : "") + ")";
        return XML_STATUS_ERROR;
    }

    // depth_ rises before any check, so every Start is matched by the decrement in End.
    void Start(const char* name, const char** attributes) {
        if (++depth_ > XmlMaxDepth) {
            Stop(StrFormat("elements nested deeper than %d", XmlMaxDepth));
            return;
        }
        // The root's name sets datafile_. A document with another root still parses to the end,
        // but ReadXmlDat then returns false.
        if (depth_ == 1)
            datafile_ = std::strcmp(name, "datafile") == 0 || std::strcmp(name, "mame") == 0;
        if (depth_ == 2) {
            if (std::strcmp(name, "game") == 0 || std::strcmp(name, "machine") == 0)
                StartGame(attributes);
            else if (std::strcmp(name, "header") == 0)
                inHeader_ = true;
        } else if (depth_ == 3) {
            // A rom counts only inside an open game. A game skipped for having no name leaves
            // inGame_ false, so its roms are dropped too.
            if (inGame_ && std::strcmp(name, "rom") == 0)
                AddRom(attributes);
            else if (inHeader_)
                StartField(name);
        }
    }

    void End(const char* name) {
        (void)name;
        // field_ is set only for a recognized header field, so any other depth-3 element ends
        // without writing a string. Removing the text handler stops text from being collected
        // until the next field.
        if (depth_ == 3 && field_) {
            *field_ = Trim(fieldText_);
            field_ = nullptr;
            XML_SetCharacterDataHandler(parser_, nullptr);
        } else if (depth_ == 2) {
            if (inGame_)
                EndGame();
            inHeader_ = false;
        }
        --depth_;
    }

    // Maps the known header child names to the string each one fills. "url" goes to url_, which
    // ReadXmlDat uses when the header has no homepage; an unknown name captures nothing.
    void StartField(const char* name) {
        DatHeader& header = catalog_.header;
        const std::pair<const char*, std::string*> fields[] = {
            {"name", &header.name},       {"description", &header.description},
            {"version", &header.version}, {"date", &header.date},
            {"author", &header.author},   {"homepage", &header.homepage},
            {"comment", &header.comment}, {"url", &url_}};
        for (const auto& [key, field] : fields) {
            if (std::strcmp(name, key) == 0) {
                // Text is wanted only here: elsewhere the parser need not hand it on.
                field_ = field;
                fieldText_.clear();
                XML_SetCharacterDataHandler(parser_, &XmlReader::OnText);
                return;
            }
        }
    }

    // If "name" appears twice, the later value wins. The game takes slot catalog_.gameCount, and
    // only EndGame advances that count, so a skipped game uses no slot.
    void StartGame(const char** attributes) {
        const char* name = nullptr;
        for (const char** a = attributes; *a; a += 2)
            if (std::strcmp(a[0], "name") == 0)
                name = a[1];
        if (!name || !*name)
            return; // a game without a name is skipped, as a text block without one
        gameIndex_ = catalog_.gameCount;
        catalog_.games[gameIndex_].name = ZipNameOfGame(name);
        inGame_ = true;
        position_ = 0;
        lastDate_ = 0;
    }

    // A rom without a name attribute is skipped and does not advance position_, while an empty
    // name still counts. The checksums and the date are trimmed; the size goes to ParseDatSize
    // untrimmed.
    void AddRom(const char** attributes) {
        std::string_view name, size, crc, md5, sha1, date;
        bool named = false, nodump = false;
        for (const char** a = attributes; *a; a += 2) {
            const char* key = a[0];
            const std::string_view value = a[1];
            if (std::strcmp(key, "name") == 0) {
                name = value;
                named = true;
            } else if (std::strcmp(key, "size") == 0) {
                size = value;
            } else if (std::strcmp(key, "crc") == 0) {
                crc = TrimView(value);
            } else if (std::strcmp(key, "md5") == 0) {
                md5 = TrimView(value);
            } else if (std::strcmp(key, "sha1") == 0) {
                sha1 = TrimView(value);
            } else if (std::strcmp(key, "date") == 0) {
                date = TrimView(value);
            } else if (std::strcmp(key, "status") == 0) {
                nodump = value == "nodump";
            }
        }
        if (!named)
            return;
        Backslashed(name, name_);
        DatCatalog::RecordExtras extras;
        // A "nodump" status drops the CRC even when one is given, so the record is added with an
        // empty CRC text.
        extras.hasCrc = !nodump && !crc.empty();
        extras.dated = !date.empty();
        uint8_t md5Bytes[Md5Size], sha1Bytes[Sha1Size];
        // The md5 and sha1 are attached only when they parse as hex of exactly their size. Their
        // local buffers are used only during the AddFileRecord call below.
        if (!md5.empty() && ParseHexBytes(md5, md5Bytes, Md5Size))
            extras.md5 = md5Bytes;
        if (!sha1.empty() && ParseHexBytes(sha1, sha1Bytes, Sha1Size))
            extras.sha1 = sha1Bytes;
        // lastDate_ ends up holding the date of the game's last rom, which EndGame checks.
        lastDate_ = extras.dated ? DatCatalog::ParseDatDate(date) : DatNoDate;
        catalog_.AddFileRecord(name_, ParseDatSize(size), lastDate_, extras.hasCrc ? crc : "",
                               gameIndex_, position_, extras);
        ++position_;
    }

    void EndGame() {
        DatGame& game = catalog_.games[gameIndex_];
        game.fileCount = position_;
        // A game is marked only when it has at least one rom and its last rom's date is
        // DatMarkerDate.
        game.flags = position_ > 0 && lastDate_ == DatMarkerDate ? DatGameMarked : 0;
        ++catalog_.gameCount;
        inGame_ = false;
    }

public:
    // A header with a "url" and no "homepage" shows the url as its web site.
    const std::string& url() const { return url_; }
    // The root element is a datafile (or a MAME listing).
    bool datafile() const { return datafile_; }

private:
    DatCatalog& catalog_;
    XML_Parser parser_ = nullptr;
    std::string stop_;
    int depth_ = 0;
    bool inHeader_ = false, inGame_ = false, datafile_ = false;
    std::string* field_ = nullptr;
    std::string fieldText_, url_, name_;
    int gameIndex_ = 0, position_ = 0;
    uint32_t lastDate_ = 0;
};

} // namespace

// When the XML is well formed but the root is neither "datafile" nor "mame", the result is false
// with an empty problem, which sets it apart from a parse error, whose problem text is filled.
bool ReadXmlDat(TextFile& file, DatCatalog& catalog, std::string& problem) {
    XmlReader reader(catalog);
    if (!reader.Read(file, problem))
        return false;
    if (!reader.datafile()) {
        problem.clear();
        return false;
    }
    if (catalog.header.homepage.empty())
        catalog.header.homepage = reader.url();
    return true;
}

} // namespace qm
