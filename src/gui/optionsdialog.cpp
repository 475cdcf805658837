/*
 * Builds the non-modal project options dialog, whose page tree on the left picks one of seven
 * stacked pages of controls. ShowOptions binds the dialog to a project's TParamProObj and Load
 * copies values from app::LoadOptions into the controls, while Store reads them back through
 * app::StoreOptions. The file-type grid and the include/exclude filter lists each show one list of
 * the project at a time and write it back into the parameters before another list is shown and
 * again in Store. The optionsStatus signal reports 1 when the dialog is shown and 0 once when it
 * closes, whether by Save or otherwise.
 */
#include "gui/optionsdialog.h"

#include <cmath>
#include <utility>

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/i18n.h"
#include "core/schedule.h"
#include "core/text.h"
#include "gui/dialogs.h"
#include "gui/qtext.h"
#include "gui/smalldialogs.h"
#include "gui/translate.h"

namespace gui {

namespace {

// Item data role under which each page-tree node keeps its page number; 0 marks a group node that
// has no page of its own.
constexpr int kPageRole = Qt::UserRole + 1;

// One translator is shared by every options dialog in the process; each new dialog runs it at the
// end of its constructor if one has been set.
TOptionsTranslator& Translator() {
    static TOptionsTranslator translator;
    return translator;
}

// Every control gets an object name because Load and Store look the flag boxes up by name through
// findChild, and named lookups such as the translator's need them too.
template <typename T>
T* Named(T* widget, const char* name, const char* tip = nullptr) {
    widget->setObjectName(QLatin1String(name));
    if (tip != nullptr) {
        widget->setToolTip(QString::fromUtf8(tip));
    }
    return widget;
}

QCheckBox* Box(QWidget* parent, const char* name, const char* text, const char* tip) {
    return Named(new QCheckBox(QString::fromUtf8(text), parent), name, tip);
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* tip) {
    return Named(new QLineEdit(parent), name, tip);
}

// Auto-default is off so that pressing Enter in an edit does not press whichever button last had
// focus; only SBSave is the dialog's default button.
QPushButton* Button(QWidget* parent, const char* name, const char* text, const char* tip) {
    auto* b = Named(new QPushButton(QString::fromUtf8(text), parent), name, tip);
    b->setAutoDefault(false);
    return b;
}

// Plain text keeps labels from reading a caption that holds markup as rich text.
QLabel* Label(QWidget* parent, const char* name, const char* text) {
    auto* l = Named(new QLabel(QString::fromUtf8(text), parent), name);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// An up-down with its edit: the spin box is the up-down, its line edit the edit.
QSpinBox* UpDown(QWidget* parent, const char* upDown, const char* edit, app::TRange range,
                 QLineEdit*& text, const char* tip) {
    // The spin box's own QLineEdit is handed back through `text` and renamed, so the up-down and
    // its edit carry separate names while staying one control, and the edit shares the box's
    // tooltip.
    auto* box = Named(new QSpinBox(parent), upDown, tip);
    box->setRange(range.Min, range.Max);
    text = box->findChild<QLineEdit*>();
    text->setObjectName(QLatin1String(edit));
    text->setToolTip(box->toolTip());
    box->setMaximumWidth(110);
    return box;
}

QSpinBox* Spin(QWidget* parent, const char* name, const char* tip) {
    auto* box = Named(new QSpinBox(parent), name, tip);
    box->setRange(app::kSpinRange.Min, app::kSpinRange.Max);
    box->setMaximumWidth(110);
    return box;
}

QListWidget* CheckList(QWidget* parent, const char* name, const char* tip) {
    auto* list = Named(new QListWidget(parent), name, tip);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    return list;
}

void AddCheckItem(QListWidget* list, const QString& text, bool checked) {
    auto* item = new QListWidgetItem(text, list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// Item i sets bit i; for example, with items 0 and 2 checked the result is 0b101, which is 5.
// Lists longer than the width of the int32 would shift past its bits.
std::int32_t CheckedBits(const QListWidget* list) {
    std::int32_t bits = 0;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->checkState() == Qt::Checked) {
            bits |= 1 << i;
        }
    }
    return bits;
}

// Reverse of CheckedBits: item i is checked when bit i is set, so 5 checks items 0 and 2 and
// unchecks the rest.
void SetCheckedBits(QListWidget* list, std::int32_t bits) {
    for (int i = 0; i < list->count(); ++i) {
        list->item(i)->setCheckState((bits >> i) & 1 ? Qt::Checked : Qt::Unchecked);
    }
}

void CheckAll(QListWidget* list, bool on) {
    for (int i = 0; i < list->count(); ++i) {
        list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
}

// Only the date parts are taken; any time of day in `value` is dropped.
QDate DateOf(core::TDateTime value) {
    const core::TDateParts p = core::DecodeDateTime(value);
    return QDate(p.Year, p.Month, p.Day);
}

QTime TimeOf(core::TDateTime value) {
    const core::TDateParts p = core::DecodeDateTime(value);
    return QTime(p.Hour, p.Minute, p.Second);
}

// The stored value carries the chosen day at midnight.
core::TDateTime FromDate(const QDate& d) {
    return core::EncodeDateTime({d.year(), d.month(), d.day(), 0, 0, 0, 0});
}

// The time of day goes onto the fixed date given here, so the stored value differs only by the
// time chosen.
core::TDateTime FromTime(const QTime& t) {
    return core::EncodeDateTime({1899, 12, 30, t.hour(), t.minute(), t.second(), 0});
}

QDateEdit* DatePicker(QWidget* parent, const char* name, const char* tip) {
    auto* picker = Named(new QDateEdit(parent), name, tip);
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return picker;
}

QTimeEdit* TimePicker(QWidget* parent, const char* name, const char* tip) {
    auto* picker = Named(new QTimeEdit(parent), name, tip);
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    return picker;
}

QIcon CheckMark(const QWidget* w) {
    return w->style()->standardIcon(QStyle::SP_DialogApplyButton);
}

// The row widget has no parent here; the layout it is added to reparents it. With `stretch` the
// widgets stay packed at the left.
QWidget* Row(std::initializer_list<QWidget*> widgets, bool stretch = true) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget* w : widgets) {
        layout->addWidget(w);
    }
    if (stretch) {
        layout->addStretch(1);
    }
    return row;
}

}  // namespace

// Replaces the shared translator; dialogs that already exist are not translated again.
void SetOptionsTranslator(TOptionsTranslator translator) {
    Translator() = std::move(translator);
}

// Pages are built first, then the tree, layouts, signal links, the initial states and finally the
// translator, which therefore sees every named control. The dialog deletes itself when closed.
TFOptions::TFOptions(QWidget* mainWindow, int mode) : QDialog(mainWindow), mode_(mode) {
    setObjectName(QStringLiteral("TFOptions"));
    setWindowFlag(Qt::Window);
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose);
    ml.Items = app::DefaultOptionsMl();
    // Item 5 of the language texts is the window title; ShowCaption later appends the project file
    // to it.
    setWindowTitle(ToQ(ml.Items[5]));

    Edit15 = Edit(this, "Edit15", "The folder of the project file.");
    Edit15->setReadOnly(true);
    Edit15->setProperty(kLiveText, true);
    TreeView1 = Named(new QTreeWidget(this), "TreeView1", "Choose the page of options to show.");
    PageControl1 = Named(new QStackedWidget(this), "PageControl1");
    SBSave = Button(this, "SBSave", "Save", "Keep these options and write them to the file.");
    SBCancel = Button(this, "SBCancel", "Cancel", "Close without keeping the edits.");
    SBSave->setDefault(true);

