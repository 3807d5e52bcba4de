# bash completion for capsift                                -*- shell-script -*-
_capsift() {
    local cur prev words cword
    _init_completion || return
    local commands="tracks extract stream check encode bench export import ocr retime edit version help"
    if ((cword == 1)); then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    case $prev in
        -o | --output)
            if [[ ${words[1]} == export ]]; then
                _filedir -d
            else
                _filedir
            fi
            return
            ;;
        -t | --track | --start | --end | -j | --jobs | --lang | --playlist | --min-confidence)
            return
            ;;
        -s | --strategy)
            COMPREPLY=($(compgen -W "auto sequential" -- "$cur"))
            return
            ;;
        --storage)
            COMPREPLY=($(compgen -W "auto local remote" -- "$cur"))
            return
            ;;
    esac
    local options
    case ${words[1]} in
        tracks) options="--json --count --playlists --playlist --" ;;
        extract) options="-o --output -t --track --start --end --forced-only --media-server-names -j --jobs --progress --quiet --playlist --storage --no-sync" ;;
        stream) options="-t --track --start --end --forced-only --raw-payloads --with-header --playlist --storage" ;;
        check) options="-t --track --json --" ;;
        ocr) options="-o --output -t --track --lang --forced-only --start --end -j --jobs --media-server-names --progress --quiet --playlist --storage -- --no-sync --no-italics --colours --min-confidence --no-fixes --review" ;;
        encode) options="-o --output --no-sync" ;;
        bench) options="-s --strategy --playlist --storage" ;;
        export) options="-o --output -t --track --start --end --forced-only --progress --quiet --playlist --storage -- --no-sync" ;;
        import) options="-o --output -- --no-sync" ;;
        retime|edit) options="-o --output -t --track --start --end --forced-only --media-server-names -j --jobs --progress --quiet --playlist --storage --no-sync --shift --fps --sync --crop --crop-to --move-y --forced --from --to" ;;
        *) return ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
    elif [[ ${words[1]} == import ]]; then
        _filedir '@(xml|XML)'
    elif [[ ${words[1]} != encode ]]; then
        _filedir '@(mkv|mka|mks|webm|m2ts|mts|ts|sup|mpls|MKV|M2TS|MTS|TS|SUP|MPLS)'
    fi
} &&
    complete -F _capsift capsift
