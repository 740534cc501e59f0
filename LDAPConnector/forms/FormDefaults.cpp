/*
 * Finds and reads the window's default texts. SearchPaths lists the candidate files, Load reads
 * the first one that exists through LoadFile, and Text answers lookups from the keys of the
 * frmSettings section.
 */
#include "FormDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <dlfcn.h>

namespace corv {
namespace {

constexpr const char* kSection = "frmSettings";

// The folder of the shared object or program that this function was linked into.
QString moduleFolder() {
    Dl_info info{};
    // dladdr, given this function's own address, names the module it was loaded from; a failed
    // lookup gives the empty text.
    if (dladdr(reinterpret_cast<const void*>(&moduleFolder), &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
}

}  // namespace

QStringList FormDefaults::SearchPaths() {
    QStringList paths;
    const QString beside = moduleFolder();
    if (!beside.isEmpty()) {
        // The file beside the module comes first, then the build-time path appended to the module
        // folder, cleaned so its ".." steps are resolved.
        paths << beside + "/" + kFormDefaultsFileName
              << QDir::cleanPath(beside + "/" + QStringLiteral(CORV_FORMS_DEFAULTS_FROM_LIB));
    } else {
        // The fixed installed path is used only when the module folder is unknown.
        paths << QStringLiteral(CORV_FORMS_DEFAULTS_INSTALLED);
    }
    paths << QStringLiteral(CORV_FORMS_DEFAULTS_SOURCE);
    return paths;
}

FormDefaults FormDefaults::Load() {
    for (const QString& path : SearchPaths()) {
        // The first existing file ends the search, even one without a frmSettings section, which
        // gives empty defaults.
        if (QFileInfo(path).isFile()) return LoadFile(path);
    }
    return {};
}

FormDefaults FormDefaults::LoadFile(const QString& path) {
    FormDefaults defaults;
    if (!QFileInfo(path).isFile()) return defaults;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(kSection);
    for (const QString& key : file.childKeys()) {
        // Only keys directly in the section are read, and each value is taken as text.
        defaults.texts_.insert(key, file.value(key).toString());
    }
    file.endGroup();
    return defaults;
}

std::optional<QString> FormDefaults::Text(const QString& key) const {
    const auto found = texts_.constFind(key);
    // An absent key gives nothing, unlike a key whose value is the empty text.
    if (found == texts_.constEnd()) return std::nullopt;
    return *found;
}

}  // namespace corv
