# SPDX-License-Identifier: GPL-3.0-or-later
# bash completion for qfhost: subcommands, plug-in names (from `qfhost list`),
# parameter labels for --set (from `qfhost info PLUGIN`) and each
# subcommand's options (from its --help), so that it follows the qfhost it
# runs. File names everywhere else.

# COMPREPLY: the words of compgen "$@", one a line (no globbing of them);
# the word list splits on the caller's IFS, a newline.
_qfhost_offer() {
    mapfile -t COMPREPLY < <(compgen "$@")
}

_qfhost() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local qfhost=${COMP_WORDS[0]} sub="" plugin="" i word
    local -a global=()
    # The subcommand, its first positional (the plug-in of info and render)
    # and a --lib-dir to pass on.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == --lib-dir ]]; then
            global=(--lib-dir "${COMP_WORDS[i + 1]}")
            ((i++))
        elif [[ -z $sub && $word != -* ]]; then
            sub=$word
        elif [[ -n $sub && -z $plugin && $word != -* && ${COMP_WORDS[i - 1]} != -* ]]; then
            plugin=$word
        fi
    done
    local IFS=$'\n'
    case $prev in
        --lib-dir | -o | --output-dir)
            _qfhost_offer -d -- "$cur"
            return
            ;;
        --set)
            [[ -n $plugin ]] || return
            # "Pan Angle=": the quoted labels of `qfhost info`, but for
            # displays (read-only); readline quotes the spaces.
            local labels
            labels=$("$qfhost" "${global[@]}" info "$plugin" 2>/dev/null | grep -v '  display' |
                sed -n 's/^ *[0-9][0-9]*  "\([^"]*\)".*/\1=/p')
            _qfhost_offer -W "$labels" -- "${cur#[\"\']}"
            compopt -o nospace 2>/dev/null
            return
            ;;
        --jobs)
            # Files at once: up to the cores there are.
            _qfhost_offer -W "$(seq 1 "$(nproc 2>/dev/null || echo 4)")" -- "$cur"
            return
            ;;
        --shard)
            return  # K/N, e.g. $SLURM_ARRAY_TASK_ID/16: nothing to offer
            ;;
        --preset)
            # The presets `qfhost upmix --list-presets` names, or a file's path.
            if [[ $cur == */* || $cur == .* ]]; then
                _qfhost_offer -f -- "$cur"
            else
                local presets
                presets=$("$qfhost" "${global[@]}" upmix --list-presets 2>/dev/null | awk '{ print $1 }')
                _qfhost_offer -W "$presets" -- "$cur"
            fi
            return
            ;;
        --layout)
            _qfhost_offer -W $'5.1\n5.0' -- "$cur"
            return
            ;;
        --lfe)
            _qfhost_offer -W $'off\n80\n120' -- "$cur"
            return
            ;;
        --type | --format)
            # The types this qfhost's libsndfile writes and the sample
            # formats, as render's --help lists them.
            local words
            words=$("$qfhost" render --help 2>/dev/null |
                sed -n "s/^ *$prev TEXT .*: \([.a-z0-9, ]*\).*/\1/p" | tr -d '.,' | tr ' ' '\n')
            _qfhost_offer -W "$words" -- "$cur"
            return
            ;;
    esac
    if [[ -z $sub ]]; then
        if [[ $cur == -* ]]; then
            _qfhost_offer -W $'--lib-dir\n--quiet\n--version\n--help' -- "$cur"
        else
            _qfhost_offer -W $'list\ninfo\nrender\nmeter\nlevel\ndemo\nupmix' -- "$cur"
        fi
        return
    fi
    if [[ $cur == -* ]]; then
        local options
        options=$("$qfhost" "$sub" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u)
        _qfhost_offer -W "$options"$'\n--quiet\n--lib-dir' -- "$cur"
        return
    fi
    if [[ ($sub == info || $sub == render) && -z $plugin ]]; then
        local plugins
        plugins=$("$qfhost" "${global[@]}" list 2>/dev/null | awk '/^ / { print $1; print $2 }')
        _qfhost_offer -W "$plugins" -- "$cur"
        return
    fi
    if [[ $sub == list ]]; then
        _qfhost_offer -W $'Tolv2_1\nCorvel4_6' -- "$cur"
        return
    fi
    _qfhost_offer -f -- "$cur"
}

complete -o filenames -F _qfhost qfhost
