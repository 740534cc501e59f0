// GoogleTest main for the window's layout tests, which run once per display:
// the options set up the offscreen platform before the application starts,
// as a user's screen and settings would.
//
//   --screen=WIDTHxHEIGHT  one screen of that many pixels (default: the platform's own)
//   --scale=FACTOR         QT_SCALE_FACTOR: everything larger, the screen's logical size smaller
//   --font-dpi=DPI         QT_FONT_DPI without scaling: only the fonts larger

#include "SuiteSetUpGuard.h"

#include <QApplication>
#include <QByteArray>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string optionValue(const std::string& argument, const std::string& name) {
    const std::string prefix = "--" + name + "=";
    return argument.rfind(prefix, 0) == 0 ? argument.substr(prefix.size()) : std::string();
}

// The offscreen platform reads its screens from a JSON file.
std::unique_ptr<QTemporaryFile> screenConfig(const std::string& size) {
    int width = 0;
    int height = 0;
    if (std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2) return nullptr;
    auto file = std::make_unique<QTemporaryFile>();
    if (!file->open()) return nullptr;
    file->write(QByteArray("{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, \"width\": ") +
                QByteArray::number(width) + ", \"height\": " + QByteArray::number(height) +
                ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
    file->close();
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    corv::test::InstallSuiteSetUpGuard();
    std::unique_ptr<QTemporaryFile> screens;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (std::string size = optionValue(argument, "screen"); !size.empty()) {
            screens = screenConfig(size);
            if (!screens) {
                std::fprintf(stderr, "bad --screen: %s\n", argument.c_str());
                return 2;
            }
        } else if (std::string factor = optionValue(argument, "scale"); !factor.empty()) {
            qputenv("QT_SCALE_FACTOR", QByteArray::fromStdString(factor));
        } else if (std::string dpi = optionValue(argument, "font-dpi"); !dpi.empty()) {
            qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
            qputenv("QT_FONT_DPI", QByteArray::fromStdString(dpi));
        }
    }
    qputenv("QT_QPA_PLATFORM",
            screens ? "offscreen:configfile=" + screens->fileName().toLocal8Bit() : QByteArray("offscreen"));
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
