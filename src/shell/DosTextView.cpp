// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/DosTextView.h"

#include "inspection/FileViewer.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace qm {

namespace {

// Room between the frame and the first column.
constexpr int kTextMargin = 2;

// The character of every byte, from the viewer's own code page table.
const std::array<QChar, 256>& DosCharacters() {
    // Built on the first call as a function-local static, so it is initialised once and
    // thread-safely, and then shared by DosToQString, QStringToDos and the glyph check in
    // UpdateMetrics.
    static const std::array<QChar, 256> characters = [] {
        std::array<QChar, 256> table{};
        for (int byte = 0; byte < 256; ++byte) {
            const char c = static_cast<char>(byte);
            const QString glyph = QString::fromUtf8(Cp437ToUtf8(std::string_view(&c, 1)));
            // Only the first UTF-16 unit of the converted glyph is kept, so the table holds
            // exactly one QChar per byte; a byte whose conversion yields nothing shows as a blank.
            table[byte] = glyph.isEmpty() ? QChar(u' ') : glyph.front();
        }
        // A NUL shows as the blank it is on screen.
        table[0] = QChar(u' ');
        return table;
    }();
    return characters;
}

// Scroll bars and column arithmetic work in int, so a count or width above INT_MAX is held at
// INT_MAX instead of wrapping negative.
int ClampToInt(uint64_t value) {
    return static_cast<int>(std::min<uint64_t>(value, INT_MAX));
}

} // namespace

QFont DosFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

QString DosToQString(std::string_view bytes) {
    const std::array<QChar, 256>& characters = DosCharacters();
    // Each byte maps to exactly one QChar, so the string is sized to the byte count up front and
    // filled in place.
    QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    // Indexing through unsigned char keeps the bytes 0x80 to 0xFF from becoming negative indices.
    for (char c : bytes)
        *out++ = characters[static_cast<unsigned char>(c)];
    return text;
}

std::optional<std::string> QStringToDos(const QString& text) {
    // The reverse table is built once. Byte 0 is never inserted, so converting a blank never
    // yields a NUL even though NUL also shows as a blank.
    static const QHash<char16_t, char> bytes = [] {
        QHash<char16_t, char> table;
        const std::array<QChar, 256>& characters = DosCharacters();
        // From the top down, so that the printable ASCII bytes win over anything else.
        for (int byte = 255; byte >= 1; --byte)
            table.insert(characters[byte].unicode(), static_cast<char>(byte));
        return table;
    }();
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text) {
        const auto found = bytes.constFind(c.unicode());
        // One character outside the table fails the whole conversion instead of being dropped or
        // replaced; an empty text gives an empty string, not nothing.
        if (found == bytes.constEnd())
            return std::nullopt;
        out += *found;
    }
    return out;
}

DosTextView::DosTextView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFont(DosFont());
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // Every later division by lineHeight_ or charWidth_ depends on this; their defaults of 1 only
    // keep those divisions defined until then.
    UpdateMetrics();
}

