// Shell completion scripts for bash, zsh, fish and PowerShell. They complete
// the flags, the subcommands, the shells after "completion" and message names
// after "docs" (taken from the "kelvo docs" listing).
#pragma once

#include <string>
#include <string_view>

namespace kelvo {

// The script for "bash", "zsh", "fish" or "powershell"; empty for another name.
std::string completionScript(std::string_view shell);

// The help text of "kelvo completion <shell>": how to load the script.
std::string completionHelp(std::string_view shell);

}  // namespace kelvo
