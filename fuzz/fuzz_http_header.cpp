// The response header reader of the HTTP client: status lines, header lines in any order and
// shape, content lengths and dates, as a hostile server may send them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fetch/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    fetch::THttpHead head;
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        end = end == std::string_view::npos ? input.size() : end + 1;
        const std::string_view line = input.substr(start, end - start);
        head.AddLine(line);
        fetch::ParseHttpDate(line);
        start = end;
    }
    const core::TDateTime date = head.DocDate();
    if (date != date) {  // a date is a number, never NaN
        __builtin_trap();
    }
    if (head.ContentLength < -1 ||
        (head.DeclaredLength >= 0 && head.DeclaredLength != head.ContentLength)) {
        __builtin_trap();
    }
    for (char c : head.ContentType) {
        if (c >= 'A' && c <= 'Z') {
            __builtin_trap();
        }
    }
    return 0;
}
