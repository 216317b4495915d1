#!/bin/sh
# A command for CORVANE_AFTER_SAVE: after each save of the configuration,
# tell the filter on this server to read it again, then copy it to the other
# servers of the farm. The tool runs it with the file's path and the version
# number as its arguments, after the lock is let go, without a shell, with
# PATH and the CORVANE_ settings as its environment, for at most a few
# seconds; what it prints goes nowhere, and a non-zero exit status is named
# on the page.
#
# Set in the web server's environment, beside CORVANE_AFTER_SAVE:
#   CORVANE_RELOAD   the command that makes the filter read its file again,
#                    for example "systemctl reload corvane-filter"
#   CORVANE_COPY_TO  rsync destinations, separated by blanks, for example
#                    "web2.example:/etc/corvane/ web3.example:/etc/corvane/"
#                    (the web server's user needs an SSH key for them)
# Either may be left unset.
set -eu
config=$1
if [ -n "${CORVANE_RELOAD:-}" ]; then
  # Word-split on purpose: the variable holds a command and its arguments.
  $CORVANE_RELOAD
fi
for destination in ${CORVANE_COPY_TO:-}; do
  # --timeout keeps an unreachable server from using up the time limit.
  rsync --archive --timeout=3 -- "$config" "$destination"
done
