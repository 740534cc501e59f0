#include "frmSettings.h"

#include "DirectoryChecks.h"
#include "FormDefaults.h"
#include "ValueNoText.h"
#include "ui_frmSettings.h"

#include "directory/LDAPDirectorySearch.h"
#include "host/Error.h"
#include "host/HostObjects.h"
#include "host/MessageService.h"
#include "plugin/PluginSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QHBoxLayout>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <pugixml.hpp>

#include <limits>
#include <utility>

// Resources of a static library are registered by hand (outside any namespace).
static void initFormResources() { Q_INIT_RESOURCE(frmSettings); }

namespace corv {
namespace {

constexpr int kNodeKeyRole = Qt::UserRole;

// The design's 96-dpi sizes. They are minimums: a larger font makes a row
// taller and a box, the tree or a button wider, and the window with them.
constexpr int kCaptionHeight = 16;
constexpr int kBoxHeight = 22;
constexpr int kNavigationWidth = 188;
// The error icon stands this far to the right of the refused box.
constexpr int kErrorIconGap = 2;
// A page area never shrinks below this to fit a small screen: it scrolls.
constexpr int kSmallestPageArea = 120;
// What a line edit draws around its text besides the style's frame: QLineEdit's
// horizontal text margin on either side and the cursor.
constexpr int kLineEditTextMargins = 2 * 2 + 1;

// A label's caption as read out: the mnemonic marker removed, "&&" kept as "&".
QString captionText(const QString& caption) {
    QString text;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&' && i + 1 < caption.size()) ++i;
        text += caption[i];
    }
    return text;
}

// The width a line edit needs to show `text` whole.
int lineEditWidthFor(const QLineEdit& box, const QString& text) {
    QStyleOptionFrame option;
    option.initFrom(&box);
    option.lineWidth = box.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &box);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QMargins margins = box.textMargins();
    const int width = box.fontMetrics().horizontalAdvance(text) + kLineEditTextMargins + margins.left() + margins.right();
    return box.style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, box.height()), &box).width();
}

// The width a drop-down list needs to show each of its entries whole: the
// widest entry in the field the style draws the current entry in, which the
// list's own size hint does not always leave.
int listWidthFor(const QComboBox& list) {
    int widest = 0;
    for (int i = 0; i < list.count(); ++i) widest = std::max(widest, list.fontMetrics().horizontalAdvance(list.itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(&list);
    const QRect field = list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list);
    const int labelInset = 2;  // the style draws the entry one pixel in from either side of the field
    return widest + labelInset + (option.rect.width() - field.width());
}

// Tags and attribute boxes count as blank when only spaces remain.
QString trimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == u' ') ++first;
    while (last > first && text[last - 1] == u' ') --last;
    return text.mid(first, last - first);
}

// The key a control is bound to, or the empty text when it takes no part.
QString bindingKey(const QWidget& control) {
    const QVariant tag = control.property("tag");
    if (!tag.isValid()) return {};
    const QString key = tag.toString();
    return trimBlanks(key).isEmpty() ? QString() : key;
}

// The text of an element as a DOM reads it: all text below it, in order.
void appendText(const pugi::xml_node& node, std::string& text) {
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
            text += child.value();
        } else if (child.type() == pugi::node_element) {
            appendText(child, text);
        }
    }
}

std::string nodeText(const pugi::xml_node& node) {
    std::string text;
    appendText(node, text);
    return text;
}

[[noreturn]] void raiseBadCodeTable(std::int32_t table, const std::string& problem) {
    throw Error(errc::ObjectNotSet, kRuntimeSource, "Code table " + std::to_string(table) + ": " + problem);
}

std::int16_t toCodeTableNumber(std::int32_t table) {
    if (table < std::numeric_limits<std::int16_t>::min() || table > std::numeric_limits<std::int16_t>::max()) {
        raiseStandard(errc::Overflow);
    }
    return static_cast<std::int16_t>(table);
}

// The hourglass for as long as a directory query or a save runs.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void Restore() {
        if (active_) QApplication::restoreOverrideCursor();
        active_ = false;
    }

