#pragma once
// Acting on a modal window from inside its own event loop: the test arms an
// action, then makes the call that shows the window and returns when it closes.

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

namespace corv::test {

// Runs `act` on the first visible top-level widget that `matches`, polling
// every 10 ms. Gives up after about ten seconds and closes every window, so
// that no test hangs on a window that never came.
inline void WhenShownWidget(std::function<bool(QWidget&)> matches, std::function<void(QWidget&)> act,
                            int attemptsLeft = 1000) {
    QTimer::singleShot(10, [matches, act, attemptsLeft] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && matches(*widget)) {
                act(*widget);
                return;
            }
        }
        if (attemptsLeft > 0) {
            WhenShownWidget(matches, act, attemptsLeft - 1);
        } else {
            ADD_FAILURE() << "window never shown";
            QApplication::closeAllWindows();
        }
    });
}

// The same for a widget of type T (its class must come from the same module).
template <class T>
void WhenShown(std::function<void(T&)> act) {
    WhenShownWidget([](QWidget& widget) { return qobject_cast<T*>(&widget) != nullptr; },
                    [act](QWidget& widget) { act(*qobject_cast<T*>(&widget)); });
}

}  // namespace corv::test
