// The window's directory work against a server that accepts the connection
// and never answers: while it waits the window says so and still answers;
// Cancel (or Esc) gives control back at once, shows no message and commits
// nothing; the work then abandons its request and closes the connection,
// long before its 30-second timeout.

#include "FormHarness.h"
#include "TestListener.h"

#include "directory/openldap/Client.h"

#include <QProgressBar>
#include <QTimer>

#include <chrono>
#include <functional>

namespace corv::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Runs `act` once `ready` holds, looking every 10 ms from whatever event loop
// runs. After about ten seconds it fails the test and acts anyway, so that
// the window's wait ends.
void WhenReady(std::function<bool()> ready, std::function<void()> act, int attemptsLeft = 1000) {
    QTimer::singleShot(10, [ready, act, attemptsLeft] {
        if (ready()) {
            act();
        } else if (attemptsLeft > 0) {
            WhenReady(ready, act, attemptsLeft - 1);
        } else {
            ADD_FAILURE() << "never ready";
            act();
        }
    });
}

// Waits with the event loop running until `condition` holds; false after `limit`.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= end) return false;
        QTest::qWait(10);
    }
    return true;
}

enum class CancelBy { Button, Escape };

struct CancelCase {
    const char* name;
    const char* button;  // that starts the work
    CancelBy by;
};

class CancelledDirectoryWork : public ::testing::TestWithParam<CancelCase> {
protected:
    CancelledDirectoryWork() : h(MakeOpenLdapClient()) {
        h.prefs->SetText("ServerAddress", listener.Address());
        h.prefs->SetText("BaseDN", "dc=example,dc=com");
        h.prefs->SetText("BindUsername", "cn=reader,dc=example,dc=com");
        h.prefs->SetText("BindPassword", "reader-secret");
    }

    TestListener listener{TestListener::Behaviour::Silent};
    FormHarness h;
};

TEST_P(CancelledDirectoryWork, ReturnsControlAtOnceAndLeavesTheSettingsUncommitted) {
    h.Open();
    Clock::time_point cancelled;
    WhenReady([this] { return listener.RequestsReceived() >= 1; },  // the bind
              [this, &cancelled] {
                  // Waiting for the server: the window says so, and the buttons
                  // that would start or end something else are off.
                  EXPECT_TRUE(h.Get<QProgressBar>("prgBusy")->isVisible());
                  QPushButton* cancel = h.Get<QPushButton>("cmdCancelCheck");
                  EXPECT_TRUE(cancel->isVisible() && cancel->isEnabled());
                  for (const char* name : {"cmdSave", "cmdCancel", "cmdTestConnection"})
                      EXPECT_FALSE(h.Get<QPushButton>(name)->isEnabled()) << name;
                  const QCursor* pointer = QApplication::overrideCursor();
                  EXPECT_TRUE(pointer != nullptr && pointer->shape() == Qt::BusyCursor);
                  // It still answers: the tree shows another page.
                  h.ClickNode("Address Fields");
                  EXPECT_EQ(h.VisiblePages(), std::vector<int>{2});

                  cancelled = Clock::now();
                  if (GetParam().by == CancelBy::Button) {
                      h.Click("cmdCancelCheck");
                  } else {
                      QTest::keyClick(h.form.get(), Qt::Key_Escape);
                  }
              });
    h.Click(GetParam().button);
    const auto took = Clock::now() - cancelled;

    EXPECT_LT(took, 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_TRUE(h.messages->messages().empty());
    EXPECT_EQ(h.prefs->CommitCount(), 0);
    EXPECT_FALSE(h.prefs->Flag("IsConfigured").has_value());
    EXPECT_TRUE(h.form->isVisible());
    for (const char* name : {"cmdSave", "cmdCancel", "cmdTestConnection"})
        EXPECT_TRUE(h.Get<QPushButton>(name)->isEnabled()) << name;
    EXPECT_FALSE(h.Get<QProgressBar>("prgBusy")->isVisible());
    EXPECT_FALSE(h.Get<QPushButton>("cmdCancelCheck")->isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(h.ErrorIcon()->isVisible());

    // Meanwhile the work gives up: it abandons the bind it waits for and closes the connection.
    EXPECT_TRUE(Eventually([this] { return listener.ClosedByClient() == 1 && listener.AbandonRequests() >= 1; }, 10s))
        << "closed " << listener.ClosedByClient() << ", abandon requests " << listener.AbandonRequests();
    EXPECT_EQ(listener.AcceptedConnections(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, CancelledDirectoryWork,
                         ::testing::Values(CancelCase{"TestConnectionByButton", "cmdTestConnection", CancelBy::Button},
                                           CancelCase{"SaveByButton", "cmdSave", CancelBy::Button},
                                           CancelCase{"SaveByEscape", "cmdSave", CancelBy::Escape}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corv::test
