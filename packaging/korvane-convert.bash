# Bash completion for korvane-convert: its options, the values that are files, and
# pictures (*.bmp, *.png) elsewhere. The options come from the program's own --help,
# so they follow whatever the installed korvane-convert offers.

_korvane_convert_help() {
    # Option names, and after a space the ones that take a value.
    # "-o, --output OUTPUT" is read as the names "-o,--output" and the value "OUTPUT".
    "$1" --help 2>/dev/null | sed -n 's/^ \{1,\}\(-[^ ]*\(, *-[^ ]*\)*\)\( \{1,\}\([^ ].*\)\)\{0,1\}$/\1 \4/p' |
        sed -e ':a' -e 's/^\([^ ]*\), \{1,\}-/\1,-/' -e 'ta'
}

_korvane_convert() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]}
    if [[ -z ${_korvane_convert_options+set} ]]; then
        _korvane_convert_options=() _korvane_convert_valued=()
        declare -gA _korvane_convert_choices=()
        local names rest name value_word='^([A-Z][A-Z0-9_:|x,]*( |$)|[<[])'
        local choice_words='^([a-z]+(\|[a-z]+)+)( |$)'
        while read -r names rest; do
            local valued=0 choices=
            # "--seed N", "-o OUTPUT", "--explain X,Y", "--tileset=FILE" and "--seed UINT"
            # name a value; "--depfile-format make|ninja" names the values it takes.
            [[ $names == *=* || $rest =~ $value_word ]] && valued=1
            [[ $rest =~ $choice_words ]] && valued=1 choices=${BASH_REMATCH[1]//|/ }
            names=${names//,/ }
            for name in $names; do
                name=${name%%=*}
                name=${name%%[[<]*}
                [[ $name == -?* ]] || continue
                _korvane_convert_options+=("$name")
                ((valued)) && _korvane_convert_valued+=("$name")
                [[ -n $choices ]] && _korvane_convert_choices[$name]=$choices
            done
        done < <(_korvane_convert_help "$program")
    fi

    local shopt_was
    shopt_was=$(shopt -p extglob)
    shopt -s extglob
    COMPREPLY=()
    local valued
    for valued in "${_korvane_convert_valued[@]}"; do
        if [[ $prev == "$valued" ]]; then
            case $prev in
            *) [[ -n ${_korvane_convert_choices[$prev]-} ]] &&
                COMPREPLY=($(compgen -W "${_korvane_convert_choices[$prev]}" -- "$cur")) ;;&
            --tileset) COMPREPLY=($(compgen -o plusdirs -f -X '!*.@([pP][nN][gG])' -- "$cur")) ;;
            -o | --output | --depfile) COMPREPLY=($(compgen -f -- "$cur")) ;;
            -d | --output-dir) COMPREPLY=($(compgen -d -- "$cur")) ;;
            --explain) COMPREPLY=($(compgen -W all -- "$cur")) ;;
            esac
            eval "$shopt_was"
            return 0
        fi
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "${_korvane_convert_options[*]}" -- "$cur"))
    else
        COMPREPLY=($(compgen -o plusdirs -f -X '!*.@([bB][mM][pP]|[pP][nN][gG])' -- "$cur"))
    fi
    eval "$shopt_was"
    return 0
}

complete -o filenames -F _korvane_convert korvane-convert
