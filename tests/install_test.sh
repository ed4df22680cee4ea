#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and uses what landed there:
# the binary runs, the man page renders, and each shell finds its completion
# script where it looks for one. Usage: tests/install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

if [ ! -f "$build/completions/bash/kelvo" ]; then
  echo "SKIP: completion scripts not built (build the default target first)"
  exit 77
fi
cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/kelvo share/man/man1/kelvo.1 share/bash-completion/completions/kelvo \
         share/zsh/site-functions/_kelvo share/fish/vendor_completions.d/kelvo.fish; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
"$prefix/bin/kelvo" --version | grep -q '^kelvo ' || fail "installed kelvo does not run"

# The man page renders without warnings and names its sections.
page=$(MANWIDTH=80 man -l -P cat "$prefix/share/man/man1/kelvo.1" 2>&1)
for s in NAME SYNOPSIS SOURCES OPTIONS "EXIT STATUS"; do
  grep -q "^$s" <<<"$page" || fail "man page lacks $s"
done
warnings=$(groff -man -ww -z "$prefix/share/man/man1/kelvo.1" 2>&1)
[ -z "$warnings" ] || fail "man page warnings: $warnings"
echo "ok: files installed, man page renders"

# bash: the loader finds the script by the command's name under the prefix.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  out=$(XDG_DATA_DIRS="$prefix/share" PATH="$prefix/bin:$PATH" bash --norc -c '
    source /usr/share/bash-completion/bash_completion
    __load_completion kelvo || exit 3
    complete -p kelvo
    COMP_WORDS=(kelvo --hex); COMP_CWORD=1; COMPREPLY=(); _kelvo
    echo "${COMPREPLY[*]}"
    COMP_WORDS=(kelvo --color); COMP_CWORD=2; COMP_WORDS+=(n); COMPREPLY=(); _kelvo
    echo "${COMPREPLY[*]}"')
  [ "$out" = $'complete -o default -F _kelvo kelvo\n--hexdump\nnever' ] || fail "bash: $out"
  echo "ok: bash loads the installed completion"
else
  out=$(bash --norc -c "source '$prefix/share/bash-completion/completions/kelvo'; complete -p kelvo")
  [ "$out" = "complete -o default -F _kelvo kelvo" ] || fail "bash: $out"
  echo "ok: bash sources the installed completion (no bash-completion loader here)"
fi

# zsh: compinit picks _kelvo up from site-functions under the prefix.
if command -v zsh >/dev/null; then
  out=$(HOME="$prefix" zsh -f -c "
    fpath=('$prefix/share/zsh/site-functions' \$fpath)
    autoload -U compinit && compinit -u -D
    print -r -- \${_comps[kelvo]}")
  [ "$out" = "_kelvo" ] || fail "zsh: $out"
  # Sourced before compinit: it says what to do instead of failing obscurely.
  out=$(zsh -f -c "source <('$prefix/bin/kelvo' completion zsh)" 2>&1)
  grep -q "autoload -U compinit && compinit" <<<"$out" || fail "zsh without compinit: $out"
  echo "ok: zsh finds the installed completion"
fi

if command -v fish >/dev/null; then
  # --no-config also skips the vendor directories, so load the installed file itself.
  out=$(PATH="$prefix/bin:$PATH" fish --no-config -c \
    "source $prefix/share/fish/vendor_completions.d/kelvo.fish; complete -C 'kelvo --hex'")
  grep -q -- "--hexdump" <<<"$out" || fail "fish: $out"
  echo "ok: fish finds the installed completion"
fi
echo "install test passed"