void DosTextView::SetLines(const DosLines* lines) {
    // Old positions may lie past the new lines, so both ends go to {0,0}, which is no selection
    // because anchor equals cursor.
    lines_ = lines;
    anchor_ = cursor_ = {};
    // The ranges depend on the new line count and widest line; the values are then set to 0 so the
    // view starts at the top even when the old offsets would still fit.
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void DosTextView::SetSelection(DosTextPosition anchor, DosTextPosition cursor) {
    // Clamping both ends keeps paintEvent and SelectedText from reading past the last line; with
    // no lines both become {0,0}, so nothing is selected.
    anchor_ = Clamped(anchor);
    cursor_ = Clamped(cursor);
    viewport()->update();
}

void DosTextView::ClearSelection() {
    anchor_ = cursor_ = {};
    viewport()->update();
}

void DosTextView::SelectAll() {
    if (!lines_ || lines_->Count() == 0)
        return;
    const uint64_t last = lines_->Count() - 1;
    // The end column is the last line's byte count, the place after its last byte, so every byte
    // is included.
    SetSelection({0, 0}, {last, lines_->Line(last).size()});
}

QString DosTextView::SelectedText() const {
    if (!lines_ || !HasSelection())
        return {};
    const DosTextPosition from = selectionStart();
    const DosTextPosition to = selectionEnd();
    QString text;
    for (uint64_t line = from.line; line <= to.line; ++line) {
        const std::string bytes = lines_->Line(line);
        const size_t begin = line == from.line ? std::min(from.column, bytes.size()) : 0;
        const size_t end = line == to.line ? std::min(to.column, bytes.size()) : bytes.size();
        if (line != from.line)
            text += QLatin1Char('\n');
        if (end > begin)
            text += DosToQString(std::string_view(bytes).substr(begin, end - begin));
        // Checked after each line so a huge selection stops growing early; the empty result is
        // what Copy reads as too large.
        if (text.size() > kMaxCopyCharacters)
            return {};
    }
    return text;
}

void DosTextView::Copy() const {
    if (!HasSelection())
        return;
    const QString text = SelectedText();
    // With a selection present, an empty text is taken as the size limit being hit; the clipboard
    // keeps its old contents.
    if (text.isEmpty()) {
        QApplication::beep();
        return;
    }
    QApplication::clipboard()->setText(text);
}

void DosTextView::EnsureVisible(DosTextPosition position) {
    if (!lines_)
        return;
    position = Clamped(position);
    QScrollBar* vertical = verticalScrollBar();
    const int line = ClampToInt(position.line);
    if (line < vertical->value())
        vertical->setValue(line);
    else if (line >= vertical->value() + FullRows())
        vertical->setValue(line - FullRows() + 1);
    QScrollBar* horizontal = horizontalScrollBar();
    // The horizontal bar counts display columns, so the byte column is converted with tabs
    // expanded before comparing.
    const int column = ClampToInt(DisplayColumn(lines_->Line(position.line), position.column));
    if (column < horizontal->value())
        horizontal->setValue(column);
    else if (column >= horizontal->value() + FullColumns())
        horizontal->setValue(column - FullColumns() + 1);
}

uint64_t DosTextView::firstVisibleLine() const {
    return static_cast<uint64_t>(verticalScrollBar()->value());
}

QSize DosTextView::SizeFor(int columns, int lines) const {
    const int frame = 2 * frameWidth();
    // The margin is counted on both sides to match FullColumns; ceil keeps a fractional width from
    // cutting off the last column. Example: 80 columns at 7.2 px with a 1 px frame give 2 + 4 +
    // 576 = 582.
    return {frame + 2 * kTextMargin + static_cast<int>(std::ceil(columns * charWidth_)),
            frame + lines * lineHeight_};
}

int DosTextView::textLeft() const {
    return frameWidth() + kTextMargin;
}

void DosTextView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setFont(font());
    if (!lines_)
        return;
    const QPalette& colours = palette();
    const uint64_t count = lines_->Count();
    const uint64_t first = firstVisibleLine();
    // One row more than fits whole, so a partly visible last line is drawn; the two extra columns
    // do the same at both edges.
    const int rows = viewport()->height() / lineHeight_ + 1;
    const int firstColumn = horizontalScrollBar()->value();
    const int columns = static_cast<int>(viewport()->width() / charWidth_) + 2;
    const DosTextPosition from = selectionStart();
    const DosTextPosition to = selectionEnd();

    for (int row = 0; row < rows && first + static_cast<uint64_t>(row) < count; ++row) {
        const uint64_t line = first + static_cast<uint64_t>(row);
        const std::string bytes = lines_->Line(line);
        const QString shown = Display(bytes);
        const int top = row * lineHeight_;
        const int baseline = top + ascent_;
        painter.setPen(colours.color(QPalette::Text));
        // Only the columns on screen are handed over, starting at the scrolled-to column.
        DrawColumns(painter, shown.mid(firstColumn, columns), firstColumn, baseline);

        // The selection is painted over the normal text: highlight background first, then the same
        // columns again in the highlighted text colour.
        if (!HasSelection() || line < from.line || line > to.line)
            continue;
        // The selected columns; a line end inside the selection shows as one column.
        const int begin = line == from.line ? ClampToInt(DisplayColumn(bytes, from.column)) : 0;
        // On lines before the last selected one the end is one past the text, which highlights the
        // line end as a column.
        const int end = line == to.line ? ClampToInt(DisplayColumn(bytes, to.column))
                                        : static_cast<int>(shown.size()) + 1;
        // Clipped to the drawn columns; a selection wholly left or right of the screen paints
        // nothing.
        const int left = std::max(begin, firstColumn);
        const int right = std::min(end, firstColumn + columns);
        if (left >= right)
            continue;
        painter.fillRect(QRectF(ColumnX(left), top, (right - left) * charWidth_, lineHeight_),
                         colours.brush(QPalette::Highlight));
        painter.setPen(colours.color(QPalette::HighlightedText));
        DrawColumns(painter, shown.mid(left, right - left), left, baseline);
    }
}

