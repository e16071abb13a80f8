// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CPopupViewerDlg.h"

#include "inspection/FileViewer.h"
#include "shell/DialogUnits.h"
#include "shell/DosTextView.h"
#include "shell/QtText.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace qm {

namespace {

// A dump line without its CR LF.
constexpr int kDumpColumns = static_cast<int>(kHexLineLength) - 2;

// The dump lines of a file view, made when asked for.
class HexDumpLines : public DosLines {
public:
    explicit HexDumpLines(const FileView& view) : view_(view) {}
    uint64_t Count() const override { return view_.LineCount(); }
    std::string Line(uint64_t index) const override {
        std::string line = view_.Line(index);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return line;
    }
    size_t MaxColumns() const override { return kDumpColumns; }

private:
    const FileView& view_;
};

} // namespace

CPopupViewerDlg::CPopupViewerDlg(const FileView& view, QWidget* parent)
    : QDialog(parent), lines_(std::make_unique<HexDumpLines>(view)),
      strings_(new QPushButton(QStringLiteral("Strings"), this)),
      heading_(new QLabel(QString::fromLatin1(kHexDumpHeading), this)),
      dump_(new DosTextView(this)) {
    setWindowTitle(ToQString(view.title()));
    // The layout was made for the fixed-pitch font: its dialog units fit the dump's width.
    const DialogUnits units(DosFont());

    dump_->setObjectName(QStringLiteral("1002"));
    dump_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QRect dumpRect = units.Rect(7, 32, 336, 205);
    // Whatever the font, the whole dump line fits beside the scroll bar.
    const int needed = dump_->SizeFor(kDumpColumns, 0).width() +
                       dump_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, dump_);
    const int extra = std::max(0, needed - dumpRect.width());
    dumpRect.setWidth(dumpRect.width() + extra);
    dump_->setGeometry(dumpRect);
    dump_->SetLines(lines_.get());

    strings_->setObjectName(QStringLiteral("1003"));
    strings_->setDefault(true);
    QRect stringsRect = units.Rect(306, 2, 37, 14).translated(extra, 0);
    stringsRect.setWidth(std::max(stringsRect.width(), strings_->sizeHint().width()));
    strings_->setGeometry(stringsRect);

    // The heading in the dump's font, its first column over the dump's first column.
    heading_->setFont(DosFont());
    const QRect headingRect = units.Rect(9, 22, 311, 8);
    heading_->setGeometry(dumpRect.x() + dump_->textLeft(), headingRect.y(),
                          std::max(headingRect.width(), heading_->sizeHint().width()),
                          std::max(headingRect.height(), heading_->sizeHint().height()));

    const QSize size = units.Size(352, 244) + QSize(extra, 0);
    rightMargin_ = size.width() - (dumpRect.x() + dumpRect.width());
    bottomMargin_ = size.height() - (dumpRect.y() + dumpRect.height());
    resize(size);
    setMinimumSize(size.width(),
                   dumpRect.y() + dump_->SizeFor(0, 4).height() + bottomMargin_ +
                       dump_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, dump_));

    connect(strings_, &QPushButton::clicked, this, &CPopupViewerDlg::OnStrings);
}

CPopupViewerDlg::~CPopupViewerDlg() {
    // The view goes before the lines it draws.
    dump_->SetLines(nullptr);
}

bool CPopupViewerDlg::DoModal() {
    stringsPressed = false;
    dump_->setFocus();
    exec();
    return stringsPressed;
}

void CPopupViewerDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const QRect at = dump_->geometry();
    dump_->setGeometry(at.x(), at.y(), std::max(0, width() - rightMargin_ - at.x()),
                       std::max(0, height() - bottomMargin_ - at.y()));
}

void CPopupViewerDlg::OnStrings() {
    stringsPressed = true;
    accept();
}

} // namespace qm
