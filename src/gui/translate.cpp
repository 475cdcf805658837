/*
 * Builds each window's table of texts by walking its object tree once. For each named object it
 * registers, on a core::TLangForm, a getter and setter pair keyed by component and property, and
 * keeps the table in a TFormLanguage child of the window. Every closure holds QPointers, so a
 * destroyed widget reads as empty and ignores writes. Texts coming in pass through FromLang for
 * line breaks, and tool tips through SetHint to stay plain. ApplyLanguage builds the table on
 * first use and applies the process-wide language state; RetranslateAll re-applies that state to
 * every top-level window that has a table, main windows last.
 */
#include "gui/translate.h"

#include <set>
#include <vector>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>

#include "app/i18n.h"
#include "core/text.h"
#include "gui/qtext.h"

namespace gui {

namespace {

// A function-local static, so the pointer exists before any window does; null means no language is
// active.
core::tLang*& State() {
    static core::tLang* lang = nullptr;
    return lang;
}

// Where the plain text of a tool tip is kept: a tool tip that looks like rich text is stored
// escaped, and the language files must see what the user reads.
constexpr char kPlainHint[] = "brannockPlainHint";

// Language files break lines with CR LF; widgets want LF.
QString FromLang(const std::string& value) {
    // Example: "a\r\nb\rc" becomes "a\nb\nc". CR LF is replaced first; otherwise the lone-CR pass
    // would turn each CR LF into two line breaks.
    QString text = ToQ(value);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QString HintOf(const QObject& object, const QString& toolTip) {
    // The stored plain text wins, because the tool tip itself holds escaped HTML whenever SetHint
    // wrapped it.
    const QVariant plain = object.property(kPlainHint);
    return plain.isValid() ? plain.toString() : toolTip;
}

// Sets a tool tip as plain text: Qt guesses rich text from the first tag-like word.
template <typename T>
void SetHint(T& object, const QString& text) {
    // Example: "<b> marks" would render as markup. Instead the tool tip becomes "<p>&lt;b&gt;
    // marks</p>" and the property keeps "<b> marks" for HintOf.
    if (Qt::mightBeRichText(text)) {
        object.setProperty(kPlainHint, text);
        object.setToolTip(QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped()));
    } else {
        // Clearing the property makes HintOf fall back to the tool tip itself.
        object.setProperty(kPlainHint, QVariant());
        object.setToolTip(text);
    }
}

// Lower-cased, so two names that differ only in case claim the same component.
std::string Key(const QString& name) {
    return core::LowerCase(FromQ(name));
}

// The table of one window: each named object of the window, in the order of the object tree,
// gives the texts its kind has.
class TWalk {
public:
    TWalk(QWidget& window, core::TLangForm& form) : window_(window), form_(form) {}

    void Run() { Visit(window_); }

private:
    // Depth-first, each parent before its children. If two objects share a name apart from case,
    // the first one reached keeps it and the later one gets no entries.
    void Visit(QObject& parent) {
        for (QObject* child : parent.children()) {
            // Another window (a dialog parented to this one) has a table of its own.
            if (child->isWidgetType() && static_cast<QWidget*>(child)->isWindow() &&
                qobject_cast<QMenu*>(child) == nullptr) {
                // Skipping a window also skips its whole subtree. Menus are windows in Qt but
                // belong to this window, so they are still walked.
                continue;
            }
            Add(*child);
            Visit(*child);
        }
    }

    // The component name; empty when the object has none or the name is taken.
    std::string Claim(const QObject& object) {
        const QString name = object.objectName();
        // Qt names the parts of its own widgets "qt_...": they are no components of ours.
        if (name.isEmpty() || name.startsWith(QStringLiteral("qt_")) ||
            !taken_.insert(Key(name)).second) {
            // A name already taken fails the set insert and yields empty, like a missing name.
            return {};
        }
        return FromQ(name);
    }

