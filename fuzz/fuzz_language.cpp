// The language-file reader and the translation of a window on arbitrary bytes. Beyond not
// crashing: what the writer makes of a read file reads back to the same text, and a translated
// window's template reads back to the window's texts, so a file the program writes never loses
// or shifts a line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/langfile.h"

namespace {

// A window with one text of each kind, some of them empty.
struct TFakeWindow {
    std::string Caption = "Window";
    std::string Button = "Run";
    std::string Hint;
    core::TMsgLanguage Ml{{"One", "", "Three"}};
    std::vector<std::string> Columns = {"URL", "State"};

    void Register(core::TLangForm& form) {
        form.SetCaption([this] { return Caption; }, [this](const std::string& v) { Caption = v; });
        form.AddText(
            "sbRun", "Caption", [this] { return Button; },
            [this](const std::string& v) { Button = v; });
        form.AddText(
            "sbRun", "Hint", [this] { return Hint; }, [this](const std::string& v) { Hint = v; });
        form.AddMessages("ml", Ml);
        form.AddCollection(
            "lvState", "Columns", {"Caption"}, [this] { return Columns.size(); },
            [this](std::size_t i, const std::string&) { return Columns[i]; },
            [this](std::size_t i, const std::string&, const std::string& v) { Columns[i] = v; });
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const core::TLangFile file = core::TLangFile::Parse(input);
    const std::string once = file.Text();
    if (!core::IsValidUtf8(once) || core::TLangFile::Parse(once).Text() != once) {
        std::abort();
    }
    for (const core::TLangSection& section : file.Sections) {
        for (const core::TLangEntry& entry : section.Entries) {
            (void)core::ParseLangKey(entry.Key);
        }
    }

    TFakeWindow window;
    core::TLangForm form("TFAKE");
    window.Register(form);
    form.KeepBuiltIn();
    core::TranslateSection(form, file);

    core::TLangFile written;
    const std::vector<core::TLangEntry> entries = form.TemplateEntries();
    for (const core::TLangEntry& entry : entries) {
        written.SetValue(form.SectionName(), entry.Key, entry.Value);
    }
    const core::TLangFile reread = core::TLangFile::Parse(written.Text());
    const core::TLangSection* back = reread.Section(form.SectionName());
    if (back == nullptr || back->Entries.size() != entries.size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (back->Entries[i].Key != entries[i].Key ||
            back->Entries[i].Value != core::EncodeLineBreaks(entries[i].Value)) {
            std::abort();
        }
    }

    form.RestoreBuiltIn();
    if (window.Caption != "Window" || window.Button != "Run" || window.Ml.Items[2] != "Three") {
        std::abort();
    }
    return 0;
}
