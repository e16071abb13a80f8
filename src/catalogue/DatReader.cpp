// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalogue/DatReader.h"

#include "catalogue/DatCatalog.h"
#include "catalogue/DatFormReaders.h"
#include "util/StringUtil.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm {

namespace {
// Read in pieces of this size: larger pieces no longer save time, and the buffer is part of
// what loading a catalogue holds at its peak.
constexpr size_t ChunkSize = 256 << 10;
} // namespace

TextFile::~TextFile() {
    Close();
}

bool TextFile::Open(const std::string& path) {
    Close();
    // A FIFO or a device would block the open or the reads for ever: only regular files.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = static_cast<uint64_t>(info.st_size);
    // Small files get a small buffer; a line longer than the buffer grows it.
    initialSize_ = static_cast<size_t>(
        std::clamp<off_t>(info.st_size + 1, 4096, static_cast<off_t>(ChunkSize)));
    Rewind();
    return true;
}

void TextFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    size_ = 0;
    buffer_.clear();
    buffer_.shrink_to_fit();
    begin_ = end_ = 0;
    eof_ = true;
}

void TextFile::Rewind() {
    begin_ = end_ = 0;
    lineNumber_ = 0;
    tooLong_ = false;
    eof_ = fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0;
}

bool TextFile::RefuseLongLine() {
    tooLong_ = true;
    eof_ = true;
    begin_ = end_ = 0;
    return false;
}

// Moves the unread rest to the front and reads more after it; false at the end.
bool TextFile::Fill() {
    if (eof_)
        return false;
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (buffer_.empty())
        buffer_.resize(initialSize_);
    else if (end_ == buffer_.size())
        buffer_.resize(buffer_.size() * 2); // a line longer than the buffer
    for (;;) {
        ssize_t n = ::read(fd_, buffer_.data() + end_, buffer_.size() - end_);
        if (n > 0) {
            end_ += static_cast<size_t>(n);
            return true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        eof_ = true; // end of file, or a read error that ends the file here
        return false;
    }
}

bool TextFile::ReadLine(std::string_view& line) {
    size_t searched = begin_;
    for (;;) {
        const char* base = buffer_.data();
        const void* lf =
            end_ > searched ? std::memchr(base + searched, '\n', end_ - searched) : nullptr;
        if (lf) {
            size_t stop = static_cast<size_t>(static_cast<const char*>(lf) - base);
            size_t length = stop - begin_;
            if (length > 0 && base[stop - 1] == '\r')
                --length;
            ++lineNumber_;
            if (length > limit_)
                return RefuseLongLine();
            line = std::string_view(base + begin_, length);
            begin_ = stop + 1;
            return true;
        }
        // Not read further than the limit: the buffer stays within twice the limit.
        if (end_ - begin_ > limit_ && end_ - begin_ - limit_ > 1) {
            ++lineNumber_;
            return RefuseLongLine();
        }
        searched = end_ - begin_; // offset after the move that Fill does
        if (!Fill()) {
            if (begin_ == end_)
                return false;
            ++lineNumber_;
            if (end_ - begin_ > limit_)
                return RefuseLongLine();
            line = std::string_view(buffer_.data() + begin_, end_ - begin_);
            begin_ = end_;
            return true;
        }
    }
}

bool TextFile::AtEnd() {
    return begin_ == end_ && !Fill();
}

std::string_view TextFile::Peek(size_t size) {
    while (end_ - begin_ < size && Fill()) {
    }
    return std::string_view(buffer_.data() + begin_, std::min(size, end_ - begin_));
}

size_t TextFile::ReadBytes(char* out, size_t size) {
    if (begin_ == end_) {
        if (eof_ || fd_ < 0)
            return 0;
        // Large reads go straight to the caller.
        for (;;) {
            ssize_t n = ::read(fd_, out, size);
            if (n > 0)
                return static_cast<size_t>(n);
            if (n < 0 && errno == EINTR)
                continue;
            eof_ = true;
            return 0;
        }
    }
    const size_t taken = std::min(size, end_ - begin_);
    std::memcpy(out, buffer_.data() + begin_, taken);
    begin_ += taken;
    return taken;
}

std::string ReadWholeFile(TextFile& file) {
    std::string text;
    std::string_view line;
    while (file.ReadLine(line)) {
        text.append(line);
        text += '\n';
    }
    return text;
}

} // namespace qm