    // Each page widget gets its number as the "tag" property, which ShowPage matches against
    // app::PageOfNumber of a tree node's number.
    struct TPage {
        const char* Name;
        int Number;
        void (TFOptions::*Build)(QWidget*);
    };
    const TPage pages[] = {
        {"TabSheet1", 1, &TFOptions::BuildFolders},
        {"TabSheet13", 21, &TFOptions::BuildGeneral},
        {"TabSheet7", 23, &TFOptions::BuildProxy},
        {"tsFiles", app::kFileTypesPage, &TFOptions::BuildFiles},
        {"tsFilter", app::kFiltersPage, &TFOptions::BuildFilters},
        {"TabSheet4", 50, &TFOptions::BuildDomains},
        {"TabSheet12", 80, &TFOptions::BuildSchedule},
    };
    for (const TPage& p : pages) {
        auto* page = Named(new QWidget(PageControl1), p.Name);
        page->setProperty("tag", p.Number);
        (this->*p.Build)(page);
        PageControl1->addWidget(page);
    }
    BuildTree();

    auto* header = new QHBoxLayout;
    header->addWidget(Label(this, "Label14", "Project path"));
    header->addWidget(Edit15, 1);
    auto* middle = new QHBoxLayout;
    TreeView1->setFixedWidth(170);
    middle->addWidget(TreeView1);
    middle->addWidget(PageControl1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(SBSave);
    buttons->addWidget(SBCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
    resize(760, 520);

    connect(SBSave, &QPushButton::clicked, this, [this] { SBSaveClick(); });
    connect(SBCancel, &QPushButton::clicked, this, &QWidget::close);

    // A new dialog's boxes, before any Load; Load runs the rules only for boxes it changes.
    for (const app::TFlagBox& box : app::kFlagBoxes) {
        findChild<QCheckBox*>(QLatin1String(box.Control))
            ->setChecked((app::kNewDialogBoxes & box.Flag) != 0);
    }
    // Brings the proxy and user panels, the mask echo mode and the size edits in line with the
    // boxes just set, since setChecked only fires toggled when a state changes.
    ApplyDependentStates();
    // Draws the grid headers while no file-type list is loaded yet.
    ShowGrid();
    // Text a number field cannot take shows at once, not only when it is stored.
    for (QSpinBox* box : findChildren<QSpinBox*>()) {
        QLineEdit* text = box->findChild<QLineEdit*>();
        connect(text, &QLineEdit::textChanged, this,
                [this, box, text] { MarkNumber(text, box->hasAcceptableInput()); });
    }
    // Tested before the call because the shared translator may never have been set.
    if (Translator()) {
        Translator()(*this);
    }
}

// The tree is fixed and fully expanded: group nodes carry 0, file types 31 onwards by their index,
// the three name lists 41 to 43, and the other pages the same numbers as their page tags.
void TFOptions::BuildTree() {
    TreeView1->setHeaderHidden(true);
    TreeView1->setItemsExpandable(false);
    TreeView1->setRootIsDecorated(false);
    auto node = [](QTreeWidgetItem* parent, QTreeWidget* tree, const char* text, int number) {
        auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, QString::fromUtf8(text));
        item->setData(0, kPageRole, number);
        return item;
    };
    node(nullptr, TreeView1, "Project", 1);
    node(nullptr, TreeView1, "Connection", 21);
    node(nullptr, TreeView1, "Proxy Server", 23);
    node(nullptr, TreeView1, "Schedule", 80);
    QTreeWidgetItem* filter = node(nullptr, TreeView1, "Filter", 0);
    QTreeWidgetItem* types = node(filter, nullptr, "File Types", 0);
    // File type i gets number 31 + i; TreeView1Change turns that back into the index by
    // subtracting 31.
    for (int i = 0; i < core::kFileTypeCount; ++i) {
        node(types, nullptr, core::kFileTypeCaptions[static_cast<std::size_t>(i)], 31 + i);
    }
    QTreeWidgetItem* names = node(filter, nullptr, "Domain name", 0);
    node(names, nullptr, "Domain name", 41);
    node(names, nullptr, "Directory", 42);
    node(names, nullptr, "File name", 43);
    node(filter, nullptr, "Country", 50);
    TreeView1->expandAll();
    // The filter changes the Up key so it skips group nodes; see eventFilter.
    TreeView1->installEventFilter(this);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item) { TreeView1Change(item); });
}

// The page of the project's folder, download mode and link scope boxes, plus two hidden disk-limit
// edits.
void TFOptions::BuildFolders(QWidget* page) {
    Edit7 = Edit(page, "Edit7", "The folder under which the downloaded files are stored.");
    SpeedButton9 = Button(page, "SpeedButton9", "...", "Choose the downloads folder.");
    SpeedButton9->setFixedWidth(32);
    connect(SpeedButton9, &QPushButton::clicked, this, [this] { SpeedButton9Click(); });

    auto* mode = Named(new QGroupBox(page), "GroupBox1");
    rbAll = Named(new QRadioButton(QStringLiteral("Download and overwrite all files"), mode),
                  "rbAll", "Fetch every file again and overwrite the stored copy.");
    rbNew = Named(new QRadioButton(QStringLiteral("Download only new and modified files"), mode),
                  "rbNew", "Fetch only files that are new or changed since the stored copy.");
    cbNewSize = Box(mode, "cbNewSize", "Compare file size",
                    "Also take a file as changed when its size differs.");
    rbSkip = Named(new QRadioButton(QStringLiteral("Skip all existing files"), mode), "rbSkip",
                   "Never fetch a file that is already stored.");
    auto* modeLayout = new QVBoxLayout(mode);
    modeLayout->addWidget(rbAll);
    modeLayout->addWidget(rbNew);
    auto* sizeRow = Row({cbNewSize});
    sizeRow->layout()->setContentsMargins(24, 0, 0, 0);
    modeLayout->addWidget(sizeRow);
    modeLayout->addWidget(rbSkip);
    rbAll->setChecked(true);
    // toggled fires on the button being unchecked as well as the one being checked, so one handler
    // per button keeps cbNewSize enabled exactly while rbNew is on.
    for (QRadioButton* rb : {rbAll, rbNew, rbSkip}) {
        connect(rb, &QRadioButton::toggled, this,
                [this] { cbNewSize->setEnabled(rbNew->isChecked()); });
    }

    cbInDom = Box(page, "cbInDom", "Stay within initial domain list",
                  "Follow links only to the domains of the start URLs.");
    cbInSubDom = Box(page, "cbInSubDom", "Stay within initial subdomain",
                     "Follow links only to the hosts of the start URLs.");
    CheckBox6 = Box(page, "CheckBox6", "Stay within initial URL directory",
                    "Follow links only below the folders of the start URLs.");
    chbAdd = Box(page, "chbAdd", "Follow new links / URL",
                 "Queue the links found in pages for download.");
    CheckBox21 = Box(page, "CheckBox21", "Extract local links",
                     "Look for links in the pages that are stored.");
    cbExtLinks = Box(page, "cbExtLinks", "Search / extract external domains (links) only",
                     "Collect only links that lead to other domains.");
    // Checking the external-links box clears the four scope boxes; checking one of the three
    // domain or directory boxes in turn clears it. CheckBox21 is cleared by it but does not clear
    // it.
    connect(cbExtLinks, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            for (QCheckBox* b : {cbInDom, cbInSubDom, CheckBox6, CheckBox21}) {
                b->setChecked(false);
            }
        }
    });
    for (QCheckBox* b : {cbInDom, cbInSubDom, CheckBox6}) {
        connect(b, &QCheckBox::toggled, this, [this](bool on) {
            if (on) {
                cbExtLinks->setChecked(false);
            }
        });
    }

    // Level limit up-down; its edit is returned into Edit8.
    UpDown2 = UpDown(page, "UpDown2", "Edit8", app::kLevelRange, Edit8,
                     "How many link levels below the start URLs are followed; 0 for no limit.");
    cbConvert = Box(page, "cbConvert",
                    "Use relative paths translation  (change links to local relative names)",
                    "Rewrite the links in stored pages so they open from the disk.");
    CheckBox19 = Box(page, "CheckBox19", "Copy subdirectory structure from websites",
                     "Store files in folders that mirror the site's folders.");
    cbWWW = Box(page, "cbWWW", "Treat \"www.example.org\" and \"example.org\" as one host",
                "Take a host name with and without a leading \"www.\" as the same host.");
    cbResumeAll = Box(page, "cbResumeAll", "Resume for all",
                      "Resume walks the whole site map instead of the chosen branch.");

    // Stored only; nothing acts on them, so they stay out of sight.
    auto* hidden = Named(new QWidget(page), "pnlDisk");
    Edit11 = Edit(hidden, "Edit11", "Disk space limit.");
    Edit12 = Edit(hidden, "Edit12", "Disk space limit of one domain.");
    auto* hiddenLayout = new QFormLayout(hidden);
    hiddenLayout->addRow(Label(hidden, "lDiskLimit", "Disk space limit"), Edit11);
    hiddenLayout->addRow(Label(hidden, "lDomainLimit", "One domain disk space limit"), Edit12);
    hidden->hide();

    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Label(page, "Label1", "Downloads folder"));
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(Edit7, 1);
    folderRow->addWidget(SpeedButton9);
    layout->addLayout(folderRow);
    layout->addWidget(mode);
    auto* scope = new QGridLayout;
    scope->addWidget(cbInDom, 0, 0);
    scope->addWidget(chbAdd, 0, 1);
    scope->addWidget(cbInSubDom, 1, 0);
    scope->addWidget(CheckBox21, 1, 1);
    scope->addWidget(CheckBox6, 2, 0);
    layout->addLayout(scope);
    layout->addWidget(cbExtLinks);
    layout->addWidget(Row(
        {Label(page, "Label5", "Links level limit"), UpDown2, Label(page, "Label6", "levels")}));
    layout->addWidget(cbConvert);
    layout->addWidget(CheckBox19);
    layout->addWidget(cbWWW);
    layout->addWidget(cbResumeAll);
    layout->addWidget(hidden);
    layout->addStretch(1);
}

