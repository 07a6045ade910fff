#!/bin/sh
# Plants what a Windows program cannot make under Wine, for the private-folder tests: a link in
# place of a download folder, and a folder of another user (only when run as root, which may
# hand it to another owner). Wine shows the link as a reparse point and the foreign folder with
# another owner.
set -eu
dir=$1
rm -rf "$dir"
mkdir -p "$dir/elsewhere" "$dir/link-folder" "$dir/foreign/halvi-orvim"
printf keep > "$dir/elsewhere/victim"
ln -s "$dir/elsewhere" "$dir/link-folder/halvi-orvim"
if [ "$(id -u)" = 0 ]; then
  chown 4321:4321 "$dir/foreign/halvi-orvim"
  : > "$dir/foreign-owner"
fi
