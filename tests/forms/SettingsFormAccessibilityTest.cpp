// What an assistive tool and a keyboard user meet in the settings window:
// names and descriptions of every control, labels with their mnemonics, the
// page following the tree's current node, and the password kept out of the
// clipboard and the accessibility interface.

#include "FormHarness.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QClipboard>

#include <map>
#include <set>

namespace corv::test {
namespace {

// Asks Qt for the widget's accessibility interface and reads one text role from it. A widget
// without an interface yields an empty string, so the test gets a failed comparison rather than a
// null dereference.
QString AccessibleText(QWidget* widget, QAccessible::Text kind) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(kind) : QString();
}

// The control's name as an assistive tool reads it. Qt on Linux names a
// drop-down list by its current entry and gives its label as the "labelled
// by" relation instead; the window's own name for it is its accessibleName.
QString AccessibleName(QWidget* control) {
    // Any control other than a drop-down list answers with its Name role as it stands.
    if (qobject_cast<QComboBox*>(control) == nullptr) return AccessibleText(control, QAccessible::Name);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
    QString labelledBy;
    // Walks every Label relation and keeps the name of the last one. With the single label a
    // control normally has, that is exactly the label's name.
    for (const auto& [other, relation] : accessible->relations(QAccessible::Label)) {
        labelledBy = other->text(QAccessible::Name);
    }
    // The label relation must carry the same name the window set as accessibleName. With no
    // relation at all, labelledBy stays empty, and this fails unless the accessibleName is empty
    // too.
    EXPECT_EQ(labelledBy, control->accessibleName()) << control->objectName().toStdString();
    // The accessibleName is returned, not the Name role, because on this platform the Name role
    // would be the list's current entry.
    return control->accessibleName();
}

// One row per control: the page index it must sit on, its objectName, the name an assistive tool
// must read, and whether its Description must mention "required".
struct ControlCase {
    int page;
    const char* control;
    const char* name;
    bool required;
};

// The txtSSN row expects "Tax Number" only because SetUp sets that host caption before the window
// opens.
const ControlCase kControls[] = {
    {0, "txtServerAddress", "LDAP Server", true},
    {0, "txtBaseDN", "Base DN", true},
    {0, "txtBindUsername", "Bind DN (required for Active Directory)", false},
    {0, "txtBindPassword", "Bind Password (required for Active Directory)", false},
    {1, "txtUniqueId", "Unique ID Attribute", true},
    {1, "txtFirstName", "First Name Attribute", true},
    {1, "txtLastName", "Last Name Attribute", true},
    {1, "txtEmail", "E-mail Attribute", false},
    {2, "txtAddress", "Street Address Attribute", false},
    {2, "txtCity", "City/Locality Attribute", false},
    {2, "txtState", "State Attribute", false},
    {2, "txtPostalCode", "Postal Code Attribute", false},
    {2, "txtPhone", "Phone Number Attribute", false},
    {2, "cboPhoneType", "Phone Number Type", false},
    {2, "txtPhone2", "Phone Number 2 Attribute", false},
    {2, "cboPhoneType2", "Phone Number 2 Type", false},
    {2, "txtPhone3", "Phone Number 3 Attribute", false},
    {2, "cboPhoneType3", "Phone Number 3 Type", false},
    {3, "txtMNU", "MNU (Misc. Number) Attribute", false},
    {3, "cboMNUType", "MNU Type", false},
    {3, "txtSSN", "Tax Number", false},
    {3, "txtStudentID", "Student ID Attribute", false},
};

class SettingsFormAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The caption must be set before Open, since the SSN label and name are read from it when
        // the window opens.
        h.host->application().SetHostPreference("MIPerson", "Alternate SSN Label", "Tax Number");
        h.Open();
    }
    FormHarness h;
};