void DosTextView::DrawColumns(QPainter& painter, const QString& text, int column,
                              int baseline) const {
    // With uniform glyphs the font's own advances match charWidth_, so one drawText per string
    // keeps every column in place.
    if (uniform_) {
        painter.drawText(QPointF(ColumnX(column), baseline), text);
        return;
    }
    // Glyphs the font lacks come from other fonts, of other widths: each of them is drawn
    // in its own column, so that the columns after it stay in place.
    qsizetype run = 0;
    // i runs one past the end so the last ASCII run is flushed. Characters below 0x80 gather into
    // runs drawn in one call, any other is drawn alone: for "abéc" at column 4, "ab" goes at 4,
    // "é" at 6 and "c" at 7.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i].unicode() < 0x80)
            continue;
        if (i > run)
            painter.drawText(QPointF(ColumnX(column + static_cast<int>(run)), baseline),
                             text.mid(run, i - run));
        if (i < text.size())
            painter.drawText(QPointF(ColumnX(column + static_cast<int>(i)), baseline),
                             QString(text[i]));
        run = i + 1;
    }
}

qreal DosTextView::ColumnX(int column) const {
    // The painter draws on the viewport, which already lies inside the frame, so only the margin
    // is added; scrolled-off columns get negative x.
    return kTextMargin + (column - horizontalScrollBar()->value()) * charWidth_;
}

void DosTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Visible rows and columns changed, so ranges and page steps must be recomputed.
    UpdateScrollBars();
}

void DosTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // Line height and character width come from the font, and the scroll ranges from them, so both
    // are redone in that order.
    if (event->type() == QEvent::FontChange) {
        UpdateMetrics();
        UpdateScrollBars();
    }
}

void DosTextView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        Copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
        return;
    }
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    switch (event->key()) {
    case Qt::Key_Home:
        // Only scrolling: Home goes to the first column and with Ctrl also to the top; the
        // selection is left as it is.
        if (event->modifiers() & Qt::ControlModifier)
            vertical->setValue(0);
        horizontal->setValue(0);
        return;
    case Qt::Key_End:
        if (event->modifiers() & Qt::ControlModifier)
            vertical->setValue(vertical->maximum());
        horizontal->setValue(horizontal->maximum());
        return;
    default:
        // Arrows and pages scroll; everything else goes on to the dialog.
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void DosTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // A plain press puts anchor and cursor on the same place, clearing the selection; with Shift
    // the old anchor stays and the selection runs to the pointer.
    const DosTextPosition at = PositionAt(event->position().toPoint());
    SetSelection(event->modifiers() & Qt::ShiftModifier ? anchor_ : at, at);
}

void DosTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        QAbstractScrollArea::mouseMoveEvent(event);
        return;
    }
    // Dragging past an edge scrolls that way.
    const QPoint point = event->position().toPoint();
    QScrollBar* vertical = verticalScrollBar();
    // One line per move event outside the viewport, so holding the mouse still beyond an edge does
    // not keep scrolling.
    if (point.y() < 0)
        vertical->setValue(vertical->value() - 1);
    else if (point.y() >= viewport()->height())
        vertical->setValue(vertical->value() + 1);
    // PositionAt treats a point above the viewport as row 0 and caps rows past the end at the last
    // line, so a point outside still gives a position.
    const DosTextPosition at = PositionAt(point);
    SetSelection(anchor_, at);
    EnsureVisible(at);
}

void DosTextView::mouseReleaseEvent(QMouseEvent* event) {
    // The selection was made by the press and the moves.
    if (event->button() != Qt::LeftButton)
        QAbstractScrollArea::mouseReleaseEvent(event);
}