private:
    bool active_ = true;
};

}  // namespace

frmSettings::frmSettings(HostObjectFactory& host, std::shared_ptr<HostApplication> application, QWidget* parent)
    : QDialog(parent),
      ui(std::make_unique<Ui::frmSettings>()),
      host_(host),
      application_(std::move(application)),
      imglIcons(QSize(16, 16)) {
    initFormResources();
    ui->setupUi(this);

    // A fixed dialog frame with a close box only, centred over its owner by QDialog.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Designer stores whole points; the title band's sizes are fractional.
    QFont titleFont = ui->lblTitle->font();
    titleFont.setPointSizeF(15.75);
    ui->lblTitle->setFont(titleFont);
    QFont descriptionFont = ui->lblTitlebarDesc->font();
    descriptionFont.setPointSizeF(9.75);
    ui->lblTitlebarDesc->setFont(descriptionFont);
    // The host's caption is shown as it stands, never read as markup.
    ui->lblSSN->setTextFormat(Qt::PlainText);

    fraSettings = {ui->fraSettings_0, ui->fraSettings_1, ui->fraSettings_2, ui->fraSettings_3};
    imglIcons.Add("SETTINGS", QIcon(":/frmSettings/settings16.png"));
    imglIcons.Add("MAPPINGS", QIcon(":/frmSettings/mappings16.png"));
    BindControlsToSettings();
    ApplyShippedDefaults();
    DescribeControls();

    QTreeWidget* tree = ui->tvwSettings;
    connect(tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* node, int) { tvwSettings_NodeClick(node); });
    connect(tree, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* node, int) { tvwSettings_NodeClick(node); });
    connect(tree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) { tvwSettings_Collapse(node); });
    // The page follows the current node, also when the arrow keys move it;
    // the focus stays in the tree so that the keys can move on.
    connect(tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* node) { tvwSettings_NodeSelected(node); });
    connect(ui->cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    connect(ui->cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(ui->cmdTestConnection, &QPushButton::clicked, this, [this] { cmdTestConnection_Click(); });
    connect(ui->cmdCancelCheck, &QPushButton::clicked, this, [this] { cmdCancelCheck_Click(); });
    // The progress bar and Cancel show only while directory work runs; their
    // room is kept, so that the window's size never changes.
    for (QWidget* busyOnly : {static_cast<QWidget*>(ui->prgBusy), static_cast<QWidget*>(ui->cmdCancelCheck)}) {
        QSizePolicy policy = busyOnly->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        busyOnly->setSizePolicy(policy);
    }
}

frmSettings::~frmSettings() = default;

void frmSettings::SetDirectoryClient(std::shared_ptr<DirectoryClient> client) { directoryClient_ = std::move(client); }

std::shared_ptr<HostApplication> frmSettings::HostApplicationObject() const { return application_; }

void frmSettings::ShowModal() {
    exec();
    if (std::exception_ptr failure = TakeDeferredError()) std::rethrow_exception(failure);
}

std::exception_ptr frmSettings::TakeDeferredError() { return std::exchange(deferredError_, nullptr); }

// ---------------------------------------------------------------------------
// First activation and navigation

void frmSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_activated) {
        try {
            Form_Activate();
        } catch (...) {
            // Exceptions must not cross Qt's event loop: close the window and let
            // ShowModal raise the failure to the code that showed it.
            deferredError_ = std::current_exception();
            QMetaObject::invokeMethod(this, &QDialog::reject, Qt::QueuedConnection);
        }
    }
    const QSize before = size();
    FitToScreen();
    if (size() != before && !testAttribute(Qt::WA_Moved)) adjustPosition(parentWidget());
}

