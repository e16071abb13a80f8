// SPDX-License-Identifier: GPL-3.0-or-later
// The other bracketed dialect: "clrmamepro ( name "X" ... )", then blocks "game ( name "N"
// description "D" rom ( name "F" size S crc C md5 M sha1 H ) ... )". Values are single
// words or quoted texts (no escape, no line break inside); unknown keys and blocks are
// passed over.
#include "catalogue/DatCatalog.h"
#include "catalogue/DatFormReaders.h"
#include "catalogue/DatFormat.h"
#include "catalogue/DatReader.h"
#include "util/StringUtil.h"

#include <cstring>
#include <vector>

namespace qm {

namespace {

enum class TokenKind { End, Open, Close, Word };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string_view text;
    bool quoted = false;
    size_t line = 1, column = 1;
};

class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    // The next token; false with `problem` set for a quote that is not closed on its line.
    bool Next(Token& token, std::string& problem) {
        while (at_ < text_.size() && IsSpace(text_[at_]))
            Step();
        token = Token{};
        token.line = line_;
        token.column = column_;
        if (at_ >= text_.size())
            return true;
        const char c = text_[at_];
        if (c == '(' || c == ')') {
            token.kind = c == '(' ? TokenKind::Open : TokenKind::Close;
            Step();
            return true;
        }
        token.kind = TokenKind::Word;
        if (c == '"') {
            Step();
            const size_t start = at_;
            while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\n')
                Step();
            if (at_ >= text_.size() || text_[at_] != '"') {
                problem = StrFormat("line %zu, column %zu: a quoted text without its closing "
                                    "quote",
                                    token.line, token.column);
                return false;
            }
            token.text = text_.substr(start, at_ - start);
            token.quoted = true;
            Step();
            return true;
        }
        const size_t start = at_;
        while (at_ < text_.size() && !IsSpace(text_[at_]) && text_[at_] != '(' &&
               text_[at_] != ')' && text_[at_] != '"')
            Step();
        token.text = text_.substr(start, at_ - start);
        return true;
    }

    // The token after the next, without consuming anything.
    bool Peek(Token& token, std::string& problem) {
        Tokens copy = *this;
        return copy.Next(token, problem);
    }

private:
    void Step() {
        if (text_[at_] == '\n') {
            ++line_;
            column_ = 1;
        } else {
            ++column_;
        }
        ++at_;
    }

    std::string_view text_;
    size_t at_ = 0, line_ = 1, column_ = 1;
};

// Checks only the length and the two colon positions, so "12:34:56" passes and so would
// "ab:cd:ef"; the digits themselves are not checked.
bool IsTime(std::string_view text) {
    return text.size() == 8 && text[2] == ':' && text[5] == ':';
}

// One rom block's values, gathered before any record is added; md5 and sha1 hold bytes only when
// hasMd5 or hasSha1 is set.
struct Rom {
    std::string name;
    int32_t size = 0;
    std::string crc;
    std::string date;
    bool nodump = false;
    bool hasMd5 = false, hasSha1 = false;
    uint8_t md5[Md5Size] = {}, sha1[Sha1Size] = {};
};

// Drives the Tokens cursor over the whole text and adds each named game to catalog_ in file order.
// roms_ is reused and cleared for every game block.
class CmproReader {
public:
    CmproReader(std::string_view text, DatCatalog& catalog) : tokens_(text), catalog_(catalog) {}

    // A top-level word followed by "(" names a block; a word without one is dropped; a bare "("
    // block is skipped whole; a ")" at top level is an error. Returns true only on reaching End.
    bool Read(std::string& problem) {
        Token token;
        for (;;) {
            if (!tokens_.Next(token, problem))
                return false;
            if (token.kind == TokenKind::End)
                return true;
            if (token.kind == TokenKind::Close) {
                problem = At(token) + "a \")\" without its \"(\"";
                return false;
            }
            if (token.kind == TokenKind::Open) {
                if (!SkipBlock(token, problem))
                    return false;
                continue;
            }
            // Peek rather than Next, so that a stray word does not swallow the token after it; the
            // loop's next Next returns that token.
            Token open;
            if (!tokens_.Peek(open, problem))
                return false;
            if (open.kind != TokenKind::Open)
                continue; // a stray word between blocks
            // Cannot fail: Peek has just run the same Next on an identical copy of the cursor.
            tokens_.Next(open, problem);
            const std::string_view kind = token.text;
            bool read = true;
            // Only the header keyword is matched case-insensitively; "game", "machine" and
            // "resource" must be lower case.
            if (EqualsNoCase(kind, "clrmamepro"))
                read = ReadHeader(open, problem);
            else if (kind == "game" || kind == "machine" || kind == "resource")
                read = ReadGame(open, problem);
            else
                read = SkipBlock(open, problem);
            if (!read)
                return false;
        }
    }

private:
    static std::string At(const Token& token) {
        return StrFormat("line %zu, column %zu: ", token.line, token.column);
    }