    template <typename T>
    void AddHint(const std::string& name, T* object) {
        // The form may call these closures after the object is deleted; the QPointer then reads as
        // null, so get returns empty and set does nothing.
        QPointer<T> p(object);
        form_.AddText(
            name, "Hint", [p] { return p ? FromQ(HintOf(*p, p->toolTip())) : std::string(); },
            [p](const std::string& v) {
                if (p) {
                    SetHint(*p, FromLang(v));
                }
            });
    }

    template <typename T, typename Get, typename Set>
    void AddCaption(const std::string& name, T* object, Get get, Set set) {
        QPointer<T> p(object);
        form_.AddText(
            name, "Caption", [p, get] { return p ? FromQ(get(*p)) : std::string(); },
            [p, set](const std::string& v) {
                if (p) {
                    set(*p, FromLang(v));
                }
            });
    }

    void Add(QObject& object) {
        if (auto* action = qobject_cast<QAction*>(&object)) {
            AddAction(*action);
        } else if (auto* menu = qobject_cast<QMenu*>(&object)) {
            // A menu whose item is named is translated through the item.
            if (menu->menuAction()->objectName().isEmpty()) {
                const std::string name = Claim(*menu);
                if (!name.empty()) {
                    AddCaption(
                        name, menu, [](const QMenu& m) { return m.title(); },
                        [](QMenu& m, const QString& v) { m.setTitle(v); });
                }
            }
        } else if (object.isWidgetType()) {
            AddWidget(static_cast<QWidget&>(object));
        }
    }

    void AddAction(QAction& action) {
        // Separators have no text and get no component.
        if (action.isSeparator()) {
            return;
        }
        const std::string name = Claim(action);
        if (name.empty()) {
            return;
        }
        AddCaption(
            name, &action, [](const QAction& a) { return a.text(); },
            [](QAction& a, const QString& v) { a.setText(v); });
        // The action's Hint setter also writes the status tip, so the status line shows the same
        // translated text.
        QPointer<QAction> p(&action);
        form_.AddText(
            name, "Hint", [p] { return p ? FromQ(HintOf(*p, p->toolTip())) : std::string(); },
            [p](const std::string& v) {
                if (p) {
                    const QString hint = FromLang(v);
                    SetHint(*p, hint);
                    p->setStatusTip(hint);
                }
            });
    }

    void AddWidget(QWidget& widget) {
        const std::string name = Claim(widget);
        if (name.empty()) {
            return;
        }
        // A tab page's caption is its tab's text.
        if (auto* tabs = TabsOf(widget)) {
            QPointer<QTabWidget> t(tabs);
            QPointer<QWidget> page(&widget);
            form_.AddText(
                name, "Caption",
                [t, page] {
                    return t && page ? FromQ(t->tabText(t->indexOf(page))) : std::string();
                },
                [t, page](const std::string& v) {
                    if (t && page) {
                        t->setTabText(t->indexOf(page), FromLang(v));
                    }
                });
        }
        // A widget that shows a live value keeps it; its hint is still a text.
        if (widget.property(kLiveText).toBool()) {
            AddHint(name, &widget);
            return;
        }
        if (auto* label = qobject_cast<QLabel*>(&widget)) {
            // Such a label is translated as one of its bar's Panels; returning here also means it
            // gets no Hint entry of its own.
            if (IsPanel(widget)) {
                return;
            }
            AddCaption(
                name, label, [](const QLabel& l) { return l.text(); },
                [](QLabel& l, const QString& v) {
                    // Plain text, so markup in a translation shows literally.
                    l.setTextFormat(Qt::PlainText);
                    l.setText(v);
                });
        } else if (auto* button = qobject_cast<QAbstractButton*>(&widget)) {
            auto* tool = qobject_cast<QToolButton*>(button);
            // The button shows its default action's texts, and that action is claimed as a
            // component of its own.
            if (tool != nullptr && tool->defaultAction() != nullptr) {
                return;
            }
            AddCaption(
                name, button, [](const QAbstractButton& b) { return b.text(); },
                [](QAbstractButton& b, const QString& v) { b.setText(v); });
        } else if (auto* group = qobject_cast<QGroupBox*>(&widget)) {
            AddCaption(
                name, group, [](const QGroupBox& g) { return g.title(); },
                [](QGroupBox& g, const QString& v) { g.setTitle(v); });
        } else if (auto* edit = qobject_cast<QLineEdit*>(&widget)) {
            AddEdit(name, edit);
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(&widget)) {
            AddTextHint(name, plain);
        } else if (auto* rich = qobject_cast<QTextEdit*>(&widget)) {
            AddTextHint(name, rich);
        } else if (auto* combo = qobject_cast<QComboBox*>(&widget)) {
            // The items of a box the user types into are what was typed (addresses).
            if (combo->isEditable() && combo->lineEdit() != nullptr) {
                AddTextHint(name, combo->lineEdit());
            } else {
                AddComboItems(name, combo);
            }
        } else if (auto* list = qobject_cast<QListWidget*>(&widget)) {
            AddListItems(name, list);
        } else if (auto* tree = qobject_cast<QTreeWidget*>(&widget)) {
            AddTreeItems(name, tree);
            // A QTreeWidget gets both its items and its header; other item views below get only
            // the header.
            AddColumns(name, tree);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(&widget)) {
            AddColumns(name, view);
        } else if (auto* bar = qobject_cast<QStatusBar*>(&widget)) {
            AddPanels(name, bar);
        }
        // Every claimed widget that reaches here gets a Hint, whatever its kind.
        AddHint(name, &widget);
    }