TEST_F(SettingsFormAccessibilityTest, EveryBoxAndPickerIsNamedAfterItsLabelAndTheRequiredOnesSaySo) {
    // Mnemonic keys are kept per page, so a key counts as a clash only within one page. For
    // example, 'B' on page 0 and 'B' on page 1 both pass.
    std::map<int, std::set<QChar>> mnemonics;
    for (const ControlCase& c : kControls) {
        SCOPED_TRACE(c.control);
        QWidget* control = h.Get<QWidget>(c.control);
        EXPECT_EQ(AccessibleName(control), c.name);
        EXPECT_EQ(AccessibleText(control, QAccessible::Description).contains("required"), c.required);

        // Its label is its buddy, with a mnemonic of its own on the page
        // (the host's SSN caption is shown as it stands, without one).
        QLabel* label = nullptr;
        // Scans every label in the window for the one whose buddy is this control. If several
        // labels match, the last one found is used.
        for (QLabel* candidate : h.form->findChildren<QLabel*>()) {
            if (candidate->buddy() == control) label = candidate;
        }
        ASSERT_NE(label, nullptr);
        // The label must be a direct child of the page given in the table row.
        EXPECT_EQ(label->parentWidget(), h.Page(c.page));
        const QKeySequence mnemonic = QKeySequence::mnemonic(label->text());
        // The SSN label shows the host caption as it stands, so it must carry no mnemonic, and it
        // takes no part in the clash check.
        if (std::string(c.control) == "txtSSN") {
            EXPECT_TRUE(mnemonic.isEmpty());
            continue;
        }
        ASSERT_FALSE(mnemonic.isEmpty());
        // The key is the character right after the first '&', upper-cased so that 'b' and 'B'
        // count as the same key. For example, "&Base DN" gives 'B'.
        const QChar key = label->text()[label->text().indexOf('&') + 1].toUpper();
        // set::insert reports false for a key already present on the page, which marks a clash.
        EXPECT_TRUE(mnemonics[c.page].insert(key).second) << "clash on " << key.toLatin1();
        // Save, Close and Test Connection keep their keys.
        EXPECT_FALSE(QString("SCT").contains(key)) << key.toLatin1();
    }
}

TEST_F(SettingsFormAccessibilityTest, TheErrorIconIsNamedAndTheButtonsKeepTheirKeys) {
    // The error icon must have a non-empty Name. Its tooltip must equal its accessibleName, so
    // pointer users and assistive tools read the same text.
    EXPECT_FALSE(AccessibleText(h.ErrorIcon(), QAccessible::Name).isEmpty());
    EXPECT_EQ(h.ErrorIcon()->toolTip(), h.ErrorIcon()->accessibleName());
    // Alt+S, Alt+C and Alt+T are the same letters the label loop above forbids as mnemonics.
    const std::map<std::string, QKeySequence> keys{
        {"cmdSave", QKeySequence(Qt::ALT | Qt::Key_S)},
        {"cmdCancel", QKeySequence(Qt::ALT | Qt::Key_C)},
        {"cmdTestConnection", QKeySequence(Qt::ALT | Qt::Key_T)}};
    for (const auto& [name, key] : keys) EXPECT_EQ(h.Get<QPushButton>(name.c_str())->shortcut(), key) << name;
}

// Names the tree node to show first, the key pressed with Alt, and the objectName of the control
// that must end up with focus.
struct MnemonicCase {
    const char* node;
    Qt::Key key;
    const char* focus;
};

// Derives from the fixture so that every parameter runs the same SetUp, with the caption set and
// the window opened.
class MnemonicTest : public SettingsFormAccessibilityTest, public ::testing::WithParamInterface<MnemonicCase> {};

TEST_P(MnemonicTest, AltAndTheLabelsKeyFocusesItsBox) {
    // Alt mnemonics reach only the active window, so the window is activated and the test waits
    // until the platform confirms it before pressing keys.
    QApplication::setActiveWindow(h.form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.form.get()));
    // The node's page is shown first, because the mnemonic belongs to a label on that page.
    h.ClickNode(GetParam().node);
    QTest::keyClick(h.form.get(), GetParam().key, Qt::AltModifier);
    EXPECT_EQ(h.Focus(), h.Get<QWidget>(GetParam().focus));
}

// The cases cover a digit key (2 for Phone Number 2) and drop-down lists, which take their focus
// through a labelled buddy like the boxes do.
INSTANTIATE_TEST_SUITE_P(Keys, MnemonicTest,
                         ::testing::Values(MnemonicCase{"Connection Settings", Qt::Key_B, "txtBaseDN"},
                                           MnemonicCase{"Connection Settings", Qt::Key_P, "txtBindPassword"},
                                           MnemonicCase{"Name Fields", Qt::Key_L, "txtLastName"},
                                           MnemonicCase{"Address Fields", Qt::Key_2, "txtPhone2"},
                                           MnemonicCase{"Address Fields", Qt::Key_M, "cboPhoneType3"},
                                           MnemonicCase{"Additional Fields", Qt::Key_Y, "cboMNUType"}));