// The connection page: time-out, connections, retries and auto-save counts, request header texts
// and the site login panel.
void TFOptions::BuildGeneral(QWidget* page) {
    UpDown4 = UpDown(page, "UpDown4", "Edit16", app::kTimeOutRange, Edit16,
                     "Seconds one download may take before it is given up.");
    UpDown3 = UpDown(page, "UpDown3", "Edit10", app::kConnectionsRange, Edit10,
                     "How many files are downloaded at the same time.");
    UpDown5 = UpDown(page, "UpDown5", "Edit9", app::kRetriesRange, Edit9,
                     "How often a failed download is tried again.");
    UpDown1 = UpDown(page, "UpDown1", "Edit18", app::kAutoSaveRange, Edit18,
                     "Minutes between automatic saves during a run; 0 turns them off.");
    Edit14 = Edit(page, "Edit14", "The browser name sent with every request.");
    eSender = Edit(page, "eSender", "The sender address sent with every request.");
    eReference = Edit(page, "eReference", "The referring page sent with every request.");
    cbAutoRef = Box(page, "cbAutoRef", "Auto Reference",
                    "Send the page a link was found on as the referring page.");
    cbUser = Box(page, "cbUser", "Password Protected Website",
                 "Log in to the site with the user name and password below.");
    pnlUser = Named(new QWidget(page), "pnlUser");
    eUserName = Edit(pnlUser, "eUserName", "The user name of the site login.");
    eUserPsw = Edit(pnlUser, "eUserPsw", "The password of the site login.");
    auto* user = new QFormLayout(pnlUser);
    user->addRow(Label(pnlUser, "Label9", "User Name"), eUserName);
    user->addRow(Label(pnlUser, "Label10", "Password"), eUserPsw);
    // Enables and grays the login panel with its box.
    connect(cbUser, &QCheckBox::toggled, this, [this] { ApplyDependentStates(); });
    cbVisi = Box(page, "cbVisi", "Expand the nodes parents to make the node visible",
                 "Open the site map's branches to show the node being downloaded.");
    cbPromptExit = Box(page, "cbPromptExit", "Ask confirmation for exit from program",
                       "Ask before the program closes.");

    auto* numbers = new QFormLayout;
    numbers->addRow(Label(page, "Label2", "Time out for one connection (seconds)"), UpDown4);
    numbers->addRow(Label(page, "Label3", "Number of connections"), UpDown3);
    numbers->addRow(Label(page, "Label4", "Number of retries"), UpDown5);
    numbers->addRow(Label(page, "Label7", "Save results automaticaly every (minutes)"), UpDown1);
    numbers->addRow(Label(page, "Label8", "Identify browser as"), Edit14);
    numbers->addRow(Label(page, "Label11", "Sender"), eSender);
    numbers->addRow(Label(page, "Label12", "Reference"), eReference);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(numbers);
    layout->addWidget(cbAutoRef);
    layout->addWidget(cbUser);
    pnlUser->layout()->setContentsMargins(24, 0, 0, 0);
    layout->addWidget(pnlUser);
    layout->addWidget(cbVisi);
    layout->addWidget(cbPromptExit);
    layout->addStretch(1);
}

// Proxy page: the proxy fields sit on a panel that follows cbProxy, and cbMask switches the
// password's echo mode.
void TFOptions::BuildProxy(QWidget* page) {
    cbProxy = Box(page, "cbProxy", "Use Proxy", "Send every request through the proxy below.");
    pnlProxy = Named(new QWidget(page), "pnlProxy");
    eProxy = Edit(pnlProxy, "eProxy", "The host name of the proxy.");
    eProxyPort = Edit(pnlProxy, "eProxyPort", "The port of the proxy.");
    eProxyUN = Edit(pnlProxy, "eProxyUN", "The user name for the proxy.");
    eProxyPsw = Edit(pnlProxy, "eProxyPsw", "The password for the proxy.");
    auto* form = new QFormLayout(pnlProxy);
    form->addRow(Label(pnlProxy, "Label15", "Proxy"), eProxy);
    form->addRow(Label(pnlProxy, "Label16", "Port"), eProxyPort);
    form->addRow(Label(pnlProxy, "Label18", "Proxy User Name"), eProxyUN);
    form->addRow(Label(pnlProxy, "Label19", "Proxy Password"), eProxyPsw);
    cbMask = Box(page, "cbMask", "Mask", "Hide the proxy password behind asterisks.");
    connect(cbProxy, &QCheckBox::toggled, this, [this] { ApplyDependentStates(); });
    connect(cbMask, &QCheckBox::toggled, this, [this] { ApplyDependentStates(); });
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(cbProxy);
    layout->addWidget(pnlProxy);
    layout->addWidget(cbMask);
    layout->addStretch(1);
}