void frmSettings::Form_Activate() {
    if (m_activated) return;
    m_activated = true;

    if (!application_) application_ = host_.NewApplication();
    const QString ssnCaption =
        QString::fromStdString(application_->ReadHostPreference("MIPerson", "Alternate SSN Label"));
    ui->lblSSN->setText(ssnCaption);
    // A host that gives no caption leaves the label empty; the box is still named.
    ui->txtSSN->setAccessibleName(ssnCaption.isEmpty() ? QStringLiteral("SSN Attribute") : ssnCaption);

    fraSettings[0]->setProperty("tag", QStringLiteral("Connection"));
    fraSettings[1]->setProperty("tag", QStringLiteral("NameFields"));
    fraSettings[2]->setProperty("tag", QStringLiteral("AddressFields"));
    fraSettings[3]->setProperty("tag", QStringLiteral("AdditionalFields"));

    BuildNavigationTree();
    SelectPage("Connection");
}

void frmSettings::BuildNavigationTree() {
    QTreeWidget* tree = ui->tvwSettings;
    auto addNode = [](QTreeWidgetItem* node, const QString& key, const QIcon& picture) {
        node->setData(0, kNodeKeyRole, key);
        node->setIcon(0, picture);
        return node;
    };
    QTreeWidgetItem* connection =
        addNode(new QTreeWidgetItem(tree, {"Connection Settings"}), "Connection", imglIcons.Item("SETTINGS"));
    QTreeWidgetItem* mappings =
        addNode(new QTreeWidgetItem(tree, {"Import Mappings"}), "Mappings", imglIcons.Item("MAPPINGS"));
    addNode(new QTreeWidgetItem(mappings, {"Name Fields"}), "NameFields", QIcon());
    addNode(new QTreeWidgetItem(mappings, {"Address Fields"}), "AddressFields", QIcon());
    addNode(new QTreeWidgetItem(mappings, {"Additional Fields"}), "AdditionalFields", QIcon());

    for (QTreeWidgetItem* topLevel : {connection, mappings}) {
        QFont bold = topLevel->font(0);
        bold.setBold(true);
        topLevel->setFont(0, bold);
        topLevel->setExpanded(true);
    }
}

QTreeWidgetItem* frmSettings::FindNode(const QString& key) const {
    for (QTreeWidgetItemIterator it(ui->tvwSettings); *it != nullptr; ++it) {
        if ((*it)->data(0, kNodeKeyRole).toString() == key) return *it;
    }
    return nullptr;
}

void frmSettings::SelectPage(const QString& key) {
    QTreeWidgetItem* node = FindNode(key);
    if (node == nullptr) return;
    ui->tvwSettings->setCurrentItem(node);
    tvwSettings_NodeClick(node);
}

const frmSettings::NodeTarget* frmSettings::TargetOfNode(const QString& key) const {
    static const NodeTarget targets[] = {
        {"Connection", 0, "txtServerAddress"},  {"Mappings", 1, "txtUniqueId"},
        {"NameFields", 1, "txtUniqueId"},       {"AddressFields", 2, "txtAddress"},
        {"AdditionalFields", 3, "txtMNU"},
    };
    for (const NodeTarget& target : targets) {
        if (key == QLatin1String(target.key)) return &target;
    }
    return nullptr;
}

void frmSettings::tvwSettings_NodeClick(QTreeWidgetItem* node) {
    if (node == nullptr) return;
    const NodeTarget* target = TargetOfNode(node->data(0, kNodeKeyRole).toString());
    if (target == nullptr) return;
    ShowPageFrame(target->page);
    findChild<QWidget*>(target->focus)->setFocus();
}

void frmSettings::tvwSettings_NodeSelected(QTreeWidgetItem* node) {
    if (node == nullptr) return;
    if (const NodeTarget* target = TargetOfNode(node->data(0, kNodeKeyRole).toString())) ShowPageFrame(target->page);
}

void frmSettings::tvwSettings_Collapse(QTreeWidgetItem* node) {
    // The two top-level nodes are bold and stay open.
    if (node != nullptr && node->font(0).bold()) node->setExpanded(true);
}

void frmSettings::ShowPageFrame(std::int32_t index) {
    if (index < 0 || index >= static_cast<std::int32_t>(fraSettings.size())) raiseStandard(errc::SubscriptOutOfRange);
    // The stacked page area shows one page at a time, every page in the same place.
    QFrame* page = fraSettings[static_cast<std::size_t>(index)];
    page->setFrameShape(QFrame::NoFrame);
    ui->stkPages->setCurrentWidget(page);
    m_currentPage = index;
}

