# bash completion for kivander-render, kivander-preset and kivander-analyse.
# Options and commands are read from the tool's own --help when completing,
# so the completion always matches the installed tool.

_kivander_tool() {
    local cur prev words cword
    _init_completion || return
    local tool=${words[0]}

    if [[ $prev == --preset || ($tool == *kivander-preset && $cword -eq 2 && ${words[1]} == @(decode|check)) ]]; then
        # Library textures by name, then files.
        local IFS=$'\n' name
        for name in $(kivander-preset list 2>/dev/null | cut -f1); do
            [[ $name == "$cur"* ]] && COMPREPLY+=("${name// /\\ }")
        done
        _filedir texture
        return
    fi
    if [[ $prev == --* && $cur != -* ]]; then
        _filedir
        return
    fi
    if [[ $tool == *kivander-preset && $cword -eq 1 && $cur != -* ]]; then
        COMPREPLY=($(compgen -W "$("$tool" --help 2>/dev/null | sed -n 's/^.*kivander-preset \([a-z]\+\)\( .*\)\?$/\1/p' | sort -u)" -- "$cur"))
        return
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$("$tool" --help 2>/dev/null | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)" -- "$cur"))
        return
    fi
    _filedir
}
complete -F _kivander_tool kivander-render kivander-preset kivander-analyse
