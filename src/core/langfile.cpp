/*
 * Converts language files between raw bytes and an in-memory list of sections holding key=value
 * entries, and applies them to a window's registered texts. Parse first normalizes the bytes to
 * UTF-8, and Text writes them back with CR LF line ends and "~~" for breaks inside values.
 * TLangForm holds getter and setter callbacks for each component property, and Texts,
 * TemplateEntries, Apply and RestoreBuiltIn all read or change the window only through them.
 * TranslateForm loads a file and hands it to TranslateSection, which decodes each value, calls
 * Apply and then fires the OnTranslated callbacks. WriteTemplate merges TemplateEntries into the
 * existing file with SetValue and rewrites it.
 */
#include "core/langfile.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/text.h"

namespace core {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBreak = "~~";
constexpr std::string_view kSelf = "Self";
constexpr std::string_view kCaption = "Caption";

// Unicode of the bytes 0x80..0x9F in Windows-1252; its five holes keep their C1 values.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Encodes one code point in one to three bytes; callers pass bytes below 0x100 or table values
// below 0x10000, so the four-byte form is never needed. For example, 0xE9 gives C3 A9 and 0x20AC
// gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Only spaces and tabs count as blanks, and an all-blank text gives an empty view.
std::string_view TrimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The part before the first "." and the part after it (empty when there is no ".").
std::pair<std::string_view, std::string_view> SplitAtDot(std::string_view text, bool* hadDot) {
    // Splits at the first dot only, so "A.B.C" gives "A" and "B.C".
    const auto dot = text.find('.');
    if (hadDot != nullptr) {
        *hadDot = dot != std::string_view::npos;
    }
    if (dot == std::string_view::npos) {
        return {text, {}};
    }
    return {text.substr(0, dot), text.substr(dot + 1)};
}

// TextHint, the grey text of an empty edit, is shown to the user like a caption, so a
// translator needs it in the template too.
bool IsTemplateTextProperty(std::string_view name) {
    return SameText(name, "Caption") || SameText(name, "Hint") || SameText(name, "Text") ||
           SameText(name, "TextHint");
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        // A byte from 0x80 to 0xBF, or from 0xF8 up, cannot start a sequence, so it falls to the
        // final else and fails the text.
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t min = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            length = 2;
            min = 0x80;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            min = 0x800;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            min = 0x10000;
            code = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text is invalid.
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::string LanguageTextToUtf8(std::string_view bytes) {
    // The byte-order mark is dropped before validation, so a marked UTF-8 file is still returned
    // unchanged.
    if (bytes.substr(0, kBom.size()) == kBom) {
        bytes.remove_prefix(kBom.size());
    }
    if (IsValidUtf8(bytes)) {
        return std::string(bytes);
    }
    // One invalid sequence sends the whole text through the conversion, byte by byte. Bytes 0x80
    // to 0x9F go through the table and every other byte keeps its own value as a code point. The
    // reserve leaves room for multi-byte output.
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x80 && c < 0xA0) {
            AppendUtf8(out, kCp1252High[c - 0x80]);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

std::string DecodeLineBreaks(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    std::size_t pos = 0;
    while (true) {
        // Matches are taken left to right without overlap, so "a~~b" gives "a\r\nb" and "~~~"
        // gives "\r\n~".
        const auto found = value.find(kBreak, pos);
        if (found == std::string_view::npos) {
            out.append(value.substr(pos));
            return out;
        }
        out.append(value.substr(pos, found - pos));
        out += "\r\n";
        pos = found + kBreak.size();
    }
}

std::string EncodeLineBreaks(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\r') {
            // A CR directly followed by LF is one break, so "a\r\n\nb" becomes "a~~~~b".
            if (i + 1 < value.size() && value[i + 1] == '\n') {
                ++i;
            }
            out += kBreak;
        } else if (value[i] == '\n') {
            out += kBreak;
        } else {
            out += value[i];
        }
    }
    return out;
}

TLangFile TLangFile::Parse(std::string_view bytes) {
    TLangFile file;
    const std::string text = LanguageTextToUtf8(bytes);
    for (const std::string& raw : SplitLines(text)) {
        const std::string_view line = TrimBlanks(raw);
        // Comment and blank lines are tested after trimming, so an indented ";" still marks a
        // comment.
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            const auto close = line.find(']');
            // A "[" line without "]" is dropped, and the entries after it go on into the previous
            // section. Text after "]" is ignored, so "[ Main ]x" names the section "Main".
            // Duplicate sections are kept as separate entries.
            if (close != std::string_view::npos) {
                file.Sections.push_back({std::string(TrimBlanks(line.substr(1, close - 1))), {}});
            }
            continue;
        }
        const auto eq = line.find('=');
        if (file.Sections.empty() || eq == std::string_view::npos) {
            continue;
        }
        // The split is at the first "=", so "a = b=c" gives key "a" and value "b=c".
        const std::string_view key = TrimBlanks(line.substr(0, eq));
        if (key.empty()) {
            continue;
        }
        file.Sections.back().Entries.push_back(
            {std::string(key), std::string(TrimBlanks(line.substr(eq + 1)))});
    }
    return file;
}

