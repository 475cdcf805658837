#pragma once

// The wait box: a small borderless window, centred, that says "Please, wait..." while the
// window is busy with something the user cannot interrupt.

#include <QWidget>

namespace gui {

class TWaitBox final : public QWidget {
    Q_OBJECT

public:
    explicit TWaitBox(QWidget* parent = nullptr);
};

}  // namespace gui