// ---------------------------------------------------------------------------
// Size and accessibility

void frmSettings::DescribeControls() {
    for (QLabel* label : findChildren<QLabel*>()) {
        QWidget* box = label->buddy();
        if (box == nullptr) continue;
        box->setAccessibleName(captionText(label->text()));
    }
    for (const PluginSetting& setting : kPluginSettings) {
        if (setting.required()) findChild<QWidget*>(setting.box)->setAccessibleDescription("required");
    }

    for (QLineEdit* box : findChildren<QLineEdit*>()) {
        if (bindingKey(*box).isEmpty()) continue;
        // Each box is at least wide enough for the text a new installation shows.
        designTexts_.emplace_back(box, box->text());
        // A long value is read whole in the tooltip; never the password's.
        if (box->echoMode() != QLineEdit::Normal) continue;
        box->setToolTip(box->text());
        connect(box, &QLineEdit::textChanged, box, &QLineEdit::setToolTip);
    }
    for (QLabel* caption : fraSettings[0]->parentWidget()->findChildren<QLabel*>()) caption->setMinimumHeight(kCaptionHeight);
    for (QLineEdit* box : findChildren<QLineEdit*>()) box->setMinimumHeight(kBoxHeight);
    for (QComboBox* list : findChildren<QComboBox*>()) list->setMinimumHeight(kBoxHeight);
}

void frmSettings::FitToScreen() {
    for (const auto& [box, text] : designTexts_) box->setMinimumWidth(lineEditWidthFor(*box, text));
    for (QComboBox* list : findChildren<QComboBox*>()) list->setMinimumWidth(listWidthFor(*list));
    QTreeWidget* tree = ui->tvwSettings;
    tree->setMinimumWidth(std::max(kNavigationWidth, static_cast<QAbstractItemView*>(tree)->sizeHintForColumn(0) +
                                                         2 * tree->frameWidth()));

    // The natural size shows every page whole. Nested layouts keep their
    // sizes until told, and a hidden page's layout is never told by Qt.
    QWidget* pages = ui->scrPagesContents;
    pages->setMinimumSize(0, 0);
    const auto measureAfresh = [this] {
        for (QLayout* nested : findChildren<QLayout*>()) nested->invalidate();
    };
    measureAfresh();
    const QSize pagesSize = pages->sizeHint().expandedTo(pages->minimumSizeHint());
    pages->setMinimumSize(pagesSize);
    ui->scrPages->setMinimumSize(pagesSize);
    measureAfresh();
    QSize natural = sizeHint();

    // On a smaller screen the page area gives up the difference and scrolls,
    // so that the buttons stay on the screen.
    const QScreen* shownOn = screen();
    if (shownOn != nullptr) {
        const QSize frame = frameGeometry().size() - geometry().size();
        const QSize room = shownOn->availableGeometry().size() - frame;
        if (natural.height() > room.height() || natural.width() > room.width()) {
            // The scroll bars that will show take room of their own.
            const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ui->scrPages);
            const QSize bars(natural.height() > room.height() ? bar : 0, natural.width() > room.width() ? bar : 0);
            const QSize overflow = (natural + bars - room).expandedTo(QSize(0, 0));
            ui->scrPages->setMinimumSize(
                (pagesSize + bars - overflow).expandedTo(QSize(kSmallestPageArea, kSmallestPageArea)));
            measureAfresh();
            natural = sizeHint();
        }
    }
    setFixedSize(natural);
}

// ---------------------------------------------------------------------------
// Buttons

void frmSettings::cmdCancel_Click() { hide(); }

void frmSettings::cmdSave_Click() {
    WaitCursor wait;
    ui->cmdSave->setEnabled(false);
    try {
        if (!m_prefs) throw Error(errc::ObjectNotSet, kRuntimeSource, "There is no preference store to save the settings to.");
        SaveControlsToPreferences();
        ValidateRequiredSettings();
        if (!ValidateAttributeMappings()) {
            // Cancelled: nothing is committed, as after a failed check.
            wait.Restore();
            ui->cmdSave->setEnabled(true);
            return;
        }
        Prefs().WriteFlag(kIsConfiguredKey, true);
        Prefs().Commit();
        wait.Restore();
        hide();
        ui->cmdSave->setEnabled(true);
    } catch (...) {
        const std::string description = describeFailure(std::current_exception(), "Unknown error");
        wait.Restore();
        ui->cmdSave->setEnabled(true);
        ShowMessage(description, MessageIcon::Exclamation);
    }
}