bool TLangFile::Load(std::string_view fileName, TLangFile& out) {
    std::string bytes;
    if (!ReadFileBytes(fileName, bytes)) {
        // The output is reset so a failed load never leaves a previous file's sections behind.
        out = TLangFile();
        return false;
    }
    out = Parse(bytes);
    return true;
}

std::string TLangFile::Text() const {
    std::string out;
    for (const TLangSection& section : Sections) {
        // A blank line separates sections. Names and keys are also encoded, so no raw break can
        // split a line.
        if (!out.empty()) {
            out += "\r\n";
        }
        out += "[" + EncodeLineBreaks(section.Name) + "]\r\n";
        for (const TLangEntry& entry : section.Entries) {
            out += EncodeLineBreaks(entry.Key) + "=" + EncodeLineBreaks(entry.Value) + "\r\n";
        }
    }
    return out;
}

const TLangSection* TLangFile::Section(std::string_view name) const {
    for (const TLangSection& section : Sections) {
        // The first section matching without regard to case wins.
        if (SameText(section.Name, name)) {
            return &section;
        }
    }
    return nullptr;
}

void TLangFile::SetValue(std::string_view section, std::string_view key, std::string_view value) {
    auto it = std::find_if(Sections.begin(), Sections.end(),
                           [&](const TLangSection& s) { return SameText(s.Name, section); });
    if (it == Sections.end()) {
        // A new section keeps the spelling passed in and goes at the end; an existing key keeps
        // its spelling and only the value changes.
        Sections.push_back({std::string(section), {}});
        it = Sections.end() - 1;
    }
    for (TLangEntry& entry : it->Entries) {
        if (SameText(entry.Key, key)) {
            entry.Value = value;
            return;
        }
    }
    it->Entries.push_back({std::string(key), std::string(value)});
}

TLangKey ParseLangKey(std::string_view key) {
    TLangKey out;
    // "Grid.Columns.2.Caption" gives Component "Grid", Property "Columns", Index 2 and
    // ItemProperty "Caption". "Box.Items.x" keeps Index at -1.
    const auto [component, propertyPart] = SplitAtDot(key, nullptr);
    out.Component = component;
    bool hasRest = false;
    const auto [property, rest] = SplitAtDot(propertyPart, &hasRest);
    out.Property = property;
    if (!hasRest) {
        return out;
    }
    // Only the third part is the index, so "A.B.1.2.3" gives Index 1 and ItemProperty "2.3".
    const auto [indexText, itemProperty] = SplitAtDot(rest, nullptr);
    out.ItemProperty = itemProperty;
    int index = -1;
    const char* end = indexText.data() + indexText.size();
    const auto result = std::from_chars(indexText.data(), end, index);
    // An out-of-range number makes from_chars fail, so Index stays -1; "-1" parses but still means
    // no index, and "02" gives 2.
    if (!indexText.empty() && result.ec == std::errc() && result.ptr == end) {
        out.Index = index;
    }
    return out;
}

// The upper-case name is what SetValue writes when WriteTemplate has to add the section.
TLangForm::TLangForm(std::string_view className) : section_(UpperCase(className)) {}

void TLangForm::SetCaption(TGet get, TSet set) {
    getCaption_ = std::move(get);
    setCaption_ = std::move(set);
}

void TLangForm::AddText(std::string_view component, std::string_view property, TGet get, TSet set) {
    // A replaced text keeps its place in the registration order, which Texts follows.
    for (TProperty& p : properties_) {
        if (p.Kind == TKind::Text && SameText(p.Component, component) &&
            SameText(p.Name, property)) {
            p.Get = std::move(get);
            p.Set = std::move(set);
            return;
        }
    }
    TProperty p;
    p.Component = component;
    p.Name = property;
    p.Kind = TKind::Text;
    p.Get = std::move(get);
    p.Set = std::move(set);
    properties_.push_back(std::move(p));
}

void TLangForm::AddList(std::string_view component, std::string_view property, TGetList get,
                        TSetItem set) {
    TProperty p;
    p.Component = component;
    p.Name = property;
    p.Kind = TKind::List;
    p.GetList = std::move(get);
    p.SetItem = std::move(set);
    properties_.push_back(std::move(p));
}

