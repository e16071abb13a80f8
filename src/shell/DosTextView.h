#pragma once
// SPDX-License-Identifier: GPL-3.0-or-later
// A read-only view of lines in the DOS character set: every byte shows as its code page 437
// glyph in a fixed-pitch font, whatever fonts the system has. The view asks its lines for
// the ones on screen only, so a view of millions of lines opens and scrolls as fast as one
// of ten. Text is selected with the mouse (Shift extends) or Ctrl+A, and Ctrl+C copies it.
#include "inspection/TextLines.h"

#include <QAbstractScrollArea>
#include <QFont>
#include <QPainter>
#include <QString>

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// What a DosTextView shows.
class DosLines {
public:
    virtual ~DosLines() = default;
    virtual uint64_t Count() const = 0;
    // The bytes of line `index`, without a line end.
    virtual std::string Line(uint64_t index) const = 0;
    // The most columns a line takes, tabs expanded.
    virtual size_t MaxColumns() const = 0;
};

// The lines of a text (TextLines); the text must outlive them.
class TextDosLines : public DosLines {
public:
    explicit TextDosLines(std::string_view text) : lines_(text) {}
    uint64_t Count() const override { return lines_.Count(); }
    std::string Line(uint64_t index) const override { return std::string(lines_.Line(index)); }
    size_t MaxColumns() const override { return lines_.MaxColumns(); }
    const TextLines& lines() const { return lines_; }

private:
    TextLines lines_;
};

// A place in the lines: a line and a byte of it.
struct DosTextPosition {
    uint64_t line = 0;
    size_t column = 0;
    auto operator<=>(const DosTextPosition&) const = default;
};

// The fixed-pitch font of the views: the system's, at its size.
QFont DosFont();
// Each byte as its code page 437 character; tabs stay tabs.
QString DosToQString(std::string_view bytes);
// The characters as code page 437 bytes; nothing when one of them has no byte there.
std::optional<std::string> QStringToDos(const QString& text);

class DosTextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Copying stops short of texts larger than this many characters.
    static constexpr qsizetype kMaxCopyCharacters = qsizetype{64} << 20;

    explicit DosTextView(QWidget* parent = nullptr);

    // Shows `lines`, from the top, nothing selected. Not owned: they must outlive the view
    // or be replaced first. nullptr shows nothing.
    void SetLines(const DosLines* lines);

    // Selects from `anchor` to `cursor` (either may come first); columns past a line's end
    // stand for its end.
    void SetSelection(DosTextPosition anchor, DosTextPosition cursor);
    void ClearSelection();
    void SelectAll();
    bool HasSelection() const { return anchor_ != cursor_; }
    DosTextPosition selectionStart() const { return std::min(anchor_, cursor_); }
    DosTextPosition selectionEnd() const { return std::max(anchor_, cursor_); }
    // The selected text, lines joined by newlines; empty when it would be longer than
    // kMaxCopyCharacters.
    QString SelectedText() const;
    // Copies the selection to the clipboard; a beep when it is too large.
    void Copy() const;

    // Scrolls as little as needed for the place to show.
    void EnsureVisible(DosTextPosition position);
    uint64_t firstVisibleLine() const;

    int lineHeight() const { return lineHeight_; }
    qreal charWidth() const { return charWidth_; }
    // The view's size that shows `columns` by `lines` without scrolling, frame included,
    // scroll bars not.
    QSize SizeFor(int columns, int lines) const;
    // Where column 0 starts, from the view's left edge.
    int textLeft() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void UpdateMetrics();
    void UpdateScrollBars();
    int FullRows() const;
    int FullColumns() const;
    // The line as drawn: one character per column, tabs expanded.
    static QString Display(const std::string& bytes);
    static size_t DisplayColumn(const std::string& bytes, size_t column);
    // Draws `text`, whose first character stands in column `column`, each character in its
    // column.
    void DrawColumns(QPainter& painter, const QString& text, int column, int baseline) const;
    qreal ColumnX(int column) const;
    DosTextPosition PositionAt(const QPoint& viewportPoint) const;
    DosTextPosition Clamped(DosTextPosition position) const;

    const DosLines* lines_ = nullptr;
    DosTextPosition anchor_;
    DosTextPosition cursor_;
    int lineHeight_ = 1;
    qreal charWidth_ = 1; // as text is laid out, fractions of a pixel included
    int ascent_ = 0;
    // Every glyph of the code page comes from the font itself, one column wide.
    bool uniform_ = true;
};

} // namespace qm
