#include "QtMessageService.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <typeinfo>

namespace corv {
namespace {

QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Critical: return QMessageBox::Critical;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Information: return QMessageBox::Information;
    case MessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void QtMessageService::Show(const std::string& text, MessageIcon icon, const std::optional<std::string>& caption) {
    // Widgets need a QApplication (not just a QCoreApplication).
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        fallback_.Show(text, icon, caption);
        return;
    }
    QMessageBox box(boxIcon(icon), QString::fromStdString(caption.value_or(kDefaultMessageTitle)),
                    QString::fromStdString(text), QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);  // directory texts must not be read as markup
    box.exec();
}

void InstallQtMessageServiceIfNone() {
    // Until something installs a service of its own, the process runs on the
    // standard-error default; only that one is replaced.
    const std::shared_ptr<MessageService> current = GetMessageService();
    if (typeid(*current) == typeid(StderrMessageService)) SetMessageService(std::make_shared<QtMessageService>());
}

}  // namespace corv