    static QTabWidget* TabsOf(QWidget& widget) {
        // A page's parent is the tab widget's inner stack, hence two steps up; indexOf then
        // confirms the widget is really one of its pages.
        QWidget* stack = widget.parentWidget();
        auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        return tabs != nullptr && tabs->indexOf(&widget) >= 0 ? tabs : nullptr;
    }

    // A status bar's panel label: translated as one of the bar's Panels.
    static bool IsPanel(QWidget& widget) {
        auto* bar = qobject_cast<QStatusBar*>(widget.parentWidget());
        // Example: with the bar named "advStb", labels "advStbPanel0" to "advStbPanel8" match.
        return bar != nullptr &&
               widget.objectName().startsWith(bar->objectName() + QStringLiteral("Panel"));
    }

    void AddEdit(const std::string& name, QLineEdit* edit) {
        QPointer<QLineEdit> p(edit);
        // What the user types is data (a connection count, a file name): only a display is
        // a text to translate.
        form_.AddText(
            name, "Text", [p] { return p && p->isReadOnly() ? FromQ(p->text()) : std::string(); },
            [p](const std::string& v) {
                // Read-only is tested at each call, not fixed at walk time, so an edit that became
                // editable keeps what the user typed.
                if (p && p->isReadOnly()) {
                    p->setText(FromLang(v));
                }
            });
        AddTextHint(name, edit);
    }

    template <typename T>
    void AddTextHint(const std::string& name, T* edit) {
        QPointer<T> p(edit);
        form_.AddText(
            name, "TextHint", [p] { return p ? FromQ(p->placeholderText()) : std::string(); },
            [p](const std::string& v) {
                if (p) {
                    p->setPlaceholderText(FromLang(v));
                }
            });
    }

    void AddComboItems(const std::string& name, QComboBox* combo) {
        QPointer<QComboBox> p(combo);
        form_.AddList(
            name, "Items",
            [p] {
                std::vector<std::string> items;
                // p is tested on each pass, so a deleted combo box yields an empty list.
                for (int i = 0; p && i < p->count(); ++i) {
                    items.push_back(FromQ(p->itemText(i)));
                }
                return items;
            },
            [p](std::size_t i, const std::string& v) {
                // setItemText leaves the chosen item where it is.
                if (p && static_cast<int>(i) < p->count()) {
                    p->setItemText(static_cast<int>(i), FromLang(v));
                }
            });
    }

