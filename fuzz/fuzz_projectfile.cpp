// The project-file reader on arbitrary bytes. Beyond not crashing: what the writer makes of a
// read file must be stable, so a second save of a reopened project changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/appfiles.h"
#include "core/params.h"
#include "core/projectfile.h"
#include "core/text.h"

namespace {

constexpr core::TDateTime kNow = 45000.5;

std::string ReadAndWrite(std::string_view bytes) {
    core::TParamProObj params("", true);
    params.Reset();
    core::ReadProjectLines(params, core::SplitLines(bytes), kNow);
    return core::ProjectFileText(params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        // A program folder without default tables keeps the runs independent of the machine.
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / "brannock-fuzz-projectfile";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        core::SetAppFoldersForTest(folder.string(), folder.string());
        return true;
    }();
    (void)ready;

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string once = ReadAndWrite(input);
    const std::string twice = ReadAndWrite(once);
    if (ReadAndWrite(twice) != twice) {
        std::abort();
    }
    return 0;
}
