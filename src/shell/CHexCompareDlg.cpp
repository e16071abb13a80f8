// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/CHexCompareDlg.h"

#include "inspection/FileViewer.h"
#include "shell/DialogUnits.h"
#include "shell/DosTextView.h"
#include "shell/QtText.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace qm {

namespace {

constexpr int kDumpColumns = static_cast<int>(kHexLineLength) - 2;
// In dialog units: where the dumps end to the right, and below.
constexpr int kDumpRight = 325;
// The top dump spans y 20 to 20 + 33 = 53 and the bottom one spans 72 to 105; kDumpRight is 7 +
// 318.
constexpr int kTopDumpBottom = 53;
constexpr int kBottomDumpBottom = 105;

// Plain text format, so a name containing "<" is never read as rich text.
QLabel* MakeLabel(QWidget* parent, const char* id) {
    auto* label = new QLabel(parent);
    if (id)
        label->setObjectName(QString::fromLatin1(id));
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Scroll bars are off; each dump is sized to show its lines whole.
DosTextView* MakeDump(QWidget* parent, const char* id) {
    auto* dump = new DosTextView(parent);
    dump->setObjectName(QString::fromLatin1(id));
    dump->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    dump->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return dump;
}

} // namespace

CHexCompareDlg::CHexCompareDlg(QWidget* parent)
    : QDialog(parent), quit_(new QPushButton(QStringLiteral("Quit"), this)),
      prev_(new QPushButton(QStringLiteral("Prev Dif"), this)),
      next_(new QPushButton(QStringLiteral("Next Dif"), this)),
      difOut_(new QPushButton(QStringLiteral("Dif Out"), this)), heading_(MakeLabel(this, nullptr)),
      topDump_(MakeDump(this, "1068")), topLabel_(MakeLabel(this, "1070")),
      bottomDump_(MakeDump(this, "1069")), bottomLabel_(MakeLabel(this, "1071")) {
    setWindowTitle(QStringLiteral("File Comparison"));
    // The layout was made for the fixed-pitch font: its dialog units fit the dumps' width.
    const DialogUnits units(DosFont());
    quit_->setObjectName(QStringLiteral("2"));
    prev_->setObjectName(QStringLiteral("1072"));
    next_->setObjectName(QStringLiteral("1"));
    next_->setDefault(true);
    difOut_->setObjectName(QStringLiteral("1087"));
    heading_->setFont(DosFont());
    heading_->setText(QString::fromLatin1(kHexDumpHeading));

    // Whatever the font, three whole dump lines show; what lies right of or below a dump
    // moves along when it has to grow.
    const QSize dumpSize = topDump_->SizeFor(kDumpColumns, kCompareWindowLines);
    // How far the dumps must grow beyond their 318 x 33-unit design to hold the columns and lines;
    // neither value is ever negative.
    const int dx = std::max(0, dumpSize.width() - units.X(318));
    const int dy = std::max(0, dumpSize.height() - units.Y(33));
    // Applies that growth to each widget. Dif Out, at x 328, lies past kDumpRight and moves right
    // by dx. The labels at x 8 with width 419 cross it and widen by dx. Next Dif, at y 81, lies
    // below the top dump and moves down dy. The bottom label, at y 107, moves down 2 * dy.
    auto place = [&](QWidget* widget, int x, int y, int w, int h) {
        QRect rect = units.Rect(x, y, w, h);
        if (x >= kDumpRight)
            rect.translate(dx, 0);
        else if (x + w > kDumpRight)
            rect.setWidth(rect.width() + dx);
        if (y >= kBottomDumpBottom)
            rect.translate(0, 2 * dy);
        else if (y >= kTopDumpBottom)
            rect.translate(0, dy);
        // No widget ends up narrower than its size hint. Only labels may grow taller; buttons keep
        // their unit height.
        const QSize hint = widget->sizeHint();
        rect.setWidth(std::max(rect.width(), hint.width()));
        if (qobject_cast<QLabel*>(widget))
            rect.setHeight(std::max(rect.height(), hint.height()));
        widget->setGeometry(rect);
    };
    place(quit_, 377, 7, 50, 14);
    place(prev_, 377, 30, 50, 14);
    place(next_, 377, 81, 50, 14);
    place(difOut_, 328, 82, 34, 14);
    place(heading_, 9, 10, 269, 8);
    place(topLabel_, 8, 55, 419, 8);
    place(bottomLabel_, 8, 107, 419, 8);
    // The dumps are placed by hand. Both grow by dx and dy, and the bottom one also moves down by
    // the top one's growth.
    const QRect topRect = units.Rect(7, 20, 318, 33);
    topDump_->setGeometry(topRect.x(), topRect.y(), topRect.width() + dx, topRect.height() + dy);
    const QRect bottomRect = units.Rect(7, 72, 318, 33).translated(0, dy);
    bottomDump_->setGeometry(bottomRect.x(), bottomRect.y(), bottomRect.width() + dx,
                             bottomRect.height() + dy);
    // The heading's first column over the dumps' first column.
    heading_->move(topRect.x() + topDump_->textLeft(), heading_->y());
    // The window grows by the same amounts, with 2 * dy because the two dumps are stacked.
    setFixedSize(units.Size(434, 121) + QSize(dx, 2 * dy));

    connect(quit_, &QPushButton::clicked, this, &QDialog::reject);
    connect(prev_, &QPushButton::clicked, this, [this] { Answer(CompareAnswer::PrevDif); });
    connect(next_, &QPushButton::clicked, this, [this] { Answer(CompareAnswer::NextDif); });
    connect(difOut_, &QPushButton::clicked, this, [this] { Answer(CompareAnswer::DifOut); });
}

// The unique_ptr members holding the lines are destroyed before QDialog deletes its child views.
// The views must therefore drop their pointers first.
CHexCompareDlg::~CHexCompareDlg() {
    topDump_->SetLines(nullptr);
    bottomDump_->SetLines(nullptr);
}

CompareAnswer CHexCompareDlg::Show(const CompareWindow& window) {
    setWindowTitle(ToQString(window.title));
    // The views let go of the old lines before they go.
    topDump_->SetLines(nullptr);
    bottomDump_->SetLines(nullptr);
    top_ = window.top;
    bottom_ = window.bottom;
    // The line sources are built on top_ and bottom_, members that outlive this call.
    topLines_ = std::make_unique<TextDosLines>(top_);
    bottomLines_ = std::make_unique<TextDosLines>(bottom_);
    topDump_->SetLines(topLines_.get());
    bottomDump_->SetLines(bottomLines_.get());
    topLabel_->setText(PathToQString(window.topLabel));
    bottomLabel_->setText(PathToQString(window.bottomLabel));
    prev_->setEnabled(window.prevEnabled);
    // Next Dif gets focus and is the default button, so Enter steps to the next difference.
    next_->setFocus();
    // Quit is the default answer. The Quit button and closing the window go through reject, which
    // leaves it as Quit; the other buttons set it in Answer before accepting.
    answer = CompareAnswer::Quit;
    exec();
    return answer;
}

void CHexCompareDlg::Answer(CompareAnswer given) {
    answer = given;
    accept();
}

} // namespace qm
