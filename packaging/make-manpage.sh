#!/usr/bin/env bash
# Writes a tool's manual page from its own help, so the two never disagree: the
# synopsis (the help's "usage:" paragraph, when it starts with one) and description
# from `PROGRAM --help`, a section a subcommand from `PROGRAM help NAME` when the help
# lists subcommands, then FILES (a troff fragment) when given.
#
#   make-manpage.sh PROGRAM VERSION SUMMARY OUTPUT [FILES]   (OUTPUT: gzip -9n)
set -euo pipefail

program=$1 version=$2 summary=$3 output=$4 files=${5:-}
name=$(basename "$program")

# Help text as troff that is printed as it stands: backslashes escaped, no line read
# as a request.
verbatim() {
  printf '.nf\n'
  sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"
  printf '.fi\n'
}

# The subcommands, from the help's list: each entry's first word.
subcommands() {
  sed -n '/^Subcommands:$/,/^$/p' <<<"$1" | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p' | uniq
}

page() {
  local help
  help=$("$program" --help)
  printf '.TH %s 1 "" "%s %s" "User Commands"\n' "${name^^}" "$name" "$version"
  printf '.SH NAME\n%s \\- %s\n' "$name" "$summary"
  if [[ $help == usage:* ]]; then
    printf '.SH SYNOPSIS\n'
    sed -n '1,/^$/p' <<<"$help" | sed '/^$/d' | verbatim
    help=$(sed '1,/^$/d' <<<"$help")
  fi
  printf '.SH DESCRIPTION\n'
  verbatim <<<"$help"
  local commands
  commands=$(subcommands "$help")
  if [[ -n $commands ]]; then
    printf '.SH SUBCOMMANDS\n'
    local command
    for command in $commands; do
      [[ $command == help ]] && continue
      printf '.SS %s\n' "$command"
      "$program" help "$command" | verbatim
    done
  fi
  if [[ -n $files ]]; then
    printf '.SH FILES\n'
    cat "$files"
  fi
}

tmp=$(mktemp "$output.XXXXXX")
trap 'rm -f "$tmp"' EXIT
page | gzip -9n >"$tmp"
chmod 0644 "$tmp"
mv "$tmp" "$output"
trap - EXIT
