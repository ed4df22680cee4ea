#include "cli/completion.hpp"

namespace kelvo {
namespace {

// Message names are the second column of the docs listing's "<id>  <NAME>" rows.
constexpr std::string_view bashScript = R"script(# bash completion for kelvo
# Load it with: source <(kelvo completion bash)

__kelvo_message_names() {
    "$1" docs 2>/dev/null | awk 'NF == 2 && $1 ~ /^[0-9]+$/ { print $2 }'
}

_kelvo() {
    local cur="${COMP_WORDS[COMP_CWORD]}"
    local prev=""
    if (( COMP_CWORD > 0 )); then prev="${COMP_WORDS[COMP_CWORD-1]}"; fi
    COMPREPLY=()

    # The subcommand is the first word that is neither a flag nor a flag's
    # value; "=" (bash splits --flag=value there) is followed by a value.
    local sub="" positionals=0 skip=0 i word
    for (( i = 1; i < COMP_CWORD; i++ )); do
        word="${COMP_WORDS[i]}"
        if (( skip )); then
            [[ "$word" == "=" ]] || skip=0
            continue
        fi
        case "$word" in
            =) skip=1 ;;
            -f|--filter|-n|--count|--record|--record-max) skip=1 ;;
            -*) ;;
            *)
                if [[ -z "$sub" && $positionals -eq 0 ]]; then
                    case "$word" in
                        docs|help|completion) sub="$word"; continue ;;
                    esac
                fi
                positionals=$((positionals + 1))
                ;;
        esac
    done

    case "$sub" in
        docs)
            compopt +o default 2>/dev/null
            if [[ "$cur" == -* ]]; then
                COMPREPLY=( $(compgen -W "-h --help" -- "$cur") )
            elif (( positionals == 0 )); then
                COMPREPLY=( $(compgen -W "$(__kelvo_message_names "${COMP_WORDS[0]}")" -- "${cur^^}") )
            fi
            return 0
            ;;
        help)
            compopt +o default 2>/dev/null
            if (( positionals == 0 )); then
                COMPREPLY=( $(compgen -W "completion docs help" -- "$cur") )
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
        -f|--filter|-n|--count|--record-max|=)
            # A flag's value: nothing to offer.
            compopt +o default 2>/dev/null
            return 0
            ;;
        --record)
            compopt -o filenames 2>/dev/null
            COMPREPLY=( $(compgen -f -- "$cur") )
            return 0
            ;;
    esac
    if [[ "$cur" == -* ]]; then
        COMPREPLY=( $(compgen -W "--count --filter --help --hexdump --include --quiet --record --record-max --tui --unix --utc --verbose -f -h -n -q -v" -- "$cur") )
        return 0
    fi
    if (( positionals > 0 )); then
        compopt +o default 2>/dev/null
        return 0
    fi
    # The source: a subcommand or a file.
    COMPREPLY=( $(compgen -W "completion docs help" -- "$cur") )
    compopt -o filenames 2>/dev/null
    mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -f -- "$cur")
    return 0
}

complete -o default -F _kelvo kelvo
)script";

constexpr std::string_view zshScript = R"script(#compdef kelvo
# zsh completion for kelvo
# Load it with: source <(kelvo completion zsh)
# or save it as _kelvo in a directory of your $fpath.

_kelvo() {
  local curcontext="$curcontext" state line
  typeset -A opt_args
  _arguments -C -s \
    '(-n --count)'{-n+,--count=}'[stop after N packets (0 = unlimited)]:count: ' \
    '(-f --filter)'{-f+,--filter=}'[filter packets, e.g. s=1,c=1,m=HEARTBEAT]:filter: ' \
    '(- *)'{-h,--help}'[help for kelvo]' \
    '--hexdump[hexdump each packet with color-coded field annotations]' \
    '--include[include packet header fields in output]' \
    '(-q --quiet --tui)'{-q,--quiet}'[print nothing on standard output (to record or cut a log)]' \
    '--record=[write the packets that pass the filter to FILE, a new telemetry log]:file:_files' \
    '--record-max=[split the recording into parts of at most SIZE (e.g. 100M, 2G; 1K = 1024)]:size: ' \
    '(-q --quiet)--tui[live TUI: stream view and bandwidth timeline]' \
    '--unix[display timestamps as Unix epoch seconds]' \
    '--utc[display timestamps in UTC (default: local wall time)]' \
    '*'{-v,--verbose}'[increase verbosity]' \
    '1: :->first' \
    '*:: :->rest'
  case $state in
    first)
      _alternative \
        'commands:command:((completion\:"Generate the autocompletion script for the specified shell" docs\:"List known messages and their field layouts" help\:"Help about any command"))' \
        'files:source:_files'
      ;;
    rest)
      case $line[1] in
        docs)
          local -a names
          names=(${(f)"$(kelvo docs 2>/dev/null | awk 'NF == 2 && $1 ~ /^[0-9]+$/ { print $2 }')"})
          _wanted messages expl 'message' compadd -M 'm:{a-z}={A-Z}' -a names
          ;;
        completion)
          _wanted shells expl 'shell' compadd bash fish powershell zsh
          ;;
        help)
          _wanted commands expl 'command' compadd completion docs help
          ;;
      esac
      ;;
  esac
}

if [[ "${funcstack[1]}" == "_kelvo" ]]; then
  _kelvo "$@"
else
  compdef _kelvo kelvo
fi
)script";