void TLangForm::AddList(std::string_view component, std::string_view property,
                        std::vector<std::string>& items) {
    // The lambdas hold a reference to `items`, so the vector must outlive the form. The getter
    // returns a copy, and the setter ignores an index past the end.
    AddList(
        component, property, [&items] { return items; },
        [&items](std::size_t i, const std::string& value) {
            if (i < items.size()) {
                items[i] = value;
            }
        });
}

void TLangForm::AddMessages(std::string_view component, TMsgLanguage& list) {
    // Messages become keys of the form "component.Items.N".
    AddList(component, "Items", list.Items);
}

void TLangForm::AddCollection(std::string_view component, std::string_view property,
                              std::vector<std::string> itemProperties, TCount count, TGetItem get,
                              TSetItemProperty set) {
    TProperty p;
    p.Component = component;
    p.Name = property;
    p.Kind = TKind::Collection;
    p.ItemProperties = std::move(itemProperties);
    p.Count = std::move(count);
    p.GetItem = std::move(get);
    p.SetItemProperty = std::move(set);
    properties_.push_back(std::move(p));
}

void TLangForm::OnTranslated(std::function<void()> done) {
    onTranslated_.push_back(std::move(done));
}

void TLangForm::Translated() const {
    // Callbacks run in the order they were registered.
    for (const auto& done : onTranslated_) {
        done();
    }
}

const TLangForm::TProperty* TLangForm::Find(std::string_view component,
                                            std::string_view property) const {
    for (const TProperty& p : properties_) {
        if (SameText(p.Component, component) && SameText(p.Name, property)) {
            return &p;
        }
    }
    return nullptr;
}

std::vector<TLangEntry> TLangForm::Texts() const {
    std::vector<TLangEntry> out;
    // "Self.Caption" comes first and only when a getter was set. List items are listed at every
    // index, empty or not, with raw values whose breaks are not encoded.
    if (getCaption_) {
        out.push_back({"Self.Caption", getCaption_()});
    }
    for (const TProperty& p : properties_) {
        const std::string head = p.Component + "." + p.Name;
        switch (p.Kind) {
            case TKind::Text:
                out.push_back({head, p.Get()});
                break;
            case TKind::List: {
                const std::vector<std::string> items = p.GetList();
                for (std::size_t i = 0; i < items.size(); ++i) {
                    out.push_back({head + "." + std::to_string(i), items[i]});
                }
                break;
            }
            case TKind::Collection:
                for (std::size_t i = 0, n = p.Count(); i < n; ++i) {
                    for (const std::string& item : p.ItemProperties) {
                        out.push_back(
                            {head + "." + std::to_string(i) + "." + item, p.GetItem(i, item)});
                    }
                }
                break;
        }
    }
    return out;
}

void TLangForm::KeepBuiltIn() {
    // Only the first call records, so a later call made after a translation cannot overwrite the
    // built-in texts.
    if (!keptBuiltIn_) {
        builtIn_ = Texts();
        keptBuiltIn_ = true;
    }
}

void TLangForm::RestoreBuiltIn() {
    for (const TLangEntry& entry : builtIn_) {
        // Each recorded key is parsed again to find its property, so a key that was never
        // registered changes nothing.
        const TLangKey key = ParseLangKey(entry.Key);
        if (key.Component == kSelf && key.Property == kCaption) {
            setCaption_(entry.Value);
            continue;
        }
        const TProperty* p = Find(key.Component, key.Property);
        if (p == nullptr) {
            continue;
        }
        // Unlike Apply, a text is set even when it is empty now, so a text the translation emptied
        // is filled again.
        if (p->Kind == TKind::Text) {
            p->Set(entry.Value);
        } else if (key.Index >= 0) {
            const auto i = static_cast<std::size_t>(key.Index);
            if (p->Kind == TKind::List) {
                // An item is restored only while its index is still inside the current list or
                // collection.
                if (i < p->GetList().size()) {
                    p->SetItem(i, entry.Value);
                }
            } else if (i < p->Count()) {
                p->SetItemProperty(i, key.ItemProperty, entry.Value);
            }
        }
    }
    Translated();
}

