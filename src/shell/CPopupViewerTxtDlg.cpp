// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CPopupViewerTxtDlg.h"

#include "shell/DialogUnits.h"
#include "shell/DosTextView.h"
#include "shell/QtText.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace qm {

namespace {

// Each button is named by its numeric id so it can be found through objectName. It is widened to
// its size hint, so a caption wider than the dialog-unit rectangle is not clipped; the height
// stays as given.
QPushButton* MakeButton(QWidget* parent, int id, const char* text, QRect rect) {
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setObjectName(QString::number(id));
    // Enter does nothing here, so no button may take it.
    button->setAutoDefault(false);
    rect.setWidth(std::max(rect.width(), button->sizeHint().width()));
    button->setGeometry(rect);
    return button;
}

} // namespace

// The controls are placed in dialog units of the DOS font. The margins around the text view are
// measured once here, and resizeEvent keeps them.
CPopupViewerTxtDlg::CPopupViewerTxtDlg(const std::string& title, std::string_view text,
                                       QWidget* parent)
    : QDialog(parent), text_(text), lines_(std::make_unique<TextDosLines>(text)), edit_(nullptr),
      view_(nullptr) {
    setWindowTitle(ToQString(title));
    const DialogUnits units(DosFont());

    close_ = MakeButton(this, 2, "Close", units.Rect(129, 7, 50, 14));
    searchButton_ = MakeButton(this, 1107, "Search", units.Rect(210, 7, 50, 14));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("1096"));
    const QRect editRect = units.Rect(268, 7, 67, 12);
    edit_->setGeometry(editRect.x(), editRect.y(), editRect.width(),
                       std::max(editRect.height(), edit_->sizeHint().height()));

    view_ = new DosTextView(this);
    view_->setObjectName(QStringLiteral("1086"));
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QRect viewRect = units.Rect(7, 22, 328, 180);
    view_->setGeometry(viewRect);
    view_->SetLines(lines_.get());

    const QSize size = units.Size(342, 209);
    // In dialog units, 342 − (7 + 328) leaves 7 on the right and 209 − (22 + 180) leaves 7 below
    // the view; `units` turns both into pixels.
    rightMargin_ = size.width() - (viewRect.x() + viewRect.width());
    bottomMargin_ = size.height() - (viewRect.y() + viewRect.height());
    resize(size);
    const int scrollBar = view_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view_);
    // The width cannot go below the opening width. The height must hold the view's top, four text
    // lines, the horizontal scroll bar and the bottom margin.
    setMinimumSize(size.width(),
                   viewRect.y() + view_->SizeFor(0, 4).height() + scrollBar + bottomMargin_);

    // While the timer runs, each tick calls OnSearch. keyPressEvent starts it; F3's release,
    // losing activation or hiding stops it.
    repeat_.setObjectName(QStringLiteral("F3 repeat"));
    repeat_.setInterval(kRepeatMilliseconds);
    connect(&repeat_, &QTimer::timeout, this, &CPopupViewerTxtDlg::OnSearch);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(searchButton_, &QPushButton::clicked, this, &CPopupViewerTxtDlg::OnSearch);
}

CPopupViewerTxtDlg::~CPopupViewerTxtDlg() {
    // The view is a child that QDialog's destructor deletes only after lines_ is gone, so it is
    // detached first and holds no pointer to freed lines.
    view_->SetLines(nullptr);
}

void CPopupViewerTxtDlg::DoModal() {
    view_->setFocus();
    exec();
}

void CPopupViewerTxtDlg::OnSearch() {
    const std::optional<std::string> needle = QStringToDos(edit_->text());
    // An empty search text returns before the search state is touched, so the next real search
    // goes on from the last match.
    if (needle && needle->empty())
        return;
    // A character the text's code page lacks is found nowhere.
    const std::optional<size_t> at = needle ? search_.Next(text_, *needle) : std::nullopt;
    if (!at) {
        // When nothing is found the search is reset, so the next press starts again from the top
        // of the text.
        search_ = TextSearch();
        view_->ClearSelection();
        return;
    }
    const DosTextPosition from = PositionOf(*at);
    const DosTextPosition to = PositionOf(*at + needle->size());
    view_->setFocus();
    view_->SetSelection(from, to);
    view_->EnsureVisible(to);
    // The start of the match is made visible last, so it is the end the final scroll settles on.
    view_->EnsureVisible(from);
}

// Maps a byte offset in the text to a line and column: offset 45 in a line starting at 40 gives
// column 5. The min keeps the subtraction from wrapping below zero.
DosTextPosition CPopupViewerTxtDlg::PositionOf(size_t offset) const {
    const TextLines& lines = lines_->lines();
    const uint64_t line = lines.LineOf(offset);
    return {line, offset - std::min(offset, lines.Start(line))};
}

void CPopupViewerTxtDlg::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_F3:
        // The key's own repeats are left out: the timer sets the pace while it is held.
        if (!event->isAutoRepeat()) {
            OnSearch();
            repeat_.start();
        }
        return;
    // Return and Enter are swallowed before QDialog sees them, since QDialog would press a default
    // button. Escape still reaches QDialog and closes the view.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CPopupViewerTxtDlg::keyReleaseEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F3 && !event->isAutoRepeat()) {
        // Only a real release stops the timer; the release events that come with the key's
        // auto-repeat fall through to QDialog.
        repeat_.stop();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

void CPopupViewerTxtDlg::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // A window that is left while F3 is down never hears the key come up.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        repeat_.stop();
}

void CPopupViewerTxtDlg::hideEvent(QHideEvent* event) {
    // A hidden dialog stops searching even when F3 never came up.
    repeat_.stop();
    QDialog::hideEvent(event);
}

void CPopupViewerTxtDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const QRect at = view_->geometry();
    // The view keeps its top-left corner and grows or shrinks with the dialog. The max with 0
    // keeps a tiny window from giving negative sizes.
    view_->setGeometry(at.x(), at.y(), std::max(0, width() - rightMargin_ - at.x()),
                       std::max(0, height() - bottomMargin_ - at.y()));
}

} // namespace qm
