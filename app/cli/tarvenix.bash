# bash completion of tarvenix(1)
_tarvenix()
{
    local cur prev words cword
    _init_completion || return
    local channels="in0 in1 in2 in3 in4 in5 in6 in7 in8 in9 in10 in11 ref zero ao1 ao2 udc"
    local cmd="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            -*) ;;
            *) cmd=${words[i]}; break ;;
        esac
    done
    case $prev in
        --port) COMPREPLY=($(compgen -W "auto 378 3bc 278" -- "$cur")); return ;;
        -o) _filedir '@(csv|sr)'; return ;;
        --trigger)
            COMPREPLY=($(compgen -W "$(for c in $channels; do echo $c:rising: $c:falling:; done)" -- "$cur"))
            compopt -o nospace; return ;;
        --channels|--ref|--mean|--every|--count|--duration|--interval|--pre|--timeout|--start) return ;;
    esac
    case $cmd in
        "") COMPREPLY=($(compgen -W "info setup read out dio sample rate --version --help --verbose" -- "$cur")) ;;
        info) COMPREPLY=($(compgen -W "--json --port --help" -- "$cur")) ;;
        setup) COMPREPLY=($(compgen -W "--port --ref --yes --help" -- "$cur")) ;;
        read) COMPREPLY=($(compgen -W "$channels --mean --every --count --duration -o --help" -- "$cur")) ;;
        out) COMPREPLY=($(compgen -W "ao1 ao2 --clamp --help" -- "$cur")) ;;
        dio)
            if [[ $prev == dio ]]; then COMPREPLY=($(compgen -W "read write --help" -- "$cur"))
            elif [[ $prev == read ]]; then COMPREPLY=($(compgen -W "p1 card1 card2 card3" -- "$cur"))
            elif [[ $prev == write ]]; then COMPREPLY=($(compgen -W "p0 card1 card2 card3" -- "$cur")); fi ;;
        sample) COMPREPLY=($(compgen -W "--channels --interval --count --trigger --pre --timeout -o --help" -- "$cur")) ;;
        rate) COMPREPLY=($(compgen -W "--start --help" -- "$cur")) ;;
    esac
}
complete -F _tarvenix tarvenix
