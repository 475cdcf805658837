/*
 * Builds a status bar of nine labels, with a progress bar and a stop button placed between panels
 * 6 and 7, and runs two timers. A one-second clock writes panel 8. A single-shot counter timer
 * throttles counter redraws: SetCounters stores the values and draws at once only when that timer
 * is idle; otherwise the pending flag makes the timeout draw the latest values and re-arm.
 * SetProgressRange swaps panels 6 and 7 for the bar and button, and back again.
 */
#include "gui/statusbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTime>
#include <QTimer>

#include "core/text.h"
#include "gui/qtext.h"
#include "gui/translate.h"

namespace gui {

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
    setObjectName(QStringLiteral("advStb"));
    setSizeGripEnabled(true);
    struct TPanel {
        int Width;
        const char* Text;
        Qt::Alignment Align;
    };
    // Widths are pixel minimums. Empty texts mark value panels that are filled later. Entry i
    // becomes the label named "advStbPanel<i>", the name the translation walk uses to find the
    // bar's panels.
    const TPanel layout[9] = {
        {100, "Files in queue", Qt::AlignLeft},
        {80, "", Qt::AlignLeft},
        {110, "Downloaded files:", Qt::AlignLeft},
        {80, "", Qt::AlignLeft},
        {140, "Total downloaded (in Kb):", Qt::AlignLeft},
        {80, "", Qt::AlignLeft},
        {144, "", Qt::AlignCenter},
        {50, "", Qt::AlignCenter},
        {90, "", Qt::AlignCenter},
    };
    for (int i = 0; i < 9; ++i) {
        auto* label = new QLabel(QString::fromLatin1(layout[i].Text), this);
        label->setObjectName(QStringLiteral("advStbPanel%1").arg(i));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(layout[i].Align | Qt::AlignVCenter);
        label->setMinimumWidth(layout[i].Width);
        label->setContentsMargins(4, 0, 4, 0);
        panels_[i] = label;
    }
    // The counters read best right after their captions.
    panels_[1]->setMinimumWidth(60);
    panels_[3]->setMinimumWidth(60);
    QFont bold = panels_[1]->font();
    bold.setBold(true);
    for (const int i : {1, 3, 5}) {
        panels_[i]->setFont(bold);
    }
    // Labels flagged kLiveText keep their text when a language is applied, so only the captions 0,
    // 2 and 4 take translations.
    for (const int i : {1, 3, 5, 6, 7, 8}) {
        panels_[i]->setProperty(kLiveText, true);
    }
    // The order of addWidget is the on-screen order, left to right. Panels 0 to 5 come first, then
    // 6, the bar, the button and 7; panel 8 is a permanent widget at the far right.
    for (int i = 0; i < 6; ++i) {
        addWidget(panels_[i]);
    }
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("advStbProgress"));
    progress_->setTextVisible(false);
    progress_->setFixedWidth(144);
    progress_->setMaximumHeight(16);
    // Both stay hidden until SetProgressRange gets a maximum above 0.
    progress_->hide();
    stop_ = new QPushButton(QStringLiteral("stop"), this);
    stop_->setObjectName(QStringLiteral("advStbStop"));
    stop_->setToolTip(QStringLiteral("Stop loading the site map; the part read so far stays"));
    stop_->hide();
    addWidget(panels_[6]);
    addWidget(progress_);
    addWidget(stop_);
    addWidget(panels_[7]);
    addPermanentWidget(panels_[8]);
    connect(stop_, &QPushButton::clicked, this, &TStatusBar::stopClicked);
    clock_ = new QTimer(this);
    clock_->setInterval(1000);
    connect(clock_, &QTimer::timeout, this, &TStatusBar::Tick);
    clock_->start();
    // Draws the time at once, so the clock is not blank for the first second.
    Tick();
    counterTimer_ = new QTimer(this);
    counterTimer_->setSingleShot(true);
    counterTimer_->setInterval(kCountersMs);
    // If nothing arrived during the interval, the timer lapses, and the next SetCounters draws at
    // once. Example: updates at 0, 30 and 60 ms are drawn at 0 (values of the first) and at 100
    // (values of the third); with no more updates, nothing is drawn at 200.
    connect(counterTimer_, &QTimer::timeout, this, [this] {
        if (countersPending_) {
            ShowCounters();
            counterTimer_->start();
        }
    });
}

void TStatusBar::Tick() {
    panels_[8]->setText(QTime::currentTime().toString(QStringLiteral("h:mm:ss")));
}

void TStatusBar::SetCounters(int queued, int processed, std::int64_t bytes) {
    queued_ = queued;
    processed_ = processed;
    bytes_ = bytes;
    countersPending_ = true;
    // An active timer means a draw is already due, so the stored values wait for its timeout.
    if (!counterTimer_->isActive()) {
        ShowCounters();
        counterTimer_->start();
    }
}

void TStatusBar::ShowCounters() {
    countersPending_ = false;
    // A zero count leaves the panel blank instead of showing "0".
    panels_[1]->setText(queued_ == 0 ? QString() : QString::number(queued_));
    panels_[3]->setText(processed_ == 0 ? QString() : QString::number(processed_));
    panels_[5]->setText(ToQ(core::KiloBytesText(false, bytes_)));
}

void TStatusBar::SetProgressRange(int maximum) {
    const bool show = maximum > 0;
    // The range is never 0..0, which QProgressBar draws as a busy indicator.
    progress_->setRange(0, show ? maximum : 1);
    progress_->setValue(0);
    progress_->setVisible(show);
    stop_->setVisible(show);
    // While loading, the bar and button stand in for panels 6 and 7; the loading message survives
    // only as the bar's tool tip.
    panels_[6]->setVisible(!show);
    panels_[7]->setVisible(!show);
    if (show) {
        panels_[6]->setText(QStringLiteral("Loading Site Map tree ..."));
        progress_->setToolTip(panels_[6]->text());
    }
}

void TStatusBar::SetProgressPosition(int position) {
    progress_->setValue(position);
}

bool TStatusBar::ProgressShown() const {
    // isHidden reads the bar's own flag, so the answer holds even while the status bar itself is
    // not on screen.
    return !progress_->isHidden();
}

void TStatusBar::SetMessage(const QString& text) {
    panels_[6]->setText(text);
}

QString TStatusBar::PanelText(int index) const {
    // Any index outside 0..8 gives an empty string.
    return index >= 0 && index < 9 ? panels_[index]->text() : QString();
}

}  // namespace gui