constexpr std::string_view fishScript = R"script(# fish completion for kelvo
# Load it with: kelvo completion fish | source
# or save it as ~/.config/fish/completions/kelvo.fish

function __kelvo_no_subcommand
    not __fish_seen_subcommand_from docs help completion
end

function __kelvo_message_names
    kelvo docs 2>/dev/null | string match -r '^\d+\s+\S+$' | string replace -r '^\d+\s+' ''
end

complete -c kelvo -n __fish_use_subcommand -a completion -d 'Generate the autocompletion script for the specified shell'
complete -c kelvo -n __fish_use_subcommand -a docs -d 'List known messages and their field layouts'
complete -c kelvo -n __fish_use_subcommand -a help -d 'Help about any command'

complete -c kelvo -s h -l help -d 'help for kelvo'
complete -c kelvo -n __kelvo_no_subcommand -s n -l count -x -d 'stop after N packets (0 = unlimited)'
complete -c kelvo -n __kelvo_no_subcommand -s f -l filter -x -d 'filter packets, e.g. s=1,c=1,m=HEARTBEAT'
complete -c kelvo -n __kelvo_no_subcommand -l hexdump -d 'hexdump each packet with color-coded field annotations'
complete -c kelvo -n __kelvo_no_subcommand -l include -d 'include packet header fields in output'
complete -c kelvo -n __kelvo_no_subcommand -s q -l quiet -d 'print nothing on standard output (to record or cut a log)'
complete -c kelvo -n __kelvo_no_subcommand -l record -r -F -d 'write the packets that pass the filter to FILE, a new telemetry log'
complete -c kelvo -n __kelvo_no_subcommand -l record-max -x -d 'split the recording into parts of at most SIZE (e.g. 100M, 2G; 1K = 1024)'
complete -c kelvo -n __kelvo_no_subcommand -l tui -d 'live TUI: stream view and bandwidth timeline'
complete -c kelvo -n __kelvo_no_subcommand -l unix -d 'display timestamps as Unix epoch seconds'
complete -c kelvo -n __kelvo_no_subcommand -l utc -d 'display timestamps in UTC (default: local wall time)'
complete -c kelvo -n __kelvo_no_subcommand -s v -l verbose -d 'increase verbosity: -v shows enum names; -vv adds descriptions'

complete -c kelvo -n '__fish_seen_subcommand_from docs' -f -a '(__kelvo_message_names)'
complete -c kelvo -n '__fish_seen_subcommand_from completion' -f -a 'bash fish powershell zsh'
complete -c kelvo -n '__fish_seen_subcommand_from help' -f -a 'completion docs help'
)script";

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
        if ($w -in '-f', '--filter', '-n', '--count', '--record', '--record-max') { $skip = $true; continue }
        if ($w.StartsWith('-')) { continue }
        if ($sub -eq '' -and $positionals -eq 0 -and $w -in 'docs', 'help', 'completion') {
            $sub = $w
            continue
        }
        $positionals++
    }

    $candidates = @()
    switch ($sub) {
        'docs' {
            if ($positionals -eq 0) {
                $candidates = @(& kelvo docs 2>$null | ForEach-Object {
                    if ($_ -match '^\d+\s+(\S+)$') { $Matches[1] }
                })
            }
        }
        'help' { if ($positionals -eq 0) { $candidates = @('completion', 'docs', 'help') } }
        'completion' {
            if ($positionals -eq 0) { $candidates = @('bash', 'fish', 'powershell', 'zsh') }
        }
        default {
            if ($wordToComplete.StartsWith('-')) {
                $candidates = @('--count', '--filter', '--help', '--hexdump', '--include', '--quiet',
                    '--record', '--record-max', '--tui', '--unix', '--utc', '--verbose', '-f', '-h',
                    '-n', '-q', '-v')
            } elseif ($positionals -eq 0) {
                $candidates = @('completion', 'docs', 'help')
            }
        }
    }
    $candidates | Where-Object { $_ -like "$wordToComplete*" } | ForEach-Object {
        [System.Management.Automation.CompletionResult]::new($_, $_, 'ParameterValue', $_)
    }
}
)script";

}  // namespace

std::string completionScript(std::string_view shell) {
    if (shell == "bash") return std::string(bashScript);
    if (shell == "zsh") return std::string(zshScript);
    if (shell == "fish") return std::string(fishScript);
    if (shell == "powershell") return std::string(powershellScript);
    return {};
}

std::string completionHelp(std::string_view shell) {
    std::string load;
    std::string save;
    if (shell == "bash") {
        load = "source <(kelvo completion bash)";
        save = "kelvo completion bash > ~/.local/share/bash-completion/completions/kelvo";
    } else if (shell == "zsh") {
        load = "source <(kelvo completion zsh)";
        save = "kelvo completion zsh > \"${fpath[1]}/_kelvo\"";
    } else if (shell == "fish") {
        load = "kelvo completion fish | source";
        save = "kelvo completion fish > ~/.config/fish/completions/kelvo.fish";
    } else if (shell == "powershell") {
        load = "kelvo completion powershell | Out-String | Invoke-Expression";
        save = "kelvo completion powershell >> $PROFILE";
    } else {
        return {};
    }
    std::string out = "Generate the autocompletion script for the " + std::string(shell) +
                      " shell.\n\nTo load completions in your current shell session:\n\n\t" +
                      load + "\n\nTo load completions for every new session, run once:\n\n\t" + save + "\n";
    return out;
}

}  // namespace kelvo