void DosTextView::UpdateMetrics() {
    const QFontMetrics metrics(font());
    // lineSpacing includes the font's leading; the floor of 1 keeps divisions by lineHeight_
    // defined.
    lineHeight_ = std::max(1, metrics.lineSpacing());
    ascent_ = metrics.ascent();
    // Measured over a run, as lines are laid out: a rounded width would drift off the text.
    const QFontMetricsF exact(font());
    charWidth_ = std::max<qreal>(1, exact.horizontalAdvance(QString(100, QLatin1Char('0'))) / 100);
    // True only when all 256 characters are in the font and each advances exactly charWidth_; one
    // missing or wider glyph makes DrawColumns draw non-ASCII characters one by one.
    uniform_ = std::all_of(DosCharacters().begin(), DosCharacters().end(), [&](QChar c) {
        return exact.inFont(c) && qFuzzyCompare(exact.horizontalAdvance(c), charWidth_);
    });
}

void DosTextView::UpdateScrollBars() {
    const uint64_t count = lines_ ? lines_->Count() : 0;
    const size_t widest = lines_ ? lines_->MaxColumns() : 0;
    QScrollBar* vertical = verticalScrollBar();
    // The maximum lets the last line reach the bottom row and no further. Example: 100 lines and
    // 25 full rows give 0 to 75; fewer lines than rows give 0 to 0.
    vertical->setRange(0, std::max(0, ClampToInt(count) - FullRows()));
    vertical->setPageStep(FullRows());
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, ClampToInt(widest) - FullColumns()));
    horizontal->setPageStep(FullColumns());
    horizontal->setSingleStep(1);
}

int DosTextView::FullRows() const {
    // Whole rows only, and at least one, so page steps and EnsureVisible never work with zero.
    return std::max(1, viewport()->height() / lineHeight_);
}

int DosTextView::FullColumns() const {
    return std::max(1, static_cast<int>((viewport()->width() - 2 * kTextMargin) / charWidth_));
}

QString DosTextView::Display(const std::string& bytes) {
    QString shown = DosToQString(bytes);
    if (bytes.find('\t') == std::string::npos)
        return shown;
    QString expanded;
    // Reserved to the expanded width so the loop appends without regrowing.
    expanded.reserve(static_cast<qsizetype>(TextColumns(bytes)));
    for (QChar c : shown) {
        if (c == QLatin1Char('\t'))
            expanded += QString(kTabColumns - static_cast<size_t>(expanded.size()) % kTabColumns,
                                QLatin1Char(' '));
        else
            expanded += c;
    }
    return expanded;
}

size_t DosTextView::DisplayColumn(const std::string& bytes, size_t column) {
    // A column past the line's end counts as the end, so a selection end there lands right after
    // the last character.
    return TextColumns(std::string_view(bytes).substr(0, std::min(column, bytes.size())));
}

DosTextPosition DosTextView::PositionAt(const QPoint& point) const {
    if (!lines_ || lines_->Count() == 0)
        return {};
    // Negative y counts as row 0, and the line is capped at the last, so a click below the text
    // lands on the last line.
    const int row = std::max(0, point.y()) / lineHeight_;
    const uint64_t line =
        std::min(firstVisibleLine() + static_cast<uint64_t>(row), lines_->Count() - 1);
    // The nearer edge of the character under the pointer.
    const int shownColumn =
        std::max(0, horizontalScrollBar()->value() +
                        static_cast<int>(std::floor((point.x() - kTextMargin) / charWidth_ + 0.5)));
    const std::string bytes = lines_->Line(line);
    size_t column = 0;
    size_t shown = 0;
    // Stops before the first byte whose display end passes the pointer's column. Example with
    // kTabColumns 8 on "\tx": column 5 ends at the tab's start (byte 0); column 9 passes both,
    // giving byte 2.
    while (column < bytes.size()) {
        const size_t next =
            bytes[column] == '\t' ? (shown / kTabColumns + 1) * kTabColumns : shown + 1;
        if (next > static_cast<size_t>(shownColumn))
            break;
        shown = next;
        ++column;
    }
    return {line, column};
}

DosTextPosition DosTextView::Clamped(DosTextPosition position) const {
    if (!lines_ || lines_->Count() == 0)
        return {};
    position.line = std::min(position.line, lines_->Count() - 1);
    // The column is held at the line's byte count, the place after its last byte.
    position.column = std::min(position.column, lines_->Line(position.line).size());
    return position;
}

} // namespace qm
