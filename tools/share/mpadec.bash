# bash completion for mpadec: its options, the values of --format and --bits, and MPEG audio
# files.
_mpadec()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
        --format)
            COMPREPLY=($(compgen -W 'wav raw' -- "$cur"))
            return
            ;;
        --bits)
            COMPREPLY=($(compgen -W '16 24 32 float' -- "$cur"))
            return
            ;;
        --channels)
            COMPREPLY=($(compgen -W '1 2 left right' -- "$cur"))
            return
            ;;
        --replay-gain)
            COMPREPLY=($(compgen -W 'track album' -- "$cur"))
            return
            ;;
        -j | --jobs | --start | --length | --end | --device | --gain)
            COMPREPLY=()
            return
            ;;
        -o | --output | --addon)
            compopt -o filenames
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '-h --help --version -o --output --format --bits --channels
            --dither --gain --replay-gain --truncate -n --no-clobber -p --play --device --info --json -j --jobs
            -q --quiet -v --verbose --strict --ignore-crc
            --start --length --end --no-gapless --addon' -- "$cur"))
        return
    fi
    compopt -o filenames
    COMPREPLY=($(compgen -d -- "$cur")
        $(compgen -f -X '!*.@([mM][pP][123aA]|[mM][pP][gG][aA]|[bB][iI][tT])' -- "$cur"))
}
complete -F _mpadec mpadec
