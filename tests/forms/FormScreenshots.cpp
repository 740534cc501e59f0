// Writes a picture of each page of the settings window, as a new installation
// shows it, into the folder given: page0.png .. page3.png, or with another
// name in front of the page number when one is given.
//
//   QT_QPA_PLATFORM=offscreen forms_screenshots screenshots
//   QT_ENABLE_HIGHDPI_SCALING=0 QT_FONT_DPI=144 forms_screenshots screenshots large-font-page

#include "FakeHost.h"
#include "frmSettings.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTest>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER [NAME]\n", argv[0]);
        return 2;
    }
    const QString name = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("page");
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.mkpath(".")) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    corv::test::FakeHostFactory host;
    host.application().SetHostPreference("MIPerson", "Alternate SSN Label", "SSN Attribute");
    corv::frmSettings form(host);
    form.LoadPreferences(std::make_shared<corv::test::FakePreferenceStore>());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form)) return 1;

    const char* const pages[] = {"Connection", "NameFields", "AddressFields", "AdditionalFields"};
    for (int index = 0; index < 4; ++index) {
        form.SelectPage(pages[index]);
        QApplication::processEvents();
        const QString path = folder.filePath(QString("%1%2.png").arg(name).arg(index));
        if (!form.grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::printf("%s\n", qPrintable(path));
    }
    return 0;
}
