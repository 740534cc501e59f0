// The settings window driven as a user drives it, with a fake host and a
// directory client that answers every query with no rows (the window's checks
// against a real server are in SettingsFormDirectoryTest.cpp).

#include "FormDefaults.h"
#include "FormHarness.h"

#include <QCursor>
#include <QEvent>

#include <pugixml.hpp>

#include <map>
#include <tuple>

namespace corv::test {
namespace {

// Drives the settings window through FormHarness as a user would: it clicks navigation nodes and
// buttons, then checks which pages are visible, where the focus is, the messages shown, the
// preference-store calls and the directory requests. Each fixture test gets a new harness, and any
// store or host presets must come before h.Open(), because loading reads them then. Parameterised
// suites cover every navigation node, the five required settings under both Save and Test
// Connection, picker matching against code tables, and code-table documents that loading must
// reject. The tests outside the fixture build frmSettings by hand, either with no store or with a
// DocumentHost whose code tables all answer one fixed text.
const char* const kDefaultsFile = CORV_SOURCE_DIR "/LDAPConnector/forms/frmSettings.defaults.ini";

// Counts the times a widget is hidden.
class HideCounter : public QObject {
public:
    // Starts at zero for each instance, so a count read after the clicks covers only what happened
    // since the filter was installed.
    int count = 0;
    // Returning false lets every event carry on to the widget, so the filter only observes and
    // changes nothing about the page's behaviour.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Hide) ++count;
        return false;
    }
};

// Returns, as "operation key" strings, the recorded store calls from index `from` on whose
// operation starts with Write or is exactly Commit; reads are dropped. Passing the call count
// taken after loading leaves only what later actions wrote.
std::vector<std::string> WriteAndCommitCalls(const FakePreferenceStore& prefs, std::size_t from = 0) {
    std::vector<std::string> calls;
    for (std::size_t i = from; i < prefs.Calls().size(); ++i) {
        const auto& call = prefs.Calls()[i];
        // rfind with position 0 can match only at the start, so this tests whether the operation
        // name begins with "Write".
        if (call.operation.rfind("Write", 0) == 0 || call.operation == "Commit") {
            calls.push_back(call.operation + " " + call.key);
        }
    }
    return calls;
}

// Google Test builds a new fixture for each test, so every test starts with its own harness,
// store, host and message record.
class SettingsFormTest : public ::testing::Test {
protected:
    FormHarness h;
};

// ---------------------------------------------------------------------------
// Opening and navigation

TEST_F(SettingsFormTest, OpensOnTheConnectionPageWithTheFocusInServerAddress) {
    // Opens the window against an empty store; the checks below are the state right after the
    // first show.
    h.Open();
    EXPECT_EQ(h.VisiblePages(), std::vector<int>{0});
    ASSERT_NE(h.Tree()->currentItem(), nullptr);
    EXPECT_EQ(h.Tree()->currentItem()->text(0), "Connection Settings");
    EXPECT_EQ(h.Focus(), h.Box("txtServerAddress"));
    // Page 0 is drawn without a border while it is the only page visible.
    EXPECT_EQ(h.Page(0)->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(h.ErrorIcon()->isVisible());
    EXPECT_EQ(h.form->windowTitle(), "LDAP Name Importer Configuration");
    EXPECT_EQ(h.form->size(), QSize(571, 520));
}

TEST_F(SettingsFormTest, NavigationTreeHasTwoOpenBoldNodesWithPicturesAndThreePlainChildren) {
    h.Open();
    QTreeWidget* tree = h.Tree();
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    const QStringList topTexts{"Connection Settings", "Import Mappings"};
    // Both top-level nodes must be bold, expanded and carry an icon; the loop relies on exactly
    // two nodes, which the ASSERT above guarantees.
    for (int i = 0; i < 2; ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        EXPECT_EQ(node->text(0), topTexts[i]);
        EXPECT_TRUE(node->font(0).bold());
        EXPECT_TRUE(node->isExpanded());
        EXPECT_FALSE(node->icon(0).isNull());
    }
    QTreeWidgetItem* mappings = tree->topLevelItem(1);
    ASSERT_EQ(mappings->childCount(), 3);
    const QStringList childTexts{"Name Fields", "Address Fields", "Additional Fields"};
    // The three mapping children are the opposite: not bold and no icon.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(mappings->child(i)->text(0), childTexts[i]);
        EXPECT_FALSE(mappings->child(i)->font(0).bold());
        EXPECT_TRUE(mappings->child(i)->icon(0).isNull());
    }
}

TEST_F(SettingsFormTest, ImportMappingsThenNameFieldsShowTheNamePageWithoutHidingItInBetween) {
    h.Open();
    // Counts Hide events on page 1 across both clicks. Import Mappings already shows page 1, so a
    // count of zero proves that Name Fields keeps the same page shown instead of hiding it and
    // showing it again.
    HideCounter hides;
    h.Page(1)->installEventFilter(&hides);
    h.ClickNode("Import Mappings");
    EXPECT_EQ(h.VisiblePages(), std::vector<int>{1});
    EXPECT_EQ(h.Focus(), h.Box("txtUniqueId"));
    h.ClickNode("Name Fields");
    EXPECT_EQ(h.VisiblePages(), std::vector<int>{1});
    EXPECT_EQ(h.Focus(), h.Box("txtUniqueId"));
    EXPECT_EQ(hides.count, 0);
}

// One navigation case: the node text to click, the index of the single page expected to be
// visible, and the object name of the box expected to hold focus.
struct NodeCase {
    const char* node;
    int page;
    const char* focus;
};

class NodeClickTest : public SettingsFormTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(NodeClickTest, ShowsThePageAndFocusesItsFirstBox) {
    h.Open();
    h.ClickNode("Additional Fields");  // start away from every target
    h.ClickNode(GetParam().node);
    // Only the target page may be visible, so the page that was showing before must have been
    // hidden.
    EXPECT_EQ(h.VisiblePages(), std::vector<int>{GetParam().page});
    EXPECT_EQ(h.Focus(), h.Box(GetParam().focus));
    // The form's own page index must agree with what is on screen.
    EXPECT_EQ(h.form->CurrentPage(), GetParam().page);
}

// Five cases, one per node. Import Mappings and Name Fields both lead to page 1 with focus in
// txtUniqueId.
INSTANTIATE_TEST_SUITE_P(Nodes, NodeClickTest,
                         ::testing::Values(NodeCase{"Connection Settings", 0, "txtServerAddress"},
                                           NodeCase{"Import Mappings", 1, "txtUniqueId"},
                                           NodeCase{"Name Fields", 1, "txtUniqueId"},
                                           NodeCase{"Address Fields", 2, "txtAddress"},
                                           NodeCase{"Additional Fields", 3, "txtMNU"}));

TEST_F(SettingsFormTest, LeavingTheAddressPageShowsTheConnectionPageInTheSamePlaceWithoutBorder) {
    h.Open();
    h.ClickNode("Address Fields");
    // The address page's position is taken before switching, so the connection page can be checked
    // to appear at the same spot.
    const QPoint addressPosition = h.Page(2)->pos();
    h.ClickNode("Connection Settings");
    EXPECT_EQ(h.VisiblePages(), std::vector<int>{0});
    EXPECT_EQ(h.Page(0)->pos(), addressPosition);
    EXPECT_EQ(h.Page(2)->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(h.Page(0)->frameShape(), QFrame::NoFrame);
}

TEST_F(SettingsFormTest, CollapsingImportMappingsLeavesItOpen) {
    h.Open();
    QTreeWidgetItem* mappings = h.Node("Import Mappings");
    QTreeWidget* tree = h.Tree();
    // Focus and the current item are set first so the Left key reaches the tree and acts on Import
    // Mappings.
    tree->setFocus();
    tree->setCurrentItem(mappings);
    QTest::keyClick(tree, Qt::Key_Left);  // the keyboard's collapse
    // Both collapse routes must leave the node expanded, and the other top-level node must stay
    // expanded as well.
    EXPECT_TRUE(mappings->isExpanded());
    tree->collapseItem(mappings);  // what a click on the expander does
    EXPECT_TRUE(mappings->isExpanded());
    EXPECT_TRUE(h.Node("Connection Settings")->isExpanded());
}

class SsnCaptionTest : public SettingsFormTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SsnCaptionTest, TheSsnLabelShowsTheHostPreferenceExactlyAndReadsItOnce) {
    // The host preference is set before opening because the label caption is read while the window
    // is prepared.
    h.host->application().SetHostPreference("MIPerson", "Alternate SSN Label", GetParam());
    h.Open();
    EXPECT_EQ(h.Get<QLabel>("lblSSN")->text().toStdString(), GetParam());
    h.form->hide();
    h.form->show();  // a later activation prepares nothing again
    // Over open, hide and show there is exactly one host read, of this section and key.
    const std::vector<std::pair<std::string, std::string>> once{{"MIPerson", "Alternate SSN Label"}};
    EXPECT_EQ(h.host->application().Calls(), once);
    // The tree was not filled a second time, which would have doubled the top-level nodes.
    EXPECT_EQ(h.Tree()->topLevelItemCount(), 2);
}

// Text with markup-like characters and an empty text; the label must show each unchanged, so an
// empty host value does not fall back to another caption.
INSTANTIATE_TEST_SUITE_P(Captions, SsnCaptionTest, ::testing::Values("Driver License <b>No.</b>", ""));

// ---------------------------------------------------------------------------
// Loading and saving

TEST_F(SettingsFormTest, AnEmptyStoreShowsEveryDefaultAndSaveWritesThem) {
    h.Open();
    // The password is taken from the defaults file instead of being written out here. The ASSERT
    // stops the test if the file holds no password, since an empty value would make the comparison
    // below prove nothing.
    const std::string password =
        FormDefaults::LoadFile(kDefaultsFile).Text("BindPassword").value_or(QString()).toStdString();
    ASSERT_FALSE(password.empty());
    const std::map<std::string, std::string> defaults{
        {"ServerAddress", "dc1.example.com:389"},
        {"BaseDN", "cn=Users,dc=example,dc=com"},
        {"BindUsername", "cn=Administrator,cn=Users,dc=example,dc=com"},
        {"BindPassword", password},
        {"UniqueIdAttr", "sAMAccountName"},
        {"FirstNameAttr", "givenName"},
        {"LastNameAttr", "sn"},
        {"EmailAttr", "mail"},
        {"AddressAttr", "streetAddress"},
        {"CityAttr", "l"},
        {"StateAttr", "st"},
        {"PostalCodeAttr", "postalCode"},
        {"PhoneAttr", "telephoneNumber"},
        {"Phone2Attr", "facsimileTelephoneNumber"},
        {"Phone3Attr", "mobile"},
        {"MNUAttr", "employeeID"},
        {"SSNAttr", ""},
        {"StudentIDAttr", ""},
    };
    std::map<std::string, std::string> shown;
    // Every line edit whose "tag" property names a preference key is collected into a key-to-text
    // map; edits without a tag are skipped. This compares all tagged boxes at once, including the
    // empty SSN and student ID defaults.
    for (QLineEdit* box : h.form->findChildren<QLineEdit*>()) {
        const QString key = box->property("tag").toString();
        if (!key.isEmpty()) shown[key.toStdString()] = box->text().toStdString();
    }
    EXPECT_EQ(shown, defaults);
    // With nothing stored, every picker sits on its "(None)" row, whose data is 0.
    for (const char* list : {"cboPhoneType", "cboPhoneType2", "cboPhoneType3", "cboMNUType"}) {
        EXPECT_EQ(h.List(list)->currentText(), "(None)") << list;
        EXPECT_EQ(h.List(list)->currentData().toInt(), 0) << list;
    }

    // Save with defaults only: no message, every default text and type 0 written, IsConfigured
    // set, one commit, the window hidden and no override cursor left behind.
    h.Click("cmdSave");
    EXPECT_TRUE(h.messages->messages().empty());
    for (const auto& [key, text] : defaults) EXPECT_EQ(h.prefs->Text(key), text) << key;
    for (const char* key : {"PhoneType", "Phone2Type", "Phone3Type", "MNUType"}) {
        EXPECT_EQ(h.prefs->Number(key), 0) << key;
    }
    EXPECT_EQ(h.prefs->Flag("IsConfigured"), true);
    EXPECT_EQ(h.prefs->CommitCount(), 1);
    EXPECT_FALSE(h.form->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(SettingsFormTest, SaveChecksEveryNonBlankMappingInOrderWithBaseLevelQueriesOfTheTypedValues) {
    h.prefs->SetText("EmailAttr", "   ");       // blank: no query
    h.prefs->SetText("CityAttr", "  l ");       // queried as it stands
    h.prefs->SetText("StudentIDAttr", "employeeNumber");
    h.Open();
    h.Box("txtServerAddress")->setText("ldap.example.org:1389");
    h.Box("txtBindPassword")->setText("typed-secret");
    h.Click("cmdSave");

    // Queries follow mapping order from unique ID to student ID. The whitespace-only email box and
    // the empty SSN box are skipped, while "  l " is sent untrimmed. The requests carry the server
    // address and password typed into the boxes, not the stored ones.
    const std::vector<std::string> expected{"sAMAccountName", "givenName", "sn", "streetAddress", "  l ",
                                            "st", "postalCode", "telephoneNumber", "facsimileTelephoneNumber",
                                            "mobile", "employeeID", "employeeNumber"};
    EXPECT_EQ(h.directory->QueriedAttributes(), expected);
    for (const DirectoryRequest& request : h.directory->Requests()) {
        EXPECT_EQ(request.serverAddress, "ldap.example.org:1389");
        EXPECT_EQ(request.baseDN, "cn=Users,dc=example,dc=com");
        EXPECT_EQ(request.bindDN, "cn=Administrator,cn=Users,dc=example,dc=com");
        EXPECT_EQ(request.bindPassword, "typed-secret");
        EXPECT_EQ(request.filter, "(objectClass=*)");
        EXPECT_EQ(request.scope, DirectoryScope::Base);
    }
    // Saving writes both values back untrimmed, including the whitespace-only email that was not
    // queried.
    EXPECT_EQ(h.prefs->Text("EmailAttr"), "   ");
    EXPECT_EQ(h.prefs->Text("CityAttr"), "  l ");
    EXPECT_EQ(h.prefs->CommitCount(), 1);
}

TEST_F(SettingsFormTest, StoredValuesAreShownAsStored) {
    // The stored values keep their surrounding spaces on screen. PhoneType 3 selects the row whose
    // data is 3, which is "Cell" in the host's default table.
    h.prefs->SetText("ServerAddress", " ldap1:389 ");
    h.prefs->SetText("SSNAttr", "");
    h.prefs->SetText("StudentIDAttr", "employeeNumber");
    h.prefs->SetNumber("PhoneType", 3);
    h.Open();
    EXPECT_EQ(h.Box("txtServerAddress")->text(), " ldap1:389 ");
    EXPECT_EQ(h.Box("txtSSN")->text(), "");
    EXPECT_EQ(h.Box("txtStudentID")->text(), "employeeNumber");
    EXPECT_EQ(h.List("cboPhoneType")->currentText(), "Cell");
}

TEST_F(SettingsFormTest, CloseWritesNothingButKeepsWhatATestConnectionWroteUncommitted) {
    h.Open();
    // The call count after loading separates what loading read from anything the Cancel path might
    // write.
    const std::size_t afterLoad = h.prefs->Calls().size();
    h.Box("txtCity")->setText("locality");
    h.Click("cmdCancel");
    EXPECT_FALSE(h.form->isVisible());
    EXPECT_TRUE(WriteAndCommitCalls(*h.prefs, afterLoad).empty());
    // has_value() false means CityAttr was never written, so the edit in the box was discarded.
    EXPECT_FALSE(h.prefs->Text("CityAttr").has_value());

    h.form->show();
    // Test Connection stores the box values without committing, and the following Cancel leaves
    // that write in place.
    h.Click("cmdTestConnection");
    h.Click("cmdCancel");
    EXPECT_EQ(h.prefs->Text("CityAttr"), "locality");
    EXPECT_EQ(h.prefs->CommitCount(), 0);
    EXPECT_FALSE(h.prefs->Flag("IsConfigured").has_value());
}

TEST_F(SettingsFormTest, ABlankServerAddressPassesTheRequiredCheck) {
    h.Open();
    h.Box("txtServerAddress")->setText(" ");
    // A single space counts as filled, so the check passes and the connection test goes ahead.
    h.Click("cmdTestConnection");
    ASSERT_EQ(h.messages->messages().size(), 1u);
    EXPECT_EQ(h.messages->messages()[0].text, "Successfully connected to LDAP server.");
    EXPECT_EQ(h.messages->messages()[0].icon, MessageIcon::Information);
    EXPECT_FALSE(h.messages->messages()[0].caption.has_value());
    // Test Connection queries only the last-name attribute (default "sn"). The directory returns
    // no rows here, yet the success message still appears.
    EXPECT_EQ(h.directory->QueriedAttributes(), std::vector<std::string>{"sn"});
    // After the test the button is enabled again and the busy cursor has been removed.
    EXPECT_TRUE(h.Get<QPushButton>("cmdTestConnection")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The five required settings, for Save and for Test Connection.
struct RequiredCase {
    // Boxes cleared before the button press; the key of the first one is checked to have been
    // written as "".
    std::vector<const char*> emptied;
    const char* startNode;  // the page shown when the button is pressed
    const char* message;
    int page;
    const char* focus;
};

class RequiredSettingTest : public SettingsFormTest,
                            public ::testing::WithParamInterface<std::tuple<RequiredCase, const char*>> {};

TEST_P(RequiredSettingTest, TheFirstMissingSettingIsReportedOnItsPage) {
    const auto& [c, button] = GetParam();
    // Save and Test Connection report the same missing setting with different icons, so the test
    // needs to know which button it pressed.
    const bool save = std::string(button) == "cmdSave";
    h.Open();
    for (const char* box : c.emptied) h.Box(box)->clear();
    h.ClickNode(c.startNode);
    h.Click(button);

    ASSERT_EQ(h.messages->messages().size(), 1u);
    const RecordedMessage shown = h.messages->messages()[0];
    EXPECT_EQ(shown.text, c.message);
    // Save uses Exclamation and Test Connection uses Critical for the same text.
    EXPECT_EQ(shown.icon, save ? MessageIcon::Exclamation : MessageIcon::Critical);
    EXPECT_FALSE(shown.caption.has_value());
    EXPECT_EQ(h.VisiblePages(), std::vector<int>{c.page});
    EXPECT_EQ(h.Focus(), h.Box(c.focus));
    EXPECT_TRUE(h.directory->Requests().empty());
    // The edited values went in before the checks, uncommitted.
    EXPECT_EQ(h.prefs->Text(h.Box(c.emptied.front())->property("tag").toString().toStdString()), "");
    EXPECT_EQ(h.prefs->CommitCount(), 0);
    EXPECT_FALSE(h.prefs->Flag("IsConfigured").has_value());
    EXPECT_TRUE(h.form->isVisible());
    EXPECT_TRUE(h.Get<QPushButton>(button)->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Combine gives ten tests: five cases, each run once with each button. When two boxes are cleared,
// only the one checked first is reported, so the checks run server address, base DN, unique ID,
// first name, last name. Each start node is away from the page of the box to be focused, except
// where that page is already the target.
INSTANTIATE_TEST_SUITE_P(
    Settings, RequiredSettingTest,
    ::testing::Combine(
        ::testing::Values(
            RequiredCase{{"txtServerAddress", "txtBaseDN"}, "Connection Settings", "Server Address is required.", 0,
                         "txtServerAddress"},
            RequiredCase{{"txtBaseDN"}, "Address Fields", "Base DN is required.", 0, "txtBaseDN"},
            RequiredCase{{"txtUniqueId", "txtFirstName"}, "Connection Settings", "Unique ID Attribute is required.", 1,
                         "txtUniqueId"},
            RequiredCase{{"txtFirstName"}, "Connection Settings", "First Name Attribute is required.", 1,
                         "txtFirstName"},
            RequiredCase{{"txtLastName"}, "Additional Fields", "Last Name Attribute is required.", 1, "txtLastName"}),
        ::testing::Values("cmdSave", "cmdTestConnection")));

// With no store, LoadPreferences(nullptr) still shows the defaults. Test Connection makes its one
// query, while Save only reports that there is no store, queries nothing and leaves the window
// open.
TEST(SettingsFormWithoutStore, TestConnectionChecksTheBoxesAndSaveSaysThereIsNoStore) {
    ScopedRecordingMessages messages;
    FakeHostFactory host;
    auto directory = std::make_shared<RecordingDirectoryClient>();
    frmSettings form(host);
    form.SetDirectoryClient(directory);
    form.LoadPreferences(nullptr);
    form.show();
    // Waiting until the window is exposed makes sure the mouse clicks below land on a shown
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.findChild<QLineEdit*>("txtServerAddress")->text(), "dc1.example.com:389");

    QTest::mouseClick(form.findChild<QPushButton*>("cmdTestConnection"), Qt::LeftButton);
    QTest::mouseClick(form.findChild<QPushButton*>("cmdSave"), Qt::LeftButton);
    ASSERT_EQ(messages->messages().size(), 2u);
    EXPECT_EQ(messages->messages()[0].text, "Successfully connected to LDAP server.");
    EXPECT_EQ(messages->messages()[1].text, "There is no preference store to save the settings to.");
    EXPECT_EQ(messages->messages()[1].icon, MessageIcon::Exclamation);
    EXPECT_EQ(directory->Requests().size(), 1u);  // Save queried nothing
    EXPECT_TRUE(form.isVisible());
}

// ---------------------------------------------------------------------------
// Code-table pickers

TEST_F(SettingsFormTest, PickersAreFilledFromTheirCodeTablesWithNoneFirst) {
    h.Open();
    QComboBox* phone = h.List("cboPhoneType");
    // "(None)" is row 0 with data 0, and the table rows follow it; in this table each row's data
    // equals its index.
    ASSERT_EQ(phone->count(), 5);
    const QStringList texts{"(None)", "Home", "Work", "Cell", "Fax"};
    for (int i = 0; i < phone->count(); ++i) {
        EXPECT_EQ(phone->itemText(i), texts[i]);
        EXPECT_EQ(phone->itemData(i).toInt(), i);
    }
    QComboBox* mnu = h.List("cboMNUType");
    ASSERT_EQ(mnu->count(), 3);
    EXPECT_EQ(mnu->itemText(1), "Employee ID");
    EXPECT_FALSE(mnu->isEditable());

    std::vector<std::int16_t> tables;
    for (const CodeTableCall& call : h.host->codeTables().Calls()) tables.push_back(call.table);
    // Table 86 fills cboMNUType first, then table 69 fills each of the three phone pickers, and
    // each fill asks the host for a new code-table object.
    EXPECT_EQ(tables, (std::vector<std::int16_t>{86, 69, 69, 69}));
    EXPECT_EQ(h.host->CodeTablesCount(), 4);  // a new code-table object per fill
}

TEST_F(SettingsFormTest, AStoredTypeSelectsTheFirstRowCarryingIt) {
    // A second row carrying 3 is added after "Cell"; landing on index 3 shows that the first
    // matching row wins.
    h.host->codeTables().AddRow(69, 3, "Mobile");  // a second row with 3
    // Emptying table 86 leaves cboMNUType with only "(None)".
    h.host->codeTables().Clear(86);
    h.prefs->SetNumber("Phone3Type", 3);
    h.Open();
    EXPECT_EQ(h.List("cboPhoneType3")->currentText(), "Cell");
    EXPECT_EQ(h.List("cboPhoneType3")->currentIndex(), 3);
    EXPECT_EQ(h.List("cboMNUType")->count(), 1);  // an empty table leaves "(None)" alone
    EXPECT_EQ(h.List("cboMNUType")->currentText(), "(None)");
    EXPECT_TRUE(h.messages->messages().empty());
}

struct UnmatchedCase {
    const char* key;
    std::int32_t stored;
    const char* list;
    const char* message;
};

class UnmatchedTypeTest : public SettingsFormTest, public ::testing::WithParamInterface<UnmatchedCase> {};

// A stored type that no row carries produces one message, with no icon and no caption, naming the
// picker and the value; the picker stays on "(None)".
TEST_P(UnmatchedTypeTest, AStoredTypeNoRowCarriesIsReportedAndNoneStaysSelected) {
    h.prefs->SetNumber(GetParam().key, GetParam().stored);
    h.Open();
    ASSERT_EQ(h.messages->messages().size(), 1u);
    EXPECT_EQ(h.messages->messages()[0].text, GetParam().message);
    EXPECT_EQ(h.messages->messages()[0].icon, MessageIcon::None);
    EXPECT_FALSE(h.messages->messages()[0].caption.has_value());
    EXPECT_EQ(h.List(GetParam().list)->currentText(), "(None)");
}

// One value above every row and one negative value; both the picker name and the number appear in
// the message exactly as stored.
INSTANTIATE_TEST_SUITE_P(
    Values, UnmatchedTypeTest,
    ::testing::Values(UnmatchedCase{"Phone2Type", 99, "cboPhoneType2", "No matching value found for cboPhoneType2 (value=99)"},
                      UnmatchedCase{"MNUType", -5, "cboMNUType", "No matching value found for cboMNUType (value=-5)"}));

// A host whose code tables answer one fixed document text.
class DocumentHost : public FakeHostFactory {
public:
    // Every code-table object this host makes answers every table number with the same text, so
    // all four pickers read the same rows.
    explicit DocumentHost(std::string xml) : xml_(std::move(xml)) {}
    std::shared_ptr<CodeTables> NewCodeTables() override {
        class Tables : public CodeTables {
        public:
            explicit Tables(std::string xml) : xml_(std::move(xml)) {}
            std::shared_ptr<pugi::xml_document> GetCodeTable(std::int16_t) override {
                auto document = std::make_shared<pugi::xml_document>();
                // The parse status is not checked, so an empty text gives a document with no
                // element, which the NoDocumentElement case depends on.
                document->load_string(xml_.c_str());
                return document;
            }
            // Lookups in either direction answer null; only the document matters to these tests.
            Variant CodeFromValueNo(std::int16_t, const Variant&) override { return Variant::null(); }
            Variant ValueNoFromCode(std::int16_t, const std::string&) override { return Variant::null(); }

        private:
            std::string xml_;
        };
        return std::make_shared<Tables>(xml_);
    }

private:
    std::string xml_;
};

// Rows keep their document order, and a row's children may come in any order. ValueNo text follows
// the ReadValueNoText rules: " 1 2 " gives 12, "12abc" gives 12, empty gives 0 and "2.5" rounds
// half to even, giving 2. Only the first ValueNo counts, so 9 is ignored. CDATA text is read as
// plain text.
TEST(CodeTableDocument, RowsAreReadInDocumentOrderWithTheirValueNoTextAsNumber) {
    ScopedRecordingMessages messages;
    DocumentHost host(
        "<Table>"
        "<Row><ValueNo> 1 2 </ValueNo><ValueCode>Pager</ValueCode></Row>"
        "<Row><ValueCode>Other</ValueCode><ValueNo>12abc</ValueNo></Row>"
        "<Row><ValueCode><![CDATA[A&B]]></ValueCode><ValueNo></ValueNo></Row>"
        "<Row><ValueCode>Half</ValueCode><ValueNo>2.5</ValueNo><ValueNo>9</ValueNo></Row>"
        "</Table>");
    frmSettings form(host);
    form.LoadPreferences(nullptr);
    QComboBox* list = form.findChild<QComboBox*>("cboPhoneType");
    ASSERT_EQ(list->count(), 5);
    const QStringList texts{"(None)", "Pager", "Other", "A&B", "Half"};
    const std::vector<int> numbers{0, 12, 12, 0, 2};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(list->itemText(i), texts[i]);
        EXPECT_EQ(list->itemData(i).toInt(), numbers[static_cast<std::size_t>(i)]);
    }
    // With no store, no stored type exists, so the first row stays selected.
    EXPECT_EQ(list->currentIndex(), 0);
}

struct BadDocumentCase {
    const char* name;
    const char* xml;
    std::int32_t number;
};

// Each case is a document that loading must reject with an Error of the given number.
class BadCodeTableDocumentTest : public ::testing::TestWithParam<BadDocumentCase> {};

TEST_P(BadCodeTableDocumentTest, LoadingFailsWithAnError) {
    DocumentHost host(GetParam().xml);
    frmSettings form(host);
    try {
        form.LoadPreferences(std::make_shared<FakePreferenceStore>());
        // Reached only if loading returned normally, which fails the case.
        FAIL() << "loaded";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), GetParam().number);
    }
}

// Structural faults give 91: no document element, a row missing ValueCode or ValueNo, or loose
// text among the rows. A ValueNo one past the 32-bit maximum gives errc::Overflow. The name lambda
// turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(
    Documents, BadCodeTableDocumentTest,
    ::testing::Values(BadDocumentCase{"NoDocumentElement", "", 91},
                      BadDocumentCase{"RowWithoutValueCode", "<T><R><ValueNo>1</ValueNo></R></T>", 91},
                      BadDocumentCase{"RowWithoutValueNo", "<T><R><ValueCode>A</ValueCode></R></T>", 91},
                      BadDocumentCase{"TextRow", "<T>stray<R><ValueCode>A</ValueCode><ValueNo>1</ValueNo></R></T>", 91},
                      BadDocumentCase{"ValueNoOutOfRange",
                                      "<T><R><ValueCode>A</ValueCode><ValueNo>2147483648</ValueNo></R></T>",
                                      errc::Overflow}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corv::test
