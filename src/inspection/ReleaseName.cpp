// SPDX-License-Identifier: GPL-3.0-or-later
#include "inspection/ReleaseName.h"

#include "platform/Ui.h"

#include <array>
#include <utility>
#include <vector>

namespace qm {

namespace {

using Tag = std::pair<std::string_view, std::string_view>;

constexpr std::array<Tag, 4> kDumpTags = {{
    {"[!]", "Known good dump!, "},
    {"[SW]", "Shareware, "},
    {"[SWR]", "Registered shareware, "},
    {"[DC]", "DOS Conversion, "},
}};

// Their order is the order of languageText, whatever the order in the name.
constexpr std::array<Tag, 20> kLanguageCodes = {{
    {"(Hu)", "Hungarian, "},  {"(Kr)", "Korean, "},    {"(Hw)", "Hebrew, "},
    {"(Cn)", "Chinese, "},    {"(De)", "German, "},    {"(Sp)", "Spanish, "},
    {"(It)", "Italian, "},    {"(Fr)", "French, "},    {"(Ru)", "Russian, "},
    {"(Jp)", "Japanese, "},   {"(Fi)", "Finnish, "},   {"(Cz)", "Czech, "},
    {"(Pl)", "Polish, "},     {"(No)", "Norwegian, "}, {"(Nl)", "Dutch, "},
    {"(En)", "English, "},    {"(Dk)", "Danish, "},    {"(Ua)", "Ukranian, "},
    {"(Pt)", "Portuguese, "}, {"(Se)", "Swedish, "},
}};
// A removal can bring the halves of another code together; that many passes find them.
constexpr int kLanguagePasses = 6;

// Each is followed by one character, the number or letter of that version.
constexpr std::array<Tag, 5> kVersionTags = {{
    {"[a", "Alternate version "},
    {"[h", "Hacked/grafitti version "},
    {"[o", "Overdump version "},
    {"[f", "Fixed/patched version "},
    {"[b", "Bad version "},
}};

constexpr std::array<Tag, 8> kTranslationCodes = {{
    {"En", "English"},
    {"Sp", "Spanish"},
    {"Ru", "Russian"},
    {"De", "German"},
    {"It", "Italian"},
    {"Fr", "French"},
    {"No", "Norwegian"},
    {"Cz", "Czech"},
}};

constexpr std::string_view kTrimmed = " \t\r\n";

bool Contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Every occurrence, left to right in one pass: what a removal brings together stays. The
// parts can be as long as the name (a publisher, the tail after it), so the search is a
// Knuth-Morris-Pratt scan, linear where a plain find can take the square of the length.
void RemoveAll(std::string& text, std::string_view part) {
    const size_t m = part.size();
    if (m == 0 || text.size() < m)
        return;
    // border[i]: the length of the longest proper prefix of part[0..i] that is also its suffix.
    std::vector<size_t> border(m, 0);
    for (size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && part[i] != part[k])
            k = border[k - 1];
        if (part[i] == part[k])
            ++k;
        border[i] = k;
    }
    std::string kept;
    kept.reserve(text.size());
    size_t matched = 0;
    for (char c : text) {
        kept += c;
        while (matched > 0 && c != part[matched])
            matched = border[matched - 1];
        if (c == part[matched])
            ++matched;
        if (matched == m) {
            kept.resize(kept.size() - m);
            matched = 0; // occurrences do not overlap
        }
    }
    text = std::move(kept);
}

void TrimRightOf(std::string& text, std::string_view characters) {
    const size_t last = text.find_last_not_of(characters);
    text.erase(last == std::string::npos ? 0 : last + 1);
}

void TrimBoth(std::string& text) {
    TrimRightOf(text, kTrimmed);
    const size_t first = text.find_first_not_of(kTrimmed);
    text.erase(0, first == std::string::npos ? text.size() : first);
}

// The byte at `pos`, or 0 past the end, which matches none of the characters looked for.
char At(std::string_view text, size_t pos) {
    return pos < text.size() ? text[pos] : '\0';
}

// Up to `count` characters from `pos`; fewer, or none, where the text ends first.
std::string Sub(std::string_view text, size_t pos, size_t count = std::string_view::npos) {
    return pos < text.size() ? std::string(text.substr(pos, count)) : std::string();
}

// "1.1", "2b" and "10" count; "0.9", "s" and "" do not.
bool StartsWithNumberOfOneOrMore(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        if (c != '0')
            return true;
    }
    return false;
}

class Decoder {
public:
    Decoder(std::string_view name, bool quiet, Ui& ui) : quiet_(quiet), ui_(ui) {
        info_.fullName = std::string(name);
        w_ = info_.fullName;
        if (w_.ends_with(".zip"))
            w_.erase(w_.size() - 4);
    }

    ReleaseInfo Run() {
        DumpTags();
        Languages();
        Genre();
        VersionTags();
        Translation();
        YearAndPublisher();
        TrimBoth(w_);
        Version();
        Revision();
        if (Contains(w_, "["))
            Warn(kUnknownPartMessage);
        if (info_.version.empty())
            info_.version = "1.0";
        if (info_.languageText.empty())
            info_.languageText = "English";
        info_.title = std::move(w_);
        return std::move(info_);
    }

private:
    void Warn(const char* message) {
        if (!quiet_)
            ui_.ShowWarning(message + info_.fullName);
    }

