# fish completion for elvet.
#
# As in the bash completion beside it: options end at the first word that does not begin
# with a slash (the target), and the words after the target are its own. So the words
# before the cursor are walked to learn what the word at the cursor is: an option (its
# spellings matched whatever their case, as elvet reads them), an option's argument, the
# target (a program along PATH, or a file when it holds a slash), or a file.

function __elvet_mode
    set -l mode option
    set -l titled
    set -l words (commandline -opc)
    for word in $words[2..-1]
        switch $mode
            case dir ignored machine
                set mode option
            case progid
                set mode document
            case unixname target document args
                set mode args
            case option
                # The first word that begins with a double quote is the title.
                if test -z "$titled"; and string match -q -- '"*' $word
                    set titled 1
                    continue
                end
                switch (string lower -- $word)
                    case /d
                        set mode dir
                    case /node /affinity
                        set mode ignored
                    case /machine
                        set mode machine
                    case /unix
                        set mode unixname
                    case /progidopen
                        set mode progid
                    case /exec
                        set mode target
                    case '/*'
                    case '*'
                        set mode args
                end
        end
    end
    echo $mode
end

function __elvet_complete
    set -l cur (commandline -ct)
    set -l mode (__elvet_mode)
    switch $mode
        case dir
            __fish_complete_directories $cur
        case ignored
        case machine
            printf '%s\n' x86 amd64 arm arm64
        case progid
            set -l data_home $XDG_DATA_HOME
            test -n "$data_home"; or set data_home $HOME/.local/share
            set -l data_dirs (string split : -- "$XDG_DATA_DIRS")
            test -n "$XDG_DATA_DIRS"; or set data_dirs /usr/local/share /usr/share
            for dir in $data_home $data_dirs
                for file in $dir/applications/*.desktop
                    basename $file
                end
            end
        case unixname document args
            __fish_complete_path $cur
        case option target
            if test $mode = option; and string match -q -- '/*' $cur
                set -l lower (string lower -- $cur)
                set -l n (string length -- $cur)
                for opt in /d /b /i /min /max /low /normal /high /realtime /abovenormal \
                        /belownormal /node /affinity /machine /wait /unix /exec /ProgIDOpen '/?'
                    if test (string sub -l $n -- (string lower -- $opt)) = $lower
                        echo $opt
                    end
                end
            else if string match -q -- '*/*' $cur
                __fish_complete_path $cur
            else
                __fish_complete_command $cur
            end
    end
end

complete -c elvet -f -a '(__elvet_complete)'
