# fish completion for plyx

# Layer files: *.json, *.toml and directories, or every file when none of
# those match or when --input-format makes the extension irrelevant.
function __plyx_layer_files
    set -l token (commandline -ct)
    set -l all (complete -C "__fish_command_without_completions $token")
    if __fish_contains_opt input-format
        printf '%s\n' $all
        return
    end
    set -l preferred (string match -r -- '^.*(?:\.json|\.toml|/)(?:\t.*)?$' $all)
    if set -q preferred[1]
        printf '%s\n' $preferred
    else
        printf '%s\n' $all
    end
end

complete -c plyx -f -a '(__plyx_layer_files)'
complete -c plyx -l input-format -x -a 'json toml' -d 'Treat every input as this format; required for -'
complete -c plyx -l set -x -d 'Inline terminal layer, applied after all files'
complete -c plyx -l shallow -d 'Merge top-level keys only, replacing each value whole'
complete -c plyx -s f -l format -x -a 'json toml' -d 'Output format; required when inputs are mixed'
complete -c plyx -l null-as -x -d 'Write this string in place of null when emitting TOML'
complete -c plyx -l interpolate -d 'Resolve ${key.path} and ${env:VAR} references in the merged document'
complete -c plyx -l strict -d 'Error when a layer changes the type of an existing key'
complete -c plyx -l compact -d 'Disable pretty-printing'
complete -c plyx -l explain -x -d 'Show where the value at a path came from, instead of the document'
complete -c plyx -l origins -d 'Print where every value came from as JSON, instead of the document'
complete -c plyx -l annotate -d 'Follow each TOML line with a comment naming where its value came from'
complete -c plyx -l env-prefix -x -d 'Merge environment variables whose names begin with PREFIX as a layer'
complete -c plyx -l array -x -d 'Merge the arrays at a path by RULE: replace, append, union or by:FIELD'
complete -c plyx -l unset -x -d 'Remove a key once every layer is merged'
complete -c plyx -l get -x -d 'Print only the value at a path, as a script reads it'
complete -c plyx -l schema -r -F -d 'Check the finished document against a JSON Schema, naming every violation'
complete -c plyx -l schema-map -x -d 'Read schema references that begin with URI from files under DIR'
complete -c plyx -l schema-formats -d 'Check the common formats of the schema (date-time, email, uri, ...)'
complete -c plyx -s h -l help -d 'Print help'
complete -c plyx -s V -l version -d 'Print version'
