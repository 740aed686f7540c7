#!/bin/sh
# The install step puts the library where the plug-in looks for user presets:
# $XDG_DATA_HOME/KIVA/Presets/<Family>/, or ~/.local/share/KIVA/Presets/<Family>/
# when XDG_DATA_HOME is unset or not an absolute path; pictures come along.
#   check-install.sh <cmake> <CopyTextureLibrary.cmake> <built library dir> <work dir>
set -eu
cmake=$1 script=$2 library=$3 work=$4
rm -rf "$work" && mkdir -p "$work"
first=$(cd "$library" && ls */*.texture | head -n 1)
picture=${first%.texture}.png
status=0
XDG_DATA_HOME=$work/xdg HOME=$work/home "$cmake" -DFROM="$library" -DPICTURES=ON -P "$script" > /dev/null
env -u XDG_DATA_HOME HOME=$work/home "$cmake" -DFROM="$library" -DPICTURES=ON -P "$script" > /dev/null
XDG_DATA_HOME=relative HOME=$work/home2 "$cmake" -DFROM="$library" -DPICTURES=ON -P "$script" > /dev/null
for dir in "$work/xdg/KIVA/Presets" "$work/home/.local/share/KIVA/Presets" "$work/home2/.local/share/KIVA/Presets"; do
    cmp -s "$library/$first" "$dir/$first" || { echo "FAIL: $first not installed in $dir"; status=1; }
    [ -f "$dir/$picture" ] || { echo "FAIL: $picture not installed in $dir"; status=1; }
done
# Nothing to install is an error, not a silent success.
if "$cmake" -DFROM="$work/empty" -DTO="$work/to" -P "$script" > /dev/null 2>&1; then
    echo "FAIL: an empty library installed without complaint"; status=1
fi
exit $status
