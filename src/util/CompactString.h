#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A text that owns its bytes in 16 bytes and one heap block of exactly its size, where a
// std::string takes 32 bytes and a heap block of its own beside them for any text longer
// than 15: for texts kept by the hundred thousand, such as the names of a catalogue's games.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace qm {

class CompactString {
public:
    CompactString() = default;
    CompactString(std::string_view text) { Assign(text); }
    CompactString(const std::string& text) { Assign(text); }
    CompactString(const char* text) { Assign(text); }
    CompactString(const CompactString& other) { Assign(other.view()); }
    CompactString(CompactString&& other) noexcept
        : text_(std::exchange(other.text_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ~CompactString() { std::free(text_); }

    CompactString& operator=(const CompactString& other) {
        if (this != &other)
            Assign(other.view());
        return *this;
    }
    CompactString& operator=(CompactString&& other) noexcept {
        std::swap(text_, other.text_);
        std::swap(size_, other.size_);
        return *this;
    }
    CompactString& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    CompactString& operator=(const std::string& text) { return *this = std::string_view(text); }
    CompactString& operator=(const char* text) { return *this = std::string_view(text); }

    std::string_view view() const { return {data(), size_}; }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    const char* data() const { return text_ ? text_ : ""; }
    const char* c_str() const { return data(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    friend bool operator==(const CompactString& a, const CompactString& b) {
        return a.view() == b.view();
    }
    friend bool operator==(const CompactString& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const CompactString& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const CompactString& a, const char* b) { return a.view() == b; }
    friend auto operator<=>(const CompactString& a, const CompactString& b) {
        return a.view() <=> b.view();
    }
    friend std::ostream& operator<<(std::ostream& out, const CompactString& text) {
        return out << text.view();
    }
    friend std::string operator+(const CompactString& a, std::string_view b) {
        std::string joined(a.view());
        joined += b;
        return joined;
    }
    friend std::string operator+(std::string_view a, const CompactString& b) {
        std::string joined(a);
        joined += b.view();
        return joined;
    }

private:
    void Assign(std::string_view text) {
        if (text.size() > UINT32_MAX)
            throw std::bad_alloc();
        char* kept = nullptr;
        if (!text.empty()) {
            kept = static_cast<char*>(std::malloc(text.size() + 1));
            if (!kept)
                throw std::bad_alloc();
            std::memcpy(kept, text.data(), text.size());
            kept[text.size()] = '\0';
        }
        std::free(text_);
        text_ = kept;
        size_ = static_cast<uint32_t>(text.size());
    }

    char* text_ = nullptr; // with a '\0' after the text; nullptr for the empty text
    uint32_t size_ = 0;
};

} // namespace qm
