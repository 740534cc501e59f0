#pragma once
// Default texts of the settings window that must not be compiled in: the bind
// password box's default is a password, so it ships in a plain settings file,
// "frmSettings.defaults.ini", instead of the .ui design. The file is looked up
// in this order, and the first one that exists is read:
//
//   1. beside the module that holds this code (the installed libCorvLdapSearch.so,
//      or a program that links the window statically);
//   2. the installed copy, <prefix>/share/CorvLdapSearch/frmSettings.defaults.ini,
//      with <prefix> taken from the module's folder (<prefix>/lib), so that an
//      install moved to another prefix still finds its own copy;
//   3. the source tree's LDAPConnector/forms/frmSettings.defaults.ini (build tree).
//
// A missing file gives no defaults: the boxes keep their design texts, which
// for the bind password box is the empty text.

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace corv {

inline constexpr const char* kFormDefaultsFileName = "frmSettings.defaults.ini";

class FormDefaults {
public:
    // The defaults of the first file found in the order above.
    static FormDefaults Load();
    // The defaults of one file; a file that does not exist gives none.
    static FormDefaults LoadFile(const QString& path);
    // Where Load looks, in order.
    static QStringList SearchPaths();

    // The default text for a preference key, if the file gives one.
    std::optional<QString> Text(const QString& key) const;
    bool IsEmpty() const { return texts_.isEmpty(); }

private:
    QMap<QString, QString> texts_;
};

}  // namespace corv
