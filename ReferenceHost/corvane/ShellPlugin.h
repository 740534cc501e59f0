#pragma once
// The plug-in as the shell commands use it: loaded and configured by the
// session, with its message boxes written to standard error, one box at a
// time (icon word and colon, the caption in brackets when the box has one of
// its own, then the text). A shell program shows no windows; only `configure`
// keeps the library's own window boxes.

namespace corv::corvane {

class Session;
struct Plugin;

const Plugin& LoadPluginForShell(Session& session);

}  // namespace corv::corvane