    static std::string Unclosed(const Token& open) {
        return StrFormat("the file ends inside the block opened at line %zu, column %zu", open.line,
                         open.column);
    }

    // After an "(": everything up to its ")".
    bool SkipBlock(const Token& open, std::string& problem) {
        // Counts nesting, so inner blocks end with it; parentheses inside quotes are Word tokens
        // and do not count.
        size_t depth = 1;
        Token token;
        while (depth > 0) {
            if (!tokens_.Next(token, problem))
                return false;
            if (token.kind == TokenKind::End) {
                problem = At(token) + Unclosed(open);
                return false;
            }
            if (token.kind == TokenKind::Open)
                ++depth;
            else if (token.kind == TokenKind::Close)
                --depth;
        }
        return true;
    }

    // Calls pair(key, value) for each "key value" of the block up to its ")", and
    // nested(key, open) for each "key ( ... )"; nested must read or skip the inner block.
    template <typename Pair, typename Nested>
    bool ReadPairs(const Token& open, std::string& problem, Pair&& pair, Nested&& nested) {
        // Keys may be quoted or bare words. A bare "(" where a key is expected is skipped whole,
        // and a key followed directly by ")" is dropped as the block ends.
        Token key, value;
        for (;;) {
            if (!tokens_.Next(key, problem))
                return false;
            if (key.kind == TokenKind::End) {
                problem = At(key) + Unclosed(open);
                return false;
            }
            if (key.kind == TokenKind::Close)
                return true;
            if (key.kind == TokenKind::Open) {
                if (!SkipBlock(key, problem))
                    return false;
                continue;
            }
            if (!tokens_.Next(value, problem))
                return false;
            if (value.kind == TokenKind::End) {
                problem = At(value) + Unclosed(open);
                return false;
            }
            if (value.kind == TokenKind::Close)
                return true; // a key without a value closes the block
            if (value.kind == TokenKind::Open) {
                if (!nested(key.text, value, problem))
                    return false;
                continue;
            }
            // The pair callback gets the whole value token, quoted flag included, and may read
            // further tokens itself, as the rom date does.
            pair(key.text, value);
        }
    }

    bool ReadHeader(const Token& open, std::string& problem) {
        DatHeader& header = catalog_.header;
        std::string url;
        const std::pair<const char*, std::string*> fields[] = {
            {"name", &header.name},       {"description", &header.description},
            {"version", &header.version}, {"date", &header.date},
            {"author", &header.author},   {"homepage", &header.homepage},
            {"comment", &header.comment}, {"url", &url}};
        // A repeated key overwrites the earlier value; values are trimmed; nested blocks inside
        // the header are skipped.
        const bool read = ReadPairs(
            open, problem,
            [&](std::string_view key, const Token& value) {
                for (const auto& [name, field] : fields)
                    if (key == name)
                        *field = Trim(value.text);
            },
            [&](std::string_view, const Token& inner, std::string& why) {
                return SkipBlock(inner, why);
            });
        // "url" fills the homepage only when no "homepage" key gave one, whichever came first in
        // the block.
        if (header.homepage.empty())
            header.homepage = url;
        return read;
    }