    void AddListItems(const std::string& name, QListWidget* list) {
        QPointer<QListWidget> p(list);
        form_.AddList(
            name, "Items",
            [p] {
                std::vector<std::string> items;
                for (int i = 0; p && i < p->count(); ++i) {
                    items.push_back(FromQ(p->item(i)->text()));
                }
                return items;
            },
            [p](std::size_t i, const std::string& v) {
                if (p && static_cast<int>(i) < p->count()) {
                    p->item(static_cast<int>(i))->setText(FromLang(v));
                }
            });
    }

    // A tree's items in the order they are shown, each parent before its children.
    static std::vector<QTreeWidgetItem*> TreeItems(QTreeWidget& tree) {
        std::vector<QTreeWidgetItem*> items;
        std::vector<QTreeWidgetItem*> stack;
        // Items are pushed in reverse so the first is popped first, which gives pre-order.
        // Example: A(A1, A2), B gives A, A1, A2, B.
        for (int i = tree.topLevelItemCount() - 1; i >= 0; --i) {
            stack.push_back(tree.topLevelItem(i));
        }
        while (!stack.empty()) {
            QTreeWidgetItem* item = stack.back();
            stack.pop_back();
            items.push_back(item);
            for (int i = item->childCount() - 1; i >= 0; --i) {
                stack.push_back(item->child(i));
            }
        }
        return items;
    }

    void AddTreeItems(const std::string& name, QTreeWidget* tree) {
        QPointer<QTreeWidget> p(tree);
        form_.AddList(
            name, "Items",
            [p] {
                std::vector<std::string> items;
                if (p) {
                    for (QTreeWidgetItem* item : TreeItems(*p)) {
                        items.push_back(FromQ(item->text(0)));
                    }
                }
                return items;
            },
            [p](std::size_t i, const std::string& v) {
                if (p) {
                    // The list is rebuilt on each write, so index i follows the tree as it is now;
                    // items added since the walk shift the numbering.
                    const std::vector<QTreeWidgetItem*> items = TreeItems(*p);
                    if (i < items.size()) {
                        items[i]->setText(0, FromLang(v));
                    }
                }
            });
    }

    // The header of a view, when the view shows one.
    void AddColumns(const std::string& name, QAbstractItemView* view) {
        QHeaderView* header = nullptr;
        if (auto* table = qobject_cast<QTableView*>(view)) {
            header = table->horizontalHeader();
        } else if (auto* tree = qobject_cast<QTreeView*>(view)) {
            header = tree->header();
        }
        // This is decided once, at walk time: a header hidden then, or a model set only later,
        // never gets a Columns entry.
        if (header == nullptr || header->isHidden() || view->model() == nullptr) {
            return;
        }
        QPointer<QAbstractItemView> p(view);
        form_.AddCollection(
            name, "Columns", {"Caption"},
            [p] {
                // The column count is read at each call, so it follows the current model.
                return p && p->model() ? static_cast<std::size_t>(p->model()->columnCount())
                                       : std::size_t{0};
            },
            [p](std::size_t i, const std::string&) {
                return p && p->model() ? FromQ(p->model()
                                                   ->headerData(static_cast<int>(i), Qt::Horizontal)
                                                   .toString())
                                       : std::string();
            },
            [p](std::size_t i, const std::string&, const std::string& v) {
                if (p && p->model()) {
                    p->model()->setHeaderData(static_cast<int>(i), Qt::Horizontal, FromLang(v));
                }
            });
    }

    // Panels are the bar's labels named "<bar>Panel<N>". A panel that shows a live value (a
    // counter, the clock, the state of a site-map load) takes no translation: it would wipe the
    // value out.
    void AddPanels(const std::string& name, QStatusBar* bar) {
        std::vector<QPointer<QLabel>> panels;
        // The search stops at the first missing number, so a gap ends the list: without Panel4,
        // panels 5 to 8 would not be listed.
        for (int i = 0;; ++i) {
            auto* label = bar->findChild<QLabel*>(
                bar->objectName() + QStringLiteral("Panel%1").arg(i), Qt::FindDirectChildrenOnly);
            if (label == nullptr) {
                break;
            }
            panels.emplace_back(label);
        }
        if (panels.empty()) {
            return;
        }
        std::vector<bool> captions;
        for (const auto& panel : panels) {
            // Live flags are taken at walk time. Live panels read as empty and ignore writes,
            // which keeps counters and the clock intact.
            captions.push_back(!panel->property(kLiveText).toBool());
        }
        form_.AddCollection(
            name, "Panels", {"Text"}, [panels] { return panels.size(); },
            [panels, captions](std::size_t i, const std::string&) {
                return i < panels.size() && panels[i] && captions[i] ? FromQ(panels[i]->text())
                                                                     : std::string();
            },
            [panels, captions](std::size_t i, const std::string&, const std::string& v) {
                if (i < panels.size() && panels[i] && captions[i]) {
                    panels[i]->setText(FromLang(v));
                }
            });
    }

