#pragma once

// Language files (".lan"): sections named after a window class, each a list of key=value
// lines that replace the window's texts. TLangFile reads and writes the format; TLangForm is
// a window's table of texts, which TranslateForm fills from a file and WriteTemplate writes
// into one. Standard C++ only: the windows bind their widgets through getters and setters.
// UI thread only.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

inline constexpr std::string_view kLanguageExtension = ".lan";
inline constexpr std::string_view kTemplateLanguage = "language";

// The bytes of a language file as UTF-8 without a byte-order mark. Text that is not valid
// UTF-8 was written in the old single-byte code page (Windows-1252) and is converted.
std::string LanguageTextToUtf8(std::string_view bytes);
bool IsValidUtf8(std::string_view text);

// "~~" stands for a line break inside a value. Decoding gives CR LF; encoding turns every
// line break (CR LF, LF or CR) into "~~".
std::string DecodeLineBreaks(std::string_view value);
std::string EncodeLineBreaks(std::string_view value);

struct TLangEntry {
    std::string Key;
    std::string Value;  // as written: "~~" not yet decoded
};

struct TLangSection {
    std::string Name;  // without the brackets
    std::vector<TLangEntry> Entries;
};

// The file in memory. Reading is lenient: lines before the first section, lines without "=",
// with an empty key or starting with ";" are skipped. A line is split at its first "=";
// blanks around key and value are dropped. Names of sections and keys are matched without
// regard to case; the first of duplicates counts for writing.
class TLangFile {
public:
    static TLangFile Parse(std::string_view bytes);
    // Reads a file; false (and an empty file) when it cannot be read.
    static bool Load(std::string_view fileName, TLangFile& out);

    // UTF-8 text with CR LF line ends; values never hold a raw line break.
    std::string Text() const;

    const TLangSection* Section(std::string_view name) const;
    // Replaces the value of the section's key, or appends the key (and the section).
    void SetValue(std::string_view section, std::string_view key, std::string_view value);

    std::vector<TLangSection> Sections;
};

// A key split at its dots: "Component.Property", "Component.Property.N" and
// "Component.Property.N.ItemProperty". Index is N, or -1 when there is no N or it is not a
// decimal number.
struct TLangKey {
    std::string Component;
    std::string Property;
    int Index = -1;
    std::string ItemProperty;
};
TLangKey ParseLangKey(std::string_view key);

// A window's message list: code takes message i as Item(i), so translating the list by position
// translates the messages.
struct TMsgLanguage {
    std::vector<std::string> Items;
    // Item i; empty when there is none.
    std::string Item(std::size_t i) const { return i < Items.size() ? Items[i] : std::string(); }
};

// What a window offers to the language files: its class name and a table of its texts. A window
// registers each text once, with a getter and a setter, in the order of its components.
class TLangForm {
public:
    using TGet = std::function<std::string()>;
    using TSet = std::function<void(const std::string&)>;
    using TGetList = std::function<std::vector<std::string>()>;
    using TSetItem = std::function<void(std::size_t, const std::string&)>;
    using TCount = std::function<std::size_t()>;
    using TGetItem = std::function<std::string(std::size_t, const std::string& property)>;
    using TSetItemProperty =
        std::function<void(std::size_t, const std::string& property, const std::string&)>;

    explicit TLangForm(std::string_view className);

    // The section: the class name in upper case.
    const std::string& SectionName() const { return section_; }

    // "Self.Caption", the window's own caption.
    void SetCaption(TGet get, TSet set);
    // A string property (Caption, Hint, Text and TextHint are written to the template; any is
    // read). A
    // second registration of the same key replaces the first one's getter and setter in place.
    void AddText(std::string_view component, std::string_view property, TGet get, TSet set);
    // A string list such as a combo box's items: "component.property.N".
    void AddList(std::string_view component, std::string_view property, TGetList get, TSetItem set);
    void AddList(std::string_view component, std::string_view property,
                 std::vector<std::string>& items);
    void AddMessages(std::string_view component, TMsgLanguage& list);
    // A collection such as list-view columns: "component.property.N.itemProperty" for each of
    // `itemProperties`.
    void AddCollection(std::string_view component, std::string_view property,
                       std::vector<std::string> itemProperties, TCount count, TGetItem get,
                       TSetItemProperty set);
    // Runs after every translation, so views that draw from a message list redraw.
    void OnTranslated(std::function<void()> done);

    // The texts as they are now, every key with its value; KeepBuiltIn records them once, before
    // any translation, so RestoreBuiltIn can bring the built-in English back.
    std::vector<TLangEntry> Texts() const;
    void KeepBuiltIn();
    bool HasBuiltIn() const { return keptBuiltIn_; }
    void RestoreBuiltIn();

    // Applies one key=value line with the rules of TranslateForm; false when it was skipped.
    bool Apply(std::string_view key, const std::string& value);
    // The template lines of this window, in the order they are written.
    std::vector<TLangEntry> TemplateEntries() const;
    void Translated() const;

private:
    enum class TKind { Text, List, Collection };
    struct TProperty {
        std::string Component;
        std::string Name;
        TKind Kind = TKind::Text;
        TGet Get;
        TSet Set;
        TGetList GetList;
        TSetItem SetItem;
        std::vector<std::string> ItemProperties;
        TCount Count;
        TGetItem GetItem;
        TSetItemProperty SetItemProperty;
    };
    const TProperty* Find(std::string_view component, std::string_view property) const;

    std::string section_;
    TGet getCaption_;
    TSet setCaption_;
    std::vector<TProperty> properties_;  // in registration order
    std::vector<std::function<void()>> onTranslated_;
    std::vector<TLangEntry> builtIn_;
    bool keptBuiltIn_ = false;
};

// Applies the window's section of `file` line by line, in file order. The window's caption
// takes "Self.Caption" (spelled exactly so). A string property takes its value only when it is
// not empty now, so a translation empties a text but never fills one the window leaves empty;
// a list item and a collection item's property take it when the index is within the list;
// lines for unknown components, properties or indexes change nothing.
void TranslateSection(TLangForm& form, const TLangFile& file);
// TranslateSection from a file; a missing file is created empty and translates nothing.
void TranslateForm(TLangForm& form, std::string_view fileName);
// Writes the window's texts into its section of the file, keeping the other sections. False
// with a message when the file cannot be read or written; an unreadable file is left alone.
bool WriteTemplate(const TLangForm& form, std::string_view fileName, std::string* error = nullptr);

}  // namespace core
