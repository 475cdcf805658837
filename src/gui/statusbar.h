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

    // Panels 1, 3 and 5; each is empty when its value is 0.
    void SetCounters(int queued, int processed, std::int64_t bytes);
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

    QLabel* panels_[9] = {};
    QProgressBar* progress_ = nullptr;
    QPushButton* stop_ = nullptr;
    QTimer* clock_ = nullptr;
};

}  // namespace gui
