/*
 * Finds, lists and applies language files, searching the writable folder and then the shipped
 * folders for "*.lan" files whose names match regardless of case. The language menu puts the
 * built-in language first, and choosing an item records it in a tLang. ApplyLanguage and
 * RetranslateAll translate TLangForm windows from the file that is found. AddEngineTexts registers
 * the controller's ml and ml2 lists with the main form, so a translation fills them and then emits
 * messagesTranslated. The default word lists of the options, item and size dialogs are kept here
 * too.
 */
#include "app/i18n.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/crawl.h"
#include "core/appfiles.h"
#include "core/text.h"

namespace app {

namespace {

// The folders language files are looked for in, the writable one first.
std::vector<std::string> LanguageFolders() {
    // The writable folder comes first, so a file there wins over a shipped file of the same name.
    // A shipped folder equal to one already listed is dropped so it is not searched twice.
    std::vector<std::string> folders = {core::WritableFolder()};
    for (std::string& folder : core::ShippedFolders()) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

// The language files of a folder: each regular "*.lan" file (any case) by its name.
std::vector<std::string> LanFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads make a missing or unreadable folder give an empty list instead of
    // throwing. An entry whose type cannot be read is skipped.
    std::filesystem::directory_iterator it(folder, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) {
            continue;
        }
        std::string name = it->path().filename().string();
        // The name must be longer than the extension, so a file that is only the extension is not
        // listed.
        if (name.size() > core::kLanguageExtension.size() &&
            core::EndsWithText(name, core::kLanguageExtension)) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

}  // namespace

const std::vector<std::string>& DefaultOptionsMl() {
    static const std::vector<std::string> items = {
        "Load",           "Extension",       "Check Size", "Minimum Size",
        "Maximum Size",   "Project options", "Text files", "All files",
        "Save into file", "Load from file"};
    return items;
}

const std::vector<std::string>& DefaultFiqMl() {
    static const std::vector<std::string> items = {"Edit", "New", "Search Item", "Base Href Item"};
    return items;
}

const std::vector<std::string>& DefaultSizerMl() {
    static const std::vector<std::string> items = {"Please define file extention", "Attention",
                                                   "Min size bigger then Max size"};
    return items;
}

std::string TemplateFile() {
    return core::WritableFile(std::string(core::kTemplateLanguage) +
                              std::string(core::kLanguageExtension));
}

std::string LanguageFile(std::string_view name) {
    const std::string wanted = std::string(name) + std::string(core::kLanguageExtension);
    for (const std::string& folder : LanguageFolders()) {
        for (const std::string& file : LanFilesIn(folder)) {
            // Matches ignoring case and takes the first hit in folder order.
            if (core::SameText(file, wanted)) {
                return folder + file;
            }
        }
    }
    // With no match the name is placed in the writable folder, so the result is always a path even
    // if no file is there.
    return core::WritableFolder() + wanted;
}

std::vector<std::string> ListLanguageFiles() {
    std::vector<std::string> names;
    for (const std::string& folder : LanguageFolders()) {
        for (const std::string& file : LanFilesIn(folder)) {
            // Names are lowercased before the extension is cut off, so "German.lan" and
            // "german.lan" in two folders give one entry "german" after sort and unique.
            std::string name = core::LowerCase(file);
            if (name == "language.lan") {
                continue;
            }
            name.resize(name.size() - core::kLanguageExtension.size());
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void ApplyLanguage(core::TLangForm& form, const core::tLang& lang) {
    // Runs before any translation, ahead of the template write and the translation.
    form.KeepBuiltIn();
    if (lang.MakeTemplate && lang.LanguageName == core::kTemplateLanguage) {
        core::WriteTemplate(form, TemplateFile());
    }
    if (lang.Active) {
        core::TranslateForm(form, LanguageFile(lang.LanguageName));
    }
}

void RetranslateAll(const std::vector<core::TLangForm*>& forms, const core::tLang& lang,
                    bool force) {
    // With the language inactive nothing is retranslated unless forced.
    if (!lang.Active && !force) {
        return;
    }
    for (core::TLangForm* form : forms) {
        // Going back to English must not depend on a complete template: without one, the
        // windows would keep the last language's texts until the next start.
        if (!lang.Active) {
            form->RestoreBuiltIn();
        }
        core::TranslateForm(*form, LanguageFile(lang.LanguageName));
    }
}

TLanguageMenu BuildLanguageMenu(core::tLang& lang) {
    TLanguageMenu menu;
    menu.Items.emplace_back(kDefaultLanguageCaption);
    for (std::string& name : ListLanguageFiles()) {
        menu.Items.push_back(std::move(name));
    }
    menu.Checked = -1;
    std::error_code ec;
    // A language is checked only when it is active, is not the template language, and its file
    // exists. It is compared exactly with the lowercased menu names.
    if (lang.Active && lang.LanguageName != core::kTemplateLanguage &&
        std::filesystem::is_regular_file(LanguageFile(lang.LanguageName), ec)) {
        for (std::size_t i = 1; i < menu.Items.size(); ++i) {
            if (menu.Items[i] == lang.LanguageName) {
                menu.Checked = static_cast<int>(i);
            }
        }
    }
    // Without a match the language falls back to the built-in one, so the stored choice and the
    // menu agree.
    if (menu.Checked < 0) {
        lang.LanguageName = core::kTemplateLanguage;
        lang.Active = false;
        menu.Checked = 0;
    }
    return menu;
}

void ChooseLanguage(core::tLang& lang, TLanguageMenu& menu, int item) {
    // Item 0 or an item out of range selects the built-in language.
    if (item <= 0 || item >= static_cast<int>(menu.Items.size())) {
        lang.Active = false;
        lang.LanguageName = core::kTemplateLanguage;
        menu.Checked = 0;
        return;
    }
    menu.Checked = item;
    lang.LanguageName = menu.Items[static_cast<std::size_t>(item)];
    lang.Active = true;
    // Choosing a real language stops template writing.
    lang.MakeTemplate = false;
}

void AddEngineTexts(core::TLangForm& mainForm, TCrawlController& ctl) {
    mainForm.AddList("ml", "Items", ctl.Ml);
    mainForm.AddList("ml2", "Items", ctl.Ml2);
    // The callback captures the controller by reference, so the controller must outlive the form's
    // translations.
    mainForm.OnTranslated([&ctl] { emit ctl.messagesTranslated(); });
}

}  // namespace app
