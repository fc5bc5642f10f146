#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the man page of qfhost, or of one of its subcommands, from its --help
# with help2man: the same text, set as a manual page (qfhost-render.1 for
# "qfhost render"). The build tree's library directory, which --help shows as
# --lib-dir's default there, is left out: an installed qfhost looks elsewhere.
# Usage: qfhost-man.sh QFHOST VERSION OUT.1 [SUBCOMMAND]
set -euo pipefail
qfhost=$1 version=$2 out=$3 sub=${4:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
program=qfhost${sub:+-$sub}
# help2man runs a program by its name; this one is qfhost SUBCOMMAND, shown as qfhost.
cat >"$dir/$program" <<EOF
#!/bin/bash
set -o pipefail
(exec -a qfhost "$qfhost" $sub "\$@") | sed 's|\(--lib-dir TEXT\)=[^ ]*|\1|'
EOF
chmod +x "$dir/$program"
name=$("$dir/$program" --help | head -n 1)
name=${name#qfhost: }
include=()
if [[ -z $sub ]]; then
  {
    echo "[SEE ALSO]"
    "$dir/$program" --help | awk '/^Subcommands:/ { on = 1; next } on && !NF { exit } on { printf "%sqfhost-%s(1)", sep, $1; sep = ", " }'
    echo
  } >"$dir/see-also"
  include=(--include "$dir/see-also")
fi
help2man --no-info --no-discard-stderr --version-string="$version" --name="$name" "${include[@]}" \
  --output="$out.tmp" "$dir/$program"
mv "$out.tmp" "$out"