void frmSettings::cmdTestConnection_Click() {
    try {
        SaveControlsToPreferences();
        ValidateRequiredSettings();
        const ConnectionValues values = ConnectionValuesOnForm();
        const bool ended = RunInBackground(
            [client = directoryClient_, values](const std::shared_ptr<const Cancellation>& cancellation) {
                DirectoryChecks(client, values, cancellation).TestConnection();
            });
        if (!ended) return;  // cancelled: there is nothing to report
        ShowMessage("Successfully connected to LDAP server.", MessageIcon::Information);
    } catch (...) {
        const std::string description = describeFailure(std::current_exception(), "Unknown error");
        ui->cmdTestConnection->setEnabled(true);
        ShowMessage(description, MessageIcon::Critical);
    }
}

void frmSettings::cmdCancelCheck_Click() {
    if (work_) work_->Cancel();
}

void frmSettings::reject() {
    if (work_) {
        work_->Cancel();
        return;
    }
    QDialog::reject();
}

void frmSettings::closeEvent(QCloseEvent* event) {
    if (work_) {
        work_->Cancel();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Directory work

bool frmSettings::RunInBackground(BackgroundWork::Work work) {
    std::erase_if(abandoned_, [](const std::unique_ptr<BackgroundWork>& done) { return done->Ended(); });
    work_ = std::make_unique<BackgroundWork>(std::move(work));
    const QPointer<QWidget> focus = focusWidget();
    ShowBusy(true);
    // Back to how it was however the wait ends; the focus too, where it still can be.
    struct Idle {
        frmSettings& form;
        QPointer<QWidget> focus;
        ~Idle() {
            form.ShowBusy(false);
            if (focus && focus->isEnabled() && focus->isVisible()) focus->setFocus();
        }
    } idle{*this, focus};
    bool ended = false;
    try {
        ended = work_->Wait();
    } catch (...) {
        work_.reset();
        throw;
    }
    if (ended) {
        work_.reset();
    } else {
        abandoned_.push_back(std::move(work_));
    }
    return ended;
}

void frmSettings::ShowBusy(bool busy) {
    if (busy) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        // The values being checked stay as they are; the tree still shows any page.
        for (QWidget* control : {static_cast<QWidget*>(ui->cmdSave), static_cast<QWidget*>(ui->cmdCancel),
                                 static_cast<QWidget*>(ui->cmdTestConnection), static_cast<QWidget*>(ui->scrPages)}) {
            enabledBeforeBusy_.emplace_back(control, control->isEnabled());
            control->setEnabled(false);
        }
        ui->prgBusy->show();
        ui->cmdCancelCheck->show();
        ui->cmdCancelCheck->setFocus();
        return;
    }
    ui->cmdCancelCheck->hide();
    ui->prgBusy->hide();
    for (const auto& [control, enabled] : enabledBeforeBusy_) control->setEnabled(enabled);
    enabledBeforeBusy_.clear();
    QApplication::restoreOverrideCursor();
}

ConnectionValues frmSettings::ConnectionValuesOnForm() const {
    return {ui->txtServerAddress->text().toStdString(), ui->txtBindUsername->text().toStdString(),
            ui->txtBindPassword->text().toStdString(), ui->txtBaseDN->text().toStdString()};
}

// ---------------------------------------------------------------------------
// Loading, saving and the required settings

void frmSettings::BindControlsToSettings() {
    for (const PluginSetting& setting : kPluginSettings) {
        if (setting.box) findChild<QWidget*>(setting.box)->setProperty("tag", QString::fromLatin1(setting.key));
    }
}

void frmSettings::ApplyShippedDefaults() {
    const FormDefaults defaults = FormDefaults::Load();
    if (defaults.IsEmpty()) return;
    for (QLineEdit* box : findChildren<QLineEdit*>()) {
        const QString key = bindingKey(*box);
        if (key.isEmpty()) continue;
        if (const std::optional<QString> text = defaults.Text(key)) box->setText(*text);
    }
}

void frmSettings::LoadPreferences(std::shared_ptr<PreferenceStore> prefs) {
    FillCodeTableCombo(*ui->cboMNUType, CodeTable::MiscNumberTypes);
    FillCodeTableCombo(*ui->cboPhoneType, CodeTable::PhoneTypes);
    FillCodeTableCombo(*ui->cboPhoneType2, CodeTable::PhoneTypes);
    FillCodeTableCombo(*ui->cboPhoneType3, CodeTable::PhoneTypes);
    m_prefs = std::move(prefs);
    LoadControlsFromPreferences();
}

void frmSettings::LoadControlsFromPreferences() {
    if (!m_prefs) return;  // no store: the controls keep their default texts
    for (QWidget* control : findChildren<QWidget*>()) {
        const QString key = bindingKey(*control);
        if (key.isEmpty()) continue;
        const std::string name = key.toStdString();
        if (auto* box = qobject_cast<QLineEdit*>(control)) {
            box->setText(QString::fromStdString(m_prefs->ReadText(name, box->text().toStdString())));
        } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
            check->setChecked(m_prefs->ReadFlag(name, check->isChecked()));
        } else if (auto* list = qobject_cast<QComboBox*>(control)) {
            SelectComboItemByData(*list, m_prefs->ReadNumber(name, list->currentIndex()));
        }
    }
}