bool TLangForm::Apply(std::string_view keyText, const std::string& value) {
    const TLangKey key = ParseLangKey(keyText);
    // The comparison is exact, so "self.caption" falls through to Find and matches only a
    // component actually named so.
    if (key.Component == kSelf && key.Property == kCaption) {
        if (!setCaption_) {
            return false;
        }
        setCaption_(value);
        return true;
    }
    const TProperty* p = Find(key.Component, key.Property);
    if (p == nullptr) {
        return false;
    }
    switch (p->Kind) {
        case TKind::Text:
            // The property's current value decides, so a text the window leaves empty is never
            // filled.
            if (p->Get().empty()) {
                return false;
            }
            p->Set(value);
            return true;
        case TKind::List:
            if (key.Index < 0 || static_cast<std::size_t>(key.Index) >= p->GetList().size()) {
                return false;
            }
            p->SetItem(static_cast<std::size_t>(key.Index), value);
            return true;
        case TKind::Collection: {
            if (key.Index < 0 || static_cast<std::size_t>(key.Index) >= p->Count()) {
                return false;
            }
            // The item property is matched without regard to case, and the registered spelling is
            // passed to the setter.
            const auto item = std::find_if(
                p->ItemProperties.begin(), p->ItemProperties.end(),
                [&](const std::string& name) { return SameText(name, key.ItemProperty); });
            if (item == p->ItemProperties.end()) {
                return false;
            }
            p->SetItemProperty(static_cast<std::size_t>(key.Index), *item, value);
            return true;
        }
    }
    return false;
}

std::vector<TLangEntry> TLangForm::TemplateEntries() const {
    std::vector<TLangEntry> out;
    // The caption line is always written, even when empty, so a translator always sees the key.
    out.push_back({"Self.Caption", getCaption_ ? getCaption_() : std::string()});
    // Components in registration order, each one's properties in the order of their names.
    std::vector<std::string> components;
    // Components are collected in first-seen order and compared without regard to case.
    for (const TProperty& p : properties_) {
        if (std::none_of(components.begin(), components.end(),
                         [&](const std::string& c) { return SameText(c, p.Component); })) {
            components.push_back(p.Component);
        }
    }
    for (const std::string& component : components) {
        std::vector<const TProperty*> props;
        for (const TProperty& p : properties_) {
            if (SameText(p.Component, component)) {
                props.push_back(&p);
            }
        }
        // The stable sort compares lower-case names, so properties whose names match without
        // regard to case keep their registration order. For example, registering Edit1.Text,
        // Btn.Caption and Edit1.Hint yields Self.Caption, Edit1.Hint, Edit1.Text and Btn.Caption.
        std::stable_sort(props.begin(), props.end(), [](const TProperty* a, const TProperty* b) {
            return LowerCase(a->Name) < LowerCase(b->Name);
        });
        for (const TProperty* p : props) {
            const std::string head = p->Component + "." + p->Name;
            switch (p->Kind) {
                case TKind::Text: {
                    if (!IsTemplateTextProperty(p->Name)) {
                        break;
                    }
                    const std::string value = p->Get();
                    // A caption "-" is a menu separator, not a text.
                    if (value.empty() || (SameText(p->Name, kCaption) && value == "-")) {
                        break;
                    }
                    out.push_back({head, EncodeLineBreaks(value)});
                    break;
                }
                case TKind::List: {
                    const std::vector<std::string> items = p->GetList();
                    for (std::size_t i = 0; i < items.size(); ++i) {
                        // Empty list items are left out of the template, while every item of a
                        // collection is written.
                        if (!items[i].empty()) {
                            out.push_back({head + "." + std::to_string(i), items[i]});
                        }
                    }
                    break;
                }
                case TKind::Collection:
                    for (std::size_t i = 0, n = p->Count(); i < n; ++i) {
                        for (const std::string& item : p->ItemProperties) {
                            out.push_back(
                                {head + "." + std::to_string(i) + "." + item, p->GetItem(i, item)});
                        }
                    }
                    break;
            }
        }
    }
    return out;
}

void TranslateSection(TLangForm& form, const TLangFile& file) {
    const TLangSection* section = file.Section(form.SectionName());
    if (section != nullptr) {
        for (const TLangEntry& entry : section->Entries) {
            // Each value is decoded before it is applied, and the results of Apply are not used.
            form.Apply(entry.Key, DecodeLineBreaks(entry.Value));
        }
    }
    // This also runs when the file has no section for the window, so listeners still redraw.
    form.Translated();
}

void TranslateForm(TLangForm& form, std::string_view fileName) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(fileName), ec)) {
        WriteFileAtomic(fileName, "");
        form.Translated();
        return;
    }
    TLangFile file;
    // The result of Load is not checked. An unreadable file leaves an empty TLangFile, which
    // translates nothing but still fires Translated.
    TLangFile::Load(fileName, file);
    TranslateSection(form, file);
}

bool WriteTemplate(const TLangForm& form, std::string_view fileName, std::string* error) {
    if (!ReadableOrMissing(fileName, error)) {
        return false;
    }
    TLangFile file;
    // Loading the existing file keeps the other sections. Within this section, SetValue replaces
    // matching keys and leaves the other keys as they are.
    TLangFile::Load(fileName, file);
    for (const TLangEntry& entry : form.TemplateEntries()) {
        file.SetValue(form.SectionName(), entry.Key, entry.Value);
    }
    return WriteFileAtomic(fileName, file.Text(), error);
}

}  // namespace core
