#!/bin/sh
# Stand-in of the board's help script: shows what it was asked about.
printf 'help (%d): %s\n' "$#" "$1"