// File types page: a five-column rule grid for the chosen file type, buttons that edit, save and
// load those rules, and a hidden panel of overall size limits.
void TFOptions::BuildFiles(QWidget* page) {
    lFF = Label(page, "lFF", core::kFileTypeCaptions[0]);
    QFont bold = lFF->font();
    bold.setBold(true);
    lFF->setFont(bold);
    lFF->setProperty(kLiveText, true);  // the chosen file type's name
    // Starts with one row; ShowGrid sets the row count from the rules of the chosen type.
    sgSize = Named(new QTableWidget(1, 5, page), "sgSize",
                   "The size rules of this file type; double click a check column to flip it.");
    // Cells are never edited in place; a double click, Enter (through eventFilter) or a header
    // double click goes to sgSizeActivate, with row -1 meaning the header.
    sgSize->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgSize->setSelectionBehavior(QAbstractItemView::SelectRows);
    sgSize->setSelectionMode(QAbstractItemView::SingleSelection);
    sgSize->verticalHeader()->hide();
    sgSize->horizontalHeader()->setStretchLastSection(true);
    sgSize->installEventFilter(this);
    connect(sgSize, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { sgSizeActivate(row, column); });
    connect(sgSize->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
            [this](int column) { sgSizeActivate(-1, column); });
    SpeedButton3 = Button(page, "SpeedButton3", "Add", "Add a rule for another extension.");
    SpeedButton8 = Button(page, "SpeedButton8", "Edit", "Change the chosen rule.");
    SpeedButton11 = Button(page, "SpeedButton11", "Delete", "Remove the chosen rule.");
    SpeedButton4 = Button(page, "SpeedButton4", "Save", "Write this file type's rules to a file.");
    SpeedButton5 = Button(page, "SpeedButton5", "Load", "Replace the rules by those of a file.");
    connect(SpeedButton3, &QPushButton::clicked, this, [this] { SpeedButton3Click(); });
    connect(SpeedButton8, &QPushButton::clicked, this, [this] { SpeedButton8Click(); });
    connect(SpeedButton11, &QPushButton::clicked, this, [this] { SpeedButton11Click(); });
    connect(SpeedButton4, &QPushButton::clicked, this, [this] { SpeedButton4Click(); });
    connect(SpeedButton5, &QPushButton::clicked, this, [this] { SpeedButton5Click(); });
    cbAllOther = Box(page, "cbAllOther", "All others",
                     "Take files whose extension is in none of the lists.");

    // Its settings are kept, but the window never shows them.
    pnlSizes = Named(new QWidget(page), "pnlSizes");
    CheckBox5 = Box(pnlSizes, "CheckBox5", "Load all file sizes", "Take files of any size.");
    Edit3 = Edit(pnlSizes, "Edit3", "The smallest file size taken, in bytes.");
    Edit2 = Edit(pnlSizes, "Edit2", "The largest file size taken, in bytes.");
    auto* sizes = new QFormLayout(pnlSizes);
    sizes->addRow(CheckBox5);
    sizes->addRow(Label(pnlSizes, "lMinSize", "Minimum size"), Edit3);
    sizes->addRow(Label(pnlSizes, "lMaxSize", "Maximum size"),
                  Row({Edit2, Label(pnlSizes, "lBytes", "(bytes)")}));
    // Wired directly so the size edits hide as soon as "all sizes" is checked;
    // ApplyDependentStates does the same on Load.
    connect(CheckBox5, &QCheckBox::toggled, this, [this](bool on) {
        Edit3->setVisible(!on);
        Edit2->setVisible(!on);
    });
    pnlSizes->hide();
    // Marks these free-text size and disk edits when their text is not a number by
    // app::IsNumberText.
    for (QLineEdit* e : {Edit3, Edit2, Edit11, Edit12}) {
        connect(e, &QLineEdit::textChanged, this,
                [this, e](const QString& t) { MarkNumber(e, app::IsNumberText(FromQ(t))); });
    }

    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {SpeedButton3, SpeedButton8, SpeedButton11, SpeedButton4, SpeedButton5}) {
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(sgSize, 1);
    middle->addLayout(buttons);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(lFF);
    layout->addLayout(middle, 1);
    layout->addWidget(cbAllOther);
    layout->addWidget(pnlSizes);
}

// Filter page: one include and one exclude check list, both showing the list kind chosen in the
// tree (domain name, directory or file name).
void TFOptions::BuildFilters(QWidget* page) {
    Label17 = Label(page, "Label17", "Domain name");
    QFont bold = Label17->font();
    bold.setBold(true);
    Label17->setFont(bold);
    Label17->setProperty(kLiveText, true);  // the chosen list's name
    // Builds one side and stores its controls into the include or the exclude members, chosen by
    // `include`.
    auto side = [&](bool include) {
        auto* group = Named(
            new QGroupBox(include ? QStringLiteral("Include") : QStringLiteral("Exclude"), page),
            include ? "GroupBox2" : "GroupBox3");
        QListWidget* list =
            CheckList(group, include ? "CheckListBox9" : "CheckListBox10",
                      include ? "Take only URLs that hold one of the checked texts."
                              : "Leave out URLs that hold one of the checked texts.");
        QCheckBox* all = Box(group, include ? "cbIE" : "CheckBox3", "All",
                             "Check or uncheck every text of the list.");
        QPushButton* add = Button(group, include ? "SpeedButton6" : "SpeedButton13", "Add",
                                  "Add a text to the list.");
        QPushButton* edit = Button(group, include ? "SpeedButton7" : "SpeedButton14", "Edit",
                                   "Change the chosen text.");
        QPushButton* del = Button(group, include ? "SpeedButton12" : "SpeedButton15", "Delete",
                                  "Remove the chosen text.");
        // Bound to clicked rather than toggled, so only a user's click on "All" checks or clears
        // the whole list.
        connect(all, &QCheckBox::clicked, this, [list](bool on) { CheckAll(list, on); });
        connect(add, &QPushButton::clicked, this, [this, include] { FilterAdd(include); });
        connect(edit, &QPushButton::clicked, this, [this, include] { FilterEdit(include); });
        connect(del, &QPushButton::clicked, this, [this, include] { FilterDelete(include); });
        // A double click edits the item, or adds one when none is selected (see FilterEdit).
        connect(list, &QListWidget::itemDoubleClicked, this,
                [this, include] { FilterEdit(include); });
        auto* layout = new QVBoxLayout(group);
        layout->addWidget(list, 1);
        layout->addWidget(Row({all, add, edit, del}, false));
        (include ? CheckListBox9 : CheckListBox10) = list;
        (include ? cbIE : CheckBox3) = all;
        (include ? SpeedButton6 : SpeedButton13) = add;
        (include ? SpeedButton7 : SpeedButton14) = edit;
        (include ? SpeedButton12 : SpeedButton15) = del;
        return group;
    };
    auto* lists = new QHBoxLayout;
    lists->addWidget(side(true));
    lists->addWidget(side(false));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Label17);
    layout->addLayout(lists, 1);
}

// Country and domain page: a wrapping check list whose column width follows udCol and the viewport
// width.
void TFOptions::BuildDomains(QWidget* page) {
    cblUE = CheckList(page, "cblUE", "Stay within the checked countries and domains.");
    cblUE->setFlow(QListView::LeftToRight);
    cblUE->setWrapping(true);
    cblUE->setResizeMode(QListView::Adjust);
    cblUE->setUniformItemSizes(true);
    cbAll = Box(page, "cbAll", "All", "Check or uncheck every domain.");
    connect(cbAll, &QCheckBox::clicked, this, [this](bool on) { CheckAll(cblUE, on); });
    udCol = UpDown(page, "udCol", "eCol", app::kColumnsRange, eCol,
                   "How many columns the domain list shows.");
    // Set before the valueChanged link, so this first value does not lay out the still empty list.
    udCol->setValue(app::kDefaultColumns);
    connect(udCol, &QSpinBox::valueChanged, this, [this](int n) { SetDomainColumns(n); });
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(cblUE, 1);
    layout->addWidget(Row({cbAll, Label(page, "Label20", "Columns"), udCol}));
    // The viewport's resize events re-run SetDomainColumns in eventFilter, so the column count
    // holds as the dialog is resized.
    cblUE->viewport()->installEventFilter(this);
}

