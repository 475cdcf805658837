#pragma once

// The one place where the engine's byte strings meet QString: the window shows and takes
// UTF-8, as the files we write are UTF-8.

#include <string>
#include <string_view>

#include <QString>

namespace gui {

inline QString ToQ(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string FromQ(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

}  // namespace gui
