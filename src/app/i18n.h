#pragma once

// The program's languages: where language files are found, the template "language.lan", the
// language state kept in "default.txt" (core::tLang), the language menu's entries and choice,
// translating windows when they open and again when the language changes, and the built-in
// English message lists that the language files translate by position. UI thread only.

#include <string>
#include <string_view>
#include <vector>

#include "core/langfile.h"
#include "core/params.h"

namespace app {

class TCrawlController;

// The lists of the options dialog, the single-item dialog and the size dialog (the main
// window's ml and ml2 are the controller's). Positions are part of the language files.
const std::vector<std::string>& DefaultOptionsMl();
const std::vector<std::string>& DefaultFiqMl();
const std::vector<std::string>& DefaultSizerMl();

// The template: "language.lan" in the program's writable folder.
std::string TemplateFile();
// The file of language `name`: the first "<name>.lan" in the writable folder, then in the
// shipped data folders, the name matched without regard to case; when there is none, the
// name in the writable folder.
std::string LanguageFile(std::string_view name);
// The languages in those folders: every "*.lan" but the template, without its extension, in
// lower case, sorted, without duplicates.
std::vector<std::string> ListLanguageFiles();

// A window as it is created: the template written when asked for, then the window translated
// when a language is active. The first call keeps the window's built-in English texts.
void ApplyLanguage(core::TLangForm& form, const core::tLang& lang);
// Every open window after a language change, the main window last. With no language active
// only a forced call acts; it brings the built-in English back, then applies the template.
void RetranslateAll(const std::vector<core::TLangForm*>& forms, const core::tLang& lang,
                    bool force);

// The language menu: "Default (English)" and one entry per language file.
inline constexpr std::string_view kDefaultLanguageCaption = "Default (English)";
struct TLanguageMenu {
    std::vector<std::string> Items;  // Items[0] is the default entry
    int Checked = 0;                 // the entry shown as chosen
};
// The entries after start-up, and the chosen one. A state naming no existing language file
// falls back to the default: LanguageName "language", not active.
TLanguageMenu BuildLanguageMenu(core::tLang& lang);
// The user chose entry `item` of `menu` (0 the default); the caller then calls RetranslateAll
// with force.
void ChooseLanguage(core::tLang& lang, TLanguageMenu& menu, int item);

// Registers the engine's own texts with the main window's table: ml and ml2, the controller's
// message lists. A translation makes the controller tell its views (the downloads list redraws its
// status words).
void AddEngineTexts(core::TLangForm& mainForm, TCrawlController& ctl);

}  // namespace app
