# bash completion for plyx                                    -*- shell-script -*-
#
# Options after `-`; json and toml after -f, --format and --input-format (also
# as --format=<TAB>); nothing for the values of --set, --null-as, --explain,
# --env-prefix, --array, --unset, --get and --schema-map (a path into a
# document not merged yet, or free text); files
# everywhere else (a --schema file too): *.json, *.toml and directories, or every file when none of
# those match or when --input-format makes the extension irrelevant.

_plyx() {
    local options='--input-format --set --shallow -f --format --null-as --interpolate --strict --compact --explain --origins --annotate --env-prefix --array --unset --get --schema --schema-map --schema-formats -h --help -V --version'
    local formats='json toml'

    # Readline splits `--format=js` into `--format`, `=` and `js` (`=` is in
    # COMP_WORDBREAKS), yet only replaces the text after the `=`. Glue such
    # pieces back into shell words, and remember which leading part of the
    # current word readline keeps, to cut it off the candidates again.
    local words=() cword=0 i
    for ((i = 0; i < ${#COMP_WORDS[@]}; i++)); do
        if ((i > 1)) && [[ ${COMP_WORDS[i]} == = || ${COMP_WORDS[i-1]} == = ]]; then
            words[${#words[@]}-1]+=${COMP_WORDS[i]}
        else
            words+=("${COMP_WORDS[i]}")
        fi
        ((i == COMP_CWORD)) && cword=$((${#words[@]} - 1))
    done
    local cur=${words[cword]} prev=${words[cword-1]}
    local typed=${COMP_WORDS[COMP_CWORD]} kept
    if [[ $typed == = ]]; then kept=$cur; else kept=${cur%"$typed"}; fi

    local candidates=() options_ended='' any_format='' wants=''
    case $prev in
        -f|--format|--input-format) wants=format ;;
        --set|--null-as|--explain|--env-prefix|--array|--unset|--get|--schema-map) wants=text ;;
    esac
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --) options_ended=1 ;;
            --input-format|--input-format=*) any_format=1 ;;
        esac
    done

    if [[ -z $options_ended && $cur == --*=* ]]; then
        case ${cur%%=*} in
            --input-format|--format)
                candidates=($(compgen -P "${cur%%=*}=" -W "$formats" -- "${cur#*=}")) ;;
        esac
    elif [[ -z $options_ended && $wants == format ]]; then
        candidates=($(compgen -W "$formats" -- "$cur"))
    elif [[ -z $options_ended && $wants == text ]]; then
        candidates=()
    elif [[ -z $options_ended && $cur == -* ]]; then
        candidates=($(compgen -W "$options" -- "$cur"))
    else
        compopt -o filenames 2>/dev/null
        local IFS=$'\n'
        if [[ -z $any_format ]]; then
            candidates=($(compgen -d -- "$cur"
                          compgen -f -X '!*.json' -- "$cur"
                          compgen -f -X '!*.toml' -- "$cur"))
        fi
        if ((${#candidates[@]} == 0)); then
            candidates=($(compgen -f -- "$cur"))
        fi
    fi

    COMPREPLY=()
    local c
    for c in "${candidates[@]}"; do
        COMPREPLY+=("${c#"$kept"}")
    done
    return 0
} &&
    complete -F _plyx plyx

# ex: filetype=sh
