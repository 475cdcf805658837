#pragma once

// The window's status bar: the crawl counters, the progress of a site-map load with its "stop"
// button, and the time of day, in nine panels at fixed positions (language files address them
// by number).

#include <cstdint>

#include <QStatusBar>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace gui {

class TStatusBar final : public QStatusBar {
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent = nullptr);

    // Panels 1, 3 and 5; each is empty when its value is 0. A crawl sends them at every
    // heartbeat: they are drawn at once, then at most every kCountersMs with the latest values.
    void SetCounters(int queued, int processed, std::int64_t bytes);
    static constexpr int kCountersMs = 100;
    // A maximum above 0 shows the bar and the "stop" button; 0 ends the display.
    void SetProgressRange(int maximum);
    void SetProgressPosition(int position);
    bool ProgressShown() const;
    // Panel 6 as plain text.
    void SetMessage(const QString& text);
    QString PanelText(int index) const;

signals:
    void stopClicked();

private:
    void Tick();
    void ShowCounters();

    QLabel* panels_[9] = {};
    QProgressBar* progress_ = nullptr;
    QPushButton* stop_ = nullptr;
    QTimer* clock_ = nullptr;
    QTimer* counterTimer_ = nullptr;
    bool countersPending_ = false;
    int queued_ = 0;
    int processed_ = 0;
    std::int64_t bytes_ = 0;
};

}  // namespace gui
