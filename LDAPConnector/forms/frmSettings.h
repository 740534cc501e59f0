#pragma once
// frmSettings: the configuration window of the LDAP Name Importer. It edits
// the plug-in's preference store: the connection settings, the directory
// attribute mapped onto each person field, and the code-table values given to
// imported phones and the miscellaneous number. The design (captions, default
// texts, positions) lives in frmSettings.ui. Which control shows which setting,
// and which settings are required, is the plug-in's table kPluginSettings:
// each of those controls carries its preference key in its "tag" property,
// and a text box or drop-down list takes part in loading and saving when it
// carries one.
//
// Use (what DisplayConfigurationForm does through the launcher):
//
//   frmSettings form(hostFactory);
//   form.LoadPreferences(prefs);   // fills the pickers, then every tagged control
//   form.ShowModal();              // returns when Save or Close hid the window
//
// Save writes every tagged control into the store, checks the required
// settings and every mapped attribute name against the directory, then writes
// "IsConfigured" and commits. Test Connection runs one base-level query with
// the values typed on the window. The directory work of both runs on a thread
// of its own: meanwhile the window shows a busy pointer and a progress bar,
// keeps answering, and offers Cancel (or Esc), which gives up on the work and
// leaves the button's handler without a message and without a commit.

#include "BackgroundWork.h"
#include "ImageList.h"
#include "host/ErrorNumbers.h"  // SettingsErrors: the errors the window raises itself

#include <QDialog>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QFrame;
class QLineEdit;
class QSpacerItem;
class QTreeWidgetItem;

namespace Ui {
class frmSettings;
}

namespace corv {

class DirectoryClient;
struct ConnectionValues;
class HostApplication;
class HostObjectFactory;
class PreferenceStore;

class frmSettings : public QDialog {
    Q_OBJECT

public:
    // `host` creates the code-table objects of the pickers and, unless
    // `application` is given, the host application object that the first
    // activation reads the SSN caption through. `host` must outlive the window.
    explicit frmSettings(HostObjectFactory& host, std::shared_ptr<HostApplication> application = nullptr,
                         QWidget* parent = nullptr);
    ~frmSettings() override;

    // Fills the type pickers from the host's code tables, keeps `prefs` and
    // loads every tagged control from it. `prefs` may be null: the controls
    // then keep their default texts and Save has nowhere to write.
    void LoadPreferences(std::shared_ptr<PreferenceStore> prefs);

    // The directory client of the connection test and the attribute check;
    // null (the default) is the libldap client.
    void SetDirectoryClient(std::shared_ptr<DirectoryClient> client);

    // The host application object the window was given or created on its
    // first activation (null before), for callers that keep it.
    std::shared_ptr<HostApplication> HostApplicationObject() const;

    // Shows the window modally and returns when it has been hidden or closed.
    // A failure of the first activation (the host's SSN caption read) closes
    // the window and is raised again from here.
    void ShowModal();

    // A failure that arose inside an event handler and could not be raised
    // there (Qt does not carry exceptions through its event loop); taking it
    // clears it.
    std::exception_ptr TakeDeferredError();

    // Selects the navigation node with `key` and shows its page; an unknown key does nothing.
    void SelectPage(const QString& key);
    // Makes the page container `index` (0..3) the visible page.
    void ShowPageFrame(std::int32_t index);
    std::int32_t CurrentPage() const { return m_currentPage; }

    // Replaces the entries of `list` with "(None)" (item data 0) and the rows
    // of host code table `table`, then selects "(None)".
    void FillCodeTableCombo(QComboBox& list, std::int32_t table);
    // Selects the first entry of `list` whose item data is `value`; otherwise
    // tells the user so and leaves the selection as it is.
    void SelectComboItemByData(QComboBox& list, std::int32_t value);

protected:
    void showEvent(QShowEvent* event) override;
    // While directory work runs, closing the window (Esc, the close box) cancels the work instead.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Navigation
    void Form_Activate();
    void BuildNavigationTree();
    void tvwSettings_NodeClick(QTreeWidgetItem* node);
    // The current node changed (mouse or keyboard): its page is shown, the focus stays.
    void tvwSettings_NodeSelected(QTreeWidgetItem* node);
    void tvwSettings_Collapse(QTreeWidgetItem* node);
    QTreeWidgetItem* FindNode(const QString& key) const;
    // The page a node shows and the control it focuses; null for an unknown key.
    struct NodeTarget {
        const char* key;
        std::int32_t page;
        const char* focus;  // object name
    };
    const NodeTarget* TargetOfNode(const QString& key) const;

    // Size and accessibility
    // Names every box and picker after its label, marks the required ones,
    // and keeps each box's whole text in its tooltip (not the password's).
    void DescribeControls();
    // The natural size: nothing cut at the current font; on a screen too
    // small for it, the page area scrolls. The frame stays fixed at that size.
    void FitToScreen();
    // Shows the error icon beside `box`, named and tipped with `problem`.
    void ShowErrorIcon(QLineEdit& box, const QString& problem);
    void HideErrorIcon();
    // The room beside an attribute box that the error icon takes while shown.
    QSpacerItem* ErrorIconRoom(const QLineEdit& box) const;

    // Buttons
    void cmdCancel_Click();
    void cmdSave_Click();
    void cmdTestConnection_Click();
    void cmdCancelCheck_Click();

    // Directory work
    // Runs `work` off the window's thread and waits for it while the window
    // shows that it is busy and offers Cancel. True when the work ended (a
    // failure of it is raised here), false when it was cancelled.
    bool RunInBackground(BackgroundWork::Work work);
    void ShowBusy(bool busy);
    // The connection values as typed, for work off the window's thread.
    ConnectionValues ConnectionValuesOnForm() const;

    // Binding and checks
    // Gives each control of kPluginSettings its key as its tag.
    void BindControlsToSettings();
    void ApplyShippedDefaults();
    void LoadControlsFromPreferences();
    void SaveControlsToPreferences();
    void ValidateRequiredSettings();
    // False when the check was cancelled.
    bool ValidateAttributeMappings();
    PreferenceStore& Prefs() const;

    std::unique_ptr<Ui::frmSettings> ui;
    HostObjectFactory& host_;
    std::shared_ptr<HostApplication> application_;
    std::shared_ptr<DirectoryClient> directoryClient_;
    ImageList imglIcons;
    std::array<QFrame*, 4> fraSettings{};
    std::exception_ptr deferredError_;
    std::vector<std::pair<QLineEdit*, QString>> designTexts_;  // each box and the text it was created with
    QLineEdit* errorBox_ = nullptr;  // the box the error icon stands beside
    std::unique_ptr<BackgroundWork> work_;  // the directory work being waited for
    // Cancelled work whose thread may still be finishing; joined when the window goes.
    std::vector<std::unique_ptr<BackgroundWork>> abandoned_;
    std::vector<std::pair<QWidget*, bool>> enabledBeforeBusy_;

    std::shared_ptr<PreferenceStore> m_prefs;
    bool m_activated = false;
    std::int32_t m_currentPage = 0;
};

}  // namespace corv