void frmSettings::SaveControlsToPreferences() {
    if (!m_prefs) return;
    for (QWidget* control : findChildren<QWidget*>()) {
        const QString key = bindingKey(*control);
        if (key.isEmpty()) continue;
        const std::string name = key.toStdString();
        if (auto* box = qobject_cast<QLineEdit*>(control)) {
            m_prefs->WriteText(name, box->text().toStdString());
        } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
            m_prefs->WriteFlag(name, check->isChecked());
        } else if (auto* list = qobject_cast<QComboBox*>(control)) {
            m_prefs->WriteNumber(name, list->currentData().toInt());
        }
    }
}

void frmSettings::ValidateRequiredSettings() {
    for (const PluginSetting& setting : kPluginSettings) {
        if (!setting.required()) continue;
        auto* box = findChild<QLineEdit*>(setting.box);
        // Without a store the boxes themselves are what would have been saved.
        const std::string value = m_prefs ? m_prefs->ReadText(setting.key, "") : box->text().toStdString();
        if (!value.empty()) continue;
        SelectPage(box->parentWidget()->property("tag").toString());
        box->setFocus();
        throw Error(SettingsErrors::RequiredSetting, kLdapErrorSource, setting.requiredMessage);
    }
}

PreferenceStore& frmSettings::Prefs() const {
    if (!m_prefs) throw Error(errc::ObjectNotSet, kRuntimeSource, "There is no preference store to save the settings to.");
    return *m_prefs;
}

// ---------------------------------------------------------------------------
// Directory checks

bool frmSettings::ValidateAttributeMappings() {
    HideErrorIcon();
    // Every attribute box: the text boxes of the mapping pages, as they are shown.
    std::vector<QLineEdit*> boxes;
    for (std::size_t page = 1; page < fraSettings.size(); ++page) {
        for (QLineEdit* box : fraSettings[page]->findChildren<QLineEdit*>()) boxes.push_back(box);
    }
    // Blank boxes are not asked about; each other box's whole text is.
    std::vector<QLineEdit*> checked;
    std::vector<std::string> names;
    for (QLineEdit* box : boxes) {
        if (trimBlanks(box->text()).isEmpty()) continue;
        checked.push_back(box);
        names.push_back(box->text().toStdString());
    }
    if (names.empty()) return true;

    auto refused = std::make_shared<std::optional<std::size_t>>();
    const ConnectionValues values = ConnectionValuesOnForm();
    const bool ended =
        RunInBackground([client = directoryClient_, values, names, refused](
                            const std::shared_ptr<const Cancellation>& cancellation) {
            *refused = DirectoryChecks(client, values, cancellation).FirstRefusedAttribute(names);
        });
    if (!ended) return false;
    if (!refused->has_value()) return true;

    QLineEdit* box = checked[**refused];
    const QString text = QString::fromStdString(names[**refused]);
    QWidget* page = box->parentWidget();
    SelectPage(page->property("tag").toString());
    box->setFocus();
    ShowErrorIcon(*box, "'" + text + "' is not a valid LDAP attribute.");
    throw Error(SettingsErrors::InvalidAttribute, "",
                "'" + names[**refused] +
                    "' is not a valid LDAP attribute. Please refer to the documentation for your LDAP "
                    "schema for a list of valid attribute names that can be used with your server.");
}