    QWidget& window_;
    core::TLangForm& form_;
    std::set<std::string> taken_;
};

bool IsMainWindow(QWidget& window) {
    // Only a QMainWindow without a parent counts as main.
    return qobject_cast<QMainWindow*>(&window) != nullptr && window.parentWidget() == nullptr;
}

}  // namespace

void SetLanguageState(core::tLang* lang) {
    State() = lang;
}

core::tLang* LanguageState() {
    return State();
}

TFormLanguage::TFormLanguage(QWidget& window)
    : QObject(&window), window_(window), form_(FromQ(window.objectName())) {
    setObjectName(QStringLiteral("TFormLanguage"));
    QPointer<QWidget> w(&window);
    form_.SetCaption([w] { return w ? FromQ(w->windowTitle()) : std::string(); },
                     [w](const std::string& v) {
                         if (w) {
                             w->setWindowTitle(FromLang(v));
                         }
                     });
    // The walk runs only here, so widgets created later get entries only through Bind.
    TWalk(window, form_).Run();
}

TFormLanguage& TFormLanguage::Of(QWidget& window) {
    // Returning the existing table keeps one table per window, even though small dialogs are
    // passed in twice.
    if (TFormLanguage* existing = Find(window)) {
        return *existing;
    }
    // Owned by the window.
    return *new TFormLanguage(window);
}

TFormLanguage* TFormLanguage::Find(QWidget& window) {
    // Only direct children are searched, so a table owned by a child window is not taken for this
    // window's table.
    return window.findChild<TFormLanguage*>(QString(), Qt::FindDirectChildrenOnly);
}

void TFormLanguage::Bind(std::string_view component, std::string_view property,
                         core::TLangForm::TGet get, core::TLangForm::TSet set) {
    // The component is matched without regard to case, the property exactly; the window title has
    // its own slot in the form.
    if (core::SameText(component, "Self") && property == "Caption") {
        form_.SetCaption(std::move(get), std::move(set));
    } else {
        form_.AddText(component, property, std::move(get), std::move(set));
    }
}

void ApplyLanguage(QWidget& window, core::TMsgLanguage* ml) {
    // This is tested before Of creates the table, so the message list is registered only on the
    // first call.
    const bool fresh = TFormLanguage::Find(window) == nullptr;
    TFormLanguage& table = TFormLanguage::Of(window);
    if (fresh && ml != nullptr) {
        table.Form().AddMessages("ml", *ml);
    }
    // With no language state, the table is still built and the messages registered, but nothing is
    // translated.
    if (const core::tLang* lang = LanguageState()) {
        app::ApplyLanguage(table.Form(), *lang);
    }
    window.update();
}

void RetranslateAll(bool force) {
    const core::tLang* lang = LanguageState();
    // With no language state, even a forced call does nothing.
    if (lang == nullptr) {
        return;
    }
    std::vector<core::TLangForm*> forms;
    std::vector<core::TLangForm*> mains;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (TFormLanguage* table = TFormLanguage::Find(*window)) {
            (IsMainWindow(*window) ? mains : forms).push_back(&table->Form());
        }
    }
    // Main windows go after all the others, so they are translated last.
    forms.insert(forms.end(), mains.begin(), mains.end());
    app::RetranslateAll(forms, *lang, force);
}

}  // namespace gui