// Schedule page: date and time bounds, the repeat pattern in four tabs, the run record and the
// batch settings.
void TFOptions::BuildSchedule(QWidget* page) {
    cbEnabled = Box(page, "cbEnabled", "Enable schedule",
                    "Start downloads of this project by themselves at the times below.");
    dpStart = DatePicker(page, "dpStart", "The first day on which scheduled runs start.");
    dpStartTime = TimePicker(page, "dpStartTime", "The time of day at which runs start.");
    dpEnd = DatePicker(page, "dpEnd", "The last day on which scheduled runs start.");
    dpEndTm = TimePicker(page, "dpEndTm", "The time after which no run starts on the last day.");
    // The tab index is stored as the pattern: 0 Daily, 1 Weekly, 2 Monthly, 3 Once, in the order
    // addTab runs below.
    pgSh = Named(new QTabWidget(page), "pgSh", "How often the project runs.");

    auto* daily = Named(new QWidget, "tsDaily");
    seDaily = Spin(daily, "seDaily", "Run on every so many days.");
    (new QVBoxLayout(daily))
        ->addWidget(Row(
            {Label(daily, "Label21", "Run every"), seDaily, Label(daily, "Label22", "day(s)")}));
    daily->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* weekly = Named(new QWidget, "tsWeekly");
    clbWeekly = CheckList(weekly, "clbWeekly", "The days of the week on which the project runs.");
    // The item order sets the stored bits: Monday is bit 0 and Sunday bit 6 by CheckedBits.
    for (const char* day :
         {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"}) {
        AddCheckItem(clbWeekly, QLatin1String(day), false);
    }
    (new QVBoxLayout(weekly))->addWidget(clbWeekly);
    auto* monthly = Named(new QWidget, "tsMonthly");
    seDayOfMonth = Spin(monthly, "seDayOfMonth", "The day of the month on which it runs.");
    // The lower bound stays at app::kSpinRange.Min from Spin; only the top is narrowed.
    seDayOfMonth->setMaximum(31);
    clbM = CheckList(monthly, "clbM", "The months in which the project runs.");
    clbM->setFlow(QListView::LeftToRight);
    clbM->setWrapping(true);
    clbM->setResizeMode(QListView::Adjust);
    clbM->setGridSize(QSize(110, 22));
    // January is bit 0 of the stored month mask and December bit 11.
    for (const char* month : {"January", "February", "March", "April", "May", "June", "July",
                              "August", "September", "October", "November", "December"}) {
        AddCheckItem(clbM, QLatin1String(month), false);
    }
    auto* monthlyLayout = new QVBoxLayout(monthly);
    monthlyLayout->addWidget(Row({Label(monthly, "Label23", "Day"), seDayOfMonth,
                                  Label(monthly, "Label24", "of the month")}));
    monthlyLayout->addWidget(clbM, 1);
    auto* once = Named(new QWidget, "tsOnce");
    dpOnce = DatePicker(once, "dpOnce", "The day of the single run.");
    (new QVBoxLayout(once))
        ->addWidget(Row({Label(once, "Label25", "Enter the exact date"), dpOnce}));
    once->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    pgSh->addTab(daily, QStringLiteral("Daily"));
    pgSh->addTab(weekly, QStringLiteral("Weekly"));
    pgSh->addTab(monthly, QStringLiteral("Monthly"));
    pgSh->addTab(once, QStringLiteral("Once"));

    eStarted = Edit(page, "eStarted", "When the last scheduled run completed.");
    eStarted->setReadOnly(true);
    eStarted->setProperty(kLiveText, true);
    eLastCnt = Edit(page, "eLastCnt", "How many scheduled runs have completed.");
    eLastCnt->setReadOnly(true);
    eLastCnt->setProperty(kLiveText, true);
    SpeedButton1 =
        Button(page, "SpeedButton1", "clear", "Forget the last run and the count of runs at once.");
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    cbSeries = Box(page, "cbSeries", "Extract in batches with a delay between each batch =",
                   "Split each run into batches with pauses between them.");
    seMailPause = Spin(page, "seMailPause", "Minutes of pause between two batches.");
    seMailCount = Spin(page, "seMailCount", "Minutes that one batch runs.");
    // Filled by ShowTime from timeCaption_ and the current time.
    lblTime = Label(page, "lblTime", "");

    auto* dates = new QGridLayout;
    dates->addWidget(Label(page, "Label26", "The start date"), 0, 0);
    dates->addWidget(dpStart, 0, 1);
    dates->addWidget(Label(page, "Label27", "Start Time"), 0, 2);
    dates->addWidget(dpStartTime, 0, 3);
    dates->addWidget(Label(page, "Label28", "The end date"), 1, 0);
    dates->addWidget(dpEnd, 1, 1);
    dates->addWidget(Label(page, "Label29", "End Time"), 1, 2);
    dates->addWidget(dpEndTm, 1, 3);
    dates->setColumnStretch(4, 1);
    auto* record = new QGridLayout;
    record->addWidget(Label(page, "Label30", "Started"), 0, 0);
    record->addWidget(eStarted, 0, 1);
    record->addWidget(SpeedButton1, 0, 2);
    record->addWidget(Label(page, "Label31", "number of completed executions"), 1, 0);
    record->addWidget(eLastCnt, 1, 1);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(cbEnabled);
    layout->addLayout(dates);
    layout->addWidget(pgSh, 1);
    layout->addLayout(record);
    layout->addWidget(Row({cbSeries, seMailPause, Label(page, "Label32", "minute(s)")}));
    layout->addWidget(Row({Label(page, "Label33", "Interval of extracting in each batch"),
                           seMailCount, Label(page, "Label34", "minute(s)")}));
    layout->addWidget(lblTime);
}

// ---- Showing, Load and Store

void TFOptions::ShowOptions(core::TParamProObj& params) {
    // The dialog keeps a pointer to the caller's parameters, which must outlive it; Load reads
    // them and Store and the grid and filter edits write into them directly.
    params_ = &params;
    Load();
    // Cleared so that this showing sends its closing status 0 once, from Save or from closeEvent.
    statusSent_ = false;
    emit optionsStatus(1);
    show();
    raise();
    activateWindow();
    // Selecting the first node and calling TreeView1Change opens the project page even when the
    // current item does not change and no signal fires.
    TreeView1->setCurrentItem(TreeView1->topLevelItem(0));
    TreeView1Change(TreeView1->topLevelItem(0));
}

// Does nothing without parameters. Otherwise every control is set from app::LoadOptions, and the
// file-type grid and filter lists are reset to their first list.
void TFOptions::Load() {
    if (params_ == nullptr) {
        return;
    }
    const core::TParamProObj& p = *params_;
    // The current local time goes in, so LoadOptions can derive time-based values such as default
    // schedule dates.
    const app::TOptionValues v = app::LoadOptions(p, core::LocalNow());
    ShowCaption();
    rbAll->setChecked(v.rbAll);
    rbNew->setChecked(v.rbNew);
    rbSkip->setChecked(v.rbSkip);
    cbNewSize->setChecked(v.cbNewSize);
    // Set directly because setChecked on rbNew does not fire toggled when it is already in that
    // state.
    cbNewSize->setEnabled(v.rbNew);
    Edit14->setText(ToQ(v.Edit14));
    Edit7->setText(ToQ(v.Edit7));
    Edit15->setText(ToQ(v.Edit15));
    UpDown1->setValue(v.UpDown1);
    UpDown3->setValue(v.UpDown3);
    UpDown2->setValue(v.UpDown2);
    UpDown4->setValue(v.UpDown4);
    UpDown5->setValue(v.UpDown5);
    Edit11->setText(ToQ(v.Edit11));
    Edit12->setText(ToQ(v.Edit12));
    // In the order the boxes' rules expect: a box changed here runs its rule.
    for (const app::TFlagBox& box : app::kFlagBoxes) {
        if (box.Flag == core::TParamProObj::UseProxy) {
            eProxy->setText(ToQ(v.eProxy));
            eProxyUN->setText(ToQ(v.eProxyUN));
            eProxyPsw->setText(ToQ(v.eProxyPsw));
            eProxyPort->setText(ToQ(v.eProxyPort));
            eUserName->setText(ToQ(v.eUserName));
            eUserPsw->setText(ToQ(v.eUserPsw));
            eSender->setText(ToQ(v.eSender));
            eReference->setText(ToQ(v.eReference));
        }
        findChild<QCheckBox*>(QLatin1String(box.Control))->setChecked(v.Box(box.Flag));
    }
    // Run once after the loop, because boxes whose state did not change ran no rule.
    ApplyDependentStates();
    CheckBox5->setChecked(v.CheckBox5);
    cbAllOther->setChecked(v.cbAllOther);
    Edit3->setText(ToQ(v.Edit3));
    Edit2->setText(ToQ(v.Edit2));

    // Toggles are cleared and the first file type chosen before filling, so a reopened dialog
    // never keeps another project's grid state.
    grid_.Toggles = 0;
    fileType_ = 0;
    lFF->setText(QLatin1String(core::kFileTypeCaptions[0]));
    grid_.Fill(CurrentList());
    ShowGrid();

    cblUE->clear();
    // Items follow DomainList; the tooltip shows the name with its suffix, for example "Name
    // (.xx)", and an empty suffix when DomainNames is shorter.
    for (std::size_t i = 0; i < p.DomainList.size(); ++i) {
        AddCheckItem(cblUE, ToQ(p.DomainList[i]), v.cblUE[i]);
        const std::string suffix = i < p.DomainNames.size() ? p.DomainNames[i] : std::string();
        cblUE->item(cblUE->count() - 1)
            ->setToolTip(ToQ(p.DomainList[i]) + QStringLiteral(" (.") + ToQ(suffix) +
                         QLatin1Char(')'));
    }
    // Re-lays the rebuilt list to the current column count.
    SetDomainColumns(udCol->value());

    // Back to the first list kind (41, Domain name) to match the label set next.
    filterKind_ = 0;
    Label17->setText(QStringLiteral("Domain name"));
    ShowFilters();

    cbEnabled->setChecked(v.cbEnabled);
    dpStart->setDate(DateOf(v.dpStart));
    dpStartTime->setTime(TimeOf(v.dpStartTime));
    dpEnd->setDate(DateOf(v.dpEnd));
    dpEndTm->setTime(TimeOf(v.dpEndTm));
    pgSh->setCurrentIndex(v.pgSh);
    seDaily->setValue(v.seDaily);
    SetCheckedBits(clbWeekly, v.clbWeekly);
    seDayOfMonth->setValue(v.seDayOfMonth);
    SetCheckedBits(clbM, v.clbM);
    dpOnce->setDate(DateOf(v.dpOnce));
    eStarted->setText(ToQ(v.eStarted));
    eLastCnt->setText(ToQ(v.eLastCnt));
    cbSeries->setChecked(v.cbSeries);
    seMailCount->setValue(v.seMailCount);
    seMailPause->setValue(v.seMailPause);
    ShowTime();
}

// The closing parenthesis is added here, so the caption from the language table holds only the
// text before the date and time.
void TFOptions::ShowTime() {
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    lblTime->setText(timeCaption_ + locale.toString(now.date(), QLocale::ShortFormat) +
                     QLatin1Char(' ') + locale.toString(now.time(), QLocale::ShortFormat) +
                     QLatin1Char(')'));
}

// Ties the two texts that are composed at run time to the language table: the getter hands out the
// bare caption and the setter stores the new one and redraws the full text.
void TFOptions::BindComposedTexts(TFormLanguage& table) {
    table.Bind(
        "Self", "Caption", [this] { return ml.Items[5]; },
        [this](const std::string& v) {
            ml.Items[5] = v;
            ShowCaption();
        });
    table.Bind(
        "lblTime", "Caption", [this] { return FromQ(timeCaption_); },
        [this](const std::string& v) {
            timeCaption_ = ToQ(v);
            ShowTime();
        });
}

// Gathers every control into a TOptionValues and hands it to app::StoreOptions, then writes the
// shown file-type list and filter lists back. Nothing reaches a file here; SaveRequest does that.
void TFOptions::Store() {
    if (params_ == nullptr) {
        return;
    }
    core::TParamProObj& p = *params_;
    app::TOptionValues v;
    // Each checked flag box adds its Flag bit to Boxes; unchecked boxes leave their bit 0.
    for (const app::TFlagBox& box : app::kFlagBoxes) {
        if (findChild<QCheckBox*>(QLatin1String(box.Control))->isChecked()) {
            v.Boxes |= box.Flag;
        }
    }
    v.rbAll = rbAll->isChecked();
    v.rbNew = rbNew->isChecked();
    v.rbSkip = rbSkip->isChecked();
    v.cbNewSize = cbNewSize->isChecked();
    v.Edit14 = FromQ(Edit14->text());
    v.Edit7 = FromQ(Edit7->text());
    v.UpDown1 = UpDown1->value();
    v.UpDown3 = UpDown3->value();
    v.UpDown2 = UpDown2->value();
    v.UpDown4 = UpDown4->value();
    v.UpDown5 = UpDown5->value();
    v.Edit11 = FromQ(Edit11->text());
    v.Edit12 = FromQ(Edit12->text());
    v.eProxy = FromQ(eProxy->text());
    v.eProxyUN = FromQ(eProxyUN->text());
    v.eProxyPsw = FromQ(eProxyPsw->text());
    v.eProxyPort = FromQ(eProxyPort->text());
    v.eUserName = FromQ(eUserName->text());
    v.eUserPsw = FromQ(eUserPsw->text());
    v.eSender = FromQ(eSender->text());
    v.eReference = FromQ(eReference->text());
    v.CheckBox5 = CheckBox5->isChecked();
    v.cbAllOther = cbAllOther->isChecked();
    v.Edit3 = FromQ(Edit3->text());
    v.Edit2 = FromQ(Edit2->text());
    for (int i = 0; i < cblUE->count(); ++i) {
        v.cblUE.push_back(cblUE->item(i)->checkState() == Qt::Checked);
    }
    v.cbEnabled = cbEnabled->isChecked();
    v.dpStart = FromDate(dpStart->date());
    v.dpStartTime = FromTime(dpStartTime->time());
    v.dpEnd = FromDate(dpEnd->date());
    v.dpEndTm = FromTime(dpEndTm->time());
    v.pgSh = pgSh->currentIndex();
    v.seDaily = seDaily->value();
    v.clbWeekly = CheckedBits(clbWeekly);
    v.seDayOfMonth = seDayOfMonth->value();
    v.clbM = CheckedBits(clbM);
    v.dpOnce = FromDate(dpOnce->date());
    v.cbSeries = cbSeries->isChecked();
    v.seMailCount = seMailCount->value();
    v.seMailPause = seMailPause->value();
    app::StoreOptions(v, p);
    // Only the list currently shown needs writing back; the others were written when the tree
    // moved away from them.
    grid_.WriteBack(CurrentList());
    WriteFiltersBack();
    // Sent after the parameters are updated in memory, before any write to the file.
    emit optionsStored();
}

// With write false only the in-memory parameters change. With true they are also written, and a
// failure shows the error and returns false so the caller can keep the dialog open.
bool TFOptions::SaveRequest(bool write) {
    Store();
    if (!write) {
        return true;
    }
    std::string error;
    if (!params_->Write(&error)) {
        TDialogs::Error(this, ToQ(ml.Items[5]),
                        QStringLiteral("The options could not be saved:\n") + ToQ(error));
        return false;
    }
    return true;
}

// The dialog closes only after a successful write; on failure it stays open with the edits.
void TFOptions::SBSaveClick() {
    if (params_ == nullptr || !SaveRequest(true)) {
        return;
    }
    emit optionsStatus(0);
    // Set before close so closeEvent does not send status 0 a second time.
    statusSent_ = true;
    close();
}

void TFOptions::CloseRequest() {
    close();
}

// The title is the caption of language item 5, followed by the project file in brackets once
// parameters are bound.
void TFOptions::ShowCaption() {
    QString title = ToQ(ml.Items[5]);
    if (params_ != nullptr) {
        title += QStringLiteral(" (") + ToQ(params_->ProjectFile) + QStringLiteral(")");
    }
    setWindowTitle(title);
}

void TFOptions::changeEvent(QEvent* event) {
    // Only the change that makes the window active emits; losing activation passes on silently.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        emit activated();
    }
    QDialog::changeEvent(event);
}

