#!/bin/sh
# Installs this HoundLog release for the current user, without root:
#   ~/.local/lib/houndlog/<version>/      this folder's files
#   ~/.local/lib/houndlog/current          link to the version that starts
#   ~/.local/bin/houndlog                  link to current/bin/houndlog
#   ~/.local/share/applications/houndlog.desktop and the hicolor icons
# Later versions arrive through the app's own updater into the same layout.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
version=$(cat "$here/VERSION")
root="$HOME/.local/lib/houndlog"
data="${XDG_DATA_HOME:-$HOME/.local/share}"

mkdir -p "$root" "$HOME/.local/bin" "$data/applications"
staging="$root/.staging-$version-$$"
rm -rf "$staging"
mkdir -p "$staging"
cp -R "$here/bin" "$here/share" "$here/VERSION" "$staging/"
sync
if [ -e "$root/$version" ] && [ "$(readlink "$root/current" 2>/dev/null)" != "$version" ]; then
  rm -rf "$root/$version"
fi
if [ -e "$root/$version" ]; then
  rm -rf "$staging"   # this version is already current
else
  mv "$staging" "$root/$version"
fi
ln -sfn "$version" "$root/.current-$$"
mv -T "$root/.current-$$" "$root/current"
ln -sfn "$root/current/bin/houndlog" "$HOME/.local/bin/houndlog"

sed "s|@EXEC@|$HOME/.local/bin/houndlog|" "$root/current/share/applications/houndlog.desktop.in" \
  > "$data/applications/houndlog.desktop"
for icon in "$root/current/share/icons/hicolor"/*/apps/houndlog.*; do
  size=$(basename "$(dirname "$(dirname "$icon")")")
  mkdir -p "$data/icons/hicolor/$size/apps"
  cp "$icon" "$data/icons/hicolor/$size/apps/"
done
command -v update-desktop-database >/dev/null && update-desktop-database "$data/applications" || true
echo "HoundLog $version installed; start it from the applications menu or with ~/.local/bin/houndlog"
