# fish completion for capsift
set -l commands tracks extract stream encode bench version help
complete -c capsift -f
complete -c capsift -n "not __fish_seen_subcommand_from $commands" -a tracks -d 'List the PGS tracks of files'
complete -c capsift -n "not __fish_seen_subcommand_from $commands" -a extract -d 'Extract PGS tracks to .sup files'
complete -c capsift -n "not __fish_seen_subcommand_from $commands" -a stream -d 'Stream display sets as NDJSON'
complete -c capsift -n "not __fish_seen_subcommand_from $commands" -a encode -d 'Encode NDJSON from stdin to .sup'
complete -c capsift -n "not __fish_seen_subcommand_from $commands" -a bench -d 'Measure how much of a file is read'
complete -c capsift -n "not __fish_seen_subcommand_from $commands" -a version -d 'Show the version'
complete -c capsift -n "not __fish_seen_subcommand_from $commands" -a help -d 'Show the help text'
complete -c capsift -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'
complete -c capsift -n "__fish_seen_subcommand_from tracks extract stream bench" -F
complete -c capsift -n "__fish_seen_subcommand_from tracks" -l json -d 'One JSON document'
complete -c capsift -n "__fish_seen_subcommand_from extract encode" -s o -l output -r -F -d 'Output file, folder or template'
complete -c capsift -n "__fish_seen_subcommand_from extract stream" -s t -l track -x -d 'Track ids'
complete -c capsift -n "__fish_seen_subcommand_from extract stream" -l start -x -d 'Start time'
complete -c capsift -n "__fish_seen_subcommand_from extract stream" -l end -x -d 'End time'
complete -c capsift -n "__fish_seen_subcommand_from extract" -l media-server-names -d 'Name outputs <stem>.<lang>.sup'
complete -c capsift -n "__fish_seen_subcommand_from extract" -s j -l jobs -x -d 'Files extracted at once'
complete -c capsift -n "__fish_seen_subcommand_from extract" -l progress -d 'Show the progress line'
complete -c capsift -n "__fish_seen_subcommand_from extract" -l quiet -d 'No progress line'
complete -c capsift -n "__fish_seen_subcommand_from stream" -l raw-payloads -d 'Add segment payloads'
complete -c capsift -n "__fish_seen_subcommand_from stream" -l with-header -d '.sup counts first'
complete -c capsift -n "__fish_seen_subcommand_from bench" -s s -l strategy -x -a 'auto sequential' -d 'Reading strategy'
