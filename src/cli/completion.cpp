/*
 * Holds the tab-completion scripts for bash, zsh, fish and PowerShell as raw string constants, and
 * hands one out by shell name together with help text on how to load or install it.
 * completionScript and completionHelp both compare the name exactly. Both give an empty string for
 * any name they do not know, so a caller can treat emptiness as an unknown shell. The scripts
 * share one convention: to offer message names they run kelvo docs and keep only rows of exactly
 * two fields whose first field is all digits.
 */
#include "cli/completion.hpp"

namespace kelvo {
namespace {

// Message names are the second column of the docs listing's "<id>  <NAME>" rows.
constexpr std::string_view bashScript = R"script(# bash completion for kelvo
# Load it with: source <(kelvo completion bash)
# or save it as ~/.local/share/bash-completion/completions/kelvo

# $1 is kelvo; the rest are --dialect FILE pairs from the command line, so
# that messages of the user's own definitions are offered too.
__kelvo_message_names() {
    "$1" docs "${@:2}" 2>/dev/null | awk 'NF == 2 && $1 ~ /^[0-9]+$/ { print $2 }'
}

__kelvo_serial_ports() {
    local d
    for d in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*; do
        [[ -e "$d" ]] && printf 'serial:%s\n' "$d"
    done
}

# A serial port: bash splits words at ':', so the ports are matched against
# the whole word typed and handed back from its last ':' on. Fails when the
# word is no serial: source.
__kelvo_serial_word() {
    local whole="${COMP_LINE:0:COMP_POINT}"
    whole="${whole##*[[:space:]]}"
    [[ "$whole" == serial:* ]] || return 1
    compopt +o default 2>/dev/null
    local port done="${whole%"${whole##*:}"}"
    while IFS= read -r port; do
        [[ "$port" == "$whole"* ]] && COMPREPLY+=("${port#"$done"}")
    done < <(__kelvo_serial_ports)
    return 0
}

# A source: the words given ("serial:" among them) or a file.
__kelvo_source() {
    COMPREPLY=( $(compgen -W "$1" -- "$cur") )
    local words=${#COMPREPLY[@]}
    mapfile -t -O "$words" COMPREPLY < <(compgen -f -- "$cur")
    if (( ${#COMPREPLY[@]} > words )); then
        compopt -o filenames 2>/dev/null
    elif [[ "${COMPREPLY[*]}" == "serial:" ]]; then
        compopt -o nospace 2>/dev/null
    fi
}

_kelvo() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local prev=""
    if (( COMP_CWORD > 0 )); then prev="${COMP_WORDS[COMP_CWORD-1]}"; fi
    COMPREPLY=()

    # The subcommand is the first word that is neither a flag nor a flag's
    # value; "=" (bash splits --flag=value there) is followed by a value.
    local sub="" positionals=0 skip=0 i word flag=""
    local -a dialects=()
    for (( i = 1; i < COMP_CWORD; i++ )); do
        word="${COMP_WORDS[i]}"
        if (( skip )); then
            if [[ "$word" != "=" ]]; then
                skip=0
                [[ "$flag" == "--dialect" ]] && dialects+=(--dialect "$word")
            fi
            continue
        fi
        case "$word" in
            =) skip=1 ;;
            -f|--filter|-n|--count|-j|--jobs|--color|--record|--record-max|--dialect) skip=1; flag="$word" ;;
            -*) ;;
            *)
                if [[ -z "$sub" && $positionals -eq 0 ]]; then
                    case "$word" in
                        docs|help|completion|stats) sub="$word"; continue ;;
                    esac
                fi
                positionals=$((positionals + 1))
                ;;
        esac
    done