namespace qm {

bool ReadDatHeader(TextFile& file, std::string& header) {
    header.clear();
    std::string_view line;
    for (;;) {
        if (!file.ReadLine(line)) {
            header.clear(); // no game block: there is no header either
            return false;
        }
        if (line.find("game (") != std::string_view::npos)
            break;
        header.append(line);
        header += '\n';
    }
    header = Trim(header);
    return !header.empty();
}

bool ReadGameBlock(TextFile& file, std::string& block) {
    block.clear();
    std::string_view line;
    do {
        if (!file.ReadLine(line))
            return true;
    } while (line.find("game (") == std::string_view::npos);
    block.append(line);
    block += '\n';
    for (;;) {
        if (!file.ReadLine(line))
            return true;
        block.append(line);
        block += '\n';
        if (line == ")")
            return file.AtEnd();
    }
}

} // namespace qm

namespace qm {

int32_t ParseDatSize(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

namespace {

void ParseHeader(const std::string& text, DatHeader& header) {
    static constexpr const char* keys[7] = {
        "Name:", "Description:", "Version:", "Date:", "Author:", "Homepage:", "Comment:"};
    std::string* fields[7] = {&header.name,   &header.description, &header.version, &header.date,
                              &header.author, &header.homepage,    &header.comment};
    for (std::string* field : fields)
        field->clear();
    size_t start = 0;
    for (int number = 0; number <= 7 && start <= text.size(); ++number) {
        size_t stop = text.find('\n', start);
        if (stop == std::string::npos)
            stop = text.size();
        if (number >= 1) {
            // Strictly by position: a line in the wrong place keeps its own key.
            std::string line = ReplaceAll(std::string_view(text).substr(start, stop - start),
                                          keys[number - 1], "");
            *fields[number - 1] = Trim(line);
        }
        start = stop + 1;
    }
}

// find() of a key that begins with a space: looks for its second byte, far rarer in a DAT's
// lines than spaces, each of which would otherwise be a search of its own.
size_t FindKey(std::string_view text, std::string_view key, size_t from) {
    for (size_t at = from + 1; at < text.size();) {
        const void* hit = std::memchr(text.data() + at, key[1], text.size() - at);
        if (!hit)
            break;
        const size_t second = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
        // Compared here, not by memcmp: a call for six bytes costs more than the bytes.
        size_t same = 0;
        if (text.size() - (second - 1) >= key.size())
            while (same < key.size() && text[second - 1 + same] == key[same])
                ++same;
        if (same == key.size())
            return second - 1;
        at = second + 1;
    }
    return std::string_view::npos;
}

// Reads the games of one block into the catalogue; a block without a quoted name is left out.
void ReadGame(std::string_view block, DatCatalog& catalog) {
    static constexpr std::string_view fileKey = "file ( name ", sizeKey = " size ",
                                      dateKey = " date ", crcKey = " crc ";
    constexpr auto npos = std::string_view::npos;
    size_t open = block.find('"');
    size_t close = open == npos ? npos : block.find('"', open + 1);
    if (close == npos || close == open + 1)
        return;

    int gameIndex = catalog.gameCount;
    DatGame& game = catalog.games[gameIndex];
    game.name = block.substr(open + 1, close - open - 1);

    int position = 0;
    uint32_t lastDate = 0;
    size_t from = open + 1;
    // The CRC index's slots of the records some way ahead are fetched meanwhile: each insert
    // would otherwise wait for memory alone, one after another.
    constexpr int kPrefetchAhead = 16;
    size_t ahead = FindKey(block, crcKey, from);
    const auto prefetchNext = [&] {
        if (ahead == npos)
            return;
        catalog.PrefetchCrcRecord(DatCatalog::ParseHex(block.substr(ahead + crcKey.size(), 8)));
        ahead = FindKey(block, crcKey, ahead + crcKey.size());
    };
    for (int n = 0; n < kPrefetchAhead; ++n)
        prefetchNext();
    size_t record = block.find(fileKey, from);
    while (record != npos) {
        prefetchNext();
        // A record's keys are looked for only up to where the next record starts, so a
        // record that lacks one does not borrow it from the record after it.
        size_t nameStart = record + fileKey.size();
        size_t next = block.find(fileKey, nameStart);
        std::string_view span = block.substr(0, next == npos ? block.size() : next);
        size_t size = FindKey(span, sizeKey, nameStart);
        size_t date = size == npos ? npos : FindKey(span, dateKey, size + sizeKey.size());
        size_t crc = date == npos ? npos : FindKey(span, crcKey, date + dateKey.size());
        size_t end = crc == npos ? npos : span.find(')', crc + crcKey.size());
        if (end == npos)
            break;
        const std::string_view name = TrimView(span.substr(nameStart, size - nameStart));
        size_t sizeText = size + sizeKey.size(), dateText = date + dateKey.size(),
               crcText = crc + crcKey.size();
        const std::string_view dateValue = TrimView(span.substr(dateText, crc - dateText));
        lastDate = DatCatalog::ParseDatDate(dateValue);
        // An empty date is how the text carries a file the catalogue gives no date.
        DatCatalog::RecordExtras extras;
        extras.dated = !dateValue.empty();
        catalog.AddFileRecord(name, ParseDatSize(span.substr(sizeText, date - sizeText)), lastDate,
                              TrimView(span.substr(crcText, end - crcText)), gameIndex, position,
                              extras);
        ++position;
        record = next;
    }
    game.fileCount = position;
    game.flags = position > 0 && lastDate == DatMarkerDate ? DatGameMarked : 0;
    ++catalog.gameCount;
}

} // namespace

namespace {

// Enough of the start of a file to tell its form.
constexpr size_t FormHeadSize = 64 * 1024;

// The XML datafile and the other dialect are read aside and take the catalogue's place only
// when whole, so a broken file leaves the loaded catalogue as it was.
Status ReadOtherForm(DatFormat format, TextFile& file, DatCatalog& catalog, const std::string& path,
                     std::string* problem) {
    DatCatalog read;
    std::string why;
    const bool whole =
        format == DatFormat::Xml ? ReadXmlDat(file, read, why) : ReadCmproDat(file, read, why);
    file.Close();
    if (!whole) {
        catalog.loaded = catalog.loaded || why.empty();
        if (problem)
            *problem = why;
        return Status(why.empty() ? StatusCode::NotADat : StatusCode::Damaged, path);
    }
    read.loaded = true;
    catalog.Swap(read);
    return Status::Ok();
}

} // namespace

DatHeader DatHeaderOfText(const std::string& text) {
    DatHeader header;
    ParseHeader(Trim(text), header);
    return header;
}

std::optional<DatFormat> DatFormatOfFile(const std::string& path) {
    TextFile file;
    if (!file.Open(path))
        return std::nullopt;
    return DetectDatFormat(file.Peek(FormHeadSize));
}

Status ReadDatFile(DatCatalog& catalog, const std::string& path, std::string* problem,
                   uint64_t* longLine) {
    TextFile file;
    if (!file.Open(path))
        return Status(StatusCode::NotFound, path);
    const DatFormat format = DetectDatFormat(file.Peek(FormHeadSize));
    if (format != DatFormat::Text)
        return ReadOtherForm(format, file, catalog, path, problem);
    file.SetLineLimit(kMaxDatLineLength);
    Status status;
    std::string text;
    if (!ReadDatHeader(file, text)) {
        // The catalogue is kept as it was, yet counts as loaded.
        status = Status(StatusCode::NotADat, path);
    } else {
        ParseHeader(text, catalog.header);
        file.Rewind();
        catalog.Clear();
        // The builder writes about 80 bytes a record: room for the records a file of this
        // size holds at 96 bytes each spares the CRC index most of its growing, and never
        // makes it larger than the records need unless they are longer than that. A file of
        // anything but records costs at most the room of two million keys (16 MiB).
        catalog.ReserveCrcIndex(
            static_cast<size_t>(std::min<uint64_t>(file.size() / 96, uint64_t{1} << 21)));
        // Every game is read, however many the file holds. A catalogue that cannot be held
        // whole is not left half loaded.
        try {
            bool end = false;
            while (!end) {
                end = ReadGameBlock(file, text);
                ReadGame(text, catalog);
            }
        } catch (...) {
            catalog.Clear();
            catalog.loaded = false;
            throw;
        }
    }
    if (file.tooLong()) {
        // Nothing half read stays.
        if (longLine)
            *longLine = file.lineNumber();
        catalog.Clear();
        catalog.loaded = false;
        return Status(StatusCode::TooLarge, path);
    }
    file.Close();
    catalog.loaded = true;
    return status;
}

} // namespace qm