void TFOptions::closeEvent(QCloseEvent* event) {
    // The main window's schedule waits only while an options dialog is open, so a cancelled
    // dialog lets it go on too.
    if (!statusSent_) {
        emit optionsStatus(0);
        statusSent_ = true;
    }
    QDialog::closeEvent(event);
}

// ---- Control rules

void TFOptions::ApplyDependentStates() {
    // Each panel is enabled and its text color grayed together with its box, so a disabled panel
    // also reads as off.
    const QColor gray(0x80, 0x80, 0x80);
    for (const auto& [box, panel] : {std::pair{cbProxy, pnlProxy}, std::pair{cbUser, pnlUser}}) {
        const bool on = box->isChecked();
        panel->setEnabled(on);
        QPalette pal = panel->palette();
        pal.setColor(QPalette::WindowText, on ? QColor(Qt::black) : gray);
        panel->setPalette(pal);
    }
    eProxyPsw->setEchoMode(cbMask->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
    Edit3->setVisible(!CheckBox5->isChecked());
    Edit2->setVisible(!CheckBox5->isChecked());
}

// Besides the pink background, the "invalid" property records the state on the edit so other code
// can query it.
void TFOptions::MarkNumber(QLineEdit* edit, bool valid) {
    edit->setStyleSheet(valid ? QString() : QStringLiteral("background: #ffd0d0;"));
    edit->setProperty("invalid", !valid);
}

// Starts the folder chooser at the typed folder when it exists, otherwise at the current
// directory. An empty result means the chooser was cancelled, and the edit keeps its text.
void TFOptions::SpeedButton9Click() {
    QString start = Edit7->text();
    if (start.isEmpty() || !QFileInfo(start).isDir()) {
        start = QDir::currentPath();
    }
    const QString chosen =
        TDialogs::FolderName(this, QStringLiteral("Choose the downloads folder"), start);
    if (!chosen.isEmpty()) {
        Edit7->setText(chosen);
    }
}

// ---- Page tree

void TFOptions::TreeView1Change(QTreeWidgetItem* item) {
    // A group node passes on to its first child until a node with a page number is reached; for
    // example "Filter" leads through "File Types" to the first file type, 31. A group with no
    // numbered child ends the walk at 0 and nothing changes.
    if (item == nullptr) {
        return;
    }
    QTreeWidgetItem* node = item;
    while (node->data(0, kPageRole).toInt() == 0 && node->childCount() > 0) {
        node = node->child(0);
    }
    const int number = node->data(0, kPageRole).toInt();
    if (number == 0) {
        return;
    }
    if (node != item) {
        // Blocks the tree's signals so moving the current item to the page node does not call this
        // handler again.
        const QSignalBlocker quiet(TreeView1);
        TreeView1->setCurrentItem(node);
    }
    // The page switches even without parameters; only the grid and filter swaps need them.
    ShowPage(app::PageOfNumber(number));
    if (params_ == nullptr) {
        return;
    }
    // For example number 33: the list shown so far is written back first, then fileType_ becomes 2
    // and the grid is filled from that type's list. Without the write back the edits would be lost
    // or go to the new type.
    if (number >= 31 && number <= 37) {
        lFF->setText(node->text(0));
        grid_.WriteBack(CurrentList());
        fileType_ = number - 31;
        grid_.Fill(CurrentList());
        ShowGrid();
    } else if (number >= 41 && number <= 43) {
        Label17->setText(node->text(0));
        WriteFiltersBack();
        filterKind_ = number - 41;
        ShowFilters();
    }
}

// Finds the page whose "tag" equals `page`; an unknown tag leaves the current page shown.
void TFOptions::ShowPage(int page) {
    for (int i = 0; i < PageControl1->count(); ++i) {
        if (PageControl1->widget(i)->property("tag").toInt() == page) {
            PageControl1->setCurrentIndex(i);
            return;
        }
    }
}

bool TFOptions::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only Up is changed. Moving down onto a group node goes through TreeView1Change, which
        // moves on to the group's first page.
        if (watched == TreeView1 && key->key() == Qt::Key_Up) {
            // Up onto a group node jumps to the nearest page above it.
            QTreeWidgetItem* above = TreeView1->itemAbove(TreeView1->currentItem());
            if (above != nullptr && above->data(0, kPageRole).toInt() == 0) {
                QTreeWidgetItem* target = above;
                // For example from the first file type the nodes above are "File Types" and
                // "Filter", both groups, so the focus lands on "Schedule"; if only groups lie
                // above, the first top node is taken.
                while (target != nullptr && target->data(0, kPageRole).toInt() == 0) {
                    target = TreeView1->itemAbove(target);
                }
                TreeView1->setCurrentItem(target != nullptr ? target : TreeView1->topLevelItem(0));
                return true;
            }
        }
        // Enter in the grid works like a double click on the current cell and is consumed, so it
        // does not press the default Save button.
        if (watched == sgSize && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            sgSizeActivate(sgSize->currentRow(), sgSize->currentColumn());
            return true;
        }
    }
    // cblUE is tested because events on sgSize and the tree can arrive before BuildDomains has
    // created the list.
    if (cblUE != nullptr && watched == cblUE->viewport() && event->type() == QEvent::Resize) {
        SetDomainColumns(udCol->value());
    }
    return QDialog::eventFilter(watched, event);
}

