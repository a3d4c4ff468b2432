#pragma once

// Where the program looks for its tunes and where F12 puts its screenshots.
// Started in a folder that holds the tunes, both are that folder. The
// installed program started elsewhere plays the installed tunes, and a
// screenshot never goes into a folder the user cannot write, nor into the
// installed one: it goes to the user's pictures folder, or the current one.

#include <span>
#include <string>

namespace platform::native {

// The folder the installed tunes are in, when this program is the installed
// one (its file is in the folder the build installs programs to); "" for a
// program run from its build.
std::string installed_tune_folder();

// The folder to look for the tunes in, "" meaning the current one: `dir` when
// given (--dir); else the current folder when it holds any of `tunes` (file
// names); else `installed` when it holds any; else the current folder, whose load
// error then says what is missing.
std::string tune_folder(const std::string& dir, const std::string& installed,
                        std::span<const std::string> tunes);

// The user's pictures folder: $XDG_PICTURES_DIR, else the XDG_PICTURES_DIR
// line of user-dirs.dirs (in $XDG_CONFIG_HOME, or ~/.config); "" when neither
// names one.
std::string pictures_folder();

// The folder F12 saves in, "" meaning the current one: the first of the tunes'
// folder, the pictures folder and the current folder that exists, can be
// written and is not `installed`; the current folder when none can.
std::string screenshot_folder(const std::string& tunes, const std::string& installed);

}  // namespace platform::native