QSpacerItem* frmSettings::ErrorIconRoom(const QLineEdit& box) const {
    // Each attribute box shares a row layout "layBox<name>" with an empty spacer.
    const auto* row = findChild<QHBoxLayout*>("layBox" + box.objectName().mid(3));
    QLayoutItem* room = row != nullptr && row->count() == 2 ? row->itemAt(1) : nullptr;
    return room != nullptr ? room->spacerItem() : nullptr;
}

void frmSettings::HideErrorIcon() {
    ui->picError->hide();
    if (errorBox_ == nullptr) return;
    if (QSpacerItem* room = ErrorIconRoom(*errorBox_)) {
        room->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        errorBox_->parentWidget()->layout()->invalidate();
    }
    errorBox_ = nullptr;
}

void frmSettings::ShowErrorIcon(QLineEdit& box, const QString& problem) {
    // Just right of the box, centred on it, never over its text: the box
    // gives up the room while the icon is shown.
    QLabel* icon = ui->picError;
    QWidget* page = box.parentWidget();
    if (QSpacerItem* room = ErrorIconRoom(box)) {
        room->changeSize(icon->width() + kErrorIconGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        page->layout()->invalidate();
        page->layout()->activate();
        errorBox_ = &box;
    }
    icon->setParent(page);
    icon->move(box.x() + box.width() + kErrorIconGap, box.y() + (box.height() - icon->height()) / 2);
    icon->setToolTip(problem);
    icon->setAccessibleName(problem);
    icon->show();
    icon->raise();
}

// ---------------------------------------------------------------------------
// Code-table pickers

void frmSettings::FillCodeTableCombo(QComboBox& list, std::int32_t table) {
    const std::int16_t number = toCodeTableNumber(table);
    const std::shared_ptr<CodeTables> tables = host_.NewCodeTables();
    if (!tables) raiseBadCodeTable(table, "the host gave no code-table object.");
    const std::shared_ptr<pugi::xml_document> document = tables->GetCodeTable(number);
    if (!document) raiseBadCodeTable(table, "the host gave no document.");

    list.clear();
    list.addItem("(None)", 0);
    const pugi::xml_node root = document->document_element();
    if (!root) raiseBadCodeTable(table, "the document has no document element.");
    for (const pugi::xml_node& row : root.children()) {
        const pugi::xml_node code = row.child("ValueCode");
        if (!code) raiseBadCodeTable(table, "a row has no ValueCode.");
        const QString codeText = QString::fromStdString(nodeText(code));
        const pugi::xml_node valueNo = row.child("ValueNo");
        if (!valueNo) raiseBadCodeTable(table, "a row has no ValueNo.");
        list.addItem(codeText, ReadValueNoText(nodeText(valueNo)));
    }
    list.setCurrentIndex(0);
}

void frmSettings::SelectComboItemByData(QComboBox& list, std::int32_t value) {
    for (int index = 0; index < list.count(); ++index) {
        if (list.itemData(index).toInt() == value) {
            list.setCurrentIndex(index);
            return;
        }
    }
    ShowMessage("No matching value found for " + list.objectName().toStdString() + " (value=" +
                    std::to_string(value) + ")",
                MessageIcon::None);
}

}  // namespace corv