    # --color's value, also after "--color=" (bash splits the word at "=").
    local before=""
    if (( COMP_CWORD > 1 )); then before="${COMP_WORDS[COMP_CWORD-2]}"; fi
    if [[ "$prev" == "--color" || ( "$prev" == "=" && "$before" == "--color" ) ]]; then
        compopt +o default 2>/dev/null
        COMPREPLY=( $(compgen -W "always auto never" -- "$cur") )
        return 0
    fi
    # --record's value, also after "--record=": a file.
    if [[ "$prev" == "--record" || ( "$prev" == "=" && "$before" == "--record" ) ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=( $(compgen -f -- "$cur") )
        return 0
    fi
    # --dialect's value: XML files and the folders on the way to them.
    if [[ "$prev" == "--dialect" || ( "$prev" == "=" && "$before" == "--dialect" ) ]]; then
        compopt +o default 2>/dev/null
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[xX][mM][lL]' -- "$cur")
        return 0
    fi

    case "$sub" in
        docs)
            compopt +o default 2>/dev/null
            if [[ "$cur" == -* ]]; then
                COMPREPLY=( $(compgen -W "--color --dialect -h --help" -- "$cur") )
            elif (( positionals == 0 )); then
                COMPREPLY=( $(compgen -W "$(__kelvo_message_names "${COMP_WORDS[0]}" "${dialects[@]}")" -- "${cur^^}") )
            fi
            return 0
            ;;
        help)
            compopt +o default 2>/dev/null
            if (( positionals == 0 )); then
                COMPREPLY=( $(compgen -W "completion docs help stats" -- "$cur") )
            fi
            return 0
            ;;
        stats)
            case "$prev" in
                -f|--filter|-n|--count|-j|--jobs|--record-max|=)
                    compopt +o default 2>/dev/null
                    return 0
                    ;;
            esac
            if [[ "$cur" == -* ]]; then
                COMPREPLY=( $(compgen -W "--count --dialect --filter --help --jobs --json --reconnect --record --record-max --unix --utc -f -h -j -n" -- "$cur") )
            elif __kelvo_serial_word; then
                :
            elif (( positionals == 0 )); then
                __kelvo_source "serial:"
            else
                compopt +o default 2>/dev/null
            fi
            return 0
            ;;
        completion)
            compopt +o default 2>/dev/null
            if [[ "$cur" == -* ]]; then
                COMPREPLY=( $(compgen -W "-h --help" -- "$cur") )
            elif (( positionals == 0 )); then
                COMPREPLY=( $(compgen -W "bash fish powershell zsh" -- "$cur") )
            fi
            return 0
            ;;
    esac

    case "$prev" in
        -f|--filter|-n|--count|-j|--jobs|--record-max|=)
            # A flag's value: nothing to offer.
            compopt +o default 2>/dev/null
            return 0
            ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=( $(compgen -W "--color --count --dialect --filter --help --hexdump --include --jobs --quiet --reconnect --record --record-max --tui --unix --utc --verbose --version -f -h -j -n -q -v" -- "$cur") )
        return 0
    fi
    if __kelvo_serial_word; then
        return 0
    fi
    if (( positionals > 0 )); then
        compopt +o default 2>/dev/null
        return 0
    fi
    # The source: a subcommand, a serial port or a file.
    __kelvo_source "completion docs help stats serial:"
    return 0
}

complete -o default -F _kelvo kelvo
)script";

// The zsh script routes everything through _arguments -C. The first positional reaches state
// first, which offers the four subcommands, serial ports and files at once through _alternative.
// Every later word reaches state rest, which branches on the first positional in $line[1].
// _kelvo_serial_ports adds a bare serial: with an empty suffix so no space follows it, then each
// device path with serial: prefixed; the (N) glob qualifier leaves the array empty instead of
// failing when nothing matches. The last block calls _kelvo directly when the file runs as an
// autoloaded function, and otherwise registers it with compdef, which exists only after compinit.
constexpr std::string_view zshScript = R"script(#compdef kelvo
# zsh completion for kelvo
# Load it with: source <(kelvo completion zsh)
# or save it as _kelvo in a directory of your $fpath (for example ~/.zfunc,
# with fpath=(~/.zfunc $fpath) in ~/.zshrc before compinit runs).
# Either way the completion system must be loaded first:
#   autoload -U compinit && compinit