    // False with `problem` still empty means the block was read but had no "name"; ReadGame relies
    // on that to tell a skipped rom from a parse error.
    bool ReadRom(const Token& open, std::string& problem, Rom& rom) {
        bool named = false;
        bool read = ReadPairs(
            open, problem,
            [&](std::string_view key, const Token& value) {
                const std::string_view text = value.text;
                if (key == "name") {
                    rom.name.assign(text);
                    // Path separators are stored as backslashes: "dir/a.bin" becomes "dir\a.bin".
                    for (char& c : rom.name)
                        if (c == '/')
                            c = '\\';
                    named = true;
                } else if (key == "size") {
                    rom.size = ParseDatSize(text);
                } else if (key == "crc") {
                    rom.crc.assign(text);
                } else if (key == "md5") {
                    rom.hasMd5 = ParseHexBytes(text, rom.md5, Md5Size);
                } else if (key == "sha1") {
                    rom.hasSha1 = ParseHexBytes(text, rom.sha1, Sha1Size);
                } else if (key == "date") {
                    rom.date.assign(text);
                    // An unquoted date is two words: the day and the time.
                    Token time;
                    std::string ignored;
                    // Unquoted "date 2015/02/08 12:34:56" gives "2015/02/08 12:34:56". A
                    // tokenizing error here is ignored, since the following Next reports it again.
                    if (!value.quoted && tokens_.Peek(time, ignored) &&
                        time.kind == TokenKind::Word && !time.quoted && IsTime(time.text)) {
                        tokens_.Next(time, ignored);
                        rom.date.append(" ").append(time.text);
                    }
                } else if ((key == "flags" || key == "status") && text == "nodump") {
                    rom.nodump = true;
                }
            },
            [&](std::string_view, const Token& inner, std::string& why) {
                return SkipBlock(inner, why);
            });
        return read && named;
    }

    bool ReadGame(const Token& open, std::string& problem) {
        std::string name;
        roms_.clear();
        const bool read = ReadPairs(
            open, problem,
            [&](std::string_view key, const Token& value) {
                if (key == "name")
                    name.assign(value.text);
            },
            [&](std::string_view key, const Token& inner, std::string& why) {
                if (key != "rom")
                    return SkipBlock(inner, why);
                Rom rom;
                if (!ReadRom(inner, why, rom))
                    return why.empty(); // a rom without a name is passed over
                roms_.push_back(std::move(rom));
                return true;
            });
        if (!read)
            return false;
        // The game's roms are discarded with it and the catalogue is left unchanged.
        if (name.empty())
            return true; // a game without a name is skipped, as a text block without one
        const int index = catalog_.gameCount;
        catalog_.games[index].name = ZipNameOfGame(name);
        int position = 0;
        uint32_t lastDate = 0;
        for (const Rom& rom : roms_) {
            DatCatalog::RecordExtras extras;
            // A nodump rom or a blank crc is recorded without a CRC, and an empty text is passed
            // in its place.
            extras.hasCrc = !rom.nodump && !TrimView(rom.crc).empty();
            extras.dated = !TrimView(rom.date).empty();
            extras.md5 = rom.hasMd5 ? rom.md5 : nullptr;
            extras.sha1 = rom.hasSha1 ? rom.sha1 : nullptr;
            // lastDate ends up holding the last rom's date, or DatNoDate when that rom has none.
            lastDate = extras.dated ? DatCatalog::ParseDatDate(TrimView(rom.date)) : DatNoDate;
            catalog_.AddFileRecord(rom.name, rom.size, lastDate,
                                   extras.hasCrc ? std::string_view(rom.crc) : "", index,
                                   position++, extras);
        }
        DatGame& game = catalog_.games[index];
        game.fileCount = position;
        // The game is marked only when its last rom carries DatMarkerDate; a game without roms
        // gets no flags.
        game.flags = position > 0 && lastDate == DatMarkerDate ? DatGameMarked : 0;
        ++catalog_.gameCount;
        return true;
    }

    Tokens tokens_;
    DatCatalog& catalog_;
    std::vector<Rom> roms_;
};

} // namespace

// Games read before a parse error stay in the catalogue even though false is returned with
// `problem` set.
bool ReadCmproDat(TextFile& file, DatCatalog& catalog, std::string& problem) {
    // The dialect is read from memory: the file once, no more.
    std::string text;
    // The whole file is gathered first because token texts are views into `text`, which must
    // outlive the reader.
    char chunk[1 << 16];
    for (size_t got; (got = file.ReadBytes(chunk, sizeof chunk)) > 0;)
        text.append(chunk, got);
    problem.clear();
    CmproReader reader(text, catalog);
    return reader.Read(problem);
}

} // namespace qm
