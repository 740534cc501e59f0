#pragma once
// One settings window under test: a fake host and preference store, the
// recording message service, the window created, loaded and shown (not
// modally), and small helpers to reach its controls by object name and to
// click as a user does.

#include "FakeHost.h"
#include "RecordingDirectoryClient.h"
#include "RecordingMessageService.h"
#include "frmSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace corv::test {

class FormHarness {
public:
    explicit FormHarness(std::shared_ptr<DirectoryClient> directory = nullptr)
        : directory(std::make_shared<RecordingDirectoryClient>(std::move(directory))) {}
    ~FormHarness() {
        if (form) form->hide();
    }

    // Creates the window, loads it from `prefs` and shows it.
    void Open() {
        form = std::make_unique<frmSettings>(*host);
        form->SetDirectoryClient(directory);
        form->LoadPreferences(prefs);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    template <class T>
    T* Get(const char* name) const {
        T* control = form->findChild<T*>(name);
        EXPECT_NE(control, nullptr) << name;
        return control;
    }
    QLineEdit* Box(const char* name) const { return Get<QLineEdit>(name); }
    QComboBox* List(const char* name) const { return Get<QComboBox>(name); }
    QTreeWidget* Tree() const { return Get<QTreeWidget>("tvwSettings"); }
    QFrame* Page(int index) const { return Get<QFrame>(("fraSettings_" + std::to_string(index)).c_str()); }
    QLabel* ErrorIcon() const { return Get<QLabel>("picError"); }

    // Indices of the page containers that are visible.
    std::vector<int> VisiblePages() const {
        std::vector<int> visible;
        for (int index = 0; index < 4; ++index) {
            if (Page(index)->isVisible()) visible.push_back(index);
        }
        return visible;
    }

    QTreeWidgetItem* Node(const QString& text) const {
        const QList<QTreeWidgetItem*> found = Tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << text.toStdString();
        return found.isEmpty() ? nullptr : found.front();
    }

    void ClickNode(const QString& text) const {
        QTreeWidgetItem* node = Node(text);
        ASSERT_NE(node, nullptr);
        QTreeWidget* tree = Tree();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(node).center());
    }

    void Click(const char* button) const { QTest::mouseClick(Get<QPushButton>(button), Qt::LeftButton); }

    // The widget that has the window's focus.
    QWidget* Focus() const { return form->focusWidget(); }

    std::shared_ptr<FakeHostFactory> host = std::make_shared<FakeHostFactory>();
    std::shared_ptr<FakePreferenceStore> prefs = std::make_shared<FakePreferenceStore>();
    std::shared_ptr<RecordingDirectoryClient> directory;
    ScopedRecordingMessages messages;
    std::unique_ptr<frmSettings> form;
};

// The full message of a refused attribute name.
inline std::string InvalidAttributeMessage(const std::string& name) {
    return "'" + name +
           "' is not a valid LDAP attribute. Please refer to the documentation for your LDAP schema for a list of "
           "valid attribute names that can be used with your server.";
}

}  // namespace corv::test