    void DumpTags() {
        for (const auto& [tag, text] : kDumpTags) {
            if (!Contains(w_, tag))
                continue;
            info_.flagText += text;
            RemoveAll(w_, tag);
            if (tag == "[!]")
                TrimRightOf(w_, kTrimmed);
        }
    }

    void Languages() {
        for (int pass = 0; pass < kLanguagePasses; ++pass) {
            for (const auto& [code, text] : kLanguageCodes) {
                if (!Contains(w_, code))
                    continue;
                info_.languageText += text;
                RemoveAll(w_, code);
            }
        }
        // A two-letter group that no pass knew.
        const size_t open = w_.find('(');
        if (open != std::string::npos && At(w_, open + 3) == ')')
            Warn(kUnknownPartMessage);
        const size_t multi = w_.find("(Multi-");
        if (multi != std::string::npos) {
            info_.languageText += "Multiple Languages supported";
            w_.erase(multi, 9); // such as "(Multi-3)"
        }
        TrimRightOf(info_.languageText, ", ");
    }

    // Taken before the translation tag, so a name ending in "[tr De]" has that as its genre.
    void Genre() {
        const size_t open = w_.rfind('[');
        if (open == std::string::npos || open == 0)
            return;
        const std::string group = w_.substr(open);
        RemoveAll(w_, group);
        const size_t first = group.find_first_not_of('[');
        const size_t last = group.find_last_not_of(']');
        if (first != std::string::npos && last != std::string::npos && first <= last)
            info_.genre = group.substr(first, last - first + 1);
        TrimBoth(w_);
    }

    void VersionTags() {
        for (const auto& [tag, text] : kVersionTags) {
            const size_t at = w_.find(tag);
            if (at == std::string::npos)
                continue;
            // A tag at the very end has no character of its own.
            const std::string c = Sub(w_, at + 2, 1);
            if (At(w_, at + 3) != ']')
                Warn(kRenameMessage);
            info_.flagText += std::string(text) + c;
            if (tag == "[b")
                info_.flagText += " (possibly best dump available)";
            info_.flagText += ", ";
            RemoveAll(w_, std::string(tag) + c + "]");
        }
        TrimRightOf(info_.flagText, ", ");
    }

    void Translation() {
        const size_t at = w_.find("[tr");
        if (at == std::string::npos)
            return;
        const std::string code = Sub(w_, at + 4, 2);
        if (At(w_, at + 6) != ']')
            Warn(kRenameMessage);
        std::string_view language;
        for (const auto& [known, name] : kTranslationCodes)
            if (code == known)
                language = name;
        if (language.empty())
            Warn(kUnknownPartMessage);
        info_.flagText += " translated (hacked) to " + std::string(language) + ", ";
        RemoveAll(w_, "[tr " + code + "]");
    }

    void YearAndPublisher() {
        const size_t between = w_.find(")(");
        if (between != std::string::npos) {
            // Fewer than four characters when the name starts closer than that.
            const size_t yearStart = between >= 4 ? between - 4 : 0;
            info_.year = w_.substr(yearStart, between - yearStart);
            // An unclosed group runs to the end of the name.
            const size_t close = w_.find(')', between + 2);
            info_.publisher =
                Sub(w_, between + 2, close == std::string::npos ? close : close - (between + 2));
            if (close != std::string::npos) {
                const std::string tail = w_.substr(close + 1);
                if (!tail.empty())
                    RemoveAll(w_, tail);
            }
            RemoveAll(w_, "(" + info_.publisher + ")");
            RemoveAll(w_, "(" + info_.year + ")");
            if (!Contains(w_, ")("))
                return;
        }
        Warn(kUnknownPartMessage);
        const size_t open = w_.find('(');
        if (open != std::string::npos && At(w_, open + 5) == ')') {
            info_.year = w_.substr(open + 1, 4);
            RemoveAll(w_, "(" + info_.year + ")");
        }
    }

    void Version() {
        const size_t at = w_.find(" v");
        if (at == std::string::npos)
            return;
        const size_t blank = w_.find(' ', at + 2);
        const std::string text =
            Sub(w_, at + 2, blank == std::string::npos ? blank : blank - (at + 2));
        if (!StartsWithNumberOfOneOrMore(text))
            return;
        info_.version = text;
        RemoveAll(w_, " v" + text);
    }

    void Revision() {
        const size_t at = w_.find(" r");
        if (at == std::string::npos)
            return;
        const std::string text = Sub(w_, at + 2);
        if (!StartsWithNumberOfOneOrMore(text))
            return;
        info_.version = text;
        RemoveAll(w_, " r" + text);
    }

    bool quiet_;
    Ui& ui_;
    ReleaseInfo info_;
    std::string w_; // the working copy that every recognised part is removed from
};

} // namespace

ReleaseInfo DecodeReleaseName(std::string_view name, bool quiet, Ui& ui) {
    return Decoder(name, quiet, ui).Run();
}

} // namespace qm