TEST_F(SettingsFormAccessibilityTest, AnEmptyHostCaptionStillLeavesTheSsnBoxNamed) {
    // A separate harness is opened with an empty caption. The label must then be empty, yet the
    // box must still be named "SSN Attribute".
    FormHarness other;
    other.host->application().SetHostPreference("MIPerson", "Alternate SSN Label", "");
    other.Open();
    EXPECT_EQ(other.Get<QLabel>("lblSSN")->text(), "");
    EXPECT_EQ(AccessibleText(other.Box("txtSSN"), QAccessible::Name), "SSN Attribute");
}

TEST_F(SettingsFormAccessibilityTest, ABoxShowsItsWholeTextAsItsTooltip) {
    QLineEdit* base = h.Box("txtBaseDN");
    // The tooltip follows the text, both at opening and after a long DN is set. The password box
    // keeps an empty tooltip so that hovering never shows the secret.
    EXPECT_EQ(base->toolTip(), base->text());
    const QString longDN = "ou=People,ou=Faculty of Engineering,ou=North Campus,dc=university,dc=example,dc=edu";
    base->setText(longDN);
    EXPECT_EQ(base->toolTip(), longDN);
    EXPECT_TRUE(h.Box("txtBindPassword")->toolTip().isEmpty());
}

TEST_F(SettingsFormAccessibilityTest, ThePasswordNeverReachesTheClipboardOrTheAccessibilityInterface) {
    const QString secret = "s3cret-Bind-pw";
    QLineEdit* password = h.Box("txtBindPassword");
    password->setText(secret);
    // The clipboard is seeded with a known value first, so whatever Copy or Cut leaves there can
    // be checked for the secret.
    QApplication::clipboard()->setText("before");
    password->setFocus();
    password->selectAll();
    // Copy and then Cut run with the whole text selected; either one could place the secret on the
    // clipboard.
    QTest::keySequence(password, QKeySequence::Copy);
    QTest::keySequence(password, QKeySequence::Cut);
    EXPECT_FALSE(QApplication::clipboard()->text().contains(secret));

    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(password);
    ASSERT_NE(accessible, nullptr);
    // Every plain text role of the password box is checked for the secret.
    for (QAccessible::Text kind : {QAccessible::Name, QAccessible::Value, QAccessible::Description, QAccessible::Help}) {
        EXPECT_FALSE(accessible->text(kind).contains(secret)) << kind;
    }
    // A text interface is optional. When one exists, neither the full text range nor the line at
    // offset 0 may contain the secret.
    if (QAccessibleTextInterface* text = accessible->textInterface()) {
        EXPECT_FALSE(text->text(0, text->characterCount()).contains(secret));
        int start = 0;
        int end = 0;
        EXPECT_FALSE(text->textAtOffset(0, QAccessible::LineBoundary, &start, &end).contains(secret));
    }
}

TEST_F(SettingsFormAccessibilityTest, ThePageFollowsTheTreesCurrentNodeByKeyboardWithTheFocusInTheTree) {
    QTreeWidget* tree = h.Tree();
    tree->setFocus();
    ASSERT_EQ(tree->currentItem()->text(0), "Connection Settings");
    // Down from "Connection Settings" reaches "Import Mappings" first, which shows page 1, the
    // same page as "Name Fields" below it.
    const std::vector<std::pair<const char*, int>> down{
        {"Import Mappings", 1}, {"Name Fields", 1}, {"Address Fields", 2}, {"Additional Fields", 3}};
    for (const auto& [node, page] : down) {
        QTest::keyClick(tree, Qt::Key_Down);
        EXPECT_EQ(tree->currentItem()->text(0), node);
        EXPECT_EQ(h.VisiblePages(), std::vector<int>{page}) << node;
        // Focus stays in the tree at each step, so browsing the nodes never pulls the keyboard
        // into a page.
        EXPECT_EQ(h.Focus(), tree) << node;
    }
    QTest::keyClick(tree, Qt::Key_Home);
    EXPECT_EQ(h.VisiblePages(), std::vector<int>{0});
    // Enter still takes the keyboard to the page's first box.
    QTest::keyClick(tree, Qt::Key_End);
    // End makes "Additional Fields" current. Return then moves focus to txtMNU, the first box of
    // page 3.
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(h.Focus(), h.Box("txtMNU"));
}

}  // namespace
}  // namespace corv::test