// ---- File-type grid

core::TFileTypeList& TFOptions::CurrentList() {
    // Requires bound parameters; fileType_ indexes the project's per-type rule lists.
    return params_->FileTypeLists[static_cast<std::size_t>(fileType_)];
}

// Headers come from language items 0 to 4, and the Load and Check headers show a mark while their
// toggle bit in grid_.Toggles is set. Each column is as wide as its header text plus 45 pixels for
// columns 0 and 2, or 25 for the others.
void TFOptions::ShowGrid() {
    const QIcon mark = CheckMark(this);
    for (int c = 0; c < 5; ++c) {
        auto* head = new QTableWidgetItem(ToQ(ml.Items[static_cast<std::size_t>(c)]));
        const bool on = (c == app::kColLoad && (grid_.Toggles & app::kToggleLoad) != 0) ||
                        (c == app::kColCheck && (grid_.Toggles & app::kToggleCheck) != 0);
        if (on) {
            head->setIcon(mark);
        }
        sgSize->setHorizontalHeaderItem(c, head);
        sgSize->setColumnWidth(c, sgSize->fontMetrics().horizontalAdvance(head->text()) +
                                      (c == 0 || c == 2 ? 45 : 25));
    }
    // The current row is kept across the rebuild when it is still in range, so toggling or editing
    // does not lose the selection.
    const int current = sgSize->currentRow();
    sgSize->setRowCount(static_cast<int>(grid_.Rows.size()));
    for (int r = 0; r < sgSize->rowCount(); ++r) {
        const app::TGridRow& row = grid_.Rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < 5; ++c) {
            auto* cell = new QTableWidgetItem;
            const std::string& text = row[static_cast<std::size_t>(c)];
            // The check columns show a mark for the text "1" and keep the raw text under
            // Qt::UserRole; the other columns show their text.
            if ((c == app::kColLoad || c == app::kColCheck)) {
                if (text == "1") {
                    cell->setIcon(mark);
                }
                cell->setData(Qt::UserRole, ToQ(text));
            } else {
                cell->setText(ToQ(text));
            }
            cell->setTextAlignment(c == app::kColExt
                                       ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                       : Qt::Alignment(Qt::AlignCenter));
            sgSize->setItem(r, c, cell);
        }
    }
    if (current >= 0 && current < sgSize->rowCount()) {
        sgSize->setCurrentCell(current, std::max(0, sgSize->currentColumn()));
    }
}