_kelvo_serial_ports() {
  local -a ports
  ports=(/dev/ttyUSB*(N) /dev/ttyACM*(N) /dev/serial/by-id/*(N))
  compadd -S '' -- serial:
  (( $#ports )) && compadd -- ${ports/#/serial:}
}

_kelvo() {
  local curcontext="$curcontext" state line
  typeset -A opt_args
  _arguments -C -s \
    '--color=[color hex dump and docs]:when:(always never auto)' \
    '(-n --count)'{-n+,--count=}'[stop after N packets (0 = unlimited)]:count: ' \
    '*--dialect=[load MAVLink message definitions from an XML file]:dialect file:_files -g "*.(xml|XML)"' \
    '(-f --filter)'{-f+,--filter=}'[filter packets, e.g. s=1,c=1,m=HEARTBEAT]:filter: ' \
    '(- *)'{-h,--help}'[help for kelvo]' \
    '--hexdump[hexdump each packet with color-coded field annotations]' \
    '--include[include packet header fields in output]' \
    '(-j --jobs)'{-j+,--jobs=}'[threads reading a file (0 = one per available CPU)]:jobs: ' \
    '(-q --quiet --tui)'{-q,--quiet}'[print nothing on standard output (to record or cut a log)]' \
    '--reconnect[serial and TCP: wait for a lost link to come back instead of ending]' \
    '--record=[write the packets that pass the filter to FILE, a new telemetry log]:file:_files' \
    '--record-max=[split the recording into parts of at most SIZE (e.g. 100M, 2G; 1K = 1024)]:size: ' \
    '(-q --quiet)--tui[live TUI: stream view and bandwidth timeline]' \
    '--unix[display timestamps as Unix epoch seconds]' \
    '--utc[display timestamps in UTC (default: local wall time)]' \
    '*'{-v,--verbose}'[increase verbosity]' \
    '(- *)--version[print the version and the dialect]' \
    '1: :->first' \
    '*:: :->rest'
  case $state in
    first)
      _alternative \
        'commands:command:((completion\:"Generate the autocompletion script for the specified shell" docs\:"List known messages and their field layouts" help\:"Help about any command" stats\:"Link statistics\: packets, loss and rates per sender"))' \
        'serial:serial port:_kelvo_serial_ports' \
        'files:source:_files'
      ;;
    rest)
      case $line[1] in
        docs)
          if [[ $PREFIX == -* || $words[CURRENT-1] == --dialect ]]; then
            _arguments '--color=[color the docs]:when:(always never auto)' \
              '*--dialect=[load MAVLink message definitions from an XML file]:dialect file:_files -g "*.(xml|XML)"' \
              '(- *)'{-h,--help}'[help for docs]'
            return
          fi
          # The --dialect files already on the line, so their messages are offered too.
          local -a dialects names
          local i
          for (( i = 1; i < CURRENT; i++ )); do
            if [[ $words[i] == --dialect ]]; then dialects+=(--dialect "${words[i+1]}")
            elif [[ $words[i] == --dialect=* ]]; then dialects+=("${words[i]}"); fi
          done
          names=(${(f)"$(kelvo docs "${dialects[@]}" 2>/dev/null | awk 'NF == 2 && $1 ~ /^[0-9]+$/ { print $2 }')"})
          _wanted messages expl 'message' compadd -M 'm:{a-z}={A-Z}' -a names
          ;;
        completion)
          _wanted shells expl 'shell' compadd bash fish powershell zsh
          ;;
        help)
          _wanted commands expl 'command' compadd completion docs help stats
          ;;
        stats)
          _arguments -s \
            '(-n --count)'{-n+,--count=}'[stop after N packets (0 = unlimited)]:count: ' \
            '*--dialect=[load MAVLink message definitions from an XML file]:dialect file:_files -g "*.(xml|XML)"' \
            '(-f --filter)'{-f+,--filter=}'[show only matching links and messages, e.g. s=1,c=1,m=HEARTBEAT]:filter: ' \
            '(- *)'{-h,--help}'[help for stats]' \
            '(-j --jobs)'{-j+,--jobs=}'[threads reading a file (0 = one per available CPU)]:jobs: ' \
            '--json[print NDJSON objects (stream, link, message) instead of tables]' \
            '--reconnect[serial and TCP: wait for a lost link to come back instead of ending]' \
            '--record=[write the packets that pass the filter to FILE, a new telemetry log]:file:_files' \
            '--record-max=[split the recording into parts of at most SIZE (e.g. 100M, 2G; 1K = 1024)]:size: ' \
            '--unix[display timestamps as Unix epoch seconds]' \
            '--utc[display timestamps in UTC (default: local wall time)]' \
            '1:source:{_alternative "serial:serial port:_kelvo_serial_ports" "files:source:_files"}'
          ;;
      esac
      ;;
  esac
}

if [[ "${funcstack[1]}" == "_kelvo" ]]; then
  _kelvo "$@"
elif (( $+functions[compdef] )); then
  compdef _kelvo kelvo
else
  print -u2 "kelvo: zsh completion needs the completion system; run 'autoload -U compinit && compinit' (add it to ~/.zshrc), then load this script again"
fi
)script";

// The fish script attaches a condition to each completion. __fish_use_subcommand holds only before
// the first non-option word, so the four subcommands and the serial ports are offered only in that
// position. __kelvo_no_subcommand keeps the top-level flags off lines that name docs, help,
// completion or stats, while -h/--help has no condition and shows everywhere. Flags marked -x take
// a value and offer no files; those marked -r -F take a value and offer files. The --color and
// --dialect lines join conditions with or, so --color also appears after docs, and --dialect after
// docs and stats.
constexpr std::string_view fishScript = R"script(# fish completion for kelvo
# Load it with: kelvo completion fish | source
# or save it as ~/.config/fish/completions/kelvo.fish

function __kelvo_no_subcommand
    not __fish_seen_subcommand_from docs help completion stats
end

# The --dialect files already on the line, so their messages are offered too.
function __kelvo_message_names
    set -l dialects
    set -l words (commandline -opc)
    for i in (seq (count $words))
        if test "$words[$i]" = --dialect; and test $i -lt (count $words)
            set -a dialects --dialect $words[(math $i + 1)]
        else if string match -q -- '--dialect=*' $words[$i]
            set -a dialects $words[$i]
        end
    end
    kelvo docs $dialects 2>/dev/null | string match -r '^\d+\s+\S+$' | string replace -r '^\d+\s+' ''
end

function __kelvo_serial_ports
    echo serial:
    for d in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*
        echo serial:$d
    end
end

complete -c kelvo -n __fish_use_subcommand -a completion -d 'Generate the autocompletion script for the specified shell'
complete -c kelvo -n __fish_use_subcommand -a docs -d 'List known messages and their field layouts'
complete -c kelvo -n __fish_use_subcommand -a help -d 'Help about any command'
complete -c kelvo -n __fish_use_subcommand -a stats -d 'Link statistics: packets, loss and rates per sender'
complete -c kelvo -n __fish_use_subcommand -a '(__kelvo_serial_ports)' -d 'serial port'

complete -c kelvo -s h -l help -d 'help for kelvo'
complete -c kelvo -n __kelvo_no_subcommand -s n -l count -x -d 'stop after N packets (0 = unlimited)'
complete -c kelvo -n __kelvo_no_subcommand -s f -l filter -x -d 'filter packets, e.g. s=1,c=1,m=HEARTBEAT'
complete -c kelvo -n __kelvo_no_subcommand -l hexdump -d 'hexdump each packet with color-coded field annotations'
complete -c kelvo -n __kelvo_no_subcommand -l include -d 'include packet header fields in output'
complete -c kelvo -n __kelvo_no_subcommand -s j -l jobs -x -d 'threads reading a file (0 = one per available CPU)'
complete -c kelvo -n __kelvo_no_subcommand -s q -l quiet -d 'print nothing on standard output (to record or cut a log)'
complete -c kelvo -n __kelvo_no_subcommand -l reconnect -d 'serial and TCP: wait for a lost link to come back instead of ending'
complete -c kelvo -n __kelvo_no_subcommand -l record -r -F -d 'write the packets that pass the filter to FILE, a new telemetry log'
complete -c kelvo -n __kelvo_no_subcommand -l record-max -x -d 'split the recording into parts of at most SIZE (e.g. 100M, 2G; 1K = 1024)'
complete -c kelvo -n __kelvo_no_subcommand -l tui -d 'live TUI: stream view and bandwidth timeline'
complete -c kelvo -n __kelvo_no_subcommand -l unix -d 'display timestamps as Unix epoch seconds'
complete -c kelvo -n __kelvo_no_subcommand -l utc -d 'display timestamps in UTC (default: local wall time)'
complete -c kelvo -n __kelvo_no_subcommand -s v -l verbose -d 'increase verbosity: -v shows enum names; -vv adds field units'
complete -c kelvo -n __kelvo_no_subcommand -l version -d 'print the version and the dialect'
complete -c kelvo -n '__kelvo_no_subcommand; or __fish_seen_subcommand_from docs' -l color -x -a 'always never auto' -d 'color hex dump and docs'
complete -c kelvo -n '__kelvo_no_subcommand; or __fish_seen_subcommand_from docs stats' -l dialect -r -F -d 'load MAVLink message definitions from an XML file'

complete -c kelvo -n '__fish_seen_subcommand_from docs' -f -a '(__kelvo_message_names)'
complete -c kelvo -n '__fish_seen_subcommand_from completion' -f -a 'bash fish powershell zsh'
complete -c kelvo -n '__fish_seen_subcommand_from help' -f -a 'completion docs help stats'
complete -c kelvo -n '__fish_seen_subcommand_from stats' -s n -l count -x -d 'stop after N packets (0 = unlimited)'
complete -c kelvo -n '__fish_seen_subcommand_from stats' -s f -l filter -x -d 'show only matching links and messages, e.g. s=1,c=1,m=HEARTBEAT'
complete -c kelvo -n '__fish_seen_subcommand_from stats' -s j -l jobs -x -d 'threads reading a file (0 = one per available CPU)'
complete -c kelvo -n '__fish_seen_subcommand_from stats' -l json -d 'print NDJSON objects (stream, link, message) instead of tables'
complete -c kelvo -n '__fish_seen_subcommand_from stats' -l reconnect -d 'serial and TCP: wait for a lost link to come back instead of ending'
complete -c kelvo -n '__fish_seen_subcommand_from stats' -l record -r -F -d 'write the packets that pass the filter to FILE, a new telemetry log'
complete -c kelvo -n '__fish_seen_subcommand_from stats' -l record-max -x -d 'split the recording into parts of at most SIZE (e.g. 100M, 2G; 1K = 1024)'
complete -c kelvo -n '__fish_seen_subcommand_from stats' -a '(__kelvo_serial_ports)' -d 'serial port'
complete -c kelvo -n '__fish_seen_subcommand_from stats' -l unix -d 'display timestamps as Unix epoch seconds'
complete -c kelvo -n '__fish_seen_subcommand_from stats' -l utc -d 'display timestamps in UTC (default: local wall time)'
)script";

// The PowerShell script registers a native argument completer that rebuilds the word list itself:
// $before keeps the elements after the command name whose end offset lies before the start of the
// word being completed. Its scan matches the bash one. A value-taking flag skips the word after
// it, and a subcommand counts only as the first non-flag word. So in kelvo log.tlog stats, the
// word stats is a second positional and nothing is offered. A --color just before the cursor
// reuses the switch by setting $sub to color.
constexpr std::string_view powershellScript = R"script(# powershell completion for kelvo
# Load it with: kelvo completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName 'kelvo' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)

    # The words before the one being completed.
    $before = @($commandAst.CommandElements | Select-Object -Skip 1 |
        Where-Object { $_.Extent.EndOffset -lt ($cursorPosition - $wordToComplete.Length) } |
        ForEach-Object { $_.ToString() })

    $sub = ''
    $positionals = 0
    $skip = $false
    foreach ($w in $before) {
        if ($skip) { $skip = $false; continue }
        if ($w -in '-f', '--filter', '-n', '--count', '-j', '--jobs', '--color', '--record', '--record-max', '--dialect') { $skip = $true; continue }
        if ($w.StartsWith('-')) { continue }
        if ($sub -eq '' -and $positionals -eq 0 -and $w -in 'docs', 'help', 'completion', 'stats') {
            $sub = $w
            continue
        }
        $positionals++
    }

    $candidates = @()
    if ($before.Count -gt 0 -and $before[-1] -eq '--color') { $sub = 'color' }
    if ($before.Count -gt 0 -and $before[-1] -eq '--dialect') { return }  # a file: the shell's own completion
    switch ($sub) {
        'color' { $candidates = @('always', 'never', 'auto') }
        'docs' {
            if ($wordToComplete.StartsWith('-')) {
                $candidates = @('--color', '--dialect', '--help', '-h')
            } elseif ($positionals -eq 0) {
                $candidates = @(& kelvo docs 2>$null | ForEach-Object {
                    if ($_ -match '^\d+\s+(\S+)$') { $Matches[1] }
                })
            }
        }
        'help' { if ($positionals -eq 0) { $candidates = @('completion', 'docs', 'help', 'stats') } }
        'stats' {
            if ($wordToComplete.StartsWith('-')) {
                $candidates = @('--count', '--dialect', '--filter', '--help', '--jobs', '--json', '--reconnect', '--record',
                    '--record-max', '--unix', '--utc', '-f', '-h', '-j', '-n')
            } elseif ($positionals -eq 0) {
                $candidates = @('serial:') + @(
                    Get-ChildItem -Path '/dev/ttyUSB*', '/dev/ttyACM*', '/dev/serial/by-id/*' `
                        -ErrorAction SilentlyContinue | ForEach-Object { 'serial:' + $_.FullName })
            }
        }
        'completion' {
            if ($positionals -eq 0) { $candidates = @('bash', 'fish', 'powershell', 'zsh') }
        }
        default {
            if ($wordToComplete.StartsWith('-')) {
                $candidates = @('--color', '--count', '--dialect', '--filter', '--help', '--hexdump', '--include',
                    '--jobs', '--quiet', '--reconnect', '--record', '--record-max', '--tui', '--unix', '--utc',
                    '--verbose', '--version', '-f', '-h', '-j', '-n', '-q', '-v')
            } elseif ($positionals -eq 0) {
                $candidates = @('completion', 'docs', 'help', 'stats', 'serial:') + @(
                    Get-ChildItem -Path '/dev/ttyUSB*', '/dev/ttyACM*', '/dev/serial/by-id/*' `
                        -ErrorAction SilentlyContinue | ForEach-Object { 'serial:' + $_.FullName })
            }
        }
    }
    $candidates | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }
}
)script";

}  // namespace

// Picks the script by exact, case-sensitive comparison, so Bash or pwsh fall through to the empty
// string; that empty result is the only sign of an unknown name, since nothing is thrown.
std::string completionScript(std::string_view shell) {
    // The bash script is registered with complete -o default, so whenever COMPREPLY stays empty
    // bash falls back to file names; branches that must offer nothing, such as after -n or
    // --filter, call compopt +o default to stop that. Because bash splits words at ':' and '=',
    // __kelvo_serial_word rebuilds the whole typed word from COMP_LINE. For serial:/dev/tty it
    // keeps serial: as the part already done and returns /dev/ttyUSB0 for a port
    // serial:/dev/ttyUSB0, which then replaces the current word /dev/tty. The scan in _kelvo
    // likewise reads a lone = as marking the next word as a flag's value.
    if (shell == "bash") return std::string(bashScript);
    // In the zsh docs branch, a word starting with - or following --dialect hands over to a small
    // _arguments spec. Otherwise the dialect files already typed, as --dialect FILE or
    // --dialect=FILE, are passed on to kelvo docs, and ${(f)...} splits the filtered output into
    // one name per line. The matcher m:{a-z}={A-Z} lets lower-case input match upper-case names,
    // so heart offers HEARTBEAT when it is listed. The stats branch starts a fresh _arguments
    // whose only positional is the source.
    if (shell == "zsh") return std::string(zshScript);
    // In the fish script, __kelvo_message_names reads the tokens before the cursor with
    // commandline -opc and pairs --dialect with the token after it only when one exists, so a
    // trailing --dialect adds nothing; --dialect=FILE tokens pass through whole. The two string
    // calls keep rows shaped like digits, space, name and strip the digits, so a row 0  HEARTBEAT
    // yields HEARTBEAT. __kelvo_serial_ports always prints a bare serial: first, then one line per
    // path the globs match.
    if (shell == "fish") return std::string(fishScript);
    // In the PowerShell script every candidate list is filtered last with -like
    // "$wordToComplete*", which ignores case, so heart still matches a listed HEARTBEAT. Each
    // surviving candidate becomes a CompletionResult whose completion text, list text and tooltip
    // are the same string. When no branch fills $candidates, nothing is returned.
    if (shell == "powershell") return std::string(powershellScript);
    return {};
}

// Builds the usage text of the completion subcommand for one shell from three pieces chosen below.
// load is a one-line command for the current session. save holds tab-indented commands ending in
// newlines that make the completion permanent. system is the install path, left empty for
// PowerShell. An unknown name returns the empty string before any text is built.
std::string completionHelp(std::string_view shell) {
    // The per-user places each shell looks in; `cmake --install` (and
    // scripts/install.sh) puts the scripts in the system-wide ones.
    std::string load;
    std::string save;
    std::string system;
    if (shell == "bash") {
        // Process substitution lets source read the generated script straight from kelvo's output,
        // so nothing is written to disk.
        load = "source <(kelvo completion bash)";
        // bash-completion looks up a file named after the command in this directory the first time
        // kelvo is completed, which is why the file is called kelvo.
        save = "\tmkdir -p ~/.local/share/bash-completion/completions\n"
               "\tkelvo completion bash > ~/.local/share/bash-completion/completions/kelvo\n";
        // The system-wide counterpart of the per-user path; PREFIX stays literal text that the
        // closing paragraph explains to the reader.
        system = "PREFIX/share/bash-completion/completions/kelvo";
    } else if (shell == "zsh") {
        load = "source <(kelvo completion zsh)";
        // Order matters here: fpath must include ~/.zfunc before compinit scans it. The file name
        // _kelvo matches the #compdef line at the top of the zsh script, so compinit autoloads it
        // as kelvo's completion function, the case the script's funcstack check detects.
        save = "\tmkdir -p ~/.zfunc\n"
               "\tkelvo completion zsh > ~/.zfunc/_kelvo\n\n"
               "and have these lines in ~/.zshrc, in this order:\n\n"
               "\tfpath=(~/.zfunc $fpath)\n"
               "\tautoload -U compinit && compinit\n";
        system = "PREFIX/share/zsh/site-functions/_kelvo";
    } else if (shell == "fish") {
        load = "kelvo completion fish | source";
        // fish loads ~/.config/fish/completions/kelvo.fish on demand because the file name matches
        // the command being completed.
        save = "\tmkdir -p ~/.config/fish/completions\n"
               "\tkelvo completion fish > ~/.config/fish/completions/kelvo.fish\n";
        system = "PREFIX/share/fish/vendor_completions.d/kelvo.fish";
    } else if (shell == "powershell") {
        // Out-String joins the output lines into one string first, because Invoke-Expression would
        // otherwise run each piped line on its own and break the multi-line
        // Register-ArgumentCompleter call.
        load = "kelvo completion powershell | Out-String | Invoke-Expression";
        // $PROFILE is PowerShell's per-user startup script; >> keeps its existing content and adds
        // the registration so it runs in each new session.
        save = "\tkelvo completion powershell >> $PROFILE\n";
    } else {
        // Same outcome as completionScript for an unknown name, so the two functions agree on
        // which shells exist.
        return {};
    }
    // For fish, the result begins "Generate the autocompletion script for the fish shell." Then,
    // after a blank line, comes the current-session heading, a tab-indented kelvo completion fish
    // | source, and the run-once section ending with save's two commands.
    std::string out = "Generate the autocompletion script for the " + std::string(shell) +
                      " shell.\n\nTo load completions in your current shell session:\n\n\t" +
                      load + "\n\nTo load completions for every new session, run once:\n\n" + save;
    // Only the zsh script needs compinit loaded beforehand, since its last block depends on
    // compdef; the note covers both the load and the save route.
    if (shell == "zsh") {
        out += "\nIn both cases the completion system (compinit) must be loaded first.\n";
    }
    // Skipped only for PowerShell, whose help therefore ends with the profile command.
    if (!system.empty()) {
        out += "\nInstalling kelvo with cmake --install or scripts/install.sh puts the script in\n" +
               system + " for every user (PREFIX is /usr/local unless chosen).\n";
    }
    return out;
}

}  // namespace kelvo
