#pragma once

#include <string>

namespace vellory {

// The folder of the current user's configuration files, by the XDG base directory rules:
// $XDG_CONFIG_HOME where it is an absolute path (a relative one is ignored, as the rules say),
// else ~/.config, the home folder being $HOME where that is absolute, else the user's entry in
// the password database. Empty when there is no home folder either. Every per-user file of the
// program (the settings file, the saved source) is found from here, so they end up together.
// On Windows: %APPDATA% where it is an absolute path, else the shell's roaming application data
// folder (the settings themselves live in the registry there).
std::string UserConfigFolder();

} // namespace vellory