// A header double click (row -1) flips that column's header toggle. On a cell: an empty list opens
// Add, the Load and Check columns flip the cell, and any other column opens Edit.
void TFOptions::sgSizeActivate(int row, int column) {
    if (params_ == nullptr) {
        return;
    }
    core::TFileTypeList& list = CurrentList();
    if (row < 0) {
        grid_.ToggleHeader(list, column);
        ShowGrid();
        return;
    }
    if (list.empty()) {
        SpeedButton3Click();
    } else if (column == app::kColLoad || column == app::kColCheck) {
        grid_.ToggleCell(list, row, column);
        ShowGrid();
    } else {
        SpeedButton8Click();
    }
}

// The size-rule dialog edits a fresh rule from grid_.NewRule and an empty extension; only on
// acceptance is the rule added and the last row selected.
void TFOptions::SpeedButton3Click() {
    if (params_ == nullptr) {
        return;
    }
    std::string ext;
    core::TSizerObj rule = grid_.NewRule();
    if (EditSizeRule(this, ext, rule)) {
        grid_.Add(CurrentList(), ext, rule);
        ShowGrid();
        sgSize->setCurrentCell(sgSize->rowCount() - 1, app::kColExt);
    }
}

void TFOptions::SpeedButton8Click() {
    if (params_ == nullptr) {
        return;
    }
    core::TFileTypeList& list = CurrentList();
    if (list.empty()) {
        SpeedButton3Click();
        return;
    }
    // A current row outside the list, such as -1 with no selection, does nothing.
    const int row = sgSize->currentRow();
    if (row < 0 || row >= static_cast<int>(list.size())) {
        return;
    }
    // The extension and rule are copied, so a cancelled edit leaves the list unchanged; Replace
    // runs only on acceptance.
    std::string ext = list[static_cast<std::size_t>(row)].Ext;
    core::TSizerObj rule = list[static_cast<std::size_t>(row)].Rule;
    if (EditSizeRule(this, ext, rule)) {
        grid_.Replace(CurrentList(), row, ext, rule);
        ShowGrid();
    }
}

void TFOptions::SpeedButton11Click() {
    if (params_ == nullptr) {
        return;
    }
    grid_.Delete(CurrentList(), sgSize->currentRow());
    ShowGrid();
}

// The save dialog starts in the project folder with the *.txt pattern, and its filter texts are
// language items 6 and 7.
void TFOptions::SpeedButton4Click() {
    if (params_ == nullptr) {
        return;
    }
    const QString filter =
        ToQ(ml.Items[6]) + QStringLiteral(" (*.txt);;") + ToQ(ml.Items[7]) + QStringLiteral(" (*)");
    const QString chosen = TDialogs::SaveFileName(
        this, ToQ(ml.Items[8]), ToQ(params_->ProjectDir) + QStringLiteral("*.txt"), filter,
        QStringLiteral("txt"));
    if (chosen.isEmpty()) {
        return;
    }
    // Writes the grid's state into the list first, so the file holds what is shown, header toggles
    // included.
    grid_.WriteBack(CurrentList());
    std::string error;
    // The chosen name goes through app::RuleFileName before writing, and a write failure is shown
    // under language item 8.
    if (!app::WriteSizeRuleFile(app::RuleFileName(FromQ(chosen)), CurrentList(), &error)) {
        TDialogs::Error(this, ToQ(ml.Items[8]), ToQ(error));
    }
}

void TFOptions::SpeedButton5Click() {
    if (params_ == nullptr) {
        return;
    }
    const QString filter =
        ToQ(ml.Items[6]) + QStringLiteral(" (*.txt);;") + ToQ(ml.Items[7]) + QStringLiteral(" (*)");
    const QString chosen = TDialogs::OpenFileName(
        this, ToQ(ml.Items[9]), ToQ(params_->ProjectDir) + QStringLiteral("*.txt"), filter,
        QStringLiteral("txt"));
    if (chosen.isEmpty()) {
        return;
    }
    // The list is read in place; the grid is refilled only when the read succeeds.
    if (app::ReadSizeRuleFile(FromQ(chosen), CurrentList())) {
        grid_.Fill(CurrentList());
        ShowGrid();
    }
}

// ---- Filters

void TFOptions::ShowFilters() {
    // Both lists are rebuilt from the include and exclude sources of the current filterKind_, each
    // text with its checked state from app::FilterItems.
    for (const bool include : {true, false}) {
        QListWidget* list = include ? CheckListBox9 : CheckListBox10;
        const auto& source = include ? params_->IncludeFilters : params_->ExcludeFilters;
        list->clear();
        for (const app::TFilterItem& item :
             app::FilterItems(source[static_cast<std::size_t>(filterKind_)])) {
            AddCheckItem(list, ToQ(item.Text), item.Checked);
        }
    }
}

// Reverses ShowFilters: each list's items, in order and with their checked state, are packed by
// app::FilterStrings into the project's entry for the current kind.
void TFOptions::WriteFiltersBack() {
    if (params_ == nullptr) {
        return;
    }
    for (const bool include : {true, false}) {
        const QListWidget* list = include ? CheckListBox9 : CheckListBox10;
        std::vector<app::TFilterItem> items;
        for (int i = 0; i < list->count(); ++i) {
            items.push_back(
                {list->item(i)->checkState() == Qt::Checked, FromQ(list->item(i)->text())});
        }
        auto& target = include ? params_->IncludeFilters : params_->ExcludeFilters;
        target[static_cast<std::size_t>(filterKind_)] = app::FilterStrings(items);
    }
}

// A text added here starts checked; mode 1 of EditItem is the adding mode, mode 0 in FilterEdit
// the editing one.
void TFOptions::FilterAdd(bool include) {
    std::string text;
    if (EditItem(this, 1, text)) {
        AddCheckItem(include ? CheckListBox9 : CheckListBox10, ToQ(text), true);
    }
}

void TFOptions::FilterEdit(bool include) {
    QListWidget* list = include ? CheckListBox9 : CheckListBox10;
    QListWidgetItem* item = list->currentItem();
    // With no selected item an edit request becomes an add, as for a double click on empty space.
    if (item == nullptr || !item->isSelected()) {
        FilterAdd(include);
        return;
    }
    std::string text = FromQ(item->text());
    if (EditItem(this, 0, text)) {
        item->setText(ToQ(text));
    }
}

void TFOptions::FilterDelete(bool include) {
    QListWidget* list = include ? CheckListBox9 : CheckListBox10;
    QListWidgetItem* item = list->currentItem();
    if (item != nullptr && item->isSelected()) {
        // takeItem detaches the item from the list, which then no longer owns it, so it is deleted
        // here.
        delete list->takeItem(list->row(item));
    }
}

// ---- Domains and schedule

void TFOptions::SetDomainColumns(int columns) {
    // The viewport width, less 4 pixels, is split over the columns, with at least 40 pixels each;
    // for example 404 pixels and 4 columns give 100 each, and 100 pixels and 5 columns give 19,
    // raised to 40.
    const int width = std::max(40, (cblUE->viewport()->width() - 4) / std::max(1, columns));
    cblUE->setGridSize(QSize(width, cblUE->fontMetrics().height() + 6));
}

// The schedule's run record is cleared in the parameters at once, not when the dialog is saved, so
// Cancel does not bring it back.
void TFOptions::SpeedButton1Click() {
    eStarted->clear();
    eLastCnt->clear();
    if (params_ != nullptr) {
        app::ClearRunRecord(params_->Schedule);
    }
}

}  // namespace gui
